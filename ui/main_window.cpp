/*
 * Builds the program's main window in code: a menu bar whose items run the commands, and an
 * information panel that shows the current job, the box and a status line. Every menu, item and
 * panel label is stored by its name in `actions_` or `labels_`, and later code finds it by that
 * name. Most callers use the result without a null check, so those names must have been built
 * before use. Commands talk to the box through `ui_`. While a command is busy, its busy hook turns
 * off the menu bar and drops. After each modal secondary window, `FormActivate` checks the box
 * again, reloads the current file and redraws the panel through `showJobInfo`.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include "core/language.h"
#include "core/processors.h"
#include "core/texts.h"
#include "formats/detect.h"
#include "formats/file_types.h"
#include "formats/rw_files.h"
#include "operations/job_loading.h"
#include "operations/key_slots.h"
#include "operations/pump_during_waits.h"
#include "ui/dmx_input_window.h"
#include "ui/fader_desk_window.h"
#include "ui/flash_save_window.h"
#include "ui/fuse_bits_texts.h"
#include "ui/fuse_bits_window.h"
#include "ui/help_windows.h"
#include "ui/patcher_window.h"
#include "ui/production_window.h"
#include "ui/prog_avr_window.h"
#include "ui/prog_over_dmx_window.h"
#include "ui/program_session.h"
#include "ui/show_rom_window.h"
#include "ui/signature_help_window.h"
#include "ui/update_window.h"
#include "ui/verify_read_windows.h"
#include "ui/window_captions.h"

namespace zembo::ui {

namespace {

namespace fs = std::filesystem;

// The loader's result for the status line; a load that succeeded but left
// bytes beyond the image says how many, as the image is not the whole file.
std::string loadStatus(const Job& job, Language language, const std::string& result) {
    return result.empty() ? outsideImageText(job, language) : result;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A menu item's caption that shows every character as it is: a single "&"
// would be taken as the mark of a shortcut letter and vanish.
QString menuText(const std::string& text) {
    // Each "&" is doubled, so a caption such as "R&D" becomes "R&&D", and the menu shows it as
    // "R&D".
    return q(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Returns the folder of `name` with a trailing '/'. For "/home/x/a.hex" the result is "/home/x/".
// For "/a.hex" the parent is "/", which already ends in '/' and is kept as it is. For a bare
// "a.hex" the parent is empty, so the result is empty too.
std::string folderOf(const std::string& name) {
    const fs::path parent = fs::path(name).parent_path();
    if (parent.empty()) {
        return {};
    }
    std::string folder = parent.string();
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// The menus keep a plain desktop-sized font; only the window's own
// controls use the bold 16-pixel one.
QFont menuFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(false);
    return font;
}

constexpr const char* kWindowCaption = "ZEMBO2  /  ZEMBO3";

// The panel rows: caption label (its words are in mainWindowCaptions), value
// label.
struct PanelRow {
    const char* caption;
    const char* value;
};
// `buildPanel` places these rows from the top, 41 pixels apart, starting at y = 46. The tenth row
// (StatusMsg) therefore sits at 46 + 9 * 41 = 415, and it ends at 445, inside the 462-pixel-high
// panel. The status line depends on StatusMsg being in this table, because `statusText` and
// `setStatus` use its label without a check.
constexpr PanelRow kPanelRows[] = {
    {"Label2", "FileName"},      {"Label3", "FileTyp"},      {"Label4", "ProzessorTyp"},
    {"Label5", "ProzessorSize"}, {"Label20", "FuseSetting"}, {"Label10", "MemSize"},
    {"Label17", "LSDataInfo"},   {"Label15", "LPortInfo"},   {"Label14", "LSProgTyp"},
    {"Label12", "StatusMsg"},
};

}  // namespace

// The start-up order matters. Menus and panel come first, because every later step looks up items
// and labels by name and uses them at once (for example `setStatus`, the `SER` items and
// `applyLanguage`). The secondary windows come last.
TFMain::TFMain(ProgramSession& session, MessageInterface& messages, QWidget* parent)
    : QMainWindow(parent), session_(session), messages_(messages), ui_(messages) {
    setObjectName(QStringLiteral("FMain"));
    QString caption = QString::fromLatin1(kWindowCaption);
    if (session_.isVirtual()) {
        caption += QStringLiteral("   [virtual box - no hardware]");
    }
    setWindowTitle(caption);
    setWindowIcon(QIcon(programIcon(64)));
    setFont(windowFont());
    setFixedSize(974, 511);
    setAcceptDrops(true);
    // By default a secondary window runs its own event loop until it closes. `setModalRunner` can
    // replace this.
    runModal_ = [](QDialog& window) { window.exec(); };

    buildMenus();
    buildPanel();
    connectCommandHooks();
    loadSettingsAndOpenLink();
    showPortNames();
    createWindows();
}

void TFMain::connectCommandHooks() {
    // Only two of the six sinks are filled: a status text from a command goes to the status line,
    // and the fifth sink redraws the whole panel. The look of the status is ignored.
    ui_.setSinks({[this](const std::string& text, ops::StatusLook) { setStatus(text); },
                  {},
                  {},
                  {},
                  [this] { showJobInfo(); },
                  {}});
    // While a command runs, nothing may start another one.
    ui_.setBusyHook([this](bool on) {
        menuBar()->setEnabled(!on);
        setAcceptDrops(!on);
    });
    // Whichever command read the list, the items take its captions, even
    // when nothing in the box changed.
    ui_.setSlotListHook([this] { showSlotCaptions(); });
}

void TFMain::loadSettingsAndOpenLink() {
    Link& link = session_.link();
    // The link object exists already (the session made it).
    const std::string settingsError = session_.core().loadSettings();
    if (!settingsError.empty()) {
        messages_.show(MessageInterface::Kind::Error, settingsError);
    }
    // The baud rate is set to 115200 after the settings are loaded, so any saved rate is replaced
    // before the link is opened.
    session_.settings.baud = 115200;
    // The link is opened here, which is why the first `FormActivate` finds it already open.
    link.open(session_.settings.port, session_.settings.baud);
    setStatus("");
    session_.job.image.initialize();
    // The box is assumed to have the full slot count until something else changes `identity`.
    session_.identity.slotCount = BoxIdentity::kSlotCountFull;
    // The saved language is applied only now, after the menus and panel exist and can take the
    // captions.
    applyLanguage(session_.settings.language);
}

// The port menu's items name the device behind each port where there is one.
void TFMain::showPortNames() {
    // Ports 1 to 10 match the `SER1` to `SER10` items that `buildFileMenu` creates. For each one,
    // "   (device)" is appended when the session knows a device on that port.
    for (int n = 1; n <= 10; ++n) {
        std::string text = Link::portName(n);
        const std::string device = session_.portDevice(n);
        if (!device.empty()) {
            text += "   (" + device + ")";
        }
        // `menuText` keeps any "&" in a device name from turning into a shortcut mark.
        action("SER" + std::to_string(n))->setText(menuText(text));
    }
}

void TFMain::createWindows() {
    // Each window is given this one as its parent. `ShowRom`, `HelpProgKabel`, `FCopyRight`,
    // `FAddBootDat` and `FHlpProgSig` are the ones later shown through `showModal`.
    VerifyAvr = new TVerifyAvr(session_, ui_, this);
    ProgAvr = new TProgAvr(session_, ui_, this);
    ShowRom = new TShowRom(session_, ui_, this);
    HelpProgKabel = new THelpProgKabel(this);
    FFlashSave = new TFFlashSave(ui_, this);
    // Whatever progress window a command asks for, the flash-save window serves as it. It takes
    // the current language only when it is being shown, so a language switch between commands
    // still reaches it.
    ui_.setProgressWindowHook([this](ops::ProgressWindow, bool shown) {
        if (shown) {
            FFlashSave->applyLanguage(session_.settings.language);
        }
        FFlashSave->showForCommand(shown);
    });
    FCopyRight = new TFCopyRight(this);
    FProgOverDMX = new TFProgOverDmx(session_, ui_, this);
    FReadAvr = new TFReadAvr(session_, ui_, this);
    F_FaderPult = new TF_FaderPult(session_.settings, session_.identity, session_.box(),
                                   session_.files.directory(), ui_, this);
    F_DmxInput = new TF_DmxInput(session_.settings, session_.identity, session_.box(), ui_, this);
    FD2PrgUpdate = new TFD2PrgUpdate(ui_, this);
    FFuseBits = new TFuseBits(session_, ui_, this);
    FProduction = new TFProduction(session_, ui_, messages_, this);
    FAddBootDat = new TFAddBootDat(session_.job, session_.settings.language, this);
    // The patcher's boxes and file dialog go through the message interface
    // like every other window's.
    FAddBootDat->setDialogs({[this](QWidget*, const QString& folder) {
                                 const auto name = messages_.openFileName(folder.toStdString());
                                 return name ? q(*name) : QString();
                             },
                             [this](QWidget*, const QString& text) {
                                 messages_.show(MessageInterface::Kind::Error, text.toStdString());
                             },
                             [this](QWidget*, const QString& text) {
                                 messages_.show(MessageInterface::Kind::Plain, text.toStdString());
                             }});
    FHlpProgSig = new TFHlpProgSig(this);
}

TFMain::~TFMain() = default;

QAction* TFMain::addItem(QMenu* menu, const char* name, const std::string& caption,
                         std::function<void()> handler) {
    // With no menu, the item goes straight onto the menu bar, as the language switch and the fader
    // item do.
    QAction* a = menu ? menu->addAction(q(caption)) : menuBar()->addAction(q(caption));
    a->setObjectName(QString::fromLatin1(name));
    // An empty handler leaves the item unconnected, so triggering it does nothing.
    if (handler) {
        connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    }
    // If a name is used twice, the map keeps only the item added last.
    actions_[name] = a;
    return a;
}

QAction* TFMain::addItem(QMenu* menu, const char* name, std::function<void()> handler) {
    return addItem(menu, name, germanCaption(name), std::move(handler));
}

QMenu* TFMain::addMenu(QMenu* parent, const char* name) {
    return addMenu(parent, name, germanCaption(name));
}

QMenu* TFMain::addMenu(QMenu* parent, const char* name, const std::string& caption) {
    // Like `addItem`, a null parent places the menu on the bar itself.
    QMenu* m = parent ? parent->addMenu(q(caption)) : menuBar()->addMenu(q(caption));
    m->setFont(menuFont());
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    // The map holds the menu's own action, so `action()` can find a menu too. `applyLanguage`
    // recognises it through `a->menu()` and sets the menu's title.
    actions_[name] = m->menuAction();
    return m;
}

// The menu bar in its order from left to right.
void TFMain::buildMenus() {
    buildFileMenu();
    buildQuickProgMenu();
    buildProgramMenu();
    buildDataFlashMenu();
    buildUpdateMenu();
    buildHelpMenu();
    buildSpecialMenus();
    buildVersionLabel();
}

void TFMain::buildFileMenu() {
    QMenu* datei = addMenu(nullptr, "Datei1");
    QMenu* typ = addMenu(datei, "DateiTyp1");
    // There is one item per known file type. Each lambda captures that type's code by value, so
    // every item sets its own type.
    for (const formats::FileType& t : formats::fileTypes()) {
        const int32_t code = t.code;
        addItem(typ, t.menuEntry, t.menuCaption, [this, code] { setFileType(code); });
    }
    addItem(datei, "MI_Datei_Oeffnen", [this] { MI_Datei_OeffnenClick(); });
    datei->addSeparator();
    QMenu* port = addMenu(datei, "MSelPort");
    // The port items are added with `Link::portName` as their caption only. `showPortNames` later
    // adds the device names.
    for (int32_t n = 1; n <= 10; ++n) {
        const std::string name = "SER" + std::to_string(n);
        QAction* a = port->addAction(q(Link::portName(n)));
        a->setObjectName(q(name));
        connect(a, &QAction::triggered, this, [this, n] { choosePort(n); });
        actions_[name] = a;
    }
    addItem(datei, "Verbindungprfen1", [this] { Verbindungprfen1Click(); });
    datei->addSeparator();
    addItem(datei, "Beenden1", [this] { Beenden1Click(); });
}

void TFMain::buildQuickProgMenu() {
    QMenu* quick = addMenu(nullptr, "MI_QuickProg");
    // Entries 1 to `kQuickListSize` start out hidden and without text. `showJobInfo` gives each
    // one its caption and shows it according to the panel model. The 1-based `n` is passed to
    // `loadQuickListEntry`.
    for (int32_t n = 1; n <= kQuickListSize; ++n) {
        const std::string name = "FileName" + std::to_string(n);
        QAction* a = quick->addAction(QString());
        a->setObjectName(q(name));
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, n] { loadQuickListEntry(n); });
        actions_[name] = a;
    }
    // The separator stays even above an empty list, where the menu would
    // otherwise drop it as the first line; a little room above keeps it off
    // the menu's frame.
    quick->setSeparatorsCollapsible(false);
    quick->setContentsMargins(0, 3, 0, 0);
    quick->addSeparator();
    addItem(quick, "QPListeLoeschen_", [this] { QPListeLoeschen_Click(); });
}

void TFMain::buildProgramMenu() {
    QMenu* prog = addMenu(nullptr, "MI_ProgRead");
    addItem(prog, "Prozessorlschen1", [this] { Prozessorlschen1Click(); });
    addItem(prog, "Programmieren2", [this] { Programmieren2Click(); });
    addItem(prog, "Prfen1", [this] { Prfen1Click(); });
    addItem(prog, "LockBitssetzten1", [this] { LockBitssetzten1Click(); });
    addItem(prog, "Einlesen1", [this] { Einlesen1Click(); });
    prog->addSeparator();
    addItem(prog, "ProgOverDMX", [this] { ProgOverDMXClick(); });
    prog->addSeparator();
    addItem(prog, "MI_FuseBits", fuseBitsMenuCaption().german, [this] { MI_FuseBitsClick(); });
}

void TFMain::buildDataFlashMenu() {
    QMenu* flash = addMenu(nullptr, "MI_DataInFlash");
    // There are 16 key-slot items, named for example "AVRDatenfrTaste3bertragen" for n = 3.
    // `showSlotNames` and `showSlotCaptions` rebuild the names the same way, so the pattern must
    // stay identical in all three places.
    for (int n = 1; n <= 16; ++n) {
        const std::string name = "AVRDatenfrTaste" + std::to_string(n) + "bertragen";
        QAction* a = flash->addAction(q(germanCaption(name)));
        a->setObjectName(q(name));
        connect(a, &QAction::triggered, this, [this, n] { storeInSlot(n); });
        actions_[name] = a;
    }
    flash->addSeparator();
    addItem(flash, "Mi_LoadFileList", [this] { Mi_LoadFileListClick(); });
    addItem(flash, "MI_DelProgFlash", [this] { MI_DelProgFlashClick(); });
}

void TFMain::buildUpdateMenu() {
    QMenu* update = addMenu(nullptr, "MenuItem2", "Prog.Update");
    addItem(update, "MI_Zembo2Update", "ZEMBO  update", [this] { MI_Zembo2UpdateClick(); });
    update->addSeparator();
    QMenu* zemboTyp = addMenu(update, "MI_ZemboTyp");
    // Both items call the same handler and differ only in the count passed: 4 or 16.
    addItem(zemboTyp, "MI_PgFileAnz4", [this] { MI_PgFileAnzClick(4); });
    addItem(zemboTyp, "MI_PgFileAnz16", [this] { MI_PgFileAnzClick(16); });
}

void TFMain::buildHelpMenu() {
    QMenu* help = addMenu(nullptr, "Hilfe1");
    addItem(help, "Kabelbelegung1", [this] { Kabelbelegung1Click(); });
    addItem(help, "MHlpSig", "Signature", [this] { MHlpSigClick(); });
    // The separator is stored by name like an item, so `action()` can find it.
    QAction* separator = help->addSeparator();
    separator->setObjectName(QStringLiteral("MI_CopyRightTrenner"));
    actions_["MI_CopyRightTrenner"] = separator;
    addItem(help, "MI_Copyright", "Copyright", [this] { MI_CopyrightClick(); });
}

// The language switch, the special functions, the fader desk and the patcher.
void TFMain::buildSpecialMenus() {
    // A null menu puts this item directly on the menu bar rather than in a submenu.
    addItem(nullptr, "DeutschEnglish1", [this] { DeutschEnglish1Click(); });

    QMenu* special = addMenu(nullptr, "MI_SonderFkt");
    addItem(special, "MemoryDumpanzeigen1", [this] { MemoryDumpanzeigen1Click(); });
    special->addSeparator();
    addItem(special, "MI_DateiHinzuFuegen", "Datei hinzufuegen",
            [this] { MI_DateiHinzuFuegenClick(); });
    addItem(special, "MiDateiSpeichern", "Datei sichern", [this] { MiDateiSpeichernClick(); });
    special->addSeparator();
    addItem(special, "MI_Production", productionMenuCaption().german,
            [this] { MI_ProductionClick(); });
    addItem(special, "MI_DmxInput", dmxInputMenuCaption().german, [this] { MI_DmxInputClick(); });

    addItem(nullptr, "MI_FaderPult", "Fader-Pult", [this] { MI_FaderPultClick(); });
    QMenu* qxt = addMenu(nullptr, "MI_QXT", "QXT");
    addItem(qxt, "MiAddBootloaderData", "Bootloader-Daten anfuegen",
            [this] { showModal(*FAddBootDat); });
}

// The bar's own font and the version in its right corner.
void TFMain::buildVersionLabel() {
    menuBar()->setFont(menuFont());
    // The version label sits in the bar's top-right corner and uses the window font, not the menu
    // font.
    auto* version = new QLabel(QString::fromLatin1(kVersionCaption), menuBar());
    version->setObjectName(QStringLiteral("LSVersion"));
    version->setAutoFillBackground(true);
    version->setStyleSheet(
        QStringLiteral("background-color: #FF0000; color: #FFFFFF; padding: 0px 8px;"));
    version->setFont(windowFont());
    menuBar()->setCornerWidget(version, Qt::TopRightCorner);
    // The label is stored with the panel labels even though it lives on the menu bar.
    // `MI_CopyrightClick` reads its text through `panelLabel`.
    labels_["LSVersion"] = version;
}

void TFMain::buildPanel() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* panel = new QFrame(central);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Box);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setGeometry(8, 8, 958, 462);

    auto* title = new QLabel(QStringLiteral("I  n  f  o"), panel);
    title->setObjectName(QStringLiteral("Label1"));
    title->setAutoFillBackground(true);
    title->setStyleSheet(QStringLiteral("background-color: #0000FF; color: #FFFFFF;"));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(2, 2, 954, 30);
    labels_["Label1"] = title;

    // Each row is 30 pixels high, and `y` moves on 41 pixels per row. The caption is at x = 16,
    // the colon at 208 and the value at 226.
    int y = 46;
    for (const PanelRow& row : kPanelRows) {
        auto* caption = new QLabel(q(germanCaption(row.caption)), panel);
        caption->setTextFormat(Qt::PlainText);
        caption->setObjectName(QString::fromLatin1(row.caption));
        caption->setGeometry(16, y, 190, 30);
        labels_[row.caption] = caption;
        auto* colon = new QLabel(QStringLiteral(":"), panel);
        colon->setGeometry(208, y, 12, 30);
        auto* value = new QLabel(panel);
        value->setTextFormat(Qt::PlainText);
        value->setObjectName(QString::fromLatin1(row.value));
        value->setGeometry(226, y, 720, 30);
        value->setAutoFillBackground(true);
        labels_[row.value] = value;
        y += 41;
    }
}

QAction* TFMain::action(const std::string& name) const {
    const auto it = actions_.find(name);
    // Returns null for a name that was never built; the callers in this class use the result
    // unchecked.
    return it == actions_.end() ? nullptr : it->second;
}

QLabel* TFMain::panelLabel(const std::string& name) const {
    const auto it = labels_.find(name);
    return it == labels_.end() ? nullptr : it->second;
}

std::string TFMain::statusText() const {
    // Relies on StatusMsg being one of `kPanelRows`, so the lookup never returns null here.
    return panelLabel("StatusMsg")->text().toStdString();
}

void TFMain::setStatus(const std::string& text) {
    panelLabel("StatusMsg")->setText(q(text));
}

std::string TFMain::translated(Msg id) const {
    return say(session_.settings.language, id);
}

bool TFMain::markerPresent() const {
    if (session_.extendedMenus()) {
        return true;
    }
    std::error_code ec;
    // `setExtendedMenus` on the session short-circuits this check. Otherwise the marker is looked
    // for in `markerDirectory_`, or in the current directory when that is empty.
    const fs::path marker = markerDirectory_.empty() ? fs::path(kExtendedMenuMarker)
                                                     : markerDirectory_ / kExtendedMenuMarker;
    // With an error code, a failed check counts as an absent marker instead of throwing.
    return fs::exists(marker, ec);
}

void TFMain::showLoadNotice(const std::string& text) {
    messages_.show(MessageInterface::Kind::Information, text);
}

void TFMain::showModal(QDialog& window) {
    // Whatever runner is installed, the box is checked and the panel refreshed after the window
    // returns.
    runModal_(window);
    FormActivate();
}

void TFMain::FormActivate() {
    Link& link = session_.link();
    BoxProtocol& box = session_.box();
    {
        // The waits pump the window; nothing may start meanwhile. The
        // cursor is back to normal when the box part is over.
        BusyScope busy(ui_);
        // `busy` turns the menu bar off for the box part, and `pumping` keeps the window
        // responding during the link's waits. Both end at the closing brace, before the file
        // reload.
        const ops::PumpDuringWaits pumping(session_.context(ui_));
        // Only the first activation finds the link open (start-up opened
        // it); every later one comes after an activation or a command closed
        // it, and a closed serial port would never reach the box again: the
        // panel would lose the box and the box menus would turn off.
        if (!link.isOpen()) {
            link.open(session_.settings.port, session_.settings.baud);
        }
        // Only when the box answers is its slot list read and program mode started. With no
        // answer, the status line is left as it was.
        if (box.TESTPROGRAMMERREADY(session_.identity)) {
            loadSlotList();
            // The link is opened again before `INITPROGMODE`, the same sequence
            // `Verbindungprfen1Click` uses after reading the list.
            link.open(session_.settings.port, session_.settings.baud);
            box.INITPROGMODE(session_.identity);
            setStatus(translated(Msg::Ready));
        }
        // Every activation ends with the port closed, whether or not the box answered.
        link.close();
    }
    // This compares strings, so it is false for an empty name and for " ". Any name whose first
    // character sorts above a space, such as "a.hex", is reloaded with the current file type.
    if (session_.job.fileName > " ") {
        setStatus(loadStatus(
            session_.job, session_.settings.language,
            ops::loadJobFile(session_.job, session_.settings.language, session_.job.fileName,
                             session_.job.fileType,
                             [this](const std::string& text) { showLoadNotice(text); })));
    }
    showJobInfo();
}

void TFMain::showJobInfo() {
    // The panel's contents are worked out from the settings, job, identity, USB chip and marker in
    // one model. This method only copies that model onto the widgets.
    const InfoPanel p = ui::jobInfoPanel(session_.settings, session_.job, session_.identity,
                                         session_.link().usesUsbChip(), markerPresent());
    panelLabel("FileName")->setText(q(p.FileName));
    panelLabel("FileTyp")->setText(q(p.FileTyp));
    panelLabel("ProzessorTyp")->setText(q(p.ProzessorTyp));
    panelLabel("ProzessorSize")->setText(q(p.ProzessorSize));
    panelLabel("MemSize")->setText(q(p.MemSize));
    panelLabel("FuseSetting")->setText(q(p.FuseSetting));
    panelLabel("LSDataInfo")->setText(q(p.LSDataInfo));
    action("MSelPort")->setEnabled(p.portMenuEnabled);
    panelLabel("LPortInfo")->setText(q(p.LPortInfo));
    QLabel* progTyp = panelLabel("LSProgTyp");
    progTyp->setText(q(p.LSProgTyp));
    // A style sheet drops the inherited font; give it back.
    progTyp->setFont(windowFont());
    progTyp->setStyleSheet(p.progTypRed
                               ? QStringLiteral("background-color: #FF0000; color: #FFFFFF;")
                               : QStringLiteral("color: #000000;"));
    // Every name in `boxMenus()` must be a built item, as its action is used unchecked.
    for (const std::string& menu : boxMenus()) {
        action(menu)->setEnabled(p.boxMenusEnabled);
    }
    showSlotNames();
    // An empty override leaves whatever status text is already shown.
    if (!p.statusOverride.empty()) {
        setStatus(p.statusOverride);
    }
    // The model's arrays are 0-based, so item n reads entry n - 1; for example, `FileName1` uses
    // entry 0.
    for (int n = 1; n <= kQuickListSize; ++n) {
        QAction* item = action("FileName" + std::to_string(n));
        item->setText(menuText(p.quickCaptions[static_cast<std::size_t>(n - 1)]));
        item->setVisible(p.quickVisible[static_cast<std::size_t>(n - 1)]);
    }
    // The extended items are shown or hidden together, following the model's single flag.
    for (const std::string& name : extendedMenuItems()) {
        action(name)->setVisible(p.extendedMenus);
    }
}

void TFMain::showSlotNames() {
    // Only visibility changes here; the captions come from `showSlotCaptions`.
    const auto visible = ops::slotsShown(session_.identity);
    for (int n = 1; n <= kKeySlotCount; ++n) {
        action("AVRDatenfrTaste" + std::to_string(n) + "bertragen")
            ->setVisible(visible[static_cast<std::size_t>(n - 1)]);
    }
}

void TFMain::applyLanguage(Language language) {
    if (const std::string* text = captionFor(fuseBitsMenuCaption(), language)) {
        action(fuseBitsMenuCaption().control)->setText(q(*text));
    }
    if (const std::string* text = captionFor(productionMenuCaption(), language)) {
        action(productionMenuCaption().control)->setText(q(*text));
    }
    if (const std::string* text = captionFor(dmxInputMenuCaption(), language)) {
        action(dmxInputMenuCaption().control)->setText(q(*text));
    }
    for (const Caption& c : mainWindowCaptions()) {
        const std::string* text = captionFor(c, language);
        if (!text) {
            return;
        }
        if (QAction* a = action(c.control)) {
            // For a menu, the title is what shows on the bar or in the parent menu, so it is set
            // rather than the action's text.
            if (QMenu* m = a->menu()) {
                m->setTitle(q(*text));
            } else {
                a->setText(q(*text));
            }
        } else if (QLabel* l = panelLabel(c.control)) {
            l->setText(q(*text));
        }
    }
}

void TFMain::DeutschEnglish1Click() {
    // Switching flips between the two languages. It also clears the status, since an old status
    // stays in the previous language.
    session_.settings.language = toggledLanguage(session_.settings.language);
    applyLanguage(session_.settings.language);
    setStatus("");
}

void TFMain::choosePort(int32_t N) {
    Link& link = session_.link();
    setStatus("");
    // The new port is stored before it is opened, so the settings keep it even when no box
    // answers.
    session_.settings.port = N;
    {
        BusyScope busy(ui_);
        const ops::PumpDuringWaits pumping(session_.context(ui_));
        link.open(session_.settings.port, session_.settings.baud);
        // On an answer the status is set to Ready before the slot list is read. Status texts sent
        // by the list command can then replace it.
        if (session_.box().TESTPROGRAMMERREADY(session_.identity)) {
            setStatus(translated(Msg::Ready));
            Mi_LoadFileListClick();
        } else {
            setStatus(translated(Msg::NotReady));
        }
        // As in `FormActivate`, the port is left closed afterwards. The panel is refreshed outside
        // the busy scope.
        link.close();
    }
    showJobInfo();
}

void TFMain::showSlotCaptions() {
    for (int32_t I = 0; I < kKeySlotCount; ++I) {
        action("AVRDatenfrTaste" + std::to_string(I + 1) + "bertragen")
            ->setText(menuText(session_.slots[I].name));
    }
}

bool TFMain::loadSlotList() {
    ops::OpContext ctx = session_.context(ui_);
    return ops::loadSlotList(ctx, session_.identity, session_.slots);
}

void TFMain::Mi_LoadFileListClick() {
    ops::OpContext ctx = session_.context(ui_);
    ops::readSlotList(ctx, session_.identity, session_.slots);
}

void TFMain::Verbindungprfen1Click() {
    Link& link = session_.link();
    setStatus("");
    const ops::PumpDuringWaits pumping(session_.context(ui_));
    // Busy is switched by hand here rather than by a scope, so that it can end before the message
    // boxes.
    ui_.busy(true);
    link.open(session_.settings.port, session_.settings.baud);
    if (session_.box().TESTPROGRAMMERREADY(session_.identity)) {
        Mi_LoadFileListClick();
        link.open(session_.settings.port, session_.settings.baud);
        session_.box().INITPROGMODE(session_.identity);
        setStatus(translated(Msg::Ready));
        // Busy ends and the panel is refreshed before the box appears, so the box shows over an
        // enabled menu bar and an up-to-date panel.
        ui_.busy(false);
        showJobInfo();
        // The link is still open while this box is shown, and it is closed only after the box
        // returns.
        ui_.information(translated(Msg::ProgrammerReady));
    } else {
        setStatus(translated(Msg::NotReady));
        ui_.busy(false);
        showJobInfo();
        ui_.error(translated(Msg::ProgrammerNotFound));
    }
    link.close();
}

void TFMain::loadQuickListEntry(int32_t N) {
    setStatus("");
    // The list entry at 1-based position N becomes the job. No file is loaded here; `showJobInfo`
    // only shows the new settings.
    ui::takeQuickListEntry(session_.job, session_.settings, N);
    showJobInfo();
}

void TFMain::QPListeLoeschen_Click() {
    // The panel is refreshed even after "no", so it matches the list either way.
    if (messages_.askYesNo(translated(Msg::QuickListSure), MessageInterface::Question::Plain)) {
        clearQuickList(session_.settings);
    }
    showJobInfo();
}

void TFMain::setFileType(int32_t code) {
    setStatus("");
    // The file is not reloaded here. The next `FormActivate` reloads it with this type.
    session_.job.fileType = code;
    showJobInfo();
}

void TFMain::MI_Datei_OeffnenClick() {
    setStatus("");
    // The dialog starts in the last file's folder. Cancelling only refreshes the panel.
    const auto name = messages_.openFileName(session_.job.filePath);
    if (!name) {
        showJobInfo();
        return;
    }
    openImageFile(*name);
}

void TFMain::openImageFile(const std::string& name) {
    setStatus("");
    session_.job.fileName = name;
    // The name and folder are stored before anything is loaded. A later dialog therefore opens in
    // this folder even if the load fails.
    session_.job.filePath = folderOf(name);
    // A failed processor lookup is reported, but loading still goes on.
    const std::string lookupError = session_.files.loadProcessorForFile(session_.job);
    if (!lookupError.empty()) {
        messages_.show(MessageInterface::Kind::Error, lookupError);
    }
    // The type is worked out from the name, with the current type given as well.
    session_.job.fileType = formats::typeForOpening(session_.job.fileName, session_.job.fileType);
    // The loader's result, or the note about bytes outside the image, ends up on the status line.
    setStatus(
        loadStatus(session_.job, session_.settings.language,
                   ops::loadJobFile(session_.job, session_.settings.language, session_.job.fileName,
                                    session_.job.fileType,
                                    [this](const std::string& text) { showLoadNotice(text); })));
    showJobInfo();
}

void TFMain::MI_DateiHinzuFuegenClick() {
    setStatus("");
    const auto name = messages_.openFileName(session_.job.filePath);
    if (name) {
        // With `clearBeforeLoad` set to false, this file is loaded into the current image. The
        // flag is set back straight after, so every other load keeps its usual setting.
        session_.job.image.clearBeforeLoad = false;
        const std::string result =
            ops::loadJobFile(session_.job, session_.settings.language, *name, session_.job.fileType,
                             [this](const std::string& text) { showLoadNotice(text); });
        session_.job.image.clearBeforeLoad = true;
        // An empty result leaves the status blank, unlike `openImageFile`, which shows the
        // outside-image note. `job.fileName` is unchanged, so `FormActivate` later reloads only
        // that file.
        if (!result.empty()) {
            messages_.show(MessageInterface::Kind::Plain, result);
            setStatus(result);
        }
    }
    showJobInfo();
}

void TFMain::MiDateiSpeichernClick() {
    setStatus("");
    const auto name = messages_.saveFileName(session_.job.filePath);
    if (name) {
        // The saved name becomes the job's file. From then on, `FormActivate` reloads the file
        // that was just written.
        session_.job.fileName = *name;
        const std::string result = saveImageFile(session_.job, session_.settings.language,
                                                 session_.job.fileName, session_.job.fileType);
        if (!result.empty()) {
            messages_.show(MessageInterface::Kind::Error, result);
        }
    }
    showJobInfo();
}

void TFMain::MemoryDumpanzeigen1Click() {
    showModal(*ShowRom);
}

void TFMain::Kabelbelegung1Click() {
    HelpProgKabel->applyLanguage(session_.settings.language);
    showModal(*HelpProgKabel);
}

void TFMain::MI_CopyrightClick() {
    const std::string version = panelLabel("LSVersion")->text().toStdString();
    // Takes the 5 characters starting at index 6 of the version label. For a 12-character label,
    // that is characters 6 to 10. A label of 6 characters or fewer gives an empty version.
    FCopyRight->setVersion(version.size() > 6 ? version.substr(6, 5) : std::string());
    showModal(*FCopyRight);
}

void TFMain::MI_DmxInputClick() {
    // These two windows are not run through `showModal`, so `FormActivate` is called here
    // directly.
    F_DmxInput->showMode();
    FormActivate();
}

void TFMain::MI_FaderPultClick() {
    F_FaderPult->openWhenBoxAnswers();
    FormActivate();
}

void TFMain::MHlpSigClick() {
    FHlpProgSig->applyLanguage(session_.settings.language);
    showModal(*FHlpProgSig);
}

void TFMain::Beenden1Click() {
    close();
}

void TFMain::closeEvent(QCloseEvent* event) {
    if (ui_.isBusy()) {
        // A command is talking to the box; leaving now could leave it
        // half-written.
        event->ignore();
        return;
    }
    // `closed_` makes sure the settings are saved and the link destroyed only once, even if the
    // window gets more than one close event.
    if (!closed_) {
        const std::string error = session_.core().saveSettings();
        if (!error.empty()) {
            messages_.show(MessageInterface::Kind::Error, error);
        }
        Link& link = session_.link();
        link.close();
        link.destroy();
        closed_ = true;
    }
    event->accept();
}

void TFMain::dragEnterEvent(QDragEnterEvent* event) {
    // Only a single local file is accepted for a drag. The busy case is covered by
    // `setAcceptDrops` being turned off while a command runs.
    if (droppedFile(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TFMain::dropEvent(QDropEvent* event) {
    if (dropFile(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

std::optional<std::string> TFMain::droppedFile(const QMimeData& mime) const {
    // Anything other than exactly one URL that names a local file is refused; two dropped files,
    // for example, give no file.
    if (!mime.hasUrls() || mime.urls().size() != 1 || !mime.urls().front().isLocalFile()) {
        return std::nullopt;
    }
    return mime.urls().front().toLocalFile().toStdString();
}

bool TFMain::dropFile(const QMimeData& mime) {
    const auto file = droppedFile(mime);
    // Busy is checked again here, because `dropFile` is public and can be called directly, not
    // only from a drop event.
    if (!file || ui_.isBusy()) {
        return false;
    }
    openImageFile(*file);
    return true;
}

}  // namespace zembo::ui
