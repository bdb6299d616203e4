#include "patcher/signature_patcher.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/processors.h"
#include "core/signature_block.h"
#include "core/texts.h"

namespace zembo {

namespace {

// cpuIdIndex: "CPU auswaehlen", then the catalogue's processors that carry
// a patcher entry, in the entries' order.
std::vector<CpuChoice> buildCpuChoices() {
    std::vector<const ProcessorInfo*> offered;
    for (const ProcessorInfo& p : processorCatalogue()) {
        if (p.patcherText != nullptr && p.patcherOrder > 0) {
            offered.push_back(&p);
        }
    }
    std::stable_sort(offered.begin(), offered.end(),
                     [](const ProcessorInfo* a, const ProcessorInfo* b) {
                         return a->patcherOrder < b->patcherOrder;
                     });
    std::vector<CpuChoice> list{{"CPU auswaehlen", 0}};
    for (const ProcessorInfo* p : offered) {
        list.push_back({p->patcherText, p->code});
    }
    return list;
}

const std::vector<CpuChoice>& cpuChoiceList() {
    static const std::vector<CpuChoice> list = buildCpuChoices();
    return list;
}

constexpr int32_t kNoSignatureBelow = 100;
// The $00 bytes written after the title; the reader needs one.
constexpr int kTitleZeros = 3;

// The spin fields hold 0..255 and clamp what they are given.
int32_t spin(int32_t value) {
    return std::clamp(value, 0, 255);
}

std::string hexByte(int32_t value) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(value) & 0xFFu);
    return std::string("$") + buf;
}

std::string bytes(int32_t count) {
    return std::to_string(count) + " Byte";
}

// A long file name as the label shows it.
std::string shortName(const std::string& name) {
    if (name.size() <= 30) {
        return name;
    }
    return name.substr(0, 10) + "..." + name.substr(name.size() - 31);
}

PatcherMessage errorBox(std::string text) {
    return {PatcherMessageKind::Error, std::move(text)};
}

}  // namespace

std::span<const CpuChoice> cpuChoices() {
    return cpuChoiceList();
}

bool isAvrCpuId(int32_t id) {
    return hasFuses(id);
}

bool isGenericCpuId(int32_t id) {
    return processorFamily(id) == ProcessorFamily::Generic;
}

std::optional<int32_t> parseFuseText(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t last = text.find_last_not_of(' ');
    int base = 10;
    if (text[first] == '$') {
        base = 16;
        ++first;
    }
    if (first > last) {
        return std::nullopt;
    }
    int32_t value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int digit;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            digit = std::toupper(c) - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > 255) {
            return std::nullopt;
        }
    }
    return value;
}

std::string latin1FromUtf8(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        uint32_t code = c;
        if (c >= 0xF0 && c < 0xF8) {
            extra = 3;
            code = c & 0x07u;
        } else if (c >= 0xE0) {
            extra = c < 0xF0 ? 2 : -1;
            code = c & 0x0Fu;
        } else if (c >= 0xC0) {
            extra = 1;
            code = c & 0x1Fu;
        } else if (c >= 0x80) {
            extra = -1;
        }
        ++i;
        bool broken = extra < 0;
        for (int k = 0; k < extra && !broken; ++k, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) {
                broken = true;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        }
        out += broken || code > 0xFF ? '?' : static_cast<char>(code);
    }
    return out;
}

SignaturePatcher::SignaturePatcher(Job& job, const Language& language)
    : job_(job), language_(language) {
    FormCreate();
}

int SignaturePatcher::entryForCpuId(int32_t id) {
    const std::vector<CpuChoice>& list = cpuChoiceList();
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void SignaturePatcher::FormCreate() {
    appName.clear();
    cpuIds.clear();
    for (const CpuChoice& c : cpuChoiceList()) {
        cpuIds.push_back(c.id);
    }
    view.cpuIdIndex = 0;
}

void SignaturePatcher::startOver() {
    appName.clear();
    image().clear();
    showJobInfo();
}

void SignaturePatcher::showJobInfo() {
    view.appFile = shortName(appName);
    view.appLength = std::to_string(image().endAddress);
}

PatcherMessage SignaturePatcher::loadApplication(const std::string& name, int32_t fileType,
                                                 const NoDataNotice& notice) {
    if (name.empty()) {
        showJobInfo();
        return {};
    }
    appName = name;
    const std::string result = loadImageFile(job_, language_, name, fileType, notice);
    if (!result.empty()) {
        return {PatcherMessageKind::Plain, result};
    }
    MemoryImage& m = image();
    // The block type survives loads that find no block at all; only a block
    // found by this load sets the address.
    if (m.signatureType != 7 || m.signatureAddress == 0) {
        return errorBox(say(language_, Msg::PatchOldSignature));
    }
    bootloaderName = m.appMinVersion > 0 || m.appBaudRate > 0 || m.appPageLength > 0;
    if (isClassic(m.appCpuId)) {
        bootloaderName = false;
        m.fileInfo = "???";
        m.signatureProcessor = kATmega128;
        m.appCpuId = kATmega128;
        m.signatureFuseLow = 0x3F;
        m.signatureFuseHigh = 0xC1;
        m.signatureFuseExtended = 0xFF;
        m.appVersion = 1;
        m.mainVersion = 1;
        m.deviceType = 5;
    }
    // A static block has none of the dynamic fields; showBootloaderName below shows
    // the baud rate for the mode.
    view.RB_DynBl = bootloaderName;
    if (!bootloaderName) {
        m.appMinVersion = 0;
        m.appBaudRate = 0;
        m.appPageLength = 0;
        m.appPageProgramTime = 0;
        m.appEraseTime = 0;
    }
    view.cpuIdIndex = entryForCpuId(m.appCpuId);
    showFuseLength();
    view.SE_PLen = spin(m.appPageLength);
    view.SE_GerTyp = spin(m.deviceType);
    view.fuseLowText1 = m.fileInfo;
    showBootloaderName();
    showJobInfo();
    return {};
}

void SignaturePatcher::modeChanged(bool dynamic) {
    bootloaderName = dynamic;
    view.RB_DynBl = dynamic;
    showBootloaderName();
    showFuseLength();
}

void SignaturePatcher::CB_CPU_IDChange(int index) {
    // The list is a fixed pick list; anything else selects no entry.
    if (index < 0 || index >= static_cast<int>(cpuIds.size())) {
        return;
    }
    view.cpuIdIndex = index;
    image().appCpuId = cpuIds[static_cast<std::size_t>(index)];
    showFuseLength();
}

void SignaturePatcher::SE_PLenChange(int32_t value) {
    view.SE_PLen = spin(value);
    image().appPageLength = view.SE_PLen;
    showAppLength();
}

void SignaturePatcher::showBootloaderName() {
    MemoryImage& m = image();
    view.SE_VersMaj = spin(m.appVersion);
    if (bootloaderName) {
        view.SE_VersMinEnabled = true;
        view.SE_VersMin = spin(m.appMinVersion);
        view.highBaudsEnabled = true;
        if (m.appBaudRate < 1 || m.appBaudRate > 4) {
            m.appBaudRate = 0;
        }
        view.baudCode = m.appBaudRate;
        view.SE_PLenEnabled = true;
    } else {
        view.SE_VersMin = 0;
        view.SE_VersMinEnabled = false;
        view.highBaudsEnabled = false;
        view.baudCode = 0;
        m.appBaudRate = 0;
    }
    showAppLength();
}

void SignaturePatcher::showFuseLength() {
    MemoryImage& m = image();
    const int32_t cpu = m.appCpuId;
    if (isAvrCpuId(cpu)) {
        view.fusesEnabled = true;
        view.fuseLowText = hexByte(m.signatureFuseLow);
        view.fuseHighText = hexByte(m.signatureFuseHigh);
        view.fuseExtendedText = hexByte(m.signatureFuseExtended);
        m.appPageLength = pageBytesOf(cpu);
        view.SE_PLen = spin(m.appPageLength);
        view.SE_PLenEnabled = false;
        view.pageLength = bytes(m.appPageLength);
        view.timesEnabled = false;
        view.SE_PagePrgTi = 50;
        view.SE_EraseTi = 3;
    } else if (isGenericCpuId(cpu)) {
        view.fusesEnabled = false;
        view.fuseLowText = view.fuseHighText = view.fuseExtendedText = "---";
        view.SE_PLenEnabled = true;
        view.SE_PLen = spin(m.appPageLength);
        view.pageLength = bytes(m.appPageLength * 16);
        view.timesEnabled = true;
        view.SE_PagePrgTi = spin(m.appPageProgramTime);
        view.SE_EraseTi = spin(m.appEraseTime);
    } else {
        view.fusesEnabled = false;
        view.fuseLowText = view.fuseHighText = view.fuseExtendedText = "---";
        view.SE_PLenEnabled = false;
        view.SE_PLen = 0;
        view.pageLength = "? Byte";
        view.timesEnabled = false;
        view.SE_PagePrgTi = 0;
        view.SE_EraseTi = 0;
    }
}

void SignaturePatcher::showAppLength() {
    const MemoryImage& m = job_.image;
    view.pageLength = bytes(isAvrCpuId(m.appCpuId) ? m.appPageLength : m.appPageLength * 16);
}

// The fuse fields as bytes (all zero when the CPU has none); a message for
// the first one that is no byte.
PatcherMessage SignaturePatcher::readFuses(std::array<int32_t, 3>& fuses) const {
    fuses = {0, 0, 0};
    if (view.fuseLowText == "---") {
        return {};
    }
    const std::string* texts[3] = {&view.fuseLowText, &view.fuseHighText, &view.fuseExtendedText};
    const char* names[3] = {"L", "H", "E"};
    for (int i = 0; i < 3; ++i) {
        const std::optional<int32_t> value = parseFuseText(*texts[i]);
        if (!value) {
            return errorBox(say(language_, Msg::PatchFuseError, {names[i]}));
        }
        fuses[static_cast<std::size_t>(i)] = *value;
    }
    return {};
}

// Where the patched block's magic goes.
int32_t SignaturePatcher::patchedBlockAddress() {
    const MemoryImage& m = image();
    int32_t A = m.signatureAddress;
    const auto at = [&m](int32_t adr) { return m.byteAt(adr); };
    if (bootloaderName && at(A - 2) + at(A - 3) + at(A - 4) == 0) {
        // A static block grows into a dynamic one: it keeps its start, so
        // everything from the magic on moves up by 4.
        A += 4;
    }
    return A;
}

// The title may only take the room the image keeps for it: the old
// title and the zero bytes behind it; when nothing but zeros follows,
// the rest of the image. Whatever follows belongs to the application.
// Trailing blanks (fuseLowText1 pads the title to 20) give way first, then the
// second and third $00; the title and one $00 must fit. A title that
// filled its room thus comes back as it was when saved unchanged. A
// shorter one is followed by zeros over the rest of the old title, so no
// tail of it is left behind and the room stays as large as it was.
PatcherMessage SignaturePatcher::fitTitle(int32_t A, std::string& title, int& zeros) {
    const MemoryImage& m = image();
    const auto at = [&m](int32_t adr) { return m.byteAt(adr); };
    int32_t oldTitleEnd = m.signatureAddress + 8;
    while (oldTitleEnd <= m.endAddress && at(oldTitleEnd) != 0) {
        ++oldTitleEnd;
    }
    int32_t end = oldTitleEnd;
    while (end <= m.endAddress && at(end) == 0) {
        ++end;
    }
    if (end > m.endAddress) {
        end = MemoryImage::kLastAddress + 1;
    }
    const int64_t room = static_cast<int64_t>(end) - (A + 8);
    const std::size_t used = title.find_last_not_of(' ') + 1;  // npos + 1 == 0
    if (static_cast<int64_t>(used) + 1 > room) {
        return errorBox(say(language_, Msg::PatchTitleTooLong,
                            {std::to_string(std::max<int64_t>(room - 1, 0))}));
    }
    if (static_cast<int64_t>(title.size()) + kTitleZeros > room) {
        title.resize(
            static_cast<std::size_t>(std::max(static_cast<int64_t>(used), room - kTitleZeros)));
    }
    const int64_t titleEnd = static_cast<int64_t>(A) + 8 + static_cast<int64_t>(title.size());
    zeros = static_cast<int>(
        std::max(std::min<int64_t>(kTitleZeros, room - static_cast<int64_t>(title.size())),
                 static_cast<int64_t>(oldTitleEnd) - titleEnd));
    return {};
}

// The block's variables from the controls, then the block's bytes from them
// with its magic at A.
void SignaturePatcher::writeBlock(int32_t A, const std::string& title, int zeros, int32_t cpu,
                                  const std::array<int32_t, 3>& fuses) {
    MemoryImage& m = image();
    m.fileInfo = title;
    m.deviceType = view.SE_GerTyp;
    m.appVersion = view.SE_VersMaj;
    m.appMinVersion = view.SE_VersMin;
    m.appCpuId = cpu;
    m.signatureFuseLow = fuses[0];
    m.signatureFuseHigh = fuses[1];
    m.signatureFuseExtended = fuses[2];
    m.appPageLength = view.SE_PLen;
    m.appPageProgramTime = view.SE_PagePrgTi;
    m.appEraseTime = view.SE_EraseTi;
    m.appBaudRate = view.baudCode;

    SignatureBlock block;
    block.type = 7;
    block.dynamic = bootloaderName;
    block.version = m.appVersion;
    block.processor = cpu;
    block.fuseLow = fuses[0];
    block.fuseHigh = fuses[1];
    block.fuseExtended = fuses[2];
    block.title = title;
    block.deviceType = m.deviceType;
    block.versionMinor = m.appMinVersion;
    block.baudRate = m.appBaudRate;
    block.pageLength = m.appPageLength;
    block.pageProgramTime = m.appPageProgramTime;
    block.eraseTime = m.appEraseTime;
    const EncodedSignatureBlock encoded = encodeSignatureBlock(block, zeros);
    int32_t adr = A - static_cast<int32_t>(encoded.magicAt);
    for (const uint8_t b : encoded.bytes) {
        m.writeByte(adr++, b);
    }
    // The block now lives at A; a second patch must find it there, not
    // where the load found it.
    m.signatureAddress = A;
}

PatcherMessage SignaturePatcher::patchAndSave() {
    const MemoryImage& m = image();
    if (appName.size() < 4 || m.endAddress <= kNoSignatureBelow) {
        return errorBox(say(language_, Msg::PatchNoApplication));
    }
    if (m.signatureAddress <= kNoSignatureBelow) {
        return errorBox(say(language_, Msg::PatchNoSignature));
    }

    std::string title = view.fuseLowText1;
    const int32_t cpu = cpuIds[static_cast<std::size_t>(
        std::clamp(view.cpuIdIndex, 0, static_cast<int>(cpuIds.size()) - 1))];
    std::array<int32_t, 3> fuses{};
    if (PatcherMessage error = readFuses(fuses)) {
        return error;
    }
    const int32_t A = patchedBlockAddress();
    int zeros = 0;
    if (PatcherMessage error = fitTitle(A, title, zeros)) {
        return error;
    }
    writeBlock(A, title, zeros, cpu, fuses);

    const std::string result = saveImageFile(job_, language_, appName, kIntelHexExtended);
    if (!result.empty()) {
        return errorBox(result);
    }
    return {};
}

}  // namespace zembo
