/*
 * Checks the caption tables against fixed texts. Main-window entries must have unique control
 * names, must give no text for language numbers 0 and 3, and must hold a few known German and
 * English strings. germanCaption must agree with the table's German column. The flash-save entries
 * are compared word for word in table order, and the RS485 programming window must have no
 * placeholder English text.
 */
#include "ui/window_captions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/file_job.h"
#include "ui/main_window_model.h"

namespace zembo::ui {
namespace {

TEST(MainWindowCaptions, BothLanguagesAndUnknownCode) {
    const auto& captions = mainWindowCaptions();
    std::set<std::string> controls;
    for (const Caption& c : captions) {
        // insert() reports false in .second when the control name is already in the set, so a
        // repeated entry fails with its name.
        EXPECT_TRUE(controls.insert(c.control).second) << "duplicate " << c.control;
        // Numbers 3 and 0 map to no caption, and the window code treats a null caption as "leave
        // the control as it is".
        EXPECT_EQ(captionFor(c, languageFromNumber(3)), nullptr);
        EXPECT_EQ(captionFor(c, languageFromNumber(0)), nullptr);
    }
    // On an unknown control the lambda records a failure and returns the first entry, so the test
    // goes on and the following comparison fails too.
    auto find = [&](const std::string& control) -> const Caption& {
        for (const Caption& c : captions) {
            if (c.control == control) {
                return c;
            }
        }
        ADD_FAILURE() << control;
        return captions.front();
    };
    EXPECT_EQ(*captionFor(find("DateiTyp1"), Language::German), "Datei - Typ");
    EXPECT_EQ(*captionFor(find("DateiTyp1"), Language::English), "Type of file");
    EXPECT_EQ(*captionFor(find("AVRDatenfrTaste16bertragen"), Language::German),
              "Prog.-Daten in Pos. 16 speichern");
    EXPECT_EQ(*captionFor(find("AVRDatenfrTaste1bertragen"), Language::English),
              "Transfer file to memory: 1");
    EXPECT_EQ(*captionFor(find("MI_PgFileAnz4"), Language::German), "Anz. Speicherplaetze  -->  4");
    EXPECT_EQ(*captionFor(find("DeutschEnglish1"), Language::English), "German/<English>");
    // The table size is checked as 52 entries, the sum 17 + 16 + 19.
    EXPECT_EQ(captions.size(), 17u + 16u + 19u);
}

TEST(MainWindowCaptions, MenusAreBuiltWithTheGermanOnes) {
    for (const Caption& c : mainWindowCaptions()) {
        // germanCaption must return, for each control in the table, exactly the German column of
        // its entry.
        EXPECT_EQ(germanCaption(c.control), c.german) << c.control;
    }
    EXPECT_EQ(germanCaption("Datei1"), "Datei");
    EXPECT_EQ(germanCaption("AVRDatenfrTaste7bertragen"), "Prog.-Daten in Pos. 7 speichern");
}

TEST(FlashSaveTexts, Captions) {
    const auto& captions = flashSaveCaptions();
    std::vector<std::string> german;
    std::vector<std::string> english;
    for (const Caption& c : captions) {
        // captionFor is dereferenced without a check, so every flash-save entry must have both
        // languages.
        german.push_back(c.control + "=" + *captionFor(c, Language::German));
        english.push_back(c.control + "=" + *captionFor(c, Language::English));
    }
    // The vectors keep table order, so this also pins the order of the three entries.
    EXPECT_EQ(german, (std::vector<std::string>{"FFlashSave=Daten zum Programmer senden",
                                                "LDiP=Daten in Programmer übertragen",
                                                "BtnAbbrechen=Abbrechen"}));
    EXPECT_EQ(english,
              (std::vector<std::string>{"FFlashSave=Transfer data to programmer",
                                        "LDiP=Send data to programmer", "BtnAbbrechen=Cancel"}));
}

TEST(ProgOverDmxCaptions, BothLanguages) {
    // This find returns a copy, and an empty Caption when the control is absent.
    auto find = [](const std::string& control) {
        for (const auto& c : progOverDmxCaptions()) {
            if (c.control == control) {
                return c;
            }
        }
        ADD_FAILURE() << "no caption for " << control;
        return Caption{};
    };
    const Caption window = find("FProgOverDMX");
    EXPECT_EQ(window.german, "Gerät ueber RS485 (DMX) programmieren");
    EXPECT_EQ(window.english, "Program fixture via RS485 (DMX)");
    EXPECT_EQ(find("CB_VProg").english, "Programm the same Vers.Nr too");
    EXPECT_EQ(find("BtnCancelProgOvDmx").english, "Stop programming");
    EXPECT_EQ(find("LVersTitel2").english, "Prog.Buffer : ");
    // Every English entry is compared against the placeholder "Text missing".
    for (const auto& c : progOverDmxCaptions()) {
        EXPECT_NE(c.english, "Text missing") << c.control;
    }
}

}  // namespace
}  // namespace zembo::ui
