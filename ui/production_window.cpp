/*
 * Runs the production station window. The operator picks a job file and a database; a start then
 * runs one station lane right inside the click handler, and the nested Observer passes the lane's
 * status, unit starts and finished records back into the window's labels, counters and record
 * table. useJob loads and prepares the job into job_, whose presence enables Start through
 * runningChanged. BtnStartClick loads the job again, opens the database through
 * openStationDatabase and gives the lane a StationControl on its own stack, reachable through
 * control_ only while the lane runs, so stop and close requests reach it. After the lane returns,
 * showLaneEnd reports how it ended and carries out a close that was held back during the run.
 */
#include "ui/production_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "core/processors.h"
#include "station/database.h"
#include "ui/command_window_support.h"
#include "ui/help_windows.h"
#include "ui/program_session.h"
#include "ui/window_captions.h"

namespace zembo::ui {

namespace {

namespace fs = std::filesystem;

// Idle follows the palette's button colour; pass and fail use the same green and red as the
// counters and the result column of the record table.
constexpr const char* kIdleLook = "background-color: palette(button); color: #000000;";
constexpr const char* kPassLook = "background-color: #1E9E1E; color: #FFFFFF;";
constexpr const char* kFailLook = "background-color: #D01818; color: #FFFFFF;";

// Plain text makes messages and file names that contain markup characters show as they are;
// vertical centring is always added to the alignment asked for.
QLabel* label(QWidget* parent, const char* name, Qt::Alignment align = Qt::AlignLeft) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QPushButton* button(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(40);
    return b;
}

// A label in a size for reading from across the room; the style sheet
// carries the font, since one set later would drop a font set before.
void bigLook(QLabel& label, int pixels, const char* colours = "") {
    // With the default empty colours only size and weight are set, so callers that want colours
    // pass them on every call, as showResult does.
    label.setStyleSheet(QStringLiteral("font-size: %1px; font-weight: bold; %2")
                            .arg(pixels)
                            .arg(QString::fromLatin1(colours)));
}

// The computer's name, as the command-line station names itself.
std::string defaultStation() {
    const QString host = QSysInfo::machineHostName();
    // BtnStartClick also falls back to this when the operator empties the station field.
    return host.isEmpty() ? std::string("station") : host.toStdString();
}

std::string defaultOperator() {
    // USER is tried before LOGNAME; when neither is set the field starts empty, and a run takes
    // whatever the field holds at its start.
    for (const char* variable : {"USER", "LOGNAME"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            return value.toStdString();
        }
    }
    return {};
}

std::string serialText(const std::optional<uint64_t>& serial) {
    // The serial column shows 1234 as "1234" and a unit without a serial as "-".
    return serial ? std::to_string(*serial) : std::string("-");
}

// The pointer stays an arrow while the station runs: it waits for the
// operator, and the stop button must look clickable.
class ArrowCursor {
  public:
    // Qt keeps override cursors on a stack, so the destructor pops only this arrow and gives back
    // whatever cursor was there before, even when the scope is left by an exception.
    ArrowCursor() { QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); }
    ~ArrowCursor() { QApplication::restoreOverrideCursor(); }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;
};

}  // namespace

// What the lane reports, shown as it comes: the lane calls on the window's
// own thread, from inside its waits.
class TFProduction::Observer : public station::StationObserver {
  public:
    explicit Observer(TFProduction& window) : window_(window) {}

    // The lane number is ignored, since the window runs lane 1 only.
    void laneStatus(int, const std::string& text) override { window_.showLaneText(text); }
    void unitStarted(int, const std::string& signature,
                     const std::optional<uint64_t>& serial) override {
        // The headline names the unit's signature, with its serial when it has one; the progress
        // bar and the info line are reset for the new unit.
        const std::string text = serial ? window_.say(Msg::ProductionUnitWithSerial,
                                                      {signature, std::to_string(*serial)})
                                        : window_.say(Msg::ProductionUnit, {signature});
        window_.LLaneStatus->setText(qs(text));
        window_.ProgBar->setValue(window_.ProgBar->minimum());
        window_.LInfo->clear();
    }
    void unitFinished(const station::UnitRecord& record,
                      const station::StationCounts& counts) override {
        // The result panel, the counters and the new top row of the table are all updated from the
        // same record.
        window_.showResult(record);
        window_.showCounts(counts);
        window_.addRecordRow(record);
    }

  private:
    TFProduction& window_;
};

TFProduction::TFProduction(ProgramSession& session, QtUserPort& ui, MessageInterface& messages,
                           QWidget* parent)
    : CommandDialog(parent),
      session_(session),
      ui_(ui),
      messages_(messages),
      observer_(std::make_unique<Observer>(*this)) {
    setObjectName(QStringLiteral("FProduction"));
    setFont(windowFont());
    setMinimumSize(940, 780);
    // buildJobRows installs the window's top layout and buildResultRows fetches it through
    // layout(), so this order is needed.
    buildJobRows();
    buildResultRows();

    EdStation->setText(qs(defaultStation()));
    EdOperator->setText(qs(defaultOperator()));
    setDatabase("");
    connect(BtnJob, &QPushButton::clicked, this, [this] { BtnJobClick(); });
    connect(EdDatabase, &QLineEdit::editingFinished, this, [this] { databaseEdited(); });
    connect(BtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(); });
    connect(BtnStop, &QPushButton::clicked, this, [this] { BtnStopClick(); });
    connect(BtnBeenden, &QPushButton::clicked, this, [this] { BtnBeendenClick(); });
    // Captions need every control built first; German matches the starting value of language_.
    applyLanguage(Language::German);
    showIdleResult();
    showCounts({});
    // With no job yet, Start and Stop are left disabled while the job, database and name fields
    // and the close button stay enabled.
    runningChanged();
}

TFProduction::~TFProduction() = default;

void TFProduction::buildJobRows() {
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    grid->addWidget(label(this, "LJobTitle"), 0, 0);
    EdJob = edit(this, "EdJob");
    EdJob->setReadOnly(true);
    grid->addWidget(EdJob, 0, 1, 1, 3);
    BtnJob = button(this, "BtnJob");
    grid->addWidget(BtnJob, 0, 4);
    LJobInfo = label(this, "LJobInfo");
    LJobInfo->setWordWrap(true);
    grid->addWidget(LJobInfo, 1, 1, 1, 4);
    grid->addWidget(label(this, "LDatabaseTitle"), 2, 0);
    EdDatabase = edit(this, "EdDatabase");
    grid->addWidget(EdDatabase, 2, 1, 1, 4);
    grid->addWidget(label(this, "LStationTitle"), 3, 0);
    EdStation = edit(this, "EdStation");
    grid->addWidget(EdStation, 3, 1);
    grid->addWidget(label(this, "LOperatorTitle", Qt::AlignRight), 3, 2);
    EdOperator = edit(this, "EdOperator");
    grid->addWidget(EdOperator, 3, 3, 1, 2);
    // Columns 1 and 3 take the spare width, so the station and operator fields grow together while
    // the titles and the job button keep their size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    top->addLayout(buttons);
    BtnStart = button(this, "BtnStart");
    BtnStop = button(this, "BtnStop");
    BtnBeenden = button(this, "BtnBeenden");
    // Start and Stop get twice the share of the close button, with a gap before it.
    buttons->addWidget(BtnStart, 2);
    buttons->addWidget(BtnStop, 2);
    buttons->addStretch(1);
    buttons->addWidget(BtnBeenden, 1);
}

void TFProduction::buildResultRows() {
    // Null unless buildJobRows has already set the layout.
    auto* top = qobject_cast<QVBoxLayout*>(layout());
    PResult = new QFrame(this);
    PResult->setObjectName(QStringLiteral("PResult"));
    PResult->setAutoFillBackground(true);
    auto* result = new QVBoxLayout(PResult);
    LResult = label(PResult, "LResult", Qt::AlignHCenter);
    LResultDetail = label(PResult, "LResultDetail", Qt::AlignHCenter);
    LResultDetail->setWordWrap(true);
    // Room for a reason of two lines, so the word above never moves.
    LResult->setMinimumHeight(84);
    LResultDetail->setMinimumHeight(64);
    result->addWidget(LResult);
    result->addWidget(LResultDetail);
    top->addWidget(PResult);

    auto* counters = new QGridLayout;
    top->addLayout(counters);
    const char* titles[] = {"LPassedTitle", "LFailedTitle", "LTotalTitle"};
    const char* values[] = {"LPassed", "LFailed", "LTotal"};
    QLabel** targets[] = {&LPassed, &LFailed, &LTotal};
    // targets holds the addresses of the member pointers, so each loop pass stores its value label
    // into LPassed, LFailed or LTotal.
    for (int i = 0; i < 3; ++i) {
        QLabel* title = label(this, titles[i], Qt::AlignHCenter);
        bigLook(*title, 20);
        counters->addWidget(title, 0, i);
        *targets[i] = label(this, values[i], Qt::AlignHCenter);
        counters->addWidget(*targets[i], 1, i);
    }
    bigLook(*LPassed, 56, "color: #1E9E1E;");
    bigLook(*LFailed, 56, "color: #D01818;");
    bigLook(*LTotal, 56);

    LLaneStatus = label(this, "LLaneStatus");
    bigLook(*LLaneStatus, 22);
    top->addWidget(LLaneStatus);
    ProgBar = new QProgressBar(this);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    ProgBar->setTextVisible(false);
    ProgBar->setValue(0);
    top->addWidget(ProgBar);
    LInfo = label(this, "LInfo");
    top->addWidget(LInfo);

    // Four columns for time, serial, result and message; applyLanguage sets the headers, and the
    // rows can't be edited or selected.
    TblRecords = new QTableWidget(0, 4, this);
    TblRecords->setObjectName(QStringLiteral("TblRecords"));
    TblRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TblRecords->setSelectionMode(QAbstractItemView::NoSelection);
    TblRecords->verticalHeader()->setVisible(false);
    TblRecords->horizontalHeader()->setStretchLastSection(true);
    TblRecords->setColumnWidth(0, 210);
    TblRecords->setColumnWidth(1, 120);
    TblRecords->setColumnWidth(2, 110);
    top->addWidget(TblRecords, 1);
}

std::string TFProduction::say(Msg id, std::initializer_list<std::string_view> values) const {
    return zembo::say(language_, id, values);
}

void TFProduction::applyLanguage(Language language) {
    // Any other language leaves language_ as it was, so the headers and lane text stay in the
    // earlier language while applyCaptions still gets the new value.
    if (language == Language::German || language == Language::English) {
        language_ = language;
    }
    applyCaptions(*this, "FProduction", productionCaptions(), language);
    QStringList headers;
    // Each header is looked up by control name among the captions; a column without a caption adds
    // no label, and the headers after it move one place left.
    for (const char* column : {"ColTime", "ColSerial", "ColResult", "ColMessage"}) {
        for (const Caption& c : productionCaptions()) {
            if (c.control == column) {
                headers << qs(language_ == Language::English ? c.english : c.german);
            }
        }
    }
    TblRecords->setHorizontalHeaderLabels(headers);
    showJob();
    // laneText_ keeps the lane's untranslated text, so a language switch translates the current
    // status again; it is empty before any status arrives.
    if (!laneText_.empty()) {
        LLaneStatus->setText(qs(productionLaneText(language_, laneText_)));
    }
}

void TFProduction::BtnJobClick() {
    std::string folder;
    // The dialog starts in the folder of the current job file, or in an empty folder the first
    // time; a cancelled dialog changes nothing.
    if (!jobFile_.empty()) {
        folder = fs::path(jobFile_).parent_path().string();
    }
    const auto file = messages_.openFileName(folder);
    if (file) {
        useJob(*file);
    }
}

bool TFProduction::useJob(const std::string& file) {
    // The old job is dropped first, so a failure leaves no job and Start disabled, while jobFile_
    // stays set so showJob reports an unusable job and a later start tries the file again.
    job_.reset();
    jobFile_ = file;
    EdJob->setText(qs(file));
    try {
        station::Job job = station::loadJob(file, [this] {
            // Supplies the first serial from the settings, with negatives raised to zero: -5 gives
            // 0 and 1000 gives 1000.
            return static_cast<uint64_t>(std::max<int32_t>(session_.settings.firstSerialNumber, 0));
        });
        // The image is read and hashed now, so a job that would refuse the
        // start is refused as it is chosen.
        job_ = station::prepareStationJob(job);
    } catch (const station::JobError& e) {
        showJob();
        runningChanged();
        refuse(file + ": " + e.what());
        return false;
    }
    showJob();
    runningChanged();
    return true;
}

void TFProduction::showJob() {
    if (!job_) {
        // An empty jobFile_ means no job was ever chosen; a set one with no job_ means the chosen
        // file was refused.
        LJobInfo->setText(
            qs(jobFile_.empty() ? say(Msg::ProductionNoJob) : say(Msg::ProductionJobUnusable)));
        return;
    }
    const station::Job& j = job_->job;
    // Image file name, processor, the first eight characters of the hash and then the serial rule,
    // or a note that units get no serial.
    std::string text = j.image.filename().string() + "   " + processorName(j.processor) +
                       "   SHA-256 " + j.sha256.substr(0, 8) + "…   ";
    if (j.serial) {
        text += say(Msg::ProductionSerialRule,
                    {std::to_string(j.serial->first), j.serial->placeName(), j.serial->formName()});
    } else {
        text += say(Msg::ProductionNoSerial);
    }
    LJobInfo->setText(qs(text));
}

void TFProduction::setDatabase(const std::string& url) {
    // databaseUrl_ keeps the full string, password included; only the field shows the masked form.
    databaseUrl_ =
        url.empty() ? (session_.dataDirectory() / station::kDefaultDatabaseFile).string() : url;
    EdDatabase->setText(qs(station::maskPassword(databaseUrl_)));
}

// The field shows the connection string masked; an edit that leaves the
// masked text as it was keeps the password behind it.
void TFProduction::databaseEdited() {
    // Text that differs from the mask after trimming becomes the new database, and an emptied
    // field falls back to the default file; otherwise the field is rewritten, which drops any
    // added spaces.
    const std::string text = EdDatabase->text().trimmed().toStdString();
    if (text != station::maskPassword(databaseUrl_)) {
        setDatabase(text);
    } else {
        EdDatabase->setText(qs(station::maskPassword(databaseUrl_)));
    }
}

void TFProduction::refuse(const std::string& text) {
    messages_.show(MessageInterface::Kind::Error, text);
}

void TFProduction::BtnStartClick() {
    if (running() || jobFile_.empty()) {
        return;
    }
    // Cleared first, so a start that is refused leaves lastEnd empty.
    lastEnd_.reset();
    // The job file and the image may have changed since the job was chosen.
    if (!useJob(jobFile_)) {
        return;
    }
    std::string stationName = EdStation->text().trimmed().toStdString();
    if (stationName.empty()) {
        stationName = defaultStation();
        EdStation->setText(qs(stationName));
    }
    // Takes a pending edit of the database field, as editingFinished would, before the database is
    // opened.
    databaseEdited();
    const std::unique_ptr<station::Database> db = openStationDatabase(stationName);
    // openStationDatabase has already shown the reason.
    if (!db) {
        return;
    }
    showIdleResult();
    showCounts({});
    LInfo->clear();
    ProgBar->setValue(0);

    station::LaneSettings settings;
    // The window always runs a single lane, numbered 1.
    settings.lane = 1;
    settings.station = stationName;
    settings.operatorName = EdOperator->text().trimmed().toStdString();

    station::StationControl control;
    // control lives on this stack frame, so control_ is set back to null right after the lane
    // returns and before the frame ends.
    control_ = &control;
    closeAfterRun_ = false;
    setRunning(true);
    std::string why;
    {
        // The scopes end in reverse order at the closing brace, before setRunning(false);
        // meanwhile status text and progress go to LInfo and ProgBar.
        BusyScope busy(ui_);
        const ArrowCursor arrow;
        SinkScope sinks(ui_, statusAndBarSinks(*LInfo, *ProgBar));
        ui_.clearCancel();
        try {
            station::Lane lane(*job_, session_.context(ui_), session_.identity, *db, control,
                               *observer_, settings);
            lastEnd_ = lane.run();
            why = lane.message();
        } catch (const std::exception& e) {
            // Whatever went wrong, the window must come back to life.
            lastEnd_ = station::LaneEnd::JobProblem;
            why = e.what();
        }
        // Lane messages and exception texts alike lose the password before they reach a box.
        why = station::scrubPassword(why, databaseUrl_);
    }
    control_ = nullptr;
    setRunning(false);
    // lastEnd_ is always set here, either by run or by the catch.
    showLaneEnd(why);
}

// The database of the run, with what dead runs held given back and its
// last records in the table; nothing (and the reason in a box) when it
// cannot be reached.
std::unique_ptr<station::Database> TFProduction::openStationDatabase(
    const std::string& stationName) {
    std::unique_ptr<station::Database> db;
    std::vector<station::UnitRecord> earlier;
    try {
        // Only DatabaseError is caught; the database stays open until BtnStartClick returns and
        // drops it.
        db = station::openDatabase(databaseUrl_, session_.dataDirectory());
        // Numbers held by a run of this station that never ended go back.
        db->releaseHeld(stationName);
        earlier = db->newestRecords(kRecordRows);
    } catch (const station::DatabaseError& e) {
        refuse(say(Msg::ProductionDatabase, {station::scrubPassword(e.what(), databaseUrl_)}));
        return nullptr;
    }
    // Each earlier record is inserted at the top, so the table ends up in the reverse of the order
    // newestRecords returns.
    TblRecords->setRowCount(0);
    for (const station::UnitRecord& record : earlier) {
        addRecordRow(record);
    }
    return db;
}

// Why the lane ended, unless the operator stopped it; a close asked for
// during the run happens now.
void TFProduction::showLaneEnd(const std::string& why) {
    // Stopped and LimitReached are ordinary ends and only update the lane line; the other ends
    // raise an error box.
    switch (*lastEnd_) {
        case station::LaneEnd::Stopped:
        case station::LaneEnd::LimitReached:
            showLaneText("stopped");
            break;
        case station::LaneEnd::NoBox:
        case station::LaneEnd::JobProblem:
            refuse(why);
            break;
        case station::LaneEnd::DatabaseError:
            refuse(say(Msg::ProductionDatabase, {why}));
            break;
    }
    // Set by closeEvent during the run; cleared before accept.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        accept();
    }
}

void TFProduction::BtnStopClick() {
    if (!control_) {
        return;
    }
    // Once a stop is requested, runningChanged disables Stop; the lane ends after the current
    // unit.
    control_->requestStop();
    showLaneText("stopping after this unit");
    runningChanged();
}

void TFProduction::closeEvent(QCloseEvent* event) {
    if (running()) {
        // The unit in hand is finished and recorded first; the window
        // closes when the lane has returned.
        closeAfterRun_ = true;
        BtnStopClick();
        event->ignore();
        return;
    }
    CommandDialog::closeEvent(event);
}

void TFProduction::runningChanged() {
    // Start needs a prepared job and no run; Stop works only during a run until a stop is asked.
    // The other inputs are locked while a run is going, so the job, database and names can't
    // change under it.
    const bool on = running();
    BtnStart->setEnabled(!on && job_.has_value());
    BtnStop->setEnabled(on && control_ && !control_->stopRequested());
    for (QWidget* w :
         std::initializer_list<QWidget*>{BtnJob, EdDatabase, EdStation, EdOperator, BtnBeenden}) {
        w->setEnabled(!on);
    }
}

void TFProduction::showIdleResult() {
    // The style is limited to the frame by object name, so the labels inside don't take it; their
    // looks come from bigLook.
    PResult->setStyleSheet(QStringLiteral("QFrame#PResult { %1 }").arg(QLatin1String(kIdleLook)));
    LResult->setText(QStringLiteral("-"));
    LResultDetail->clear();
    bigLook(*LResult, 64);
    bigLook(*LResultDetail, 22);
}

void TFProduction::showResult(const station::UnitRecord& r) {
    const char* look = r.passed ? kPassLook : kFailLook;
    PResult->setStyleSheet(QStringLiteral("QFrame#PResult { %1 }").arg(QLatin1String(look)));
    // A pass with serial 1042 shows "PASS   1042"; a failure shows the record's message, followed
    // by a note when its serial was given back.
    std::string word = r.passed ? "PASS" : "FAIL";
    std::string detail;
    if (r.passed) {
        if (r.serial) {
            word += "   " + std::to_string(*r.serial);
            detail = say(Msg::ProductionSerial, {std::to_string(*r.serial)});
        } else {
            detail = say(Msg::ProductionNoSerial);
        }
    } else {
        detail = r.message;
        if (r.serial) {
            detail += say(Msg::ProductionSerialGivenBack, {std::to_string(*r.serial)});
        }
    }
    LResult->setText(qs(word));
    LResultDetail->setText(qs(detail));
    bigLook(*LResult, 64, look);
    bigLook(*LResultDetail, 22, look);
}

void TFProduction::showCounts(const station::StationCounts& counts) {
    LPassed->setText(QString::number(counts.passed));
    LFailed->setText(QString::number(counts.failed));
    LTotal->setText(QString::number(counts.total()));
}

void TFProduction::showLaneText(const std::string& text) {
    // The untranslated text is kept so applyLanguage can translate it again.
    laneText_ = text;
    LLaneStatus->setText(qs(productionLaneText(language_, text)));
}

void TFProduction::addRecordRow(const station::UnitRecord& r) {
    const int row = 0;
    // The newest record goes to row 0; when a 51st row arrives, the bottom row is removed so
    // kRecordRows remain.
    TblRecords->insertRow(row);
    const std::string cells[] = {r.timeUtc, serialText(r.serial), r.passed ? "PASS" : "FAIL",
                                 r.message};
    for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem(qs(cells[column]));
        // Only the result column is coloured, in the counters' green or red.
        if (column == 2) {
            item->setForeground(r.passed ? QColor(0x1E, 0x9E, 0x1E) : QColor(0xD0, 0x18, 0x18));
        }
        TblRecords->setItem(row, column, item);
    }
    while (TblRecords->rowCount() > kRecordRows) {
        TblRecords->removeRow(TblRecords->rowCount() - 1);
    }
}

}  // namespace zembo::ui
