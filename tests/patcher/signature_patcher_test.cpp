// The signature patcher's model: loading an application, what the controls
// show, and the block it writes into the saved Intel HEX file.

#include "patcher/signature_patcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/processors.h"
#include "core/signature_block.h"
#include "formats/rw_files.h"
#include "tests/support/file_job.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/read_file.h"

namespace zembo::test {
namespace {

namespace fs = std::filesystem;
using zembo::testing::FileSizeLimit;

using Bytes = std::vector<int>;

using zembo::testing::readFile;

// An application: code bytes (never 0, never $A5) around a signature block.
struct App {
    // The image from address 0, one int per byte (0 to 255), as saveImageFile is fed by save()
    // below.
    Bytes bytes;
    int32_t magic = 0;  // address of $A5

    // `head` holds the block's bytes before the magic (4 static, 8 dynamic).
    static App make(const Bytes& head, const Bytes& fromMagic, const std::string& title, int zeros,
                    int codeAfter, int32_t magic = 208) {
        App app;
        // The block's first byte: with the default magic of 208 and a static head of 4 bytes, code
        // fills addresses 0 to 203 and the head takes 204 to 207.
        const int32_t start = magic - static_cast<int32_t>(head.size());
        for (int32_t a = 0; a < start; ++a) {
            // Code values run 1 to 100, so they are never $00 and never $A5 (165) and cannot be
            // taken for a block or a title's end.
            app.bytes.push_back(a % 100 + 1);
        }
        app.bytes.insert(app.bytes.end(), head.begin(), head.end());
        // Equals the `magic` argument whenever the head fits below it; the tests then index the
        // block from this address.
        app.magic = static_cast<int32_t>(app.bytes.size());
        app.bytes.insert(app.bytes.end(), fromMagic.begin(), fromMagic.end());
        for (char c : title) {
            // Cast through unsigned char so Latin-1 bytes above 127 land as 128 to 255, not as
            // negative ints.
            app.bytes.push_back(static_cast<unsigned char>(c));
        }
        // The title's end: exactly `zeros` $00 bytes, which together with the title set the room
        // the patcher may later fill before `codeAfter` code begins.
        app.bytes.insert(app.bytes.end(), static_cast<std::size_t>(zeros), 0);
        for (int i = 0; i < codeAfter; ++i) {
            app.bytes.push_back(i % 100 + 1);
        }
        return app;
    }

    // The same around a block the codec writes.
    static App of(const SignatureBlock& block, const std::string& title, int zeros, int codeAfter,
                  int32_t magic = 208) {
        SignatureBlock b = block;
        // The codec gets no title, so make() alone writes the title and its zeros and the test
        // controls the room after it.
        b.title.clear();
        const EncodedSignatureBlock e = encodeSignatureBlock(b, 0);
        // Splits the codec's bytes at the magic: what comes before is the head make() places below
        // `magic`, the rest starts at it.
        const auto magicAt = static_cast<std::ptrdiff_t>(e.magicAt);
        return make(Bytes(e.bytes.begin(), e.bytes.begin() + magicAt),
                    Bytes(e.bytes.begin() + magicAt, e.bytes.end()), title, zeros, codeAfter,
                    magic);
    }
};

// Sets only the block type, mode, major version, processor and device type; every other field
// keeps SignatureBlock's default.
SignatureBlock type7Block(bool dynamic, int32_t version, int32_t processor, int32_t deviceType) {
    SignatureBlock b;
    b.type = 7;
    b.dynamic = dynamic;
    b.version = version;
    b.processor = processor;
    b.deviceType = deviceType;
    return b;
}

// Static block for an ATmega8 (page 64), version 3, device type 9.
App staticApp(const std::string& title = "Lampe", int zeros = 1, int codeAfter = 0) {
    // Static, so the head is 4 bytes and the title starts at magic + 8.
    SignatureBlock b = type7Block(false, 3, kATmega8, 9);
    b.fuseLow = 0xE4;
    b.fuseHigh = 0xD9;
    b.fuseExtended = 0xFF;
    return App::of(b, title, zeros, codeAfter);
}

// Dynamic block for a generic 1 MB CPU: erase 7 s, page time 20 ms, page
// length 8 (128 bytes), baud code 2, version 4.1, device type 12.
App dynamicApp(const std::string& title = "Scheinwerfer", int zeros = 1, int codeAfter = 0) {
    // Dynamic, so the head is 8 bytes (dummies, times, page length, baud code, minor version,
    // device type) and the title also starts at magic + 8.
    SignatureBlock b = type7Block(true, 4, kCpuGen1mb, 12);
    b.eraseTime = 7;
    b.pageProgramTime = 20;
    b.pageLength = 8;
    b.baudRate = 2;
    b.versionMinor = 1;
    return App::of(b, title, zeros, codeAfter);
}

// Each test gets a fresh folder, a fresh FileJob and a patcher put back to its start state.
class Patcher : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX of the writable buffer; a failure ends the test before
        // anything is written.
        std::string tmpl = (fs::temp_directory_path() / "zembo-patcher-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // German, so the message texts the tests compare come out in that language.
        state->settings.language = Language::German;
        patcher.startOver();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps teardown from throwing when the folder is already gone.
        fs::remove_all(dir, ec);
    }

    std::string save(const Bytes& bytes, int32_t type, const std::string& name) {
        // A fresh FileJob per save, so the file holds only these bytes, from address 0 up.
        auto s = std::make_unique<FileJob>();
        for (std::size_t a = 0; a < bytes.size(); ++a) {
            s->job.image.writeByte(static_cast<int32_t>(a), bytes[a]);
        }
        const std::string p = (dir / name).string();
        // EXPECT rather than ASSERT: a failed save is reported and the path still comes back.
        EXPECT_EQ(saveImageFile(s->job, s->settings.language, p, type), "");
        return p;
    }

    // The Intel HEX text of an image that starts at address 0.
    std::string intelHexOf(const Bytes& bytes) {
        // Every call overwrites expected.hex; the tests compare the patched file with this text,
        // so both go through the same Intel HEX writer.
        return readFile(save(bytes, kIntelHex, "expected.hex"));
    }

    std::string load(const App& app, int32_t type = kIntelHex,
                     const std::string& name = "app.hex") {
        const std::string p = save(app.bytes, type, name);
        // A message that tests false means the load succeeded; its text is printed when it did
        // not.
        const PatcherMessage m = patcher.loadApplication(p, type);
        EXPECT_FALSE(m) << m.text;
        return p;
    }

    // Declared before the patcher, which keeps references into this job and language; members are
    // destroyed in reverse order, so the FileJob outlives it.
    std::unique_ptr<FileJob> state = std::make_unique<FileJob>();
    SignaturePatcher patcher{state->job, state->settings.language};
    fs::path dir;
};

TEST(CpuChoices, ListOrderAndFamilies) {
    // Entry 0 is the "no CPU" entry with id 0; the list indices are what cpuIdIndex and
    // CB_CPU_IDChange use.
    const auto list = cpuChoices();
    ASSERT_EQ(list.size(), 32u);
    EXPECT_STREQ(list[0].text, "CPU auswaehlen");
    EXPECT_EQ(list[0].id, 0);
    EXPECT_STREQ(list[7].text, "ATMEGA161");
    EXPECT_EQ(list[7].id, 27);
    EXPECT_STREQ(list[18].text, "ATiny45");
    EXPECT_EQ(list[18].id, 51);
    EXPECT_STREQ(list[31].text, "CPU-Generik-16KB");
    EXPECT_EQ(list[31].id, 250);
    EXPECT_EQ(SignaturePatcher::entryForCpuId(30), 12);
    EXPECT_EQ(SignaturePatcher::entryForCpuId(0), 0);
    // An id not in the list maps to entry 0, the same as no CPU.
    EXPECT_EQ(SignaturePatcher::entryForCpuId(26), 0);  // kATmega103 is not offered
    for (int32_t id : {20, 40, 59}) {
        EXPECT_TRUE(isAvrCpuId(id)) << id;
    }
    // Ids on either side of the AVR range 20 to 59 and of the generic range, whose ends 230 and
    // 250 are checked below, are neither kind.
    for (int32_t id : {0, 19, 60, 61, 229, 251}) {
        EXPECT_FALSE(isAvrCpuId(id)) << id;
        EXPECT_FALSE(isGenericCpuId(id)) << id;
    }
    EXPECT_TRUE(isGenericCpuId(230));
    EXPECT_TRUE(isGenericCpuId(250));
}

TEST(FuseText, DecimalOrDollarHexadecimal) {
    // Decimal or $-prefixed hex from 0 to 255, blanks around it allowed; hex without $, a 0x
    // prefix, a sign, inner blanks, overflow and empty text give no value.
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"63", 63},   {"$3F", 63},  {"$3f", 63},    {" $C1 ", 0xC1},     {"0", 0},
        {"255", 255}, {"$FF", 255}, {"$00FF", 255}, {"256", {}},         {"$100", {}},
        {"-1", {}},   {"", {}},     {"   ", {}},    {"$", {}},           {"3F", {}},
        {"0x1F", {}}, {"1 2", {}},  {"---", {}},    {"99999999999", {}}, {"$ 1F", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFuseText(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(TitleText, OneByteACharacter) {
    // Code points up to U+00FF become their own byte; any other code point and every malformed or
    // cut-short sequence becomes one '?'.
    const struct {
        std::string utf8;
        std::string stored;
    } cases[] = {
        {"Lampe 1", "Lampe 1"},
        {"L\xC3\xA4mpchen", "L\xE4mpchen"},  // U+00E4
        {"\xC3\xBF", "\xFF"},                // U+00FF, the last one
        {"\xE2\x82\xAC 5", "? 5"},           // the euro sign has no byte
        {"\xF0\x9F\x92\xA1!", "?!"},         // neither has anything beyond 16 bits
        {"a\xE4"
         "b",
         "a?b"},        // not UTF-8 at all
        {"\xC3", "?"},  // cut short
        {"\xFFx", "?x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latin1FromUtf8(c.utf8), c.stored) << c.utf8;
    }
}

TEST_F(Patcher, LoadingAStaticBlockShowsItsFields) {
    // A static ATmega8 block: no dynamic mode, baud code 0, fuses shown as $-hex and editable.
    load(staticApp());
    EXPECT_FALSE(patcher.bootloaderName);
    const PatcherView& v = patcher.view;
    EXPECT_FALSE(v.RB_DynBl);
    EXPECT_EQ(v.baudCode, 0);
    EXPECT_FALSE(v.highBaudsEnabled);
    EXPECT_FALSE(v.SE_VersMinEnabled);
    EXPECT_EQ(v.SE_VersMaj, 3);
    EXPECT_EQ(v.SE_GerTyp, 9);
    EXPECT_EQ(v.cpuIdIndex, 1);  // kATmega8
    EXPECT_EQ(v.fuseLowText, "$E4");
    EXPECT_EQ(v.fuseHighText, "$D9");
    EXPECT_EQ(v.fuseExtendedText, "$FF");
    EXPECT_TRUE(v.fusesEnabled);
    // The ATmega8's page length of 64 and its fixed times, page 50 ms and erase 3 s, are shown
    // even though the static block stores none of them.
    EXPECT_EQ(v.SE_PLen, 64);
    EXPECT_EQ(v.pageLength, "64 Byte");
    EXPECT_EQ(v.SE_PagePrgTi, 50);
    EXPECT_EQ(v.SE_EraseTi, 3);
    // The title is padded with blanks to 20 characters: "Lampe" plus 15 blanks.
    EXPECT_EQ(v.fuseLowText1, "Lampe               ");
    EXPECT_EQ(v.appLength, std::to_string(state->job.image.endAddress));
}

TEST_F(Patcher, LoadingADynamicBlockShowsItsFields) {
    // The dynamic block's own page length, times and baud code are shown, and the fuses read "---"
    // and are locked for a generic CPU.
    load(dynamicApp());
    EXPECT_TRUE(patcher.bootloaderName);
    const PatcherView& v = patcher.view;
    EXPECT_TRUE(v.RB_DynBl);
    EXPECT_EQ(v.baudCode, 2);
    EXPECT_TRUE(v.highBaudsEnabled);
    EXPECT_EQ(v.SE_VersMaj, 4);
    EXPECT_EQ(v.SE_VersMin, 1);
    EXPECT_EQ(v.cpuIdIndex, 25);  // CPU-Generik-1MB
    EXPECT_EQ(v.fuseLowText, "---");
    EXPECT_FALSE(v.fusesEnabled);
    EXPECT_EQ(v.SE_PLen, 8);
    EXPECT_TRUE(v.SE_PLenEnabled);
    // Page length 8 counts 16-byte units for a generic CPU: 8 * 16 = 128 bytes.
    EXPECT_EQ(v.pageLength, "128 Byte");
    EXPECT_TRUE(v.timesEnabled);
    EXPECT_EQ(v.SE_PagePrgTi, 20);
    EXPECT_EQ(v.SE_EraseTi, 7);
}

TEST_F(Patcher, LongFileNamesAreShortenedInTheLabel) {
    // 40 characters plus ".hex" is longer than the label takes.
    const std::string name = std::string(40, 'x') + ".hex";
    const std::string p = save(staticApp().bytes, kIntelHex, name);
    patcher.loadApplication(p, kIntelHex);
    const std::string shown = patcher.view.appFile;
    // The label keeps the path's first 10 characters, then "...", then its last 31.
    EXPECT_EQ(shown, p.substr(0, 10) + "..." + p.substr(p.size() - 31));
}

TEST_F(Patcher, ControlsFollowTheChosenCpu) {
    load(staticApp());
    // Dynamic mode first, so the page length and time controls can be enabled where the CPU
    // allows.
    patcher.modeChanged(true);
    const struct {
        int entry;
        bool fuses;
        const char* efl;
        int32_t plen;
        bool plenEnabled;
        const char* lplenb;
        bool times;
        int32_t prgTi;
        int32_t eraseTi;
    } cases[] = {
        {4, true, "$E4", 128, false, "128 Byte", false, 50, 3},  // kATmega32
        {6, true, "$E4", 255, false, "256 Byte", false, 50, 3},  // kATmega128: 256 held at 255
        {14, true, "$E4", 32, false, "32 Byte", false, 50, 3},   // ATiny13
        // A generic CPU keeps the length the last AVR left, in 16-byte units.
        {31, false, "---", 32, true, "512 Byte", true, 0, 0},
        {0, false, "---", 0, false, "? Byte", false, 0, 0},  // no CPU
    };
    // The cases run in order on one patcher, so each starts from the state the one before left;
    // the generic entry 31 keeps the 32 that ATiny13 set and shows it as 32 * 16 = 512 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        patcher.CB_CPU_IDChange(c.entry);
        const PatcherView& v = patcher.view;
        // Choosing an entry also writes its id into the image.
        EXPECT_EQ(state->job.image.appCpuId, cpuChoices()[static_cast<std::size_t>(c.entry)].id);
        EXPECT_EQ(v.fusesEnabled, c.fuses);
        EXPECT_EQ(v.fuseLowText, c.efl);
        EXPECT_EQ(v.SE_PLen, c.plen);
        EXPECT_EQ(v.SE_PLenEnabled, c.plenEnabled);
        EXPECT_EQ(v.pageLength, c.lplenb);
        EXPECT_EQ(v.timesEnabled, c.times);
        EXPECT_EQ(v.SE_PagePrgTi, c.prgTi);
        EXPECT_EQ(v.SE_EraseTi, c.eraseTi);
    }
}

TEST_F(Patcher, StaticModeLocksTheDynamicControls) {
    load(dynamicApp());
    // Going static drops the minor version and the baud code from both the view and the image.
    patcher.modeChanged(false);
    const PatcherView& v = patcher.view;
    EXPECT_FALSE(patcher.bootloaderName);
    EXPECT_EQ(v.SE_VersMin, 0);
    EXPECT_FALSE(v.SE_VersMinEnabled);
    EXPECT_FALSE(v.highBaudsEnabled);
    EXPECT_EQ(v.baudCode, 0);
    EXPECT_EQ(state->job.image.appBaudRate, 0);
    // Back to dynamic, the controls are enabled again but the baud code is not brought back.
    patcher.modeChanged(true);
    EXPECT_TRUE(v.SE_VersMinEnabled);
    EXPECT_TRUE(v.highBaudsEnabled);
    EXPECT_EQ(v.baudCode, 0);  // the code was given up with the static mode
}

TEST_F(Patcher, PageLengthLabelCountsSixteenByteUnitsForGenericCpus) {
    load(dynamicApp());
    // 300 is held at 255, which for a generic CPU shows as 255 * 16 = 4080 bytes and is stored as
    // 255 in the image.
    patcher.SE_PLenChange(300);
    EXPECT_EQ(patcher.view.SE_PLen, 255);
    EXPECT_EQ(patcher.view.pageLength, "4080 Byte");
    EXPECT_EQ(state->job.image.appPageLength, 255);
}

TEST_F(Patcher, ProcessorBelowTwentyGivesTheDefaults) {
    App app = staticApp();
    // magic + 4 is the processor byte (after $A5 $55 $07 and the major version).
    app.bytes[static_cast<std::size_t>(app.magic + 4)] = kAT90S8515;
    load(app);
    const PatcherView& v = patcher.view;
    EXPECT_EQ(v.fuseLowText1, "???");
    EXPECT_EQ(v.cpuIdIndex, 6);  // kATmega128
    EXPECT_EQ(v.fuseLowText, "$3F");
    EXPECT_EQ(v.fuseHighText, "$C1");
    EXPECT_EQ(v.fuseExtendedText, "$FF");
    EXPECT_EQ(v.SE_VersMaj, 1);
    EXPECT_EQ(v.SE_GerTyp, 5);
    EXPECT_FALSE(v.RB_DynBl);
    EXPECT_EQ(state->job.image.mainVersion, 1);
}

// Patching writes these bytes into `app` for the given mode.
struct Expected {
    Bytes bytes;
    // Writes `values` from `adr` on; addresses past the end are first filled with $FF, so the
    // image can grow beyond the app.
    void put(int32_t adr, const Bytes& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t a = static_cast<std::size_t>(adr) + i;
            if (a >= bytes.size()) {
                bytes.resize(a + 1, 0xFF);
            }
            bytes[a] = values[i];
        }
    }
    void putTitle(int32_t adr, const std::string& title) {
        Bytes b(title.begin(), title.end());
        // Three zeros after the title, as most of the patches below write.
        b.insert(b.end(), {0, 0, 0});
        put(adr, b);
    }
};

TEST_F(Patcher, StaticBlockPatchedAsDynamicMovesUpByFour) {
    // One zero after "Lampe" and no code after, so the title ends the image and may grow.
    const App app = staticApp("Lampe", 1, 0);
    const std::string file = load(app);
    patcher.modeChanged(true);
    // Entry 25 is CPU-Generik-1MB, so the fuses go out as 0 and the times and page length are the
    // ones set here.
    patcher.CB_CPU_IDChange(25);  // CPU-Generik-1MB
    patcher.view.SE_PLen = 16;
    patcher.view.SE_PagePrgTi = 30;
    patcher.view.SE_EraseTi = 5;
    patcher.view.baudCode = 4;
    patcher.view.SE_VersMin = 2;
    patcher.view.fuseLowText1 = "Neu";
    ASSERT_FALSE(patcher.patchAndSave());

    // A is the old magic; the dynamic head is 4 bytes longer, so it starts at the old A - 4 and
    // the magic ends at A + 4.
    const int32_t A = app.magic;
    Expected e{app.bytes};
    // The block keeps its start: the old A-4..A-1 now hold the two dummies,
    // the erase time and the page time.
    e.put(A - 4, {0, 0, 5, 30, 16, 4, 2, 9, 0xA5, 0x55, 0x07, 3, kCpuGen1mb, 0, 0, 0});
    // The title now starts at A + 12, that is, the new magic + 8; "Neu" and its three zeros end
    // past the old image's end.
    e.putTitle(A + 12, "Neu");
    EXPECT_EQ(readFile(file), intelHexOf(e.bytes));
    EXPECT_EQ(state->job.image.signatureAddress, A + 4);

    // Read back, the block is a dynamic one at its new place.
    FileJob again;
    ASSERT_EQ(loadImageFile(again.job, again.settings.language, file, kIntelHex), "");
    EXPECT_EQ(again.job.image.signatureAddress, A + 4);
    EXPECT_EQ(again.job.image.appBaudRate, 4);
    // Read back, the title is padded to 20 again.
    EXPECT_EQ(again.job.image.fileInfo, "Neu                 ");
}

TEST_F(Patcher, DynamicBlockThatReadsAsStaticMovesEachTime) {
    // Version-Minor, baud code and page length 0: the block reads as static.
    SignatureBlock b = type7Block(true, 4, kCpuGen1mb, 12);
    b.eraseTime = 7;
    b.pageProgramTime = 20;
    const App app = App::of(b, "T", 1, 0);
    std::string file = load(app);
    // With those three at 0 the block loads as static.
    EXPECT_FALSE(patcher.view.RB_DynBl);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Each round patches it as dynamic, which again takes the head as static and moves the
        // magic up by 4: round 1 gives magic + 4, round 2 magic + 8.
        patcher.modeChanged(true);
        ASSERT_FALSE(patcher.patchAndSave());
        FileJob again;
        ASSERT_EQ(loadImageFile(again.job, again.settings.language, file, kIntelHex), "");
        EXPECT_EQ(again.job.image.signatureAddress, app.magic + 4 * round);
        // Reloading makes the next round start from the block the last one wrote.
        patcher.loadApplication(file, kIntelHex);
    }
}

TEST_F(Patcher, SecondPatchFindsTheBlockWhereTheFirstPutIt) {
    // Code right before the static block must survive any number of patches.
    const App app = staticApp("Lampe", 12, 10);
    const std::string file = load(app);
    patcher.modeChanged(true);
    patcher.CB_CPU_IDChange(25);
    patcher.view.SE_EraseTi = 5;
    patcher.view.SE_PLen = 16;
    patcher.view.fuseLowText1 = "Lampe";
    ASSERT_FALSE(patcher.patchAndSave());
    const std::string first = readFile(file);
    // The second patch finds the block at its new place and writes the same bytes again, so the
    // file stays byte for byte the same.
    ASSERT_FALSE(patcher.patchAndSave());
    EXPECT_EQ(readFile(file), first);
    // Every code byte below the original head, addresses 0 to A - 5, is unchanged after both
    // patches.
    for (int32_t a = 0; a < app.magic - 4; ++a) {
        EXPECT_EQ(state->job.image.byteAt(a), app.bytes[static_cast<std::size_t>(a)]) << a;
    }
}

TEST_F(Patcher, StaticModeClearsTheDynamicFieldsAndKeepsTheBytesBefore) {
    const App app = dynamicApp("Scheinwerfer", 1, 0);
    const std::string file = load(app);
    patcher.modeChanged(false);
    patcher.view.SE_VersMaj = 6;
    patcher.view.SE_GerTyp = 200;
    // To static with major version 6 and device type 200.
    ASSERT_FALSE(patcher.patchAndSave());
    const int32_t A = app.magic;
    Expected e{app.bytes};
    // The 4-byte static head goes at A - 4, so the magic stays at A and the old dynamic head's
    // first 4 bytes, A - 8 to A - 5, are left as they were; the generic CPU gets fuses 0.
    e.put(A - 4, {0, 0, 0, 200, 0xA5, 0x55, 0x07, 6, kCpuGen1mb, 0, 0, 0});
    // The title sits at the end of the image, so its 20 padded characters and three zeros are
    // written whole.
    e.putTitle(A + 8, "Scheinwerfer        ");
    EXPECT_EQ(readFile(file), intelHexOf(e.bytes));
}

TEST_F(Patcher, AvrBlockWithAPageOf256WritesItsFuses255AndTheFixedTimes) {
    App app = staticApp();
    // kATmega128 has a 256-byte page, one more than the byte can hold.
    app.bytes[static_cast<std::size_t>(app.magic + 4)] = kATmega128;
    const std::string file = load(app);
    patcher.modeChanged(true);
    // Shown as 255, the value the block stores for it.
    EXPECT_EQ(patcher.view.SE_PLen, 255);
    patcher.view.fuseLowText = "$3F";
    // Decimal, $-hex and lower case with blanks around it all parse: $3F, 193 = $C1, $FD.
    patcher.view.fuseHighText = "193";
    patcher.view.fuseExtendedText = " $fd ";
    ASSERT_FALSE(patcher.patchAndSave());
    const int32_t A = app.magic;
    Expected e{app.bytes};
    // For an AVR the dynamic head carries the fixed times (erase 3, page 50), page length 255 and
    // baud code and minor version 0; its fuses follow the processor byte.
    e.put(A - 4, {0, 0, 3, 50, 255, 0, 0, 9, 0xA5, 0x55, 0x07, 3, kATmega128, 0x3F, 0xC1, 0xFD});
    e.putTitle(A + 12, "Lampe               ");
    EXPECT_EQ(readFile(file), intelHexOf(e.bytes));
}

TEST_F(Patcher, GenericCpuWritesFusesZero) {
    const App app = staticApp();
    const std::string file = load(app);
    // Entry 19 is CPU-Generik-64MB; a generic CPU shows its fuses as "---".
    patcher.CB_CPU_IDChange(19);  // CPU-Generik-64MB
    ASSERT_EQ(patcher.view.fuseLowText, "---");
    ASSERT_FALSE(patcher.patchAndSave());
    const int32_t A = app.magic;
    EXPECT_EQ(state->job.image.byteAt(A + 4), kCpuGen64mb);
    // magic + 5 to + 7 are the three fuse bytes, each written as 0.
    EXPECT_EQ(state->job.image.byteAt(A + 5), 0);
    EXPECT_EQ(state->job.image.byteAt(A + 6), 0);
    EXPECT_EQ(state->job.image.byteAt(A + 7), 0);
    FileJob again;
    ASSERT_EQ(loadImageFile(again.job, again.settings.language, file, kIntelHex), "");
    EXPECT_EQ(again.job.image.signatureFuseLow + again.job.image.signatureFuseHigh +
                  again.job.image.signatureFuseExtended,
              0);
}

TEST_F(Patcher, OtherFileTypesComeBackAsIntelHex) {
    // Whatever format was loaded, the patched file is written as Intel HEX at the same path.
    for (int32_t type : {kBinary, kMotorolaS1, kTektronixExtended}) {
        SCOPED_TRACE(type);
        const App app = staticApp();
        const std::string file = load(app, type, "app" + std::to_string(type));
        ASSERT_FALSE(patcher.patchAndSave());
        Expected e{app.bytes};
        // The only change is the title's padding to 20 characters and its three zeros, which fit
        // because the title ends the image.
        e.putTitle(app.magic + 8, "Lampe               ");
        EXPECT_EQ(readFile(file), intelHexOf(e.bytes));
    }
}

TEST_F(Patcher, BadFuseFieldsWriteNothing) {
    const struct {
        const char* l;
        const char* h;
        const char* e;
        const char* message;
    } cases[] = {
        {"x", "$D9", "$FF", "Fehler in Fuse L !!!"},
        {"$E4", "", "$FF", "Fehler in Fuse H !!!"},
        {"$E4", "$D9", "$1FF", "Fehler in Fuse E !!!"},
        {"256", "$", "?", "Fehler in Fuse L !!!"},
    };
    const App app = staticApp("Lampe", 1, 0);
    const std::string file = load(app);
    const std::string before = readFile(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        patcher.view.fuseLowText = c.l;
        patcher.view.fuseHighText = c.h;
        patcher.view.fuseExtendedText = c.e;
        // A changed device type, so an unwritten block shows as an unchanged file and image.
        patcher.view.SE_GerTyp = 77;
        const PatcherMessage m = patcher.patchAndSave();
        EXPECT_EQ(m.kind, PatcherMessageKind::Error);
        EXPECT_EQ(m.text, c.message);
        EXPECT_EQ(readFile(file), before);
        // Checked fault: the image in memory is not touched either.
        for (std::size_t a = 0; a < app.bytes.size(); ++a) {
            ASSERT_EQ(state->job.image.byteAt(static_cast<int32_t>(a)), app.bytes[a]) << a;
        }
    }
}

TEST_F(Patcher, RefusesWithoutApplicationOrBlock) {
    // Straight after startOver nothing is loaded.
    PatcherMessage m = patcher.patchAndSave();
    EXPECT_EQ(m.kind, PatcherMessageKind::Error);
    EXPECT_EQ(m.text, "Keine Applikation geladen !!!");

    // A block whose magic lies at address 100 or below.
    const App low = App::of(type7Block(false, 3, kATmega8, 9), "L", 1, 200, /*magic=*/100);
    load(low);
    m = patcher.patchAndSave();
    EXPECT_EQ(m.kind, PatcherMessageKind::Error);
    EXPECT_EQ(m.text, "Keine Signatur gefunden !!!");

    // Loading again after the window was shown anew forgets the name.
    patcher.startOver();
    EXPECT_EQ(patcher.view.appFile, "");
    EXPECT_EQ(patcher.view.appLength, "0");
    EXPECT_EQ(patcher.patchAndSave().text, "Keine Applikation geladen !!!");
}

TEST_F(Patcher, OldOrMissingBlocksAreRefusedAtLoad) {
    // No head and type byte $06: an old block whose magic sits at 208 after the code.
    const std::string old6 = save(
        App::make({}, {0xA5, 0x55, 0x06, 3, 25, 1, 2, 3}, "Alt", 1, 0).bytes, kIntelHex, "old.hex");
    Bytes plain;
    for (int a = 0; a < 300; ++a) {
        plain.push_back(a % 100 + 1);
    }
    const std::string none = save(plain, kIntelHex, "none.hex");
    // The block type stays from the load before when an image has no block.
    for (const std::string& f : {old6, none}) {
        load(staticApp());
        const PatcherMessage m = patcher.loadApplication(f, kIntelHex);
        EXPECT_EQ(m.kind, PatcherMessageKind::Error) << f;
        EXPECT_EQ(m.text, "Sgnatur alt --> Bitte auf $A55507 wechseln") << f;
    }
}

TEST_F(Patcher, LoaderMessagesAreShownPlainAndACancelOnlyRefreshes) {
    const std::string missing = (dir / "missing.hex").string();
    // The loader's own text comes back as a plain message, not as an error.
    PatcherMessage m = patcher.loadApplication(missing, kIntelHex);
    EXPECT_EQ(m.kind, PatcherMessageKind::Plain);
    EXPECT_EQ(m.text, "Error :  File not found  : " + missing);
    // An empty file name, as from a cancelled dialog, gives no message.
    EXPECT_FALSE(patcher.loadApplication("", kIntelHex));
}

TEST_F(Patcher, TitleMustStayInTheRoomTheImageKeeps) {
    // "Lampe", its zero and 6 more zeros, then code: 12 bytes for the title
    // and its zeros in a static block, 8 once the block grows by 4.
    const App app = staticApp("Lampe", 7, 20);
    // The code starts after the title "Lampe" (5 bytes) and its 7 zeros at magic + 8: 12 bytes of
    // room, or 8 once the head grows by 4.
    const int32_t code = app.magic + 8 + 5 + 7;

    const struct {
        bool dynamic;
        std::string title;
        std::optional<std::string> written;  // nothing: refused
        // At most 11 characters static and 7 dynamic, since at least one zero must follow;
        // trailing blanks are dropped first, then the zeros fall from three to one: "Scheinwerf"
        // is 10 characters plus 2 zeros, 12 bytes.
        int zeros;                           // written after the title
    } cases[] = {
        {false, "Lampe               ", "Lampe    ", 3},  // blanks give way first
        {false, "123456789", "123456789", 3},
        {false, "Scheinwerf", "Scheinwerf", 2},  // then the zeros, down to one
        {false, "Scheinwerfe         ", "Scheinwerfe", 1},
        {false, "Scheinwerfer", std::nullopt, 0},
        {true, "Lampe   ", "Lampe", 3},
        {true, "Lampe12", "Lampe12", 1},
        {true, "Lampe123", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Loaded afresh each case, so each starts from the original block and room.
        const std::string file = load(app);
        const std::string before = readFile(file);
        patcher.modeChanged(c.dynamic);
        patcher.view.fuseLowText1 = c.title;
        const PatcherMessage m = patcher.patchAndSave();
        if (!c.written) {
            EXPECT_EQ(m.kind, PatcherMessageKind::Error);
            EXPECT_EQ(m.text, std::string("Titel zu lang !!!  Platz für höchstens ") +
                                  (c.dynamic ? "7" : "11") + " Zeichen");
            EXPECT_EQ(readFile(file), before);
            continue;
        }
        ASSERT_FALSE(m) << m.text;
        // The title moves with the magic: magic + 12 dynamic, magic + 8 static.
        const int32_t title = app.magic + (c.dynamic ? 12 : 8);
        // Title and zeros, then whatever of the old room they did not cover
        // (the old title's tail or its zeros), then the code untouched.
        Expected e{app.bytes};
        if (c.dynamic) {
            // Going dynamic writes the ATmega8's fixed times and page length 64 into the grown
            // head.
            e.put(app.magic - 4,
                  {0, 0, 3, 50, 64, 0, 0, 9, 0xA5, 0x55, 0x07, 3, kATmega8, 0xE4, 0xD9, 0xFF});
        }
        Bytes t(c.written->begin(), c.written->end());
        t.insert(t.end(), static_cast<std::size_t>(c.zeros), 0);
        e.put(title, t);
        // Title and zeros never reach the first code byte.
        ASSERT_LE(title + static_cast<int32_t>(t.size()), code);
        EXPECT_EQ(readFile(file), intelHexOf(e.bytes));
    }
}

// A shorter title must not leave the old one's tail behind it: the box
// would show none of it, but the next load would take the tail for code
// and leave the title less room than it had.
TEST_F(Patcher, ShorterTitleClearsTheRestOfTheOldOneAndKeepsItsRoom) {
    // "Scheinwerfer" and one zero: 13 bytes of room before 20 code bytes.
    const App app = staticApp("Scheinwerfer", 1, 20);
    const std::string file = load(app);
    patcher.view.fuseLowText1 = "Neu";
    ASSERT_FALSE(patcher.patchAndSave());
    Expected e{app.bytes};
    // "Neu" and ten zeros fill all 13 bytes, so nothing of the old title is left.
    e.put(app.magic + 8, {'N', 'e', 'u', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(readFile(file), intelHexOf(e.bytes));

    // Reloaded, the room is still 13, so the old title fits again with one zero and the file is
    // the original once more.
    ASSERT_FALSE(patcher.loadApplication(file, kIntelHex));
    patcher.view.fuseLowText1 = "Scheinwerfer";
    const PatcherMessage m = patcher.patchAndSave();
    ASSERT_FALSE(m) << m.text;
    EXPECT_EQ(readFile(file), intelHexOf(app.bytes));
}

TEST_F(Patcher, UnchangedTitleBeforeCodeSavesTheBytesItWasLoadedFrom) {
    // The title with one, two or three zeros, then code: saving the fields
    // as loaded (EFL1 padded to 20) must give the file back byte for byte.
    for (int zeros = 1; zeros <= 3; ++zeros) {
        SCOPED_TRACE(zeros);
        for (const App& app :
             {staticApp("TestApp V3", zeros, 30), dynamicApp("TestApp V3", zeros, 30)}) {
            const std::string file = load(app);
            // The field as loaded is the title padded to 20 characters with blanks; the blanks are
            // dropped on save.
            ASSERT_EQ(patcher.view.fuseLowText1, "TestApp V3          ");
            ASSERT_FALSE(patcher.patchAndSave());
            EXPECT_EQ(readFile(file), intelHexOf(app.bytes));
        }
    }
}

TEST_F(Patcher, TitleAtTheEndOfTheImageMayGrow) {
    // One zero and no code after the title, so the room reaches the image's end.
    const App app = staticApp("L", 1, 0);
    const std::string file = load(app);
    patcher.view.fuseLowText1 = std::string(40, 'T');
    ASSERT_FALSE(patcher.patchAndSave());
    FileJob again;
    ASSERT_EQ(loadImageFile(again.job, again.settings.language, file, kIntelHex), "");
    EXPECT_EQ(again.job.image.dataInfo.substr(0, 40), std::string(40, 'T'));
    // Forty characters at magic + 8 and three zeros after them: the last zero is at magic + 8 + 40
    // + 2.
    EXPECT_EQ(again.job.image.endAddress, app.magic + 8 + 40 + 2);
}

TEST_F(Patcher, FailedSaveKeepsTheLoadedFile) {
    const std::string file = load(staticApp("Lampe", 1, 0), kBinary, "app.bin");
    const std::string before = readFile(file);
    PatcherMessage m;
    {
        // The limit holds only for this block, so readFile below works again; the save fails
        // partway.
        FileSizeLimit limit(100);
        m = patcher.patchAndSave();
    }
    EXPECT_EQ(m.kind, PatcherMessageKind::Error);
    // The write error is reported and the loaded binary file still holds what it held before.
    EXPECT_EQ(m.text, "Schreibfehler oder Diskette voll");
    EXPECT_EQ(readFile(file), before);
}

}  // namespace
}  // namespace zembo::test
