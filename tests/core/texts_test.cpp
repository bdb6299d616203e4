#include "core/texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/file_job.h"

namespace zembo {
namespace {

Msg msgAt(std::size_t i) {
    return static_cast<Msg>(i);
}

// How often %1..%9 appear, as a sorted list of the numbers.
std::multiset<char> placeholders(std::string_view text) {
    std::multiset<char> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            found.insert(text[i + 1]);
        }
    }
    return found;
}

const TextTable kTables[] = {TextTable::Main,        TextTable::ProgAvr, TextTable::FlashSave,
                             TextTable::ProgOverDmx, TextTable::Update,  TextTable::ChipMemory,
                             TextTable::FuseBits};

TEST(Texts, EveryGermanTextHasAnEnglishPartner) {
    for (std::size_t i = 0; i < kMsgCount; ++i) {
        const Msg id = msgAt(i);
        SCOPED_TRACE(std::string(germanText(id)));
        EXPECT_FALSE(germanText(id).empty());
        ASSERT_FALSE(englishText(id).empty());
        // A row copied from the German table instead of translated is a
        // fault; the German-only texts say so in their English row.
        if (germanInBothLanguages(id)) {
            EXPECT_EQ(englishText(id), germanText(id));
        } else {
            EXPECT_NE(englishText(id), germanText(id));
        }
        // Both languages fill in the same values.
        EXPECT_EQ(placeholders(germanText(id)), placeholders(englishText(id)));
    }
}

TEST(Texts, SayPicksTheLanguageAndFillsInValues) {
    EXPECT_EQ(say(Language::German, Msg::Ready), "Bereit");
    EXPECT_EQ(say(Language::English, Msg::Ready), "Ready");
    // Any other code is German.
    EXPECT_EQ(say(languageFromNumber(0), Msg::Ready), "Bereit");
    EXPECT_EQ(say(languageFromNumber(3), Msg::Ready), "Bereit");
    EXPECT_EQ(say(Language::German, Msg::UnknownProcessor, {"99"}),
              "Prozessor-Typ 99 unbekannt --> nichts ausgefuehrt !!!");
    EXPECT_EQ(say(Language::English, Msg::UnknownProcessor, {"99"}),
              "Processor-type 99 unknown --> nothing done !!!");
    // Values are taken as they are, a % in them included.
    EXPECT_EQ(say(Language::English, Msg::MemEepromTooLarge, {"%2", "ATtiny13", "64"}),
              "File too large for the EEPROM: %2 bytes, the ATtiny13 has 64");
    // A value the caller left out leaves nothing behind.
    EXPECT_EQ(say(Language::English, Msg::MemEepromMismatch, {}), "EEPROM differs at address ");
}

TEST(Texts, WindowTablesTranslateEachOfTheirGermanTexts) {
    for (TextTable table : kTables) {
        std::set<std::string_view> german;
        for (const Translation& t : translations(table)) {
            SCOPED_TRACE(std::string(t.german));
            // fitName finds a text by its German words: the same words twice
            // in one window would hide the second partner.
            EXPECT_TRUE(german.insert(t.german).second);
            EXPECT_EQ(fitName(Language::English, table, t.german), t.english);
            EXPECT_EQ(fitName(Language::German, table, t.german), t.german);
            EXPECT_EQ(fitName(languageFromNumber(3), table, t.german), t.german);
        }
    }
}

TEST(Texts, TextsAWindowLacksFollowTheWindowsRule) {
    struct Case {
        TextTable table;
        std::string_view text;
        std::string_view english;
    };
    const Case cases[] = {
        {TextTable::Main, "Sind Sie sicher !!!", "Sind Sie sicher !!!"},
        {TextTable::Main, "Programmer nicht bereit", "Programmer nicht bereit"},
        {TextTable::FlashSave, "Erase ....", "Erase ...."},
        {TextTable::Update, "  ", "  "},
        {TextTable::ChipMemory, "Bereit", "Bereit"},
        {TextTable::FuseBits, "Bereit", "Bereit"},
        {TextTable::ProgAvr, "Bereit", "Text missing"},
        {TextTable::ProgAvr, "Programmer nicht bereit", "Text missing"},
        {TextTable::ProgOverDmx, "Keine Verbindung zum Programmer", "Text missing"},
        {TextTable::ProgOverDmx, "", "Text missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(fitName(Language::English, c.table, c.text), c.english);
        EXPECT_EQ(fitName(Language::German, c.table, c.text), c.text);
    }
}

TEST(Texts, TheWindowTablesHoldWhatTheirWindowsShow) {
    EXPECT_EQ(translations(TextTable::Main).size(), 23u);
    EXPECT_EQ(translations(TextTable::ProgAvr).size(), 14u);
    EXPECT_EQ(translations(TextTable::FlashSave).size(), 7u);
    EXPECT_EQ(translations(TextTable::ProgOverDmx).size(), 14u);
    EXPECT_EQ(translations(TextTable::Main).front().german,
              "Keine Daten im Puffer --> Daten laden.");
    EXPECT_EQ(translations(TextTable::Main).back().english,
              "Are you sure ?  The memory will be erased !!!");
}

}  // namespace
}  // namespace zembo
