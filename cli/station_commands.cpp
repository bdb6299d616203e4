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

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/json_out.h"
#include "cli/station_run.h"
#include "core/hex_text.h"
#include "core/paths.h"
#include "core/processors.h"
#include "core/record_files.h"
#include "core/state.h"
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
    State state;
    RecordFiles files(dataDir, executableDirectory());
    const std::string message = files.LOADDEFAULTDATA(state);
    if (!message.empty()) {
        std::cerr << message << '\n';
    }
    return state.AKTVLSERNR < 0 ? 0 : static_cast<uint64_t>(state.AKTVLSERNR);
}

namespace {

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    static const char* const DIGITS = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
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

void printCheckJson(const station::Job& job, const UnitSerials& units) {
    nlohmann::ordered_json j;
    j["job"] = jsonText(job.file.string());
    j["image"] = jsonText(job.image.string());
    j["sha256"] = job.sha256;
    j["processor"] = GETPROZNAME(job.processor);
    j["verify"] = job.verify;
    nlohmann::ordered_json fuses = nlohmann::ordered_json::object();
    if (job.fuses.low) {
        fuses["low"] = *job.fuses.low;
    }
    if (job.fuses.high) {
        fuses["high"] = *job.fuses.high;
    }
    if (job.fuses.ext) {
        fuses["ext"] = *job.fuses.ext;
    }
    j["fuses"] = fuses;
    j["lock"] = job.lock ? nlohmann::ordered_json(*job.lock) : nlohmann::ordered_json();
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

std::string fuseText(const station::Job& job) {
    std::string text;
    const std::pair<const char*, std::optional<uint8_t>> parts[] = {
        {"low", job.fuses.low}, {"high", job.fuses.high}, {"ext", job.fuses.ext}};
    for (const auto& [name, value] : parts) {
        if (value) {
            text += std::string(text.empty() ? "" : ", ") + name + " " + hexByte(*value);
        }
    }
    return text.empty() ? std::string("as they are") : text;
}

void printCheckText(const station::Job& job, const UnitSerials& units) {
    std::cout << "job: " << job.file.string() << '\n'
              << "image: " << job.image.string() << '\n'
              << "sha256: " << job.sha256 << " (the file matches)\n"
              << "processor: " << GETPROZNAME(job.processor) << '\n'
              << "verify: " << (job.verify ? "yes" : "no") << '\n'
              << "fuses: " << fuseText(job) << '\n'
              << "lock: " << (job.lock ? hexByte(*job.lock) : std::string("as it is")) << '\n';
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

void printCheck(const station::Job& job, int units, bool json) {
    const UnitSerials serials = firstSerials(job, units);
    if (json) {
        printCheckJson(job, serials);
    } else {
        printCheckText(job, serials);
    }
}

std::string csvField(const std::string& text) {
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

void printReport(const station::Database& db, const station::UnitCounts& counts,
                 const std::vector<station::UnitRecord>& records) {
    std::cout << "database: " << db.describe() << '\n'
              << "passed: " << counts.passed << "  failed: " << counts.failed
              << "  total: " << counts.total() << '\n';
    for (const station::UnitRecord& r : records) {
        std::cout << r.id << "  " << r.timeUtc << "  " << (r.passed ? "PASS" : "FAIL") << "  "
                  << r.station << " lane " << r.lane << "  serial "
                  << (r.serial ? std::to_string(*r.serial) : std::string("-")) << "  "
                  << r.operatorName << "  " << r.imageName << "  " << r.durationMs << " ms";
        if (!r.message.empty()) {
            std::cout << "  " << r.message;
        }
        std::cout << '\n';
    }
}

void addCheckCommand(CLI::App* parent, int& exitCode) {
    struct CheckArgs {
        std::string job;
        std::string dataDir;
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
    cmd->add_flag("--json", args->json, "one JSON object instead of text");
    addLanguageOption(*cmd, args->lang, LANG_WITHOUT_EFFECT_HELP);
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
            station::loadJobImage(job);
            printCheck(job, args->units, args->json);
        } catch (const station::JobError& e) {
            std::cerr << "zembo-cli: " << args->job << ": " << e.what() << '\n';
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
    addLanguageOption(*cmd, args->lang, LANG_WITHOUT_EFFECT_HELP);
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
            const auto db = station::openDatabase(args->db, dir);
            const auto records = db->records();
            if (args->csv) {
                printCsv(records);
            } else {
                printReport(*db, db->counts(), records);
            }
        } catch (const station::DatabaseError& e) {
            std::cerr << "zembo-cli: " << station::scrubPassword(e.what(), args->db) << '\n';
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
