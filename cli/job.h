#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/job.h"
#include "core/language.h"
#include "core/record_files.h"

// CLI11 is header-only and costs each file that includes it several seconds
// of compiling: only the files that build options include it.
namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace zembo::cli {

// The current job a box command works on: an image file and, beyond what
// the window program offers, the processor and fuses to take for it.
struct JobOptions {
    std::string file;
    std::string type;
    std::string processor;
    std::string fuses;
};

// Adds FILE (required) and --type.
void addFileOption(CLI::App& cmd, JobOptions& job, const std::string& fileHelp);
// Adds --processor and --fuses.
void addProcessorOptions(CLI::App& cmd, JobOptions& job);
// Refuses a --processor the catalogue does not know.
CLI::Validator processorValidator();

// A processor code from a code number or a catalogue name ("34",
// "ATmega328", "kATmega328"); nothing when the catalogue has no such
// processor.
std::optional<int32_t> parseProcessor(const std::string& text);
// A byte value 0..255, decimal or 0x-hexadecimal.
std::optional<int32_t> parseByte(const std::string& text);
// Fuse bytes "L,H,E", each decimal or 0x-hexadecimal, 0..255.
struct Fuses {
    int32_t low, high, ext;
};
std::optional<Fuses> parseFuses(const std::string& text);

// Opens the file as the window program's open command does: it becomes the
// current job (file name, folder, file type), its remembered
// processor and fuses come from the processor-file table, and it is loaded
// into the image. --type chooses the file type (else the content decides);
// --processor and --fuses then set the job as a table entry would, and a
// signature block in the image names the processor and fuses last, as the
// main window's refresh does. Empty on success, else the loader's message.
// Where the fuse bytes the command line would write come from. None: only
// the settings remember fuses, and those belong to whatever job came before;
// the command line writes none then.
enum class FuseSource { None, ElfFile, SignatureBlock, FusesOption, ProzFileAss };
// `loaded` becomes the job; the loader speaks `language`. `fuses`, when
// given, learns where the job's fuses come from.
std::string openJob(Job& loaded, Language language, RecordFiles& files, const JobOptions& job,
                    FuseSource* fuses = nullptr);

}  // namespace zembo::cli
