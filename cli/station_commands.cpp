// zembo-cli station check and station report: a production job checked
// before the line starts, and what the station's database holds.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/json_out.h"
#include "cli/station_run.h"
#include "core/hex_text.h"
#include "core/job.h"
#include "core/paths.h"
#include "core/processors.h"
#include "core/record_files.h"
#include "core/settings.h"
#include "station/database.h"
#include "station/job.h"

namespace zembo::cli {

namespace fs = std::filesystem;

std::optional<fs::path> dataDirectory(const std::string& given) {
    const fs::path dir = given.empty() ? settingsDirectory(executableDirectory()) : fs::path(given);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::cerr << "zembo-cli: no such directory: " << dir.string() << '\n';
        return std::nullopt;
    }
    return dir;
}

uint64_t settingsSerial(const fs::path& dataDir) {
    zembo::Settings kept;
    Job job;
    RecordFiles files(dataDir, executableDirectory());
    const std::string message = files.loadSettings(kept, job);
    if (!message.empty()) {
        std::cerr << message << '\n';
    }
    return kept.firstSerialNumber < 0 ? 0 : static_cast<uint64_t>(kept.firstSerialNumber);
}

std::string terminalText(std::string_view text) {
    std::string out;
    const auto escape = [&](unsigned char c) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", c);
        out += code;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c1) {
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string optionalHex(const std::optional<uint8_t>& b) {
    return b ? hexByte(*b) : "";
}

// The serials the first units get, and why the one after them has none
// (its number does not fit the rule's form).
struct UnitSerials {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> serials;
    std::string error;
};

UnitSerials firstSerials(const station::Job& job, int units) {
    UnitSerials out;
    if (!job.serial) {
        return out;
    }
    for (int i = 0; i < units; ++i) {
        const uint64_t n = job.serial->first + static_cast<uint64_t>(i);
        try {
            out.serials.emplace_back(n, station::encodeSerial(*job.serial, n));
        } catch (const station::JobError& e) {
            out.error = e.what();
            break;
        }
    }
    return out;
}

void printCheckJson(const station::Job& job, const station::UnitContents& contents,
                    const UnitSerials& units) {
    nlohmann::ordered_json j;
    j["job"] = jsonText(job.file.string());
    j["image"] = jsonText(job.image.string());
    j["sha256"] = job.sha256;
    j["processor"] = processorName(job.processor);
    j["verify"] = job.verify;
    nlohmann::ordered_json fuses = nlohmann::ordered_json::object();
    if (contents.fuses.low) {
        fuses["low"] = *contents.fuses.low;
    }
    if (contents.fuses.high) {
        fuses["high"] = *contents.fuses.high;
    }
    if (contents.fuses.ext) {
        fuses["ext"] = *contents.fuses.ext;
    }
    j["fuses"] = fuses;
    j["lock"] = contents.lock ? nlohmann::ordered_json(*contents.lock) : nlohmann::ordered_json();
    j["eeprom"] = contents.eeprom.empty() ? nlohmann::ordered_json()
                                          : nlohmann::ordered_json(hexBytes(contents.eeprom));
    if (job.serial) {
        j["serial"] = {{"first", job.serial->first},
                       {"at", job.serial->placeName()},
                       {"form", job.serial->formName()}};
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& [n, bytes] : units.serials) {
            list.push_back({{"serial", n}, {"bytes", hexBytes(bytes)}});
        }
        j["units"] = list;
    } else {
        j["serial"] = nullptr;
    }
    std::cout << j.dump(2) << '\n';
}

// A byte the job does not set itself comes from the image (an ELF's .fuse
// or .lock), and says so.
std::string byteText(const std::optional<uint8_t>& fromJob, const std::optional<uint8_t>& value) {
    return hexByte(*value) + (fromJob ? "" : " (from the image)");
}

std::string fuseText(const station::Job& job, const station::UnitContents& contents) {
    std::string text;
    const std::tuple<const char*, std::optional<uint8_t>, std::optional<uint8_t>> parts[] = {
        {"low", job.fuses.low, contents.fuses.low},
        {"high", job.fuses.high, contents.fuses.high},
        {"ext", job.fuses.ext, contents.fuses.ext}};
    for (const auto& part : parts) {
        if (const auto& value = std::get<2>(part)) {
            text += std::string(text.empty() ? "" : ", ") + std::get<0>(part) + " " +
                    byteText(std::get<1>(part), value);
        }
    }
    return text.empty() ? std::string("as they are") : text;
}

std::string eepromText(const station::UnitContents& contents) {
    if (contents.eeprom.empty()) {
        return "as it is";
    }
    return std::to_string(contents.eeprom.size()) + " bytes from 0x0000 (from the image)";
}

void printCheckText(const station::Job& job, const station::UnitContents& contents,
                    const UnitSerials& units) {
    std::cout << "job: " << job.file.string() << '\n'
              << "image: " << job.image.string() << '\n'
              << "sha256: " << job.sha256 << " (the file matches)\n"
              << "processor: " << processorName(job.processor) << '\n'
              << "verify: " << (job.verify ? "yes" : "no") << '\n'
              << "eeprom: " << eepromText(contents) << '\n'
              << "fuses: " << fuseText(job, contents) << '\n'
              << "lock: "
              << (contents.lock ? byteText(job.lock, contents.lock) : std::string("as it is"))
              << '\n';
    if (!job.serial) {
        std::cout << "serial: none\n";
        return;
    }
    const station::SerialRule& rule = *job.serial;
    const auto& serials = units.serials;
    std::cout << "serial: from " << rule.first << " at " << rule.placeName() << " as "
              << rule.formName() << " (" << rule.width() << " bytes)\n";
    for (std::size_t i = 0; i < serials.size(); ++i) {
        std::cout << "unit " << i + 1 << ": serial " << serials[i].first << ", " << rule.placeName()
                  << ": " << hexBytes(serials[i].second) << '\n';
    }
    if (!units.error.empty()) {
        std::cout << "unit " << serials.size() + 1 << ": " << units.error << '\n';
    }
}

void printCheck(const station::Job& job, const station::UnitContents& contents, int units,
                bool json) {
    const UnitSerials serials = firstSerials(job, units);
    if (json) {
        printCheckJson(job, contents, serials);
    } else {
        printCheckText(job, contents, serials);
    }
}

// A cell a spreadsheet would take for a formula (=, +, -, @, or a tab or
// carriage return in front of one) gets a ' first, so that opening the
// report never runs what a name or a message holds.
std::string csvField(std::string text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
        text.insert(0, 1, '\'');
    }
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + '"';
}

void printCsv(const std::vector<station::UnitRecord>& records) {
    std::cout << "id,time_utc,station,operator,lane,box_firmware,box_usb_serial,image_name,"
                 "image_sha256,target_signature,serial,fuse_low,fuse_high,fuse_ext,lock,result,"
                 "message,duration_ms\r\n";
    for (const station::UnitRecord& r : records) {
        const std::string fields[] = {
            std::to_string(r.id),
            r.timeUtc,
            r.station,
            r.operatorName,
            std::to_string(r.lane),
            r.boxFirmware,
            r.boxUsbSerial,
            r.imageName,
            r.imageSha256,
            r.targetSignature,
            r.serial ? std::to_string(*r.serial) : "",
            optionalHex(r.fuseLow),
            optionalHex(r.fuseHigh),
            optionalHex(r.fuseExt),
            optionalHex(r.lock),
            r.passed ? "PASS" : "FAIL",
            r.message,
            std::to_string(r.durationMs),
        };
        std::string line;
        for (const std::string& f : fields) {
            line += (line.empty() && &f == &fields[0] ? "" : ",") + csvField(f);
        }
        std::cout << line << "\r\n";
    }
}

std::string serialList(const std::vector<uint64_t>& serials) {
    std::string text;
    for (const uint64_t n : serials) {
        text += (text.empty() ? "" : ", ") + std::to_string(n);
    }
    return text;
}

void printReport(const station::Database& db, const station::UnitCounts& counts,
                 const std::vector<station::UnitRecord>& records,
                 const std::vector<uint64_t>& withoutRecord) {
    std::cout << "database: " << terminalText(db.describe()) << '\n'
              << "passed: " << counts.passed << "  failed: " << counts.failed
              << "  total: " << counts.total() << '\n';
    if (!withoutRecord.empty()) {
        std::cout << "serials used without a record (on a unit whose record was not saved; "
                     "settle them by hand): "
                  << serialList(withoutRecord) << '\n';
    }
    for (const station::UnitRecord& r : records) {
        std::cout << r.id << "  " << terminalText(r.timeUtc) << "  " << (r.passed ? "PASS" : "FAIL")
                  << "  " << terminalText(r.station) << " lane " << r.lane << "  serial "
                  << (r.serial ? std::to_string(*r.serial) : std::string("-")) << "  "
                  << terminalText(r.operatorName) << "  " << terminalText(r.imageName) << "  "
                  << r.durationMs << " ms";
        if (!r.message.empty()) {
            std::cout << "  " << terminalText(r.message);
        }
        std::cout << '\n';
    }
}

void addCheckCommand(CLI::App* parent, int& exitCode) {
    struct CheckArgs {
        std::string job;
        std::string dataDir;
        std::string db;
        int units = 3;
        bool json = false;
        std::string lang;
    };
    auto args = std::make_shared<CheckArgs>();
    CLI::App* cmd = parent->add_subcommand(
        "check", "validate a job file and show what the first units will get");
    cmd->add_option("JOB", args->job, "job file (JSON)")->required();
    cmd->add_option("--units", args->units, "how many units to show (default 3)")
        ->check(CLI::Range(1, 1000000));
    cmd->add_option("--data-dir", args->dataDir,
                    "directory of the settings (their AKTVLSERNR is the first serial when the "
                    "job names none); default: the program's");
    cmd->add_option("--db", args->db,
                    "also check that the station's database (postgresql://…, host=… dbname=… "
                    "or an SQLite file) can be reached; an SQLite file must exist");
    cmd->add_flag("--json", args->json, "one JSON object instead of text");
    addLanguageOption(*cmd, args->lang, kLangWithoutEffectHelp);
    cmd->callback([args, &exitCode] {
        try {
            bool noDirectory = false;
            const station::Job job = station::loadJob(args->job, [&]() -> uint64_t {
                const auto dir = dataDirectory(args->dataDir);
                if (!dir) {
                    noDirectory = true;
                    return 0;
                }
                return settingsSerial(*dir);
            });
            if (noDirectory) {
                exitCode = 2;
                return;
            }
            const station::UnitContents contents = station::loadJobImage(job);
            if (!args->db.empty()) {
                station::openDatabase(args->db, {}, station::thisProcess(),
                                      station::MissingFile::Refuse);
            }
            printCheck(job, contents, args->units, args->json);
        } catch (const station::JobError& e) {
            std::cerr << "zembo-cli: " << args->job << ": " << e.what() << '\n';
            exitCode = 1;
        } catch (const station::DatabaseError& e) {
            std::cerr << "zembo-cli: " << terminalText(station::scrubPassword(e.what(), args->db))
                      << '\n';
            exitCode = 1;
        }
    });
}

void addReportCommand(CLI::App* parent, int& exitCode) {
    struct ReportArgs {
        std::string db;
        std::string dataDir;
        bool csv = false;
        std::string lang;
    };
    auto args = std::make_shared<ReportArgs>();
    CLI::App* cmd = parent->add_subcommand(
        "report", "counts and records of the units in the station's database");
    cmd->add_option("--db", args->db,
                    "postgresql://USER:PASSWORD@HOST/DB or an SQLite file; default: "
                    "station.db in the data directory");
    cmd->add_option("--data-dir", args->dataDir,
                    "directory of station.db when --db is not given; default: the "
                    "program's");
    cmd->add_flag("--csv", args->csv, "every record as CSV (RFC 4180) instead of text");
    addLanguageOption(*cmd, args->lang, kLangWithoutEffectHelp);
    cmd->callback([args, &exitCode] {
        fs::path dir;
        if (args->db.empty()) {
            const auto found = dataDirectory(args->dataDir);
            if (!found) {
                exitCode = 2;
                return;
            }
            dir = *found;
        }
        try {
            // A report reads what is there: a file name mistyped must not
            // leave an empty database behind that looks like a station's.
            const auto db = station::openDatabase(args->db, dir, station::thisProcess(),
                                                  station::MissingFile::Refuse);
            const auto records = db->records();
            if (args->csv) {
                printCsv(records);
            } else {
                printReport(*db, db->counts(), records, db->serialsWithoutRecord());
            }
        } catch (const station::DatabaseError& e) {
            std::cerr << "zembo-cli: " << terminalText(station::scrubPassword(e.what(), args->db))
                      << '\n';
            exitCode = 1;
        }
    });
}

}  // namespace

void addStationCommands(CLI::App& app, int& exitCode) {
    CLI::App* station =
        app.add_subcommand("station", "production: check a job, report the units made");
    station->require_subcommand(1);

    addCheckCommand(station, exitCode);
    addReportCommand(station, exitCode);
    addStationRun(*station, exitCode);
}

}  // namespace zembo::cli
