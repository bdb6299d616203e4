#include "cli/commands.h"

namespace zembo::cli {

void addBoxCommands(CLI::App&, int&) {}

}  // namespace zembo::cli
