#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/box_identity.h"
#include "core/indexed_array.h"
#include "core/settings.h"
#include "desk/scene_file.h"
#include "operations/user_port.h"
#include "protocol/box_protocol.h"

namespace zembo::desk {

// What the desk keeps while the program runs and never saves: the first
// channel on the faders, the blackout channel, the two switch channels and
// the switch time in tenths of a second.
struct DeskValues {
    int32_t firstChannel = 0;
    int32_t blackoutChannel = 0;
    int32_t switchChannel1 = 0;
    int32_t switchChannel2 = 0;
    int32_t switchTime = 0;
};

// Highest index that is sent: channels 1..511 of the box's frame.
inline constexpr int kChannelCount = 510;
inline constexpr int kFaderCount = 24;
// A fader's range; position 0 is the top and means the highest level.
inline constexpr int32_t kFaderMax = 255;
// The highest address a fader window may start at: its last fader then sits
// on the highest channel sent.
inline constexpr int32_t kLastStartAddress = kChannelCount + 1 - kFaderCount + 1;
inline constexpr int32_t kSendIntervalMs = 50;
inline constexpr int32_t kSwitchIntervalMs = 1000;
inline constexpr int kSwitchCount = 2;

inline constexpr const char* kNoBoxMessage = "Keine Verbindung zum Zembo --> COM-Port pruefen";

// A spin edit's value; like the control, it keeps itself within its range.
class SpinValue {
  public:
    constexpr SpinValue(int32_t minimum, int32_t maximum, int32_t value)
        : min_(minimum), max_(maximum), value_(value) {}
    int32_t value() const { return value_; }
    int32_t minimum() const { return min_; }
    int32_t maximum() const { return max_; }
    void set(int32_t v) { value_ = std::clamp(v, min_, max_); }

  private:
    int32_t min_;
    int32_t max_;
    int32_t value_;
};

// A window timer as the desk sets it; an interval of 0 never fires, as the
// desk's timers always behaved.
struct DeskTimer {
    bool enabled = false;
    int32_t interval = 0;
    bool fires() const { return enabled && interval > 0; }
};

// The desk's whole state and rules, without a toolkit: the channel table and
// its mirror of what was sent, the values of the window's controls, and the
// handlers the window's controls and timers call. The window only copies
// control values in and shows what is here; tests drive the timers tick by
// tick.
class FaderDesk {
  public:
    // What the window does once at creation. The five desk values (start,
    // blackout address, switch addresses, period) are kept by the caller, so
    // that they survive between openings; the box carries the link.
    FaderDesk(DeskValues& values, BoxProtocol& box, std::filesystem::path sceneDirectory);

    // ---- the channel table ----
    SceneTable levels;
    // The value last sent for each channel; -1 forces a send.
    SceneTable storedLevels;
    int32_t shownStart = -2;
    int32_t lastBlackout = -1;
    bool switchRunning1 = false;
    bool switchRunning2 = false;
    bool switchPhase1 = false;
    bool switchPhase2 = false;
    bool fadeUp = false;
    int32_t fadeValue = 0;
    double fadeIncrement = 0;

    // ---- the window's controls ----
    // Fader positions, 0 at the top.
    IndexedArray<int32_t, 1, kFaderCount> faders;
    IndexedArray<std::string, 1, kFaderCount> L_DmxAdr;
    IndexedArray<std::string, 1, kFaderCount> L_DmxVal;
    SpinValue SE_DmxSA{1, kLastStartAddress, 1};
    SpinValue SE_DmxBlOut{1, kLastStartAddress, 1};
    SpinValue SE_DmxAdr1{1, kLastStartAddress, 1};
    SpinValue SE_DmxAdr2{1, kLastStartAddress, 1};
    SpinValue SE_DmxToggleTime{5, 100, 10};
    bool TB_Blackout = false;
    bool TB_Faden = false;
    std::string dataLine;
    DeskTimer sendTimer{false, kSendIntervalMs};
    DeskTimer switchTimer1{true, kSwitchIntervalMs};
    DeskTimer switchTimer2{true, kSwitchIntervalMs};

    // Shown between modeText and the exit.
    bool isOpen() const { return open_; }

    // ---- what the window calls ----
    // Everything of opening but showing the window: the standard scene, the
    // controls, the mirror forcing a full send, the box's output on, the
    // send timer on. The result is a scene-file problem to report (the desk
    // opens anyway, on the table as it was).
    std::string modeText();
    // "Beenden", and closing the window any other way: output off, standard
    // scene saved, settings kept, send timer off. The result is a scene-file
    // problem to report.
    std::string closeDesk();
    void DmxSendTimerTimer();
    // A toggle button's new state; its change handler runs when it changed.
    void setBlackout(bool on);
    void setFade(bool on);
    void toggleSwitch1() { toggleSwitch(1); }
    void toggleSwitch2() { toggleSwitch(2); }
    void FaderToggleTi1Timer() { toggleTick(1); }
    void FaderToggleTi2Timer() { toggleTick(2); }
    // Quick scenes 1..4. The result is a scene-file problem to report.
    std::string loadQuickScene(int slot);
    std::string saveQuickScene(int slot);

    // The user moved fader k (1..24) to `position`.
    void moveFader(int k, int32_t position);
    // The level fader k stands for.
    int32_t faderLevel(int k) const { return kFaderMax - faders[k]; }

    // ---- the routines behind them ----
    void readFader(int32_t index);
    void setFader(int32_t index);
    void showFaderValue(int32_t index);
    void mirrorLevels(bool all);
    std::string loadScene(const std::string& fileName);
    std::string saveScene(const std::string& fileName);

    // One step of the fade generator: the triangle between 0 and 255.
    void fadeStep();

    DeskValues& values() { return values_; }
    const DeskValues& values() const { return values_; }
    BoxProtocol& box() { return box_; }
    const std::filesystem::path& sceneDirectory() const { return sceneDirectory_; }

  private:
    void TB_BlackoutChange();
    void TB_FadenChange();
    void toggleSwitch(int n);
    void toggleTick(int n);
    SpinValue& switchAddress(int n) { return n == 1 ? SE_DmxAdr1 : SE_DmxAdr2; }
    int32_t& switchAddressKept(int n) {
        return n == 1 ? values_.switchChannel1 : values_.switchChannel2;
    }
    bool& switchRunning(int n) { return n == 1 ? switchRunning1 : switchRunning2; }
    bool& switchPhase(int n) { return n == 1 ? switchPhase1 : switchPhase2; }
    DeskTimer& switchTimer(int n) { return n == 1 ? switchTimer1 : switchTimer2; }

    DeskValues& values_;
    BoxProtocol& box_;
    std::filesystem::path sceneDirectory_;
    bool open_ = false;
};

// What the main window's "Fader-Pult" does: open the link on the stored
// port, and only when the box answers run `show` (the desk, shown modally,
// returns when it is closed); otherwise tell the user. The link is closed
// again either way. True when the desk was shown.
// The identification fills `identity`.
bool openWhenBoxAnswers(BoxProtocol& box, const Settings& settings, BoxIdentity& identity,
                        ops::UserPort& ui, const std::function<void()>& show);

// The caption of a control of the desk's window, by its name ("Label1",
// "TB_Blackout", "BtnQckLoad3", "F_FaderPult" for the window itself); empty
// for a control without a fixed caption. German only.
std::string caption(const std::string& control);

// "Dat : 12    Adr 300": the last level sent and its address.
std::string lastSentText(int32_t value, int32_t index);

// Nearest integer, halves to the even neighbour.
int32_t roundHalfEven(double v);

}  // namespace zembo::desk
