/*
 * Reads a station job from JSON, checks it, and turns its image into what each unit receives,
 * serial number included. loadJob and parseJob check the keys, the image path and hash, the
 * processor, the target settings and the serial rule, throwing a JobError named after the key at
 * the first problem. loadJobImage then loads the image file, checks its hash again, and checks it
 * against the processor, the flash size and the serial's place. contentsOf merges the job's fuses
 * and lock with the ELF's. For each unit, encodeSerial and imageWithSerial produce the serial's
 * bytes and the flash image from the loaded image, which they leave unchanged.
 */
#include "station/job.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/chip_memories.h"
#include "core/job.h"
#include "core/processors.h"
#include "formats/detect.h"
#include "formats/elf_file.h"
#include "formats/rw_files.h"
#include "operations/elf_job.h"
#include "station/sha256.h"

namespace zembo::station {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The width counts hex digits only, not the "0x": hex(0x1F, 4) gives "0x001F". Wider values are
// not cut.
std::string hex(uint64_t value, int width) {
    std::ostringstream out;
    out << "0x" << std::uppercase << std::hex;
    out.width(width);
    out.fill('0');
    out << value;
    return out.str();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Decimal or 0x-hexadecimal digits, nothing else.
std::optional<uint64_t> parseDigits(const std::string& text) {
    // A bare "0x" (two characters) is not taken as hex and then fails as decimal, because 'x' is
    // no digit.
    const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = isHex ? text.substr(2) : text;
    // Digits beyond 20 are refused before parsing; shorter strings that still exceed 64 bits are
    // caught by the overflow test below.
    if (digits.empty() || digits.size() > 20) {
        return std::nullopt;
    }
    uint64_t value = 0;
    const uint64_t base = isHex ? 16 : 10;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (isHex && std::isxdigit(static_cast<unsigned char>(c))) {
            d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        }
        // value * base + d fits exactly when value <= (max - d) / base. For
        // "18446744073709551616", value reaches 1844674407370955161 before the last digit, and
        // (max - 6) / 10 is 1844674407370955160, so the string is refused. A sign, a blank or a
        // non-hex letter leaves d at -1.
        if (d < 0 || value > (std::numeric_limits<uint64_t>::max() - d) / base) {
            return std::nullopt;
        }
        value = value * base + static_cast<uint64_t>(d);
    }
    return value;
}

// A number given as a plain JSON number or as a decimal or 0x-hex string.
uint64_t number(const json& value, const std::string& key, uint64_t max) {
    std::optional<uint64_t> n;
    // nlohmann stores non-negative integers as unsigned, so 5 is accepted, while -1 and 1.5 reach
    // the error below.
    if (value.is_number_unsigned()) {
        n = value.get<uint64_t>();
    } else if (value.is_string()) {
        n = parseDigits(value.get<std::string>());
    }
    if (!n) {
        throw JobError(key + ": not a number (decimal or 0x-hex): " + value.dump());
    }
    if (*n > max) {
        throw JobError(key + ": " + value.dump() + " is larger than " + std::to_string(max));
    }
    return *n;
}

void onlyKeys(const json& object, const std::string& where, const std::set<std::string>& keys) {
    for (const auto& item : object.items()) {
        if (!keys.contains(item.key())) {
            // At top level `where` is empty, so the message reads "key: unknown key"; nested
            // objects give "serial.key: unknown key".
            throw JobError((where.empty() ? "" : where + ".") + item.key() + ": unknown key");
        }
    }
}

std::optional<int32_t> findProcessor(const std::string& text) {
    // Blanks are removed and case is folded on both sides, so "atmega 328" matches "ATmega328".
    // The first catalogue entry that matches by name or by constant wins.
    const auto squeeze = [](const std::string& s) {
        std::string out;
        for (const char c : s) {
            if (c != ' ') {
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        return out;
    };
    const std::string wanted = squeeze(text);
    for (const ProcessorInfo& p : processorCatalogue()) {
        if (wanted == squeeze(p.name) || wanted == squeeze(p.constant)) {
            return p.code;
        }
    }
    return std::nullopt;
}

SerialRule parseSerial(const json& s, const FirstSerial& defaultFirst) {
    if (!s.is_object()) {
        throw JobError("serial: not an object");
    }
    onlyKeys(s, "serial", {"first", "at", "form"});
    SerialRule rule;
    // defaultFirst is called only when "first" is absent; a given value is capped at the int64
    // maximum even though it is parsed as uint64.
    rule.first = s.contains("first")
                     ? number(s["first"], "serial.first", std::numeric_limits<int64_t>::max())
                     : defaultFirst();
    if (!s.contains("at") || !s["at"].is_string()) {
        throw JobError("serial.at: missing; flash:ADDR or eeprom:ADDR");
    }
    const std::string at = s["at"].get<std::string>();
    const std::size_t colon = at.find(':');
    // Without a colon, substr(0, npos) takes the whole text; the colon test below refuses it. The
    // space name is matched without regard to case.
    const std::string space = lower(at.substr(0, colon));
    if (colon == std::string::npos || (space != "flash" && space != "eeprom")) {
        throw JobError("serial.at: not flash:ADDR or eeprom:ADDR: " + at);
    }
    rule.space = space == "flash" ? SerialSpace::Flash : SerialSpace::Eeprom;
    const auto address = parseDigits(at.substr(colon + 1));
    // The address takes decimal or 0x-hex. The check here covers only its start; the end of the
    // serial is checked once the width is known.
    if (!address || *address > static_cast<uint64_t>(MemoryImage::kLastAddress)) {
        throw JobError("serial.at: not an address: " + at);
    }
    rule.address = static_cast<uint32_t>(*address);
    if (!s.contains("form") || !s["form"].is_string()) {
        throw JobError("serial.form: missing; u16le, u32le, u32be or ascii:N");
    }
    const std::string form = lower(s["form"].get<std::string>());
    if (form == "u16le") {
        rule.form = SerialForm::U16Le;
    } else if (form == "u32le") {
        rule.form = SerialForm::U32Le;
    } else if (form == "u32be") {
        rule.form = SerialForm::U32Be;
    } else if (form.starts_with("ascii:")) {
        const auto digits = parseDigits(form.substr(6));
        // form is lowercased, so "ascii:0x10" would parse as 16; the substring test refuses the
        // hex spelling. N must be decimal, from 1 to 18.
        if (!digits || *digits < 1 || *digits > 18 || form.substr(6, 2) == "0x") {
            throw JobError("serial.form: ascii:N needs 1 to 18 digits: " + form);
        }
        rule.form = SerialForm::Ascii;
        rule.digits = static_cast<int>(*digits);
    } else {
        throw JobError("serial.form: not u16le, u32le, u32be or ascii:N: " +
                       s["form"].get<std::string>());
    }
    // The last byte of the serial must lie within memory: a u16le serial starting at kLastAddress
    // overruns by one byte.
    if (rule.address + rule.width() - 1 > static_cast<uint64_t>(MemoryImage::kLastAddress)) {
        throw JobError("serial.at: the serial runs past the end of memory: " + at);
    }
    // The first number must fit; later ones are checked as they come.
    try {
        // encodeSerial throws when first does not fit the form, for example 70000 with u16le, and
        // the message is prefixed with the key.
        encodeSerial(rule, rule.first);
    } catch (const JobError& e) {
        throw JobError(std::string("serial.first: ") + e.what());
    }
    return rule;
}

}  // namespace

std::size_t SerialRule::width() const {
    switch (form) {
        case SerialForm::U16Le:
            return 2;
        case SerialForm::U32Le:
        case SerialForm::U32Be:
            return 4;
        case SerialForm::Ascii:
            // An ascii serial takes one byte per digit.
            return static_cast<std::size_t>(digits);
    }
    return 0;
}

std::string SerialRule::formName() const {
    switch (form) {
        case SerialForm::U16Le:
            return "u16le";
        case SerialForm::U32Le:
            return "u32le";
        case SerialForm::U32Be:
            return "u32be";
        case SerialForm::Ascii:
            return "ascii:" + std::to_string(digits);
    }
    return {};
}

std::string SerialRule::placeName() const {
    return std::string(space == SerialSpace::Flash ? "flash:" : "eeprom:") + hex(address, 4);
}

// u16le and u32le put the low byte first: 0x1234 as u16le gives {0x34, 0x12}. u32be reverses the
// four bytes, so 0x01020304 gives {01, 02, 03, 04}. ascii:5 pads with zeros, so 42 becomes the
// bytes of "00042".
std::vector<uint8_t> encodeSerial(const SerialRule& rule, uint64_t serial) {
    const auto tooLarge = [&](const std::string& limit) {
        return JobError(std::to_string(serial) + " does not fit the form " + rule.formName() +
                        " (at most " + limit + ")");
    };
    switch (rule.form) {
        case SerialForm::U16Le:
            if (serial > 0xFFFF) {
                throw tooLarge("65535");
            }
            return {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8)};
        case SerialForm::U32Le:
        case SerialForm::U32Be: {
            if (serial > 0xFFFFFFFFu) {
                throw tooLarge("4294967295");
            }
            std::vector<uint8_t> bytes(4);
            for (int i = 0; i < 4; ++i) {
                bytes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(serial >> (8 * i));
            }
            if (rule.form == SerialForm::U32Be) {
                std::reverse(bytes.begin(), bytes.end());
            }
            return bytes;
        }
        case SerialForm::Ascii: {
            std::string digits = std::to_string(serial);
            if (digits.size() > static_cast<std::size_t>(rule.digits)) {
                // The limit quoted for ascii:N is N nines, the largest value that fits.
                throw tooLarge(std::string(static_cast<std::size_t>(rule.digits), '9'));
            }
            digits.insert(0, static_cast<std::size_t>(rule.digits) - digits.size(), '0');
            return {digits.begin(), digits.end()};
        }
    }
    return {};
}

namespace {

// The image file and the SHA-256 it must have.
// Something that exists but is no plain file would be read for ever (a pipe,
// /dev/zero) or not at all (a folder).
bool isDeviceOrPipe(const fs::path& path) {
    std::error_code ec;
    // An error from status leaves a status that does not exist, so a missing path returns false
    // here and is reported later, when it is read.
    const fs::file_status status = fs::status(path, ec);
    return fs::exists(status) && !fs::is_regular_file(status);
}

void readImage(const json& j, const fs::path& jobFile, Job& job) {
    if (!j.contains("image") || !j["image"].is_string() || j["image"].get<std::string>().empty()) {
        throw JobError("image: missing; the image file, relative to the job file");
    }
    job.imageText = j["image"].get<std::string>();
    // A relative image path is resolved against the job file's folder, not the working directory.
    job.image = fs::path(job.imageText).is_absolute() ? fs::path(job.imageText)
                                                      : jobFile.parent_path() / job.imageText;
    // Its hash is taken before anything else reads it: a device or a pipe
    // would be read for ever.
    if (isDeviceOrPipe(job.image)) {
        throw JobError("image: " + job.image.string() +
                       " is not a file but a device, a pipe or a folder");
    }

    if (!j.contains("sha256") || !j["sha256"].is_string()) {
        throw JobError("sha256: missing; the image file's SHA-256 in 64 hex digits");
    }
    // Lowercased so the job may spell the hash in upper case; it is compared as text with
    // sha256OfFile's result.
    job.sha256 = lower(j["sha256"].get<std::string>());
    if (job.sha256.size() != 64 || !std::all_of(job.sha256.begin(), job.sha256.end(),
                                                [](unsigned char c) { return std::isxdigit(c); })) {
        throw JobError("sha256: not 64 hex digits: " + j["sha256"].get<std::string>());
    }
}

void readProcessor(const json& j, Job& job) {
    if (!j.contains("processor") || !j["processor"].is_string()) {
        throw JobError("processor: missing; a processor of the catalogue, e.g. ATmega328");
    }
    const auto processor = findProcessor(j["processor"].get<std::string>());
    if (!processor) {
        throw JobError("processor: not in the catalogue: " + j["processor"].get<std::string>());
    }
    job.processor = *processor;
}

// verify, fuses and lock: each optional.
void readTargetSettings(const json& j, Job& job) {
    if (j.contains("verify")) {
        if (!j["verify"].is_boolean()) {
            throw JobError("verify: not true or false: " + j["verify"].dump());
        }
        // Without "verify", the Job's default stays.
        job.verify = j["verify"].get<bool>();
    }

    if (j.contains("fuses")) {
        const json& f = j["fuses"];
        if (!f.is_object()) {
            throw JobError("fuses: not an object with low, high, ext");
        }
        onlyKeys(f, "fuses", {"low", "high", "ext"});
        // Each fuse byte is optional on its own and limited to 0..255; a missing one stays empty,
        // so contentsOf can take it from the ELF.
        const auto byte = [&](const char* key) -> std::optional<uint8_t> {
            if (!f.contains(key)) {
                return std::nullopt;
            }
            return static_cast<uint8_t>(number(f[key], std::string("fuses.") + key, 255));
        };
        job.fuses = {byte("low"), byte("high"), byte("ext")};
    }
    if (j.contains("lock")) {
        job.lock = static_cast<uint8_t>(number(j["lock"], "lock", 255));
    }
}

// The serial rule's place must lie inside the processor's memory.
void checkSerialPlace(const Job& job) {
    // address + width must not pass the flash size: with 32768 bytes, a u32 serial at 0x7FFD ends
    // at 32769 and is refused.
    if (job.serial->space == SerialSpace::Flash &&
        job.serial->address + job.serial->width() >
            static_cast<uint64_t>(flashBytesOf(job.processor))) {
        throw JobError("serial.at: " + job.serial->placeName() + " (" +
                       std::to_string(job.serial->width()) + " bytes) lies outside the " +
                       std::to_string(flashBytesOf(job.processor)) +
                       " bytes of flash of the processor");
    }
    const ChipMemories* chip = chipMemories(job.processor);
    // The EEPROM bound is checked only when chipMemories knows the processor.
    if (job.serial->space == SerialSpace::Eeprom && chip != nullptr &&
        job.serial->address + job.serial->width() > chip->eepromBytes) {
        throw JobError("serial.at: " + job.serial->placeName() + " (" +
                       std::to_string(job.serial->width()) + " bytes) lies outside the " +
                       std::to_string(chip->eepromBytes) + " bytes of EEPROM of the processor");
    }
}

void checkImageHash(const Job& job) {
    // The hash is checked last, so mistakes in the JSON are reported without reading the image.
    const auto actual = sha256OfFile(job.image);
    if (!actual) {
        throw JobError("image: cannot read " + job.image.string());
    }
    if (*actual != job.sha256) {
        throw JobError("sha256: the image file " + job.image.string() +
                       " differs from the job (its SHA-256 is " + *actual + ")");
    }
}

}  // namespace

Job parseJob(const std::string& text, const fs::path& jobFile, const FirstSerial& defaultFirst) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        throw JobError(std::string("not JSON: ") + e.what());
    }
    if (!j.is_object()) {
        throw JobError("not a JSON object");
    }
    // Unknown top-level keys are refused before any value is read.
    onlyKeys(j, "", {"image", "sha256", "processor", "verify", "fuses", "lock", "serial"});
    Job job;
    job.file = jobFile;
    readImage(j, jobFile, job);
    readProcessor(j, job);
    readTargetSettings(j, job);
    // The serial's place is checked against job.processor, so this follows readProcessor.
    if (j.contains("serial")) {
        job.serial = parseSerial(j["serial"], defaultFirst);
        checkSerialPlace(job);
    }
    checkImageHash(job);
    return job;
}

Job loadJob(const fs::path& jobFile, const FirstSerial& defaultFirst) {
    // Checked before opening, since reading a pipe or device through rdbuf might never end.
    if (isDeviceOrPipe(jobFile)) {
        throw JobError("the job file " + jobFile.string() +
                       " is not a file but a device, a pipe or a folder");
    }
    std::ifstream in(jobFile, std::ios::binary);
    if (!in) {
        throw JobError("cannot read the job file " + jobFile.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseJob(text.str(), jobFile, defaultFirst);
}

namespace {

// Every unit's processor is checked by its signature; a job for a processor
// without one could program whatever sits in the fixture.
void checkProcessorHasSignature(const Job& job) {
    if (signaturesOf(job.processor).empty()) {
        throw JobError("processor: " + processorName(job.processor) +
                       " has no signature to check the targets against");
    }
}

// The file names its processor in a signature block or an ELF .signature;
// a job for another one would program code built for a different chip.
void checkImageProcessor(const Job& job, const zembo::Job& loaded) {
    std::optional<int32_t> named;
    // A signature block takes precedence over an ELF .signature; when neither names a processor,
    // the check passes.
    if (loaded.image.signatureProcessor > 0) {
        named = loaded.image.signatureProcessor;
    } else if (const auto elf = formats::elfProcessor(loaded.elf)) {
        named = *elf;
    }
    if (named && *named != job.processor) {
        throw JobError("image: " + job.image.string() + " is for the " + processorName(*named) +
                       ", the job for the " + processorName(job.processor));
    }
}

void checkImageFitsFlash(const Job& job, const MemoryImage& image) {
    if (!image.hasData()) {
        throw JobError("image: " + job.image.string() + " holds no data");
    }
    const int32_t flash = flashBytesOf(job.processor);
    // endAddress is the last byte used, so equality already lies past flash: with 32768 bytes,
    // 0x7FFF passes and 0x8000 is refused.
    if (image.endAddress >= flash) {
        throw JobError("image: " + job.image.string() + " reaches up to " +
                       hex(static_cast<uint64_t>(image.endAddress), 4) + ", beyond the " +
                       std::to_string(flash) + " bytes of flash of the " +
                       processorName(job.processor));
    }
}

void checkFlashSerialPlace(const SerialRule& rule, const MemoryImage& image) {
    for (std::size_t i = 0; i < rule.width(); ++i) {
        const int32_t adr = static_cast<int32_t>(rule.address + i);
        // Each byte of the serial's place must read 0xFF in the loaded image, or the serial would
        // overwrite image data.
        if (image.byteAt(adr) != 0xFF) {
            throw JobError("serial.at: " + rule.placeName() + " holds image data at " +
                           hex(static_cast<uint64_t>(adr), 4));
        }
    }
}

void checkEepromSerialPlace(const SerialRule& rule, const std::vector<uint8_t>& eeprom) {
    // The image's EEPROM data runs from address 0 for eeprom.size() bytes, so only a serial
    // starting at or past its end is accepted.
    if (rule.address < eeprom.size()) {
        throw JobError("serial.at: " + rule.placeName() + " lies in the image's EEPROM data (" +
                       std::to_string(eeprom.size()) + " bytes from 0x0000)");
    }
}

// The job's own keys win; a byte the job leaves out comes from the ELF.
UnitContents contentsOf(const Job& job, zembo::Job& loaded) {
    UnitContents unit;
    const ElfContents& elf = loaded.elf;
    unit.eeprom = elf.eeprom;
    // Each fuse byte and the lock come from the job when it sets them, else from the ELF.
    unit.fuses.low = job.fuses.low ? job.fuses.low : elf.fuses[0];
    unit.fuses.high = job.fuses.high ? job.fuses.high : elf.fuses[1];
    unit.fuses.ext = job.fuses.ext ? job.fuses.ext : elf.fuses[2];
    unit.lock = job.lock ? job.lock : elf.lock;
    // The flash image is moved out, which is why loaded is taken by non-const reference; it is not
    // read afterwards.
    unit.flash = std::move(loaded.image);
    return unit;
}

}  // namespace

UnitContents loadJobImage(const Job& job) {
    checkProcessorHasSignature(job);
    zembo::Job loaded;
    // Messages from the loaders come back in English and are wrapped in JobError unchanged.
    const Language language = Language::English;
    const std::string name = job.image.string();
    const std::string failed =
        loadImageFile(loaded, language, name, formats::detectFileTypeOf(name));
    if (!failed.empty()) {
        throw JobError("image: " + failed);
    }
    // The file was hashed in parseJob and is hashed again after loading, so a file replaced in
    // between is refused. A failed read gives no hash and is reported the same way.
    if (sha256OfFile(job.image) != job.sha256) {
        throw JobError("sha256: the image file " + name + " changed while it was loaded");
    }
    checkImageFitsFlash(job, loaded.image);
    checkImageProcessor(job, loaded);
    // elfJobProblem checks the loaded data against this processor, so it is set first.
    loaded.processor = job.processor;
    if (const std::string problem = ops::elfJobProblem(loaded, language); !problem.empty()) {
        throw JobError("image: " + name + ": " + problem);
    }
    if (job.serial && job.serial->space == SerialSpace::Flash) {
        checkFlashSerialPlace(*job.serial, loaded.image);
    }
    if (job.serial && job.serial->space == SerialSpace::Eeprom) {
        checkEepromSerialPlace(*job.serial, loaded.elf.eeprom);
    }
    return contentsOf(job, loaded);
}

// Builds a new image instead of changing loaded, so one loaded image serves every unit. Each call
// copies the whole data range byte by byte and then writes the serial over it.
MemoryImage imageWithSerial(const MemoryImage& loaded, const SerialRule& rule, uint64_t serial) {
    const std::vector<uint8_t> bytes = encodeSerial(rule, serial);
    MemoryImage unit;
    unit.fillByte = loaded.fillByte;
    unit.clearBeforeLoad = loaded.clearBeforeLoad;
    // A loaded image with no data (start past end) copies nothing, and only the serial bytes are
    // written.
    if (loaded.startAddress <= loaded.endAddress) {
        const int32_t first = loaded.startAddress;
        const std::size_t n = static_cast<std::size_t>(loaded.endAddress - first) + 1;
        std::vector<uint8_t> content(n);
        loaded.copyBytes(first, n, content.data());
        for (std::size_t i = 0; i < n; ++i) {
            unit.writeByte(first + static_cast<int32_t>(i), content[i]);
        }
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unit.writeByte(static_cast<int32_t>(rule.address + i), bytes[i]);
    }
    // Marks and signature data as loaded; the range grows by the serial.
    const int32_t start = unit.startAddress, stop = unit.endAddress,
                  firstData = unit.firstDataAddress;
    unit.dataInfo = loaded.dataInfo;
    unit.fileInfo = loaded.fileInfo;
    unit.signatureType = loaded.signatureType;
    unit.signatureAddress = loaded.signatureAddress;
    unit.signatureProcessor = loaded.signatureProcessor;
    unit.signatureFuseLow = loaded.signatureFuseLow;
    unit.signatureFuseHigh = loaded.signatureFuseHigh;
    unit.signatureFuseExtended = loaded.signatureFuseExtended;
    unit.appCpuId = loaded.appCpuId;
    unit.appVersion = loaded.appVersion;
    unit.mainVersion = loaded.mainVersion;
    unit.deviceType = loaded.deviceType;
    unit.appMinVersion = loaded.appMinVersion;
    unit.appBaudRate = loaded.appBaudRate;
    unit.appPageLength = loaded.appPageLength;
    unit.appPageProgramTime = loaded.appPageProgramTime;
    unit.appEraseTime = loaded.appEraseTime;
    unit.startAddress = std::min(start, loaded.startAddress);
    unit.endAddress = std::max(stop, loaded.endAddress);
    unit.firstDataAddress = std::min(firstData, loaded.firstDataAddress);
    return unit;
}

}  // namespace zembo::station
