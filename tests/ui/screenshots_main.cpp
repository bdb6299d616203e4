// Shows the windows against the virtual box and saves what they look like,
// for the README and for looking them over after a layout change.

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/ui/sample_image.h"
#include "ui/help_windows.h"
#include "ui/main_window.h"
#include "ui/message_interface.h"
#include "ui/program_session.h"
#include "ui/show_rom_window.h"

namespace fs = std::filesystem;

namespace {

// Answers every box with OK and names the sample file in the open dialog.
class ScriptedMessages : public zembo::ui::MessageInterface {
  public:
    std::string file;
    void show(Kind, const std::string& text) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
    }
    bool askYesNo(const std::string&) override { return false; }
    std::optional<std::string> openFileName(const std::string&) override { return file; }
    std::optional<std::string> saveFileName(const std::string&) override { return std::nullopt; }
};

bool save(QWidget& widget, const fs::path& file) {
    QApplication::processEvents();
    const bool ok = widget.grab().save(QString::fromStdString(file.string()));
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", file.string().c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zembo-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const fs::path work = fs::temp_directory_path() / "zembo-screenshots";
    fs::remove_all(work);
    fs::create_directories(work);
    std::ofstream(work / "kq.txt") << "\n";
    const fs::path image = work / "pumpe_steuerung_v2.hex";
    zembo::ui::testing::writeSampleHex(image);

    zembo::ui::SessionOptions options;
    options.dataDirectory = work;
    options.programDirectory = work;
    options.virtualBox = true;
    zembo::ui::ProgramSession session(options);
    ScriptedMessages messages;
    messages.file = image.string();
    zembo::ui::TFMain window(session, messages);
    window.setMarkerDirectory(work);
    bool ok = true;
    window.setModalRunner([&](QDialog& dialog) {
        dialog.show();
        if (auto* rom = qobject_cast<zembo::ui::TShowRom*>(&dialog)) {
            rom->findChild<QRadioButton*>(QStringLiteral("RB4"))->setChecked(true);
            rom->Btn_EinlesenClick();
            ok &= save(dialog, out / "dump-viewer.png");
        } else if (dialog.objectName() == QLatin1String("HelpProgKabel")) {
            ok &= save(dialog, out / "cable-help.png");
        } else if (dialog.objectName() == QLatin1String("FCopyRight")) {
            ok &= save(dialog, out / "about.png");
        }
        dialog.hide();
    });
    window.show();
    window.FormActivate();
    window.MI_Datei_OeffnenClick();
    ok &= save(window, out / "main-window-de.png");
    window.DeutschEnglish1Click();
    window.REFRESHINFO();
    ok &= save(window, out / "main-window-en.png");
    window.DeutschEnglish1Click();
    // A few menus, for checking their captions by eye.
    for (const char* name : {"MSelPort", "MI_DataInFlash", "Datei1"}) {
        auto* menu = window.findChild<QMenu*>(QString::fromLatin1(name));
        menu->popup(window.mapToGlobal(QPoint(40, 40)));
        ok &= save(*menu, out / (std::string("menu-") + name + ".png"));
        menu->hide();
    }
    window.MemoryDumpanzeigen1Click();
    window.Kabelbelegung1Click();
    window.MI_CopyrightClick();
    window.close();
    fs::remove_all(work);
    return ok ? 0 : 1;
}
