// The virtual box's headers come before any Qt header: Qt defines "slots".
#include "tests/e2e/session.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/chip_memories.h"
#include "core/processors.h"
#include "operations/chip_memory_texts.h"
#include "operations/fuses.h"
#include "operations/programming_texts.h"
#include "tests/ui/program_window_fixture.h"
#include "ui/dump_model.h"
#include "ui/fuse_bits_model.h"
#include "ui/fuse_bits_texts.h"
#include "ui/fuse_bits_window.h"
#include "ui/main_window.h"

namespace zembo::ui {
namespace {

using testing::ScriptedMessages;
using Kind = MessageInterface::Kind;
using Bytes = std::vector<uint8_t>;

// ---- what the window keeps apart from its widgets ----

TEST(FuseBitsModel, HexFieldTakesOneOrTwoDigitsOnly) {
    // Hex digits are read in either case and surrounding spaces are dropped; empty text, three
    // digits, non-hex letters, a bare "0x" and a sign are all refused. The values sit as optionals
    // so a refusal compares against nullopt.
    const struct {
        const char* text;
        std::optional<uint8_t> value;
    } cases[] = {
        {"D9", 0xD9},         {"d9", 0xD9},         {"7", 0x07},
        {" 0F ", 0x0F},       {"", std::nullopt},   {"100", std::nullopt},
        {"G1", std::nullopt}, {"0x", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseHexByte(c.text), c.value) << '"' << c.text << '"';
    }
    // hexByte gives two upper-case digits, so a single-digit value gets a leading zero.
    EXPECT_EQ(hexByte(0x0A), "0A");
}

TEST(FuseBitsModel, MarksOnlyWhatDiffersFromTheChipAndWritesOnlyThoseBytes) {
    const ChipMemories* chip = chipMemories(kATmega328);
    ASSERT_NE(chip, nullptr);
    FuseBitsModel m;
    m.setChip(chip);
    // The ATmega328 entry must name both bits, since the pointers findBit returns are dereferenced
    // without a check.
    const FuseBit& eesave = *findBit(*chip, "EESAVE");
    const FuseBit& ckdiv8 = *findBit(*chip, "CKDIV8");
    // Nothing read: no value, nothing to change.
    m.setProgrammed(eesave, true);
    // Before setRead the model holds no chip byte, so a ticked bit has nothing to change and shown
    // stays empty.
    EXPECT_FALSE(m.shown(FuseByte::High));
    EXPECT_FALSE(m.hasChanges());

    ops::FuseSet read;
    read.low = 0x62;
    read.high = 0xD9;
    read.ext = 0xFF;
    read.lock = 0xFF;
    // Programmed means the bit is 0: low 0x62 has bit 7 clear, so CKDIV8 reads as programmed,
    // while high 0xD9 has bit 3 set, so EESAVE does not.
    m.setRead(read);
    EXPECT_TRUE(m.programmed(ckdiv8));
    EXPECT_FALSE(m.programmed(eesave));

    m.setProgrammed(eesave, true);
    // Programming EESAVE clears bit 3 of the high byte: 0xD9 & ~0x08 = 0xD1.
    EXPECT_EQ(m.shown(FuseByte::High), 0xD1);
    EXPECT_TRUE(m.changed(eesave));
    EXPECT_FALSE(m.changed(*findBit(*chip, "SPIEN")));
    ops::FuseSet only;
    only.high = 0xD1;
    // Only the high byte is set in the expected FuseSet; the unset low, extended and lock bytes
    // must compare equal too, so they are not written.
    EXPECT_EQ(m.changes(), only);
    // Back as it was: no mark, nothing to write.
    m.setProgrammed(eesave, false);
    EXPECT_FALSE(m.hasChanges());

    // A typed byte changes every bit that differs.
    m.setShown(FuseByte::Low, 0xE2);
    // 0xE2 differs from the read 0x62 only in bit 7, which is CKDIV8, so that bit and its byte are
    // both marked.
    EXPECT_TRUE(m.changed(ckdiv8));
    EXPECT_TRUE(m.changed(FuseByte::Low));
    // A failed write: the chip's answer is known, the wish stays marked.
    ops::FuseSet after;
    after.low = 0x62;
    // With the second argument false, the byte the chip sent back is taken in, but the typed 0xE2
    // still differs from it and stays marked.
    m.setReadBack(after, false);
    EXPECT_TRUE(m.changed(FuseByte::Low));
    // With true, the mark on the low byte goes.
    m.setReadBack(after, true);
    EXPECT_FALSE(m.changed(FuseByte::Low));
}

// ---- the window against the virtual box ----

class FuseBitsWindowTest : public testing::ProgramWindowTest {
  protected:
    FuseBitsWindowTest() : ProgramWindowTest("zembo-fuse-") {}

    // The box answers on COM1 only, so another port finds none.
    void prepare(sim::InProcessBox& virtualBox, SessionOptions&) override {
        virtualBox.port.acceptOnly("COM1");
    }

    // Starts the virtual box with the given processor as its target.
    void startFor(int32_t processor) {
        sim::BoxConfig config;
        config.processor = processor;
        start(config);
        // The box config sets only the simulated chip; the window takes its chip from the
        // session's job, so both must name the same processor.
        session->job.processor = processor;
    }

    // Opens the window from the menu and runs `body` in it.
    void inWindow(const std::function<void(TFuseBits&)>& body) {
        // onModal runs when the menu action shows the dialog modally; an ASSERT in here only
        // leaves this lambda, not the calling test.
        onModal = [&](QDialog& dialog) {
            auto* w = dynamic_cast<TFuseBits*>(&dialog);
            ASSERT_NE(w, nullptr);
            body(*w);
        };
        window->action("MI_FuseBits")->trigger();
        // opened lists every window shown, so this checks that exactly the fuse window opened and
        // no other.
        ASSERT_EQ(opened, std::vector<std::string>{"FuseBits"});
    }

    template <typename W>
    static W* child(QWidget& parent, const std::string& name) {
        // EXPECT rather than ASSERT records the missing name and lets the caller go on with a null
        // result.
        W* w = parent.findChild<W*>(QString::fromStdString(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static std::string text(QWidget& w, const std::string& name) {
        // Status texts are labels but byte fields are line edits, so a label is tried first, then
        // an edit; neither adds a failure and gives an empty string.
        if (auto* l = w.findChild<QLabel*>(QString::fromStdString(name))) {
            return l->text().toStdString();
        }
        if (auto* e = w.findChild<QLineEdit*>(QString::fromStdString(name))) {
            return e->text().toStdString();
        }
        ADD_FAILURE() << name;
        return {};
    }
    static bool marked(QWidget& w, const std::string& name) {
        QWidget* c = child<QWidget>(w, name);
        // The window marks a changed widget through its dynamic "changed" property; a missing
        // widget counts as unmarked.
        return c && c->property("changed").toBool();
    }
    // What typing into a hex field and leaving it signals.
    static void type(QLineEdit& edit, const char* text) {
        // setText alone does not emit textEdited in Qt, so both that signal and editingFinished
        // are sent by hand to act as a user typing and leaving the field.
        edit.setText(QString::fromLatin1(text));
        Q_EMIT edit.textEdited(edit.text());
        Q_EMIT edit.editingFinished();
    }
    static void click(QWidget& w, const std::string& name) { child<QPushButton>(w, name)->click(); }

    // The simulated chip, whose fuse and lock bytes the tests set before a read and check after a
    // write.
    sim::AvrTarget& target() { return box->model.target(); }
};

TEST_F(FuseBitsWindowTest, TheMenuItemSitsBelowASeparatorInTheProgrammingMenu) {
    start();
    // The fuse item lives in the menu whose object name is MI_ProgRead.
    auto* menu = window->findChild<QMenu*>(QStringLiteral("MI_ProgRead"));
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    const auto at = items.indexOf(window->action("MI_FuseBits"));
    // Greater than zero both proves the action was found and leaves room for an item above it.
    ASSERT_GT(at, 0);
    EXPECT_TRUE(items[at - 1]->isSeparator());
    // Each click switches the language over, so starting from German the first pass expects the
    // English caption and the second the German one.
    for (const Language language : {Language::English, Language::German}) {
        window->DeutschEnglish1Click();
        EXPECT_EQ(window->action("MI_FuseBits")->text().toStdString(),
                  *captionFor(fuseBitsMenuCaption(), language));
    }
}

TEST_F(FuseBitsWindowTest, ShowsTheCaptionsOfEitherLanguageAndOnlyTheBytesTheChipHas) {
    const struct {
        int32_t processor;
        Language language;
    } cases[] = {{kATmega328, Language::German}, {kATmega8, Language::English}};
    for (const auto& c : cases) {
        SCOPED_TRACE(processorName(c.processor));
        // Each case opens a fresh session, so the language set below applies when the window
        // opens.
        startFor(c.processor);
        session->settings.language = c.language;
        const ChipMemories& chip = *chipMemories(c.processor);
        inWindow([&](TFuseBits& w) {
            for (const Caption& caption : fuseBitsCaptions()) {
                const std::string& expected =
                    c.language == Language::English ? caption.english : caption.german;
                // The caption list names controls by object name; the dialog itself is "TFuseBits"
                // and carries its caption as the window title.
                if (caption.control == "TFuseBits") {
                    EXPECT_EQ(w.windowTitle().toStdString(), expected);
                } else if (caption.control == "LExt" && !hasByte(chip, FuseByte::Extended)) {
                    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("LExt")), nullptr);
                } else if (auto* b =
                               w.findChild<QPushButton*>(QString::fromStdString(caption.control))) {
                    EXPECT_EQ(b->text().toStdString(), expected);
                } else {
                    // Anything not a button is a label or a line edit, which text() handles.
                    EXPECT_EQ(text(w, caption.control), expected);
                }
            }
            EXPECT_EQ(text(w, "LProz"), processorName(c.processor));
            // Nothing is read when the window opens, so the info line says the fuses are unread.
            EXPECT_EQ(text(w, "LInfo"), say(c.language, Msg::FuseNotRead));
            // A box for every named bit, none for a bit without a name.
            for (const FuseBit& bit : chip.bits) {
                auto* check = child<QCheckBox>(w, std::string("Ch") + bit.name);
                EXPECT_FALSE(check && check->isEnabled()) << bit.name;
            }
            // The count proves no check box exists beyond the chip's bits.
            EXPECT_EQ(w.findChildren<QCheckBox*>().size(),
                      static_cast<qsizetype>(chip.bits.size()));
            EXPECT_FALSE(child<QPushButton>(w, "BtnSchreiben")->isEnabled());
        });
        // Tearing down the window and session and clearing opened lets the next case start afresh
        // and keeps inWindow's single-window check true.
        window.reset();
        session.reset();
        opened.clear();
    }
}

TEST_F(FuseBitsWindowTest, ReadShowsTheChipsBytesAndBitsAndAChangeIsMarked) {
    startFor(kATmega328);
    // Byte values the read below must show; each is set on the simulated chip before the window
    // opens.
    target().fuseLow = 0xE2;
    target().fuseHigh = 0xD9;
    target().fuseExt = 0xFD;
    target().lock = 0xFC;
    inWindow([&](TFuseBits& w) {
        // The window starts in German, the session's language when none is set.
        click(w, "BtnLesen");
        EXPECT_EQ(text(w, "LInfo"), say(Language::German, Msg::MemFusesRead));
        EXPECT_EQ(text(w, "EdLow"), "E2");
        EXPECT_EQ(text(w, "EdHigh"), "D9");
        EXPECT_EQ(text(w, "EdExt"), "FD");
        EXPECT_EQ(text(w, "EdLock"), "FC");
        // Ticked means programmed (0).
        const struct {
            const char* bit;
            bool ticked;
        } bits[] = {{"CKDIV8", false}, {"CKSEL0", true},   {"SUT1", false},     {"SPIEN", true},
                    {"EESAVE", false}, {"BOOTRST", false}, {"BODLEVEL1", true}, {"LB1", true},
                    {"LB2", true},     {"BLB01", false}};
        // Ticks follow the cleared bits of each byte: low 0xE2 has bit 0 clear (CKSEL0 ticked) and
        // bit 7 set (CKDIV8 not); lock 0xFC has bits 0 and 1 clear (LB1, LB2 ticked) and bit 2 set
        // (BLB01 not).
        for (const auto& b : bits) {
            auto* check = child<QCheckBox>(w, std::string("Ch") + b.bit);
            EXPECT_EQ(check->isChecked(), b.ticked) << b.bit;
            EXPECT_TRUE(check->isEnabled()) << b.bit;
            EXPECT_FALSE(marked(w, std::string("Ch") + b.bit)) << b.bit;
        }
        EXPECT_FALSE(child<QPushButton>(w, "BtnSchreiben")->isEnabled());

        // A click on a box changes the byte beside it and marks both.
        child<QCheckBox>(w, "ChEESAVE")->click();
        // EESAVE was unprogrammed in 0xD9, so ticking it clears bit 3: 0xD1.
        EXPECT_EQ(text(w, "EdHigh"), "D1");
        EXPECT_TRUE(marked(w, "ChEESAVE"));
        EXPECT_TRUE(marked(w, "EdHigh"));
        EXPECT_FALSE(marked(w, "ChSPIEN"));
        EXPECT_FALSE(marked(w, "EdLow"));
        EXPECT_TRUE(child<QPushButton>(w, "BtnSchreiben")->isEnabled());
        // Typing a byte moves its boxes.
        type(*child<QLineEdit>(w, "EdLow"), "62");
        // Typing 62 for a low byte read as E2 clears bit 7, so the CKDIV8 box ticks and is marked.
        EXPECT_TRUE(child<QCheckBox>(w, "ChCKDIV8")->isChecked());
        EXPECT_TRUE(marked(w, "ChCKDIV8"));
        EXPECT_TRUE(marked(w, "EdLow"));
        // Nothing went to the chip.
        EXPECT_EQ(target().fuseHigh, 0xD9);
        EXPECT_EQ(target().fuseLow, 0xE2);
    });
}

TEST_F(FuseBitsWindowTest, WriteChangesTheChipReadsItBackAndClearsTheMarks) {
    startFor(kATmega328);
    target().fuseHigh = 0xD9;
    inWindow([&](TFuseBits& w) {
        click(w, "BtnLesen");
        // The low byte is taken after the read so the check below needs no fixed value.
        const uint8_t lowBefore = target().fuseLow;
        child<QCheckBox>(w, "ChEESAVE")->click();
        child<QCheckBox>(w, "ChBOOTRST")->click();
        // Emptying the wire record leaves only what the write sends, checked by sentBytes below.
        box->port.clearWire();
        click(w, "BtnSchreiben");
        EXPECT_TRUE(messages.questions.empty());
        EXPECT_TRUE(messages.boxes.empty());
        // EESAVE clears bit 3 and BOOTRST bit 0: 0xD9 → 0xD1 → 0xD0.
        EXPECT_EQ(target().fuseHigh, 0xD0);
        // Only bytes with changes are written, so the low byte stays as read.
        EXPECT_EQ(target().fuseLow, lowBefore);
        EXPECT_EQ(text(w, "LInfo"), say(Language::German, Msg::MemFusesWritten));
        EXPECT_EQ(text(w, "EdHigh"), "D0");
        EXPECT_FALSE(marked(w, "ChEESAVE"));
        EXPECT_FALSE(marked(w, "EdHigh"));
        // After a successful write the shown bytes match the chip, so nothing is left to write and
        // the button is disabled again.
        EXPECT_FALSE(child<QPushButton>(w, "BtnSchreiben")->isEnabled());
        EXPECT_FALSE(box->port.sentBytes().empty());
        // A second read agrees with the window.
        click(w, "BtnLesen");
        // The second read takes the byte from the chip, not from the window, so agreement proves
        // the write.
        EXPECT_EQ(text(w, "EdHigh"), "D0");
    });
}

TEST_F(FuseBitsWindowTest, ARiskyChangeAsksFirstAndNoSendsNothing) {
    const struct {
        const char* bit;
        Msg risk;
    } cases[] = {
        {"ChSPIEN", Msg::MemRiskSpien},
        {"ChRSTDISBL", Msg::MemRiskRstdisbl},
        {"ChDWEN", Msg::MemRiskDwen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        startFor(kATmega328);
        session->settings.language = Language::English;
        // 0xD9 has SPIEN programmed and RSTDISBL and DWEN unprogrammed, so each click flips one
        // risky bit.
        target().fuseHigh = 0xD9;
        inWindow([&](TFuseBits& w) {
            click(w, "BtnLesen");
            child<QCheckBox>(w, c.bit)->click();
            const std::string before = text(w, "EdHigh");
            box->port.clearWire();
            // The scripted message box answers the one question with No.
            messages.answers = {false};
            click(w, "BtnSchreiben");
            // Exactly one warning question comes up, and its text must hold the risk message for
            // the bit clicked.
            ASSERT_EQ(messages.questions.size(), 1u);
            EXPECT_EQ(messages.questionKinds.back(), MessageInterface::Question::Warning);
            const std::string& question = messages.questions[0];
            EXPECT_NE(question.find(say(Language::English, c.risk)), std::string::npos) << question;
            // Only the chip's signature and fuses were read: nothing written.
            EXPECT_EQ(target().fuseHigh, 0xD9);
            EXPECT_EQ(text(w, "LInfo"), say(Language::English, Msg::MemNotWritten));
            // The wish stays on screen, still marked, to be written or undone.
            EXPECT_EQ(text(w, "EdHigh"), before);
            EXPECT_TRUE(marked(w, c.bit));
            EXPECT_TRUE(child<QPushButton>(w, "BtnSchreiben")->isEnabled());
        });
        // Resetting window, session, opened and the recorded questions lets the next case count
        // its own single question.
        window.reset();
        session.reset();
        opened.clear();
        messages.questions.clear();
    }
}

// A new clock is no lock-out: written unasked, with the old and the new
// choice left on the status line.
TEST_F(FuseBitsWindowTest, AClockChangeIsWrittenAndToldOnTheStatusLine) {
    startFor(kATmega328);
    target().fuseLow = 0x62;  // internal 8 MHz oscillator
    inWindow([&](TFuseBits& w) {
        click(w, "BtnLesen");
        // The low nibble holds CKSEL: 0x62 gives 0010 and 0xFF gives 1111, so the clock source
        // changes.
        type(*child<QLineEdit>(w, "EdLow"), "FF");  // low-power crystal
        click(w, "BtnSchreiben");
        EXPECT_TRUE(messages.questions.empty());
        EXPECT_EQ(target().fuseLow, 0xFF);
        EXPECT_FALSE(marked(w, "EdLow"));
        // The status line reports the old and new CKSEL bits, each with its source name.
        EXPECT_EQ(text(w, "LInfo"),
                  "Achtung, der Takt wechselt: CKSEL 0010 (interner Oszillator) --> CKSEL 1111 "
                  "(externer Takt oder Quarz)");
    });
}

TEST_F(FuseBitsWindowTest, ClassicChipsKeepWhatTheyHave) {
    startFor(kAT90S8515);
    inWindow([&](TFuseBits& w) {
        // The AT90S8515 catalogue entry holds no fuse bits, so the window offers no boxes and
        // disables both buttons.
        EXPECT_EQ(text(w, "LInfo"), say(Language::German, Msg::MemClassicOnly));
        EXPECT_TRUE(w.findChildren<QCheckBox*>().isEmpty());
        EXPECT_FALSE(child<QPushButton>(w, "BtnLesen")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(w, "BtnSchreiben")->isEnabled());
        box->port.clearWire();
        // Calling the slot directly gets round the disabled button; it still sends nothing and
        // shows no message.
        w.BtnLesenClick();
        EXPECT_TRUE(box->port.sentBytes().empty());
        EXPECT_TRUE(messages.boxes.empty());
    });
}

TEST_F(FuseBitsWindowTest, WithoutABoxReadSaysSoAndLeavesTheWindowUsable) {
    startFor(kATmega328);
    // Index 2 is not COM1, the only port the box answers on, so no box is found.
    window->choosePort(2);
    inWindow([&](TFuseBits& w) {
        click(w, "BtnLesen");
        // The missing box comes up as one error message.
        EXPECT_EQ(messages.boxes,
                  (std::vector<ScriptedMessages::Box>{
                      {Kind::Error, say(Language::German, Msg::NoConnectionCheckPort)}}));
        // A failed read leaves the byte fields empty.
        EXPECT_EQ(text(w, "EdHigh"), "");
        EXPECT_TRUE(child<QPushButton>(w, "BtnLesen")->isEnabled());
        EXPECT_TRUE(child<QPushButton>(w, "BtnBeenden")->isEnabled());
    });
}

// ---- the dump viewer's EEPROM mode ----

TEST(ShowEeprom, DumpsFromTheStartToTheEndWithFourDigitAddresses) {
    // A 512-byte EEPROM, erased to 0xFF, with "A" to "P" written at 0x100.
    Bytes eeprom(512, 0xFF);
    for (std::size_t a = 0x100; a < 0x110; ++a) {
        eeprom[a] = static_cast<uint8_t>('A' + (a - 0x100));
    }
    // The dump starts at 0x100 and runs to the end of the EEPROM.
    DumpResult r = eepromDump(eeprom, 0x100);
    EXPECT_TRUE(r.error.empty());
    // From 0x100 to 512 bytes gives 0x100 bytes, 16 lines of 16 bytes, after the three heading
    // lines.
    ASSERT_EQ(r.lines.size(), 3u + 16u);
    EXPECT_EQ(r.lines[1], "  Adresse   EEPROM-Daten");
    EXPECT_EQ(r.lines[3],
              "  0100      41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50    ABCDEFGHIJKLMNOP");
    // The last line begins at 0x1F0 with a four-digit address.
    EXPECT_EQ(r.lines.back().substr(0, 8), "  01F0  ");

    // A start equal to the size lies past the last byte, so no lines come back, only the error.
    const DumpResult past = eepromDump(eeprom, 0x200);
    EXPECT_TRUE(past.lines.empty());
    EXPECT_EQ(past.error, "Das EEPROM hat nur 512 Bytes");
}

class DumpViewerEepromTest : public testing::ProgramWindowTest {
  protected:
    DumpViewerEepromTest() : ProgramWindowTest("zembo-dump-ee-") {}

    // Reads in the EEPROM mode from page `page`; returns the dump shown.
    std::string readPage(int page) {
        std::string shown;
        onModal = [&](QDialog& dialog) {
            // RB5 selects the EEPROM mode, whose address label reads "High-Adr".
            dialog.findChild<QRadioButton*>(QStringLiteral("RB5"))->setChecked(true);
            EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("LAdr"))->text().toStdString(),
                      "High-Adr");
            // The spin box picks a page of 0x100 bytes: page 3 starts at 0x300.
            dialog.findChild<QSpinBox*>(QStringLiteral("SE_ADR"))->setValue(page);
            box->port.clearWire();
            dialog.findChild<QPushButton*>(QStringLiteral("Btn_Einlesen"))->click();
            // The wire was cleared before the click, so this holds only what the read sent.
            sentByRead = box->port.sentBytes();
            EXPECT_TRUE(dialog.isEnabled());
            shown = dialog.findChild<QPlainTextEdit*>(QStringLiteral("RomWin"))
                        ->toPlainText()
                        .toStdString();
        };
        window->MemoryDumpanzeigen1Click();
        return shown;
    }

    Bytes sentByRead;
};

TEST_F(DumpViewerEepromTest, ShowsTheTargetsEepromFromTheChosenPage) {
    start();
    session->job.processor = kATmega328;
    // The simulated ATmega328 EEPROM is 1024 bytes, so pages 0 to 3 exist.
    auto& eeprom = box->model.target().eeprom();
    ASSERT_EQ(eeprom.size(), 1024u);
    const std::string text = "ZEMBO eeprom";
    // The twelve characters go to 0x300; the rest of that line stays 0xFF and shows as dots.
    std::copy(text.begin(), text.end(), eeprom.begin() + 0x300);
    const std::string dump = readPage(3);
    const std::string head = "  \n  Adresse   EEPROM-Daten\n  \n";
    EXPECT_EQ(dump.substr(0, head.size()), head);
    EXPECT_NE(dump.find("  0300      5A 45 4D 42 4F 20 65 65 70 72 6F 6D FF FF FF FF    "
                        "ZEMBO eeprom....\n"),
              std::string::npos)
        << dump;
    // Three heading lines and 16 data lines are joined by newlines with none after the last, so
    // there are 18.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 3 + 16 - 1);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(DumpViewerEepromTest, APagePastTheEndSendsNothingAndALockedChipSaysWhy) {
    start();
    session->job.processor = kATmega328;
    // Page 0 is read first so the page-past-the-end read can be compared against it.
    const std::string first = readPage(0);
    ASSERT_FALSE(first.empty());

    // Page 4 would start at 0x400, the size of the EEPROM: the read is refused before anything is
    // sent, and the previous dump stays on screen.
    EXPECT_EQ(readPage(4), first);
    EXPECT_TRUE(sentByRead.empty());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, "Das EEPROM hat nur 1024 Bytes");

    messages.boxes.clear();
    // The old dump went when the read began; the heading stays alone.
    box->model.target().lock = 0xFC;
    // Lock byte 0xFC makes the read fail; the dump was cleared when the read began, so only the
    // heading is left.
    EXPECT_EQ(readPage(0), "  \n  Adresse   EEPROM-Daten\n  ");
    EXPECT_EQ(messages.boxes, (std::vector<ScriptedMessages::Box>{
                                  {Kind::Error, say(Language::German, Msg::MemEepromLocked)}}));
}

}  // namespace
}  // namespace zembo::ui
