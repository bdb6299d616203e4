#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/job.h"
#include "core/settings.h"
#include "core/trace_log.h"

namespace zembo {

inline constexpr const char* kSettingsFileName = "DefaultW.dat";
inline constexpr const char* kHistoryFileName = "HistoryW.TXT";
inline constexpr const char* kLogFileName = "LogW.TXT";
inline constexpr const char* kAssociationFileName = "PrzFileAssW.TXT";

inline constexpr int kSettingsLineCount = 94;
inline constexpr std::size_t kAssociationRecordSize = 276;
inline constexpr std::size_t kAssociationNameMax = 250;

// The date in the system's short form and the time in its long form, as the
// history line shows them.
struct HistoryStamp {
    std::string date;
    std::string time;
};
HistoryStamp localHistoryStamp();

// The settings file, the history, the trace log and the processor-file
// associations, all kept in one directory. Every routine opens, uses and
// closes its file; the ones that can fail return an empty text on success and
// otherwise a message that names the file.
class RecordFiles : public TraceLog {
  public:
    // `directory` holds the files; `programDirectory` is the default start
    // folder of the file dialogs.
    RecordFiles(std::filesystem::path directory, std::filesystem::path programDirectory);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path pathOf(const char* fileName) const { return directory_ / fileName; }

    // Puts the defaults in place, then reads the settings file, creating it
    // with the defaults when it cannot be read. A line that should hold a
    // number and does not ends the reading there; the values read before it
    // stay and the message names the file and the line.
    std::string loadSettings(Settings& settings, Job& job) const;
    // Writes all 94 lines. The old file is replaced only once the new one is
    // completely written, so a failure never costs the settings.
    std::string saveSettings(const Settings& settings, const Job& job) const;

    std::string appendHistory(const Job& job) const;

    void appendLog(const std::string& text, int32_t value) override;
    // For a run that changes nothing the window program keeps: its trace
    // lines are dropped, so that it leaves the directory as it found it.
    void dropTraceLines() { traceLinesKept_ = false; }
    // The message of the last trace line that could not be written, if any.
    const std::string& lastLogError() const { return lastLogError_; }

    std::string saveProcessorForFile(const Job& job) const;
    std::string loadProcessorForFile(Job& job) const;
    // Whether the processor-file table holds an entry for this file, so
    // that loadProcessorForFile gives its own processor and fuses rather than
    // leaving those of the job before.
    bool hasProzFileAss(const std::string& fileName) const;

    void setHistoryClock(std::function<HistoryStamp()> clock) { clock_ = std::move(clock); }

    // The values loadSettings starts from, for a run that reads no
    // settings file and writes none.
    void setDefaults(Settings& settings, Job& job) const;

  private:
    std::string appendLine(const char* fileName, const std::string& line) const;

    std::filesystem::path directory_;
    std::filesystem::path programDirectory_;
    std::function<HistoryStamp()> clock_;
    std::string lastLogError_;
    bool traceLinesKept_ = true;
};

// Puts the current job at the top of the quick list (see the .cpp for the
// exact shifting rule, which callers rely on).
void putJobInQuickList(Settings& settings, const Job& job);

}  // namespace zembo
