#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memory_image.h"

namespace zembo::station {

// A job that cannot be used; the message names the key at fault.
class JobError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class SerialSpace { Flash, Eeprom };

enum class SerialForm { U16Le, U32Le, U32Be, Ascii };

struct SerialRule {
    uint64_t first = 0;
    SerialSpace space = SerialSpace::Flash;
    uint32_t address = 0;
    SerialForm form = SerialForm::U32Le;
    // Digits of the Ascii form.
    int digits = 0;

    // Bytes one serial takes at `address`.
    std::size_t width() const;
    // "u32le", "ascii:8", ...
    std::string formName() const;
    // "flash:0x7FF0", "eeprom:0x0010"
    std::string placeName() const;
};

struct FuseValues {
    std::optional<uint8_t> low, high, ext;
};

// What a station does for every unit.
struct Job {
    std::filesystem::path file;   // the job file itself
    std::filesystem::path image;  // resolved against the job file's folder
    std::string imageText;        // "image" as written
    std::string sha256;           // lower case
    int32_t processor = 0;
    bool verify = true;
    FuseValues fuses;
    std::optional<uint8_t> lock;
    std::optional<SerialRule> serial;
};

// Reads and checks a job: every key known and of the right kind, the
// processor in the catalogue, the image file's hash equal to "sha256".
// `defaultFirst` gives the first serial when the rule names none (the
// settings' AKTVLSERNR); it is asked only then. Throws JobError.
using FirstSerial = std::function<uint64_t()>;
Job parseJob(const std::string& text, const std::filesystem::path& jobFile,
             const FirstSerial& defaultFirst);
Job loadJob(const std::filesystem::path& jobFile, const FirstSerial& defaultFirst);

// The bytes of one serial in the rule's form; JobError when the number
// does not fit the form.
std::vector<uint8_t> encodeSerial(const SerialRule& rule, uint64_t serial);

// What every unit gets from the job's image file and keys together.
struct UnitContents {
    MemoryImage flash;            // the program memory
    std::vector<uint8_t> eeprom;  // an ELF's .eeprom from address 0; empty: none
    // The job's keys, each byte the job leaves out from the ELF's .fuse and
    // .lock sections.
    FuseValues fuses;
    std::optional<uint8_t> lock;
};

// The job's image loaded through the file readers, its hash checked once
// more after the load (the file may have changed since the job was read),
// and checked as `program` checks a file: the processor has a signature to
// check the targets against, the image holds data and fits the processor's
// flash, a signature block or ELF .signature names the job's processor, an
// ELF's EEPROM and fuse bytes fit the chip. For a flash serial, the rule's
// place must lie in the processor's flash and hold no image data; for an
// EEPROM serial, no ELF EEPROM data. Throws JobError.
UnitContents loadJobImage(const Job& job);

// A new image with the loaded image's content and marks and the serial
// written at the rule's flash address; `loaded` stays as it is.
MemoryImage imageWithSerial(const MemoryImage& loaded, const SerialRule& rule, uint64_t serial);

}  // namespace zembo::station
