/*
 * Starts the program. The program's own options are checked first, without any window. Then the
 * toolkit is created, the options are read again from its argument list, and the data directory is
 * made. The session, the message boxes and the main window are built and shown before the event
 * loop runs. The session is declared first, so it outlives the messages whose language callback
 * reads it.
 */
#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/paths.h"
#include "ui/main_window.h"
#include "ui/message_interface.h"
#include "ui/program_session.h"
#include "ui/start_up.h"
#include "version/version.h"

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "Usage: zembo [--virtual-box] [--extended] [--data-dir DIR] [--help] [--version]\n"
        "  --virtual-box   run against the virtual box in this program instead of a real\n"
        "                  one (the line and the parts at their real pace, an ATmega328\n"
        "                  on the programming connector)\n"
        "  --extended      show the extended menu set (programming, quick list, fader\n"
        "                  desk, signature patcher, ...) as a file kq.txt in the\n"
        "                  current directory does\n"
        "  --data-dir DIR  keep the settings and record files in DIR instead of the\n"
        "                  program's directory\n"
        "  --help          show this and end\n"
        "  --version       show the program's version and end\n",
        out);
}

// A fault in the arguments: what is wrong, then the usage.
int usageError(const std::string& what) {
    std::fprintf(stderr, "zembo: %s\n", what.c_str());
    usage(stderr);
    // Exit code 2 marks a usage fault, apart from 0 for help and version.
    return 2;
}

// The program's own options are checked before the toolkit starts, which
// needs a display and aborts without one: help and version answer, a fault
// is told, either way without a window. Single-dash arguments are the
// toolkit's (-platform, -style ...) and left to it. Gives the exit code
// when the program ends here.
std::optional<int> answerBeforeTheToolkit(int argc, char** argv) {
    // Help and version are looked for in a pass of their own, so they answer even when another
    // argument is wrong.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts(zembo::versionLine("zembo").c_str());
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data-dir") {
            // The directory must be a non-empty argument not starting with a dash, so "--data-dir
            // --extended" is refused rather than taking the option as a path.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') {
                return usageError("--data-dir needs a directory");
            }
            // The directory is skipped so it is not checked as an option itself.
            ++i;
        } else if (arg.rfind("--", 0) == 0 && arg != "--virtual-box" && arg != "--extended") {
            return usageError("unknown argument " + arg);
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> exitCode = answerBeforeTheToolkit(argc, argv)) {
        return *exitCode;
    }
    QApplication app(argc, argv);
    zembo::ui::setUpApplication();

    zembo::ui::SessionOptions options;
    options.programDirectory = zembo::executableDirectory();
    options.dataDirectory = zembo::settingsDirectory(options.programDirectory);
    const QStringList args = QApplication::arguments();
    // Any argument here that is not one of the three options ends the program with the usage.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--virtual-box")) {
            options.virtualBox = true;
        } else if (args[i] == QLatin1String("--extended")) {
            options.extendedMenus = true;
        } else if (args[i] == QLatin1String("--data-dir") && i + 1 < args.size()) {
            options.dataDirectory = std::filesystem::path(args[++i].toStdString());
        } else {
            return usageError("unknown argument " + args[i].toStdString());
        }
    }
    std::error_code ec;
    // The error_code overload does not throw, so a directory that cannot be made does not stop the
    // start.
    std::filesystem::create_directories(options.dataDirectory, ec);

    zembo::ui::ProgramSession session(options);
    zembo::ui::QtMessages messages;
    // The language is asked of the session each time, so a later change of the setting applies
    // without calling this again.
    messages.setLanguage([&session] { return session.settings.language; });
    zembo::ui::TFMain window(session, messages);
    messages.setParent(&window);
    zembo::ui::showThenActivate(window);
    return app.exec();
}
