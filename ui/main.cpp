#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/paths.h"
#include "ui/main_window.h"
#include "ui/message_interface.h"
#include "ui/program_session.h"
#include "ui/start_up.h"
#include "version/version.h"

namespace {

void usage() {
    std::puts(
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
        "  --version       show the program's version and end");
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts, which needs a display and aborts
    // without one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (arg == "--version") {
            std::puts(zembo::versionLine("zembo").c_str());
            return 0;
        }
        if (arg == "--data-dir") {
            ++i;
        }
    }
    QApplication app(argc, argv);
    zembo::ui::setUpApplication();

    zembo::ui::SessionOptions options;
    options.programDirectory = zembo::executableDirectory();
    options.dataDirectory = zembo::settingsDirectory(options.programDirectory);
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--virtual-box")) {
            options.virtualBox = true;
        } else if (args[i] == QLatin1String("--extended")) {
            options.extendedMenus = true;
        } else if (args[i] == QLatin1String("--data-dir") && i + 1 < args.size()) {
            options.dataDirectory = std::filesystem::path(args[++i].toStdString());
        } else {
            std::fprintf(stderr, "zembo: unknown argument %s\n", args[i].toLocal8Bit().constData());
            usage();
            return 2;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(options.dataDirectory, ec);

    zembo::ui::ProgramSession session(options);
    zembo::ui::QtMessages messages;
    zembo::ui::TFMain window(session, messages);
    messages.setParent(&window);
    zembo::ui::showThenActivate(window);
    return app.exec();
}
