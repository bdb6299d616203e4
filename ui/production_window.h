#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/texts.h"
#include "station/job.h"
#include "station/runner.h"
#include "ui/command_dialog.h"
#include "ui/message_interface.h"
#include "ui/qt_user_port.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace zembo::ui {

class ProgramSession;
class SinkScope;

// The production station on the program's own box: one lane, unit after
// unit, until the operator stops it. The job, the database, the station's
// and the operator's name are chosen here; the big result line, the
// counters and the last records are meant to be read from across the room.
// Opened modally by the main window; the lane runs inside the start
// button's click and keeps the window live through the link's waits.
class TFProduction : public CommandDialog {
  public:
    // How many of the database's records the table keeps, newest on top.
    static constexpr int kRecordRows = 50;

    TFProduction(ProgramSession& session, QtUserPort& ui, MessageInterface& messages,
                 QWidget* parent = nullptr);
    ~TFProduction() override;

    void applyLanguage(Language language);

    // The job button: a file dialog, then useJob.
    void BtnJobClick();
    // Reads and checks a job file and shows what each unit gets; a job that
    // cannot be used is refused with its message and the previous one is
    // dropped. Returns whether the job is taken.
    bool useJob(const std::string& file);
    // The database a start opens: postgresql://… or an SQLite file; empty
    // means station.db in the data directory. The field never shows the
    // password.
    void setDatabase(const std::string& url);
    const std::string& database() const { return databaseUrl_; }

    // Runs the station until it is stopped (or the window is closed): the
    // job is read once more, the database opened, then one lane runs on the
    // box. A job or database that cannot be used refuses the start with its
    // message, before the box is touched.
    void BtnStartClick();
    // Ends the station after the unit in hand.
    void BtnStopClick();
    void BtnBeendenClick() { accept(); }

    // How the last run ended; none before the first or when it was refused.
    std::optional<station::LaneEnd> lastEnd() const { return lastEnd_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void runningChanged() override;

  private:
    class Observer;
    friend class Observer;

    void buildJobRows();
    void buildResultRows();
    void databaseEdited();
    void showJob();
    void showIdleResult();
    void showResult(const station::UnitRecord& record);
    void showCounts(const station::StationCounts& counts);
    void showLaneText(const std::string& text);
    // A record on top of the table, which keeps kRecordRows.
    void addRecordRow(const station::UnitRecord& record);
    void refuse(const std::string& text);
    std::string say(Msg id, std::initializer_list<std::string_view> values = {}) const;
    std::unique_ptr<station::Database> openStationDatabase(const std::string& stationName);
    void showLaneEnd(const std::string& why);

    ProgramSession& session_;
    QtUserPort& ui_;
    MessageInterface& messages_;
    std::unique_ptr<Observer> observer_;
    // The job chosen, its image read and checked.
    std::optional<station::StationJob> job_;
    std::string jobFile_;
    std::string databaseUrl_;
    station::StationControl* control_ = nullptr;
    std::optional<station::LaneEnd> lastEnd_;
    bool closeAfterRun_ = false;
    std::string laneText_;
    Language language_ = Language::German;

    QLineEdit* EdJob;
    QPushButton* BtnJob;
    QLabel* LJobInfo;
    QLineEdit* EdDatabase;
    QLineEdit* EdStation;
    QLineEdit* EdOperator;
    QPushButton* BtnStart;
    QPushButton* BtnStop;
    QPushButton* BtnBeenden;
    QFrame* PResult;
    QLabel* LResult;
    QLabel* LResultDetail;
    QLabel* LPassed;
    QLabel* LFailed;
    QLabel* LTotal;
    QLabel* LLaneStatus;
    QProgressBar* ProgBar;
    QLabel* LInfo;
    QTableWidget* TblRecords;
};

}  // namespace zembo::ui
