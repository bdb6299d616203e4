#include <CLI/CLI.hpp>

#include "cli/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"zembo-cli: image files and the ZEMBO programmer box from the command line"};
    app.require_subcommand(1);
    int exitCode = 0;
    zembo::cli::addFileCommands(app, exitCode);
    zembo::cli::addBoxCommands(app, exitCode);
    zembo::cli::addTargetCommands(app, exitCode);
    zembo::cli::addSlotCommands(app, exitCode);
    zembo::cli::addUpdateCommands(app, exitCode);
    zembo::cli::addPatchCommands(app, exitCode);
    zembo::cli::addBackupCommands(app, exitCode);
    zembo::cli::addMemoryCommands(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    return exitCode;
}
