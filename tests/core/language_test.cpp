/*
 * Checks that fitName gives the English text from the table only for English and only when the
 * German text matches exactly, and otherwise returns its input unchanged; also checks that
 * toggledLanguage turns German into English and every other language into German.
 */
#include "core/language.h"
#include "core/texts.h"

#include <gtest/gtest.h>

#include "tests/support/file_job.h"

namespace zembo {
namespace {

TEST(Lkorr, TranslatesExactTextsOnlyInEnglish) {
    const auto table = TextTable::Main;
    EXPECT_EQ(fitName(Language::English, table, "Bereit"), "Ready");
    // A trailing blank or a change of case is not a match, so the input comes back as it is.
    EXPECT_EQ(fitName(Language::English, table, "Bereit "), "Bereit ");
    EXPECT_EQ(fitName(Language::English, table, "bereit"), "bereit");
    EXPECT_EQ(fitName(Language::German, table, "Bereit"), "Bereit");
    // The language from number 3 is not English, so fitName leaves the text German.
    EXPECT_EQ(fitName(languageFromNumber(3), table, "Bereit"), "Bereit");
    // Three blanks in German, two in English.
    EXPECT_EQ(
        fitName(Language::English, table, "Sind Sie sicher ?   Der Speicher wird geloescht !!!"),
        "Are you sure ?  The memory will be erased !!!");
    EXPECT_EQ(fitName(Language::English, table, "Sind Sie sicher ?"), "Are you sure ?");
    // Not in the table: German in both languages.
    EXPECT_EQ(fitName(Language::English, table, "Sind Sie sicher !!!"), "Sind Sie sicher !!!");
}

TEST(Captions, SwitchGoesToGermanFromAnythingButGerman) {
    EXPECT_EQ(toggledLanguage(Language::German), Language::English);
    EXPECT_EQ(toggledLanguage(Language::English), Language::German);
    EXPECT_EQ(toggledLanguage(languageFromNumber(3)), Language::German);
}

}  // namespace
}  // namespace zembo
