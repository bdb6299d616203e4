#include "core/language.h"

#include <gtest/gtest.h>

#include "core/state.h"

namespace zembo {
namespace {

TEST(Lkorr, TranslatesExactTextsOnlyInEnglish) {
    const auto table = TextTable::Main;
    EXPECT_EQ(LKORR(ENGLISH, table, "Bereit"), "Ready");
    EXPECT_EQ(LKORR(ENGLISH, table, "Bereit "), "Bereit ");
    EXPECT_EQ(LKORR(ENGLISH, table, "bereit"), "bereit");
    EXPECT_EQ(LKORR(DEUTSCH, table, "Bereit"), "Bereit");
    EXPECT_EQ(LKORR(3, table, "Bereit"), "Bereit");
    // Three blanks in German, two in English.
    EXPECT_EQ(LKORR(ENGLISH, table, "Sind Sie sicher ?   Der Speicher wird geloescht !!!"),
              "Are you sure ?  The memory will be erased !!!");
    EXPECT_EQ(LKORR(ENGLISH, table, "Sind Sie sicher ?"), "Are you sure ?");
    // Not in the table: German in both languages.
    EXPECT_EQ(LKORR(ENGLISH, table, "Sind Sie sicher !!!"), "Sind Sie sicher !!!");
}

TEST(Captions, SwitchGoesToGermanFromAnythingButGerman) {
    EXPECT_EQ(toggledLanguage(DEUTSCH), ENGLISH);
    EXPECT_EQ(toggledLanguage(ENGLISH), DEUTSCH);
    EXPECT_EQ(toggledLanguage(3), DEUTSCH);
}

}  // namespace
}  // namespace zembo
