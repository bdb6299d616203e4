#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "core/box_identity.h"
#include "core/settings.h"
#include "dmxnet/bridge_node.h"
#include "operations/user_port.h"
#include "protocol/box_protocol.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace zembo::ui {

// The 512 live levels, 32 channels a row, each cell as bright as its level.
class DmxLevelView : public QWidget {
  public:
    explicit DmxLevelView(QWidget* parent = nullptr);
    void setLevels(const dmxnet::Levels& levels);
    const dmxnet::Levels& levels() const { return levels_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    dmxnet::Levels levels_{};
};

// "DMX-Eingang (Art-Net/sACN)": the box as a console's DMX output, as
// `zembo-cli dmx bridge` makes it. Start opens the link and the sockets and
// switches the box's output on; a timer of the window's own thread takes the
// packets, so the window stays on the one thread every command runs on; Stop
// and closing the window switch the output off and close the link.
class TF_DmxInput : public QDialog {
    Q_OBJECT

  public:
    TF_DmxInput(const Settings& settings, BoxIdentity& identity, BoxProtocol& box,
                ops::UserPort& ui, QWidget* parent = nullptr);
    ~TF_DmxInput() override;

    void applyLanguage(Language language);
    // The main window's menu item: shows the window modally.
    void showMode();
    void setModalLoop(std::function<void()> loop) { modalLoop_ = std::move(loop); }
    // The bridge's clock, microseconds of a monotonic clock; the steady
    // clock by default, the virtual box's time in tests.
    void setClock(std::function<int64_t()> clockUs) { clockUs_ = std::move(clockUs); }
    // Art-Net's and sACN's own ports by default; tests take free ones (0).
    void setListenPorts(uint16_t artnet, uint16_t sacn) {
        artnetPort_ = artnet;
        sacnPort_ = sacn;
    }

    void BtnStartClick();
    void BtnStopClick();
    // What the timer does: take the packets, and now and then show the state.
    void PollTimerTimer();
    bool running() const { return node_ != nullptr; }
    dmxnet::BridgeNode* node() { return node_.get(); }

  public Q_SLOTS:
    void reject() override;

  private:
    void build();
    void showStatus();

    const Settings& settings_;
    BoxIdentity& identity_;
    BoxProtocol& box_;
    ops::UserPort& ui_;
    std::unique_ptr<dmxnet::BridgeNode> node_;
    std::function<void()> modalLoop_;
    int64_t nextShowUs_ = 0;
    std::function<int64_t()> clockUs_;
    uint16_t artnetPort_ = dmxnet::kArtnetPort;
    uint16_t sacnPort_ = dmxnet::kSacnPort;

    QLineEdit* E_Listen = nullptr;
    QSpinBox* SE_ArtNetUniverse = nullptr;
    QSpinBox* SE_SacnUniverse = nullptr;
    QLabel* LSource = nullptr;
    QLabel* LUniverse = nullptr;
    QLabel* LRates = nullptr;
    QLabel* LDropped = nullptr;
    DmxLevelView* PB_Levels = nullptr;
    QPushButton* BtnStart = nullptr;
    QPushButton* BtnStop = nullptr;
    QTimer* PollTimer = nullptr;
};

}  // namespace zembo::ui
