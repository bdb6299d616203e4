#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QMainWindow>

#include "core/settings.h"
#include "ui/main_window_model.h"
#include "ui/qt_user_port.h"

class QAction;
class QLabel;
class QMenu;
class QDialog;
class QMimeData;

namespace zembo::ui {

class ProgramSession;
class TShowRom;
class THelpProgKabel;
class TFCopyRight;
class TVerifyAvr;
class TProgAvr;
class TFFlashSave;
class TFProgOverDmx;
class TFReadAvr;
class TFD2PrgUpdate;
class TFuseBits;
class TF_FaderPult;
class TF_DmxInput;
class TFAddBootDat;
class TFHlpProgSig;
class TFProduction;

// The main window: every command is an item of its menu bar, and its
// information panel shows the current job and the box.
class TFMain : public QMainWindow {
    Q_OBJECT
  public:
    // Runs the start-up: link, settings, image, language, then the other
    // windows. The settings' error, if any, is shown through `messages`.
    TFMain(ProgramSession& session, MessageInterface& messages, QWidget* parent = nullptr);
    ~TFMain() override;

    // Identify the box, read its key-slot list, reload the current file and
    // refresh. Runs at the first showing and after every window of ours that
    // was shown modally has closed.
    void FormActivate();

    void showJobInfo();
    void showSlotNames();
    void applyLanguage(Language language);
    void choosePort(int32_t N);
    void loadQuickListEntry(int32_t N);
    bool loadSlotList();

    // Menu commands.
    void setFileType(int32_t code);
    void MI_Datei_OeffnenClick();
    void MI_DateiHinzuFuegenClick();
    void MiDateiSpeichernClick();
    void Verbindungprfen1Click();
    void Mi_LoadFileListClick();
    void QPListeLoeschen_Click();
    void MemoryDumpanzeigen1Click();
    void Kabelbelegung1Click();
    void MI_CopyrightClick();
    void DeutschEnglish1Click();
    void MI_FaderPultClick();
    void MHlpSigClick();
    void Beenden1Click();
    // The target, key-slot, update and DMX commands (main_window_commands.cpp).
    void Programmieren2Click();
    void Prfen1Click();
    void Einlesen1Click();
    void Prozessorlschen1Click();
    void LockBitssetzten1Click();
    void ProgOverDMXClick();
    void storeInSlot(int32_t slot);
    void MI_DelProgFlashClick();
    void MI_PgFileAnzClick(int32_t C);
    void MI_Zembo2UpdateClick();
    void MI_FuseBitsClick();
    // The production station, in a window of its own.
    void MI_ProductionClick();
    void MI_DmxInputClick();

    // Opens an image file as the open command does once its dialog has
    // given a name (also used for a file dropped on the window).
    void openImageFile(const std::string& name);
    // What a drop on the window does: one local file opens; false when the
    // data is not that or a command is running.
    bool dropFile(const QMimeData& mime);

    // The menu item or menu (its action) of that name.
    QAction* action(const std::string& name) const;
    QLabel* panelLabel(const std::string& name) const;
    std::string statusText() const;
    void setStatus(const std::string& text);

    QtUserPort& userPort() { return ui_; }
    ProgramSession& session() { return session_; }

    // Where "kq.txt" is looked for; empty means the current directory.
    void setMarkerDirectory(std::filesystem::path dir) { markerDirectory_ = std::move(dir); }
    // How a secondary window is shown modally; tests replace it to drive
    // the window and close it again.
    void setModalRunner(std::function<void(QDialog&)> runner) { runModal_ = std::move(runner); }

    TShowRom* ShowRom = nullptr;
    THelpProgKabel* HelpProgKabel = nullptr;
    TFCopyRight* FCopyRight = nullptr;
    TVerifyAvr* VerifyAvr = nullptr;
    TProgAvr* ProgAvr = nullptr;
    TFFlashSave* FFlashSave = nullptr;
    TFProgOverDmx* FProgOverDMX = nullptr;
    TFReadAvr* FReadAvr = nullptr;
    TF_FaderPult* F_FaderPult = nullptr;
    TF_DmxInput* F_DmxInput = nullptr;
    TFD2PrgUpdate* FD2PrgUpdate = nullptr;
    TFuseBits* FFuseBits = nullptr;
    TFProduction* FProduction = nullptr;
    TFAddBootDat* FAddBootDat = nullptr;
    TFHlpProgSig* FHlpProgSig = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    std::optional<std::string> droppedFile(const QMimeData& mime) const;
    void buildMenus();
    void buildFileMenu();
    void buildQuickProgMenu();
    void buildProgramMenu();
    void buildDataFlashMenu();
    void buildUpdateMenu();
    void buildHelpMenu();
    void buildSpecialMenus();
    void buildVersionLabel();
    void buildPanel();
    // The rest of the start: what the commands tell the window, the saved
    // settings and the link, the port captions, the other windows.
    void connectCommandHooks();
    void loadSettingsAndOpenLink();
    void showPortNames();
    void createWindows();
    QAction* addItem(QMenu* menu, const char* name, const std::string& caption,
                     std::function<void()> handler);
    QMenu* addMenu(QMenu* parent, const char* name, const std::string& caption);
    // A menu item or menu whose captions are in mainWindowCaptions(), built
    // with the German one.
    QAction* addItem(QMenu* menu, const char* name, std::function<void()> handler);
    QMenu* addMenu(QMenu* parent, const char* name);
    void showModal(QDialog& window);
    std::string translated(Msg id) const;
    void showLoadNotice(const std::string& text);
    bool markerPresent() const;
    // Shows the key-slot list as it was last read: every record holds its
    // menu caption.
    void showSlotCaptions();

    ProgramSession& session_;
    MessageInterface& messages_;
    QtUserPort ui_;
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QLabel*> labels_;
    std::filesystem::path markerDirectory_;
    std::function<void(QDialog&)> runModal_;
    bool closed_ = false;
};

}  // namespace zembo::ui
