#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/command_dialog.h"
#include "ui/fuse_bits_model.h"
#include "ui/qt_user_port.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zembo::ui {

class ProgramSession;
class SinkScope;

// The fuse bytes and lock bits of the job's processor, read from the target
// and shown bit by bit under their names; changed bits are marked until
// they are written. A write goes through the lock-out guard and is read
// back. Opened modally from the main window.
class TFuseBits : public CommandDialog {
  public:
    TFuseBits(ProgramSession& session, QtUserPort& ui, QWidget* parent = nullptr);
    ~TFuseBits() override;

    void applyLanguage(Language language);
    // Forgets the last values and lays out the bytes of the job's processor.
    void FormShow();

    void BtnLesenClick();
    void BtnSchreibenClick();
    void BtnBeendenClick() { accept(); }

    const FuseBitsModel& model() const { return model_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void runningChanged() override;

  private:
    // One byte: its title, its value in hex and a box per named bit.
    struct Column {
        FuseByte byte;
        QFrame* frame;
        QLineEdit* edit;
        std::vector<std::pair<const FuseBit*, QCheckBox*>> boxes;
    };

    void buildColumns();
    // Puts the model's values into the boxes (and the hex fields unless the
    // user is typing into one) and marks what differs from the chip.
    void showValues(const QLineEdit* typing = nullptr);
    void userChanged();
    void installSinks();
    void runGuarded(const std::function<void()>& command);

    ProgramSession& session_;
    QtUserPort& ui_;
    std::unique_ptr<SinkScope> sinks_;
    FuseBitsModel model_;
    std::vector<Column> columns_;
    Language language_ = Language::German;

    QLabel* LProz;
    QLabel* LInfo;
    QPushButton* BtnLesen;
    QPushButton* BtnSchreiben;
    QPushButton* BtnBeenden;
};

}  // namespace zembo::ui
