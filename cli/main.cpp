#include <CLI/CLI.hpp>

#include <string>
#include <utility>

#include "cli/commands.h"
#include "version/version.h"

int main(int argc, char** argv) {
    CLI::App app{"zembo-cli: image files and the ZEMBO programmer box from the command line"};
    app.set_version_flag("--version", zembo::versionLine("zembo-cli"));
    app.require_subcommand(1);
    int exitCode = 0;
    // Building every command's options costs more than a file command's
    // whole work on a small file. The groups are added in turn until one
    // holds the command the first argument names; anything else (no
    // command, an option, a misspelt name) gets them all, so that help and
    // errors list everything.
    using AddCommands = void (*)(CLI::App&, int&);
    constexpr AddCommands kGroups[] = {
        zembo::cli::addFileCommands,    zembo::cli::addBoxCommands,
        zembo::cli::addTargetCommands,  zembo::cli::addSlotCommands,
        zembo::cli::addUpdateCommands,  zembo::cli::addPatchCommands,
        zembo::cli::addMemoryCommands,  zembo::cli::addBackupCommands,
        zembo::cli::addStationCommands,
    };
    const std::string command = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
    const auto named = [&command](const CLI::App* sub) { return sub->check_name(command); };
    for (const AddCommands add : kGroups) {
        add(app, exitCode);
        if (!command.empty() && !std::as_const(app).get_subcommands(named).empty()) {
            break;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    return exitCode;
}
