#include "core/language.h"

#include <gtest/gtest.h>

#include <set>

#include "core/state.h"

namespace zembo {
namespace {

TEST(Lkorr, TranslatesExactTextsOnlyInEnglish) {
    const auto table = mainWindowTranslations();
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

TEST(Captions, BothLanguagesAndUnknownCode) {
    const auto& captions = mainWindowCaptions();
    std::set<std::string> controls;
    for (const Caption& c : captions) {
        EXPECT_TRUE(controls.insert(c.control).second) << "duplicate " << c.control;
        EXPECT_EQ(captionFor(c, 3), nullptr);
        EXPECT_EQ(captionFor(c, 0), nullptr);
    }
    auto find = [&](const std::string& control) -> const Caption& {
        for (const Caption& c : captions) {
            if (c.control == control) {
                return c;
            }
        }
        ADD_FAILURE() << control;
        return captions.front();
    };
    EXPECT_EQ(*captionFor(find("DateiTyp1"), DEUTSCH), "Datei - Typ");
    EXPECT_EQ(*captionFor(find("DateiTyp1"), ENGLISH), "Type of file");
    EXPECT_EQ(*captionFor(find("AVRDatenfrTaste16bertragen"), DEUTSCH),
              "Prog.-Daten in Pos. 16 speichern");
    EXPECT_EQ(*captionFor(find("AVRDatenfrTaste1bertragen"), ENGLISH),
              "Transfer file to memory: 1");
    EXPECT_EQ(*captionFor(find("MI_PgFileAnz4"), DEUTSCH), "Anz. Speicherplaetze  -->  4");
    EXPECT_EQ(*captionFor(find("DeutschEnglish1"), ENGLISH), "German/<English>");
    EXPECT_EQ(captions.size(), 17u + 16u + 19u);
}

TEST(Captions, SwitchGoesToGermanFromAnythingButGerman) {
    EXPECT_EQ(toggledLanguage(DEUTSCH), ENGLISH);
    EXPECT_EQ(toggledLanguage(ENGLISH), DEUTSCH);
    EXPECT_EQ(toggledLanguage(3), DEUTSCH);
}

}  // namespace
}  // namespace zembo
