#include "cli/commands.h"

namespace zembo::cli {

void addFileCommands(CLI::App&, int&) {}

}  // namespace zembo::cli
