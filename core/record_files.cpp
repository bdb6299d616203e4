/*
 * Reads and writes the program's record files, all in one directory: a settings file of one value
 * per line, appended history and trace lines, and a table of fixed-size binary records that ties a
 * file name to its type, processor and fuses. settingsLayout maps each settings line to a field of
 * Settings or Job, and both loadSettings and saveSettings walk that one list, so they always agree
 * on the order of lines. Loading starts from setDefaults, so any line missing at the end of the
 * file keeps its default. Association records are found by a linear scan in findRecord, then
 * rewritten in place or appended.
 */
#include "core/record_files.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/binary_file.h"
#include "core/calendar_time.h"
#include "core/safe_file.h"
#include "core/utf8_cut.h"

namespace zembo {

namespace fs = std::filesystem;

namespace {

// Every written line ends in CR LF; LineReader also accepts a lone CR or LF.
constexpr const char* kLineEnd = "\r\n";
// Saving cuts each text to this many bytes; loading reads one byte more before cutting.
constexpr std::size_t kTextMax = 255;

std::string describeErrno(int err) {
    return std::generic_category().message(err);
}

std::string ioError(const fs::path& path, const std::string& what) {
    return "I/O error: \"" + path.string() + "\": " + what;
}

// Reads the settings file line by line. A line ends at CR, LF or CR LF; of
// each line only the first `keep` bytes are kept, so a line of megabytes
// costs no memory.
class LineReader {
  public:
    explicit LineReader(std::FILE* f) : f_(f) {}

    // Peeks one character and pushes it back, so a file that ends right after a line end reports
    // its end instead of yielding one more empty line.
    bool atEnd() {
        const int c = std::fgetc(f_);
        if (c == EOF) {
            return true;
        }
        std::ungetc(c, f_);
        return false;
    }

    // CR LF counts as one line end; the character after a lone CR is pushed back for the next
    // line. Bytes past `keep` are still read and dropped, so the next call starts at the following
    // line. lineNumber_ counts every line read, the refused one included.
    std::string next(std::size_t keep) {
        std::string line;
        for (;;) {
            const int c = std::fgetc(f_);
            if (c == EOF || c == '\n') {
                break;
            }
            if (c == '\r') {
                const int d = std::fgetc(f_);
                if (d != '\n' && d != EOF) {
                    std::ungetc(d, f_);
                }
                break;
            }
            if (line.size() < keep) {
                line.push_back(static_cast<char>(c));
            }
        }
        ++lineNumber_;
        return line;
    }

    int lineNumber() const { return lineNumber_; }

  private:
    std::FILE* f_;
    int lineNumber_ = 0;
};

// A number as the settings file holds it: optional blanks, an optional sign,
// decimal digits; whatever follows a blank after the number is ignored.
std::optional<int32_t> parseNumber(const std::string& line) {
    // Example: "  -12 x" gives i at '-' and end at the blank after "12", so from_chars yields -12
    // and the "x" is ignored. "12x" fails because ptr stops before last, and a value outside
    // int32_t fails with an out-of-range error.
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) {
        return std::nullopt;
    }
    std::size_t end = line.find_first_of(" \t", i);
    if (end == std::string::npos) {
        end = line.size();
    }
    const char* first = line.data() + i;
    const char* last = line.data() + end;
    // from_chars accepts a leading minus but not a plus, so a plus is skipped here.
    if (*first == '+') {
        ++first;
    }
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || first == last) {
        return std::nullopt;
    }
    return value;
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) {
            std::fclose(f);
        }
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr openFile(const fs::path& path, const char* mode) {
    return FilePtr(openBinaryFile(path, mode));
}

// One line of the settings file: where it lives in the state and whether it
// is a text.
struct SettingsLine {
    enum Kind { Number, Text, LanguageNumber } kind;
    int32_t* number = nullptr;
    std::string* text = nullptr;
    Language* language = nullptr;
};

// The settings file holds the settings and the job, in this order of lines.
std::vector<SettingsLine> settingsLayout(const Settings& settings, const Job& job) {
    // The lambdas keep the addresses of the caller's fields. The const_cast lets loadSettings
    // write through them, which holds because it passes its own non-const objects. The total is 8
    // + 32 + 4 + 48 + 2 = 94 lines, the value of kSettingsLineCount.
    auto num = [](const int32_t& v) {
        return SettingsLine{SettingsLine::Number, const_cast<int32_t*>(&v), nullptr, nullptr};
    };
    auto txt = [](const std::string& v) {
        return SettingsLine{SettingsLine::Text, nullptr, const_cast<std::string*>(&v), nullptr};
    };
    auto lang = [](const Language& v) {
        return SettingsLine{SettingsLine::LanguageNumber, nullptr, nullptr,
                            const_cast<Language*>(&v)};
    };
    std::vector<SettingsLine> lines;
    lines.reserve(kSettingsLineCount);
    auto quick = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            lines.push_back(txt(settings.quickList[i].fileName));
            lines.push_back(num(settings.quickList[i].fileType));
            lines.push_back(num(settings.quickList[i].processor));
            lines.push_back(num(settings.quickList[i].packedFuses));
        }
    };
    lines.push_back(num(settings.port));
    lines.push_back(txt(job.fileName));
    lines.push_back(num(job.fileType));
    lines.push_back(num(job.processor));
    // Both reserved lines point at the same field: saving writes its value twice and loading keeps
    // the second.
    lines.push_back(num(settings.reserved));
    lines.push_back(num(settings.reserved));
    lines.push_back(num(settings.baud));
    lines.push_back(lang(settings.language));
    // Quick-list slots 1 to 8, four lines each: name, type, processor, packed fuses.
    quick(1, 8);
    lines.push_back(txt(job.filePath));
    lines.push_back(num(job.fuseLow));
    lines.push_back(num(job.fuseHigh));
    lines.push_back(num(job.fuseExtended));
    // Slots 9 to 20 follow the job's path and fuses.
    quick(9, 20);
    lines.push_back(num(settings.partnerNumber));
    lines.push_back(num(settings.firstSerialNumber));
    return lines;
}

// Little-endian, as writeLe32 stores it.
uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeLe32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

using AssociationRecord = std::array<uint8_t, kAssociationRecordSize>;

std::string recordName(const AssociationRecord& r) {
    // A damaged length byte above 250 would reach into the numbers.
    const std::size_t len = std::min<std::size_t>(r[0], kAssociationNameMax);
    return std::string(reinterpret_cast<const char*>(r.data() + 1), len);
}

int32_t recordField(const AssociationRecord& r, std::size_t offset) {
    return static_cast<int32_t>(readLe32(r.data() + offset));
}

// Walks the whole records of an open association file; a torn record at the
// end is not a record. Returns the index of the first record named `name`.
std::optional<long> findRecord(std::FILE* f, const std::string& name, AssociationRecord& record,
                               long& wholeRecords) {
    // Each call rewinds, so the scan starts at the first record. On a miss, wholeRecords is the
    // number of complete records, and the writer uses it as the index at which to append. For
    // example, a 700-byte file holds two whole records (552 bytes), so a new record goes at offset
    // 552 and covers the 148 torn bytes.
    std::rewind(f);
    wholeRecords = 0;
    while (std::fread(record.data(), 1, record.size(), f) == record.size()) {
        if (recordName(record) == name) {
            return wholeRecords;
        }
        ++wholeRecords;
    }
    return std::nullopt;
}

}  // namespace

HistoryStamp localHistoryStamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = localCalendarTime(now);
    // The user's own date and time forms, as the desktop shows them, taken
    // from a locale object of its own: switching the process's locale would
    // reach every other thread, the window program's formatting among them.
    std::locale user = std::locale::classic();
    // std::locale("") throws runtime_error when the environment names a locale the library does
    // not have.
    try {
        user = std::locale("");
    } catch (const std::runtime_error&) {
        // An unknown locale in the environment: the classic forms.
    }
    auto format = [&](const char* form) {
        std::ostringstream out;
        out.imbue(user);
        out << std::put_time(&local, form);
        return out.str();
    };
    // %x is the locale's date form and %X its time form.
    return {format("%x"), format("%X")};
}

RecordFiles::RecordFiles(fs::path directory, fs::path programDirectory)
    : directory_(std::move(directory)),
      programDirectory_(std::move(programDirectory)),
      clock_(localHistoryStamp) {}

void RecordFiles::setDefaults(Settings& settings, Job& job) const {
    job.fileType = 2;
    job.fileName.clear();
    // The path always ends in one separator; an empty program directory gives the separator alone.
    std::string dir = programDirectory_.string();
    if (dir.empty() || dir.back() != fs::path::preferred_separator) {
        dir.push_back(fs::path::preferred_separator);
    }
    job.filePath = dir;
    // Code 5 is kAT90S8515.
    job.processor = 5;
    settings.port = 1;
    settings.baud = 115200;
    settings.reserved = 0;
    settings.language = Language::German;
    job.fuseLow = 239;
    job.fuseHigh = 217;
    job.fuseExtended = 255;
    settings.partnerNumber = 2;
    settings.firstSerialNumber = 1000;
    // Only the names are cleared; the other fields of each slot keep their values.
    for (int i = 1; i <= kQuickListSize; ++i) {
        settings.quickList[i].fileName.clear();
    }
}

std::string RecordFiles::loadSettings(Settings& settings, Job& job) const {
    // The defaults go in first, so fields whose lines are missing at the end of the file keep
    // them.
    setDefaults(settings, job);
    const fs::path path = pathOf(kSettingsFileName);
    std::string error;
    FilePtr f = openFile(path, "rb");
    // A file that cannot be opened is written with the defaults and opened again. If that second
    // open fails, the save's message is returned; if the save failed but the open works, its
    // message is still returned at the end, with the values read.
    if (!f) {
        error = saveSettings(settings, job);
        f = openFile(path, "rb");
        if (!f) {
            return error;
        }
    }
    LineReader reader(f.get());
    for (const SettingsLine& line : settingsLayout(settings, job)) {
        // Once the file has ended, every remaining field keeps its default.
        if (reader.atEnd()) {
            continue;
        }
        if (line.kind == SettingsLine::Text) {
            *line.text = cutUtf8(reader.next(kTextMax + 1), kTextMax);
            continue;
        }
        // 32 bytes hold any number with blanks around it; a longer line
        // cannot be one and is refused as such.
        const std::string text = reader.next(64);
        const std::optional<int32_t> value = parseNumber(text);
        // Returning here leaves all later fields at their defaults.
        if (!value) {
            return ioError(
                path, "line " + std::to_string(reader.lineNumber()) + " does not hold a number");
        }
        if (line.kind == SettingsLine::LanguageNumber) {
            *line.language = languageFromNumber(*value);
        } else {
            *line.number = *value;
        }
    }
    return error;
}

std::string RecordFiles::saveSettings(const Settings& settings, const Job& job) const {
    const fs::path path = pathOf(kSettingsFileName);
    std::string content;
    // The same layout that loading uses, so the lines come out in the order they are read back.
    for (const SettingsLine& line : settingsLayout(settings, job)) {
        if (line.kind == SettingsLine::Text) {
            content += cutUtf8(*line.text, kTextMax);
        } else if (line.kind == SettingsLine::LanguageNumber) {
            content += std::to_string(languageNumber(*line.language));
        } else {
            content += std::to_string(*line.number);
        }
        content += kLineEnd;
    }
    // replaceFile swaps in the whole new content at once or leaves the old file.
    if (const std::error_code ec = replaceFile(path, content)) {
        return ioError(path, ec.message());
    }
    return {};
}

std::string RecordFiles::appendLine(const char* fileName, const std::string& line) const {
    const fs::path path = pathOf(fileName);
    // "ab" creates a missing file and always writes at its end.
    FilePtr f = openFile(path, "ab");
    if (!f) {
        return ioError(path, describeErrno(errno));
    }
    const std::string text = line + kLineEnd;
    // Closing through release() keeps the unique_ptr from closing the file a second time, and
    // fclose's result catches a failed flush. If fwrite fails, fclose is not reached and f closes
    // the file on return.
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() ||
        std::fclose(f.release()) != 0) {
        return ioError(path, describeErrno(errno));
    }
    return {};
}

std::string RecordFiles::appendHistory(const Job& job) const {
    const HistoryStamp stamp = clock_();
    return appendLine(kHistoryFileName, "Prog-Datum/Zeit : " + stamp.date + "/" + stamp.time +
                                            "  Datei : " + job.fileName);
}

void RecordFiles::appendLog(const std::string& text, int32_t value) {
    // After dropTraceLines, no trace line reaches the file.
    if (!traceLinesKept_) {
        return;
    }
    std::string error = appendLine(kLogFileName, formatLogLine(text, value));
    // A failure is kept rather than returned; a later success does not clear it.
    if (!error.empty()) {
        lastLogError_ = std::move(error);
    }
}

std::string RecordFiles::saveProcessorForFile(const Job& job) const {
    const fs::path path = pathOf(kAssociationFileName);
    // "r+b" needs an existing file, and "w+b" creates an empty one. If neither opens, nothing is
    // stored and no message is returned.
    FilePtr f = openFile(path, "r+b");
    if (!f) {
        f = openFile(path, "w+b");
        if (!f) {
            return {};
        }
    }
    // Names are stored cut to 250 characters. Matching on the cut name keeps
    // a longer path to one record instead of adding another at every use.
    const std::string name = cutUtf8(job.fileName, kAssociationNameMax);
    AssociationRecord record{};
    long wholeRecords = 0;
    // A found record is overwritten in place; otherwise the record goes after the last whole
    // record.
    const long index = findRecord(f.get(), name, record, wholeRecords).value_or(wholeRecords);

    // Layout: byte 0 is the name length, bytes 1 to 250 the name, byte 251 zero, then six
    // little-endian int32 fields at 252 to 272 for 276 bytes in all. The field at 260 is always
    // written as zero.
    record.fill(0);
    record[0] = static_cast<uint8_t>(name.size());
    std::memcpy(record.data() + 1, name.data(), name.size());
    writeLe32(record.data() + 252, job.fileType);
    writeLe32(record.data() + 256, job.processor);
    writeLe32(record.data() + 260, 0);
    writeLe32(record.data() + 264, job.fuseLow);
    writeLe32(record.data() + 268, job.fuseHigh);
    writeLe32(record.data() + 272, job.fuseExtended);

    // C requires a seek between reading and writing on an update stream, and findRecord has just
    // read. The offset is index * 276.
    if (std::fseek(f.get(), index * static_cast<long>(kAssociationRecordSize), SEEK_SET) != 0 ||
        std::fwrite(record.data(), 1, record.size(), f.get()) != record.size() ||
        std::fclose(f.release()) != 0) {
        return ioError(path, describeErrno(errno));
    }
    return {};
}

std::string RecordFiles::loadProcessorForFile(Job& job) const {
    FilePtr f = openFile(pathOf(kAssociationFileName), "rb");
    if (!f) {
        return {};
    }
    AssociationRecord record{};
    long wholeRecords = 0;
    // A path longer than any stored name never matches, as before; only the
    // writer's side was mended.
    if (findRecord(f.get(), job.fileName, record, wholeRecords)) {
        job.fileName = recordName(record);
        // The field at offset 260 is not read back. With no association file, the job is left as
        // it was and the result is empty.
        job.fileType = recordField(record, 252);
        job.processor = recordField(record, 256);
        job.fuseLow = recordField(record, 264);
        job.fuseHigh = recordField(record, 268);
        job.fuseExtended = recordField(record, 272);
    }
    return {};
}

bool RecordFiles::hasProzFileAss(const std::string& fileName) const {
    FilePtr f = openFile(pathOf(kAssociationFileName), "rb");
    AssociationRecord record{};
    long wholeRecords = 0;
    // The short-circuit keeps a null file from reaching findRecord.
    return f && findRecord(f.get(), fileName, record, wholeRecords).has_value();
}

void putJobInQuickList(Settings& settings, const Job& job) {
    // Names that compare at or below a single blank never enter the list.
    if (job.fileName.empty() || job.fileName <= " ") {
        return;
    }
    auto copy = [&settings](int from, int to) {
        settings.quickList[to].fileName = settings.quickList[from].fileName;
        settings.quickList[to].fileType = settings.quickList[from].fileType;
        settings.quickList[to].processor = settings.quickList[from].processor;
        settings.quickList[to].packedFuses = settings.quickList[from].packedFuses;
    };
    // From the first slot that holds this name upward, each slot takes the next slot's entry,
    // which removes the match. For example, with the name in slot 3, slots 3 to 19 take 4 to 20
    // and slot 20 is briefly doubled; the shift below then restores slot 20 and moves slots 1 and
    // 2 to 2 and 3. The job goes to the top and no other entry is lost.
    bool removing = false;
    for (int i = 1; i < kQuickListSize; ++i) {
        if (settings.quickList[i].fileName == job.fileName) {
            removing = true;
        }
        if (removing) {
            copy(i + 1, i);
        }
    }
    // Moves every entry down one slot, from the bottom up so that nothing is overwritten before it
    // is copied; without a removal, the last slot's entry is lost.
    for (int i = kQuickListSize - 1; i >= 1; --i) {
        copy(i, i + 1);
    }
    settings.quickList[1].fileName = job.fileName;
    settings.quickList[1].fileType = job.fileType;
    settings.quickList[1].processor = job.processor;
    settings.quickList[1].packedFuses = job.packedFuses();
}

}  // namespace zembo
