/*
 * Keeps the desk's channel table, turns fader positions into levels and back, and on each
 * send-timer tick sends the box every channel whose level differs from the mirror of what was last
 * sent. Opening loads the standard scene, clears the mirror and switches the output on; closing
 * reverses that and saves. Blackout, the fade generator and the two switches write straight into
 * the table, and the next send tick carries their levels out.
 */
#include "desk/fader_desk.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace zembo::desk {

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -0.5 gives 0 because fmod(-1, 2) is
// nonzero.
int32_t roundHalfEven(double v) {
    const double lower = std::floor(v);
    const double frac = v - lower;
    double r = lower;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(lower, 2.0) != 0.0)) {
        r = lower + 1.0;
    }
    return static_cast<int32_t>(r);
}

std::string lastSentText(int32_t value, int32_t index) {
    // The value is padded with blanks and cut to three characters, so 12 shows as "12 "; the
    // address is shown one-based.
    const std::string padded = std::to_string(value) + "   ";
    return "Dat : " + padded.substr(0, 3) + "   Adr " + std::to_string(index + 1);
}

std::string caption(const std::string& control) {
    static const std::map<std::string, std::string> captions{
        {"F_FaderPult", "Fader-Pult"},
        {"Label1", "DMX-Adr. Fader 1 :"},
        {"Label2", "Adr. Blackout : "},
        {"Label3", "Adr f\u00fcr   0 <--> 255 : "},
        {"Label4", "Zeit in 1/10s"},
        {"Label5", "Adr f\u00fcr   0 <--> 255 : "},
        {"TB_Blackout", "Blackout   Ein/Aus"},
        {"TB_Faden", "Faden"},
        {"BtnFaderToggle1", "Fader autom. schalten"},
        {"BtnFaderToggle2", "Fader autom. schalten"},
        {"BtnQckLoad1", "Quick Load 1"},
        {"BtnQckLoad2", "Quick Load 2"},
        {"BtnQckLoad3", "Quick Load 3"},
        {"BtnQckLoad4", "Quick Load 4"},
        {"BtnQckSave1", "Save"},
        {"BtnQckSave2", "Save"},
        {"BtnQckSave3", "Save"},
        {"BtnQckSave4", "Save"},
        {"Btn_Exit", "Beenden"},
    };
    const auto it = captions.find(control);
    return it == captions.end() ? std::string() : it->second;
}

FaderDesk::FaderDesk(DeskValues& values, BoxProtocol& box, std::filesystem::path sceneDirectory)
    : values_(values), box_(box), sceneDirectory_(std::move(sceneDirectory)) {
    // The window is reset at each creation, so the desk always opens on channel 1 whatever the
    // caller kept.
    values_.firstChannel = 0;
}

// ---- routines ----

void FaderDesk::readFader(int32_t index) {
    // Fader k covers index + k - 1; the start spin stops at kLastStartAddress, so the last fader
    // reaches at most index 510.
    for (int k = 1; k <= kFaderCount; ++k) {
        levels[index + k - 1] = kFaderMax - faders[k];
    }
}

void FaderDesk::setFader(int32_t index) {
    for (int k = 1; k <= kFaderCount; ++k) {
        // A level outside 0..255, as a scene file may hold, is clamped only on the bar; the table
        // keeps it.
        const int32_t p = kFaderMax - levels[index + k - 1];
        // The track bar keeps its position within its range.
        faders[k] = std::clamp(p, 0, kFaderMax);
    }
}

void FaderDesk::showFaderValue(int32_t index) {
    // shownStart starts at -2, so the first call always fills the address labels.
    if (index != shownStart) {
        for (int k = 1; k <= kFaderCount; ++k) {
            L_DmxAdr[k] = std::to_string(index + k);
        }
        shownStart = index;
    }
    for (int k = 1; k <= kFaderCount; ++k) {
        if (levels[index + k - 1] != storedLevels[index + k - 1]) {
            L_DmxVal[k] = std::to_string(levels[index + k - 1]);
        }
    }
}

void FaderDesk::mirrorLevels(bool all) {
    if (all) {
        // -1 matches no level in 0..255, so the next send tick sends every channel 0..510.
        storedLevels.fill(-1);
    } else {
        storedLevels = levels;
    }
}

std::string FaderDesk::loadScene(const std::string& fileName) {
    return desk::loadScene(levels, sceneDirectory_ / fileName);
}

std::string FaderDesk::saveScene(const std::string& fileName) {
    return desk::saveScene(levels, sceneDirectory_ / fileName);
}

void FaderDesk::moveFader(int k, int32_t position) {
    faders[k] = std::clamp(position, 0, kFaderMax);
}

// ---- opening and closing ----

std::string FaderDesk::modeText() {
    // The scene is loaded before the spins and faders are set, so they show its levels;
    // setBlackout(false) restores a blackout still on before lastBlackout is dropped.
    const std::string report = loadScene(kStdSceneFile);
    SE_DmxSA.set(values_.firstChannel + 1);
    SE_DmxBlOut.set(values_.blackoutChannel);
    mirrorLevels(true);
    setFader(values_.firstChannel);
    showFaderValue(values_.firstChannel);
    setBlackout(false);
    lastBlackout = -1;
    box_.DMXONOFF(true);
    sendTimer.enabled = true;
    open_ = true;
    return report;
}

std::string FaderDesk::closeDesk() {
    // Output goes off before saving, and the spin values go back into the caller's values for the
    // next opening.
    box_.DMXONOFF(false);
    const std::string report = saveScene(kStdSceneFile);
    values_.blackoutChannel = SE_DmxBlOut.value();
    values_.switchChannel1 = SE_DmxAdr1.value();
    values_.switchChannel2 = SE_DmxAdr2.value();
    values_.switchTime = SE_DmxToggleTime.value();
    sendTimer.enabled = false;
    open_ = false;
    return report;
}

// ---- the send cycle ----

void FaderDesk::DmxSendTimerTimer() {
    // Fader moves are taken into the old window first; when the start spin changed, the faders
    // reload from the new window and the whole table is resent.
    readFader(values_.firstChannel);
    const int32_t N = SE_DmxSA.value() - 1;
    if (N != values_.firstChannel) {
        values_.firstChannel = N;
        setFader(N);
        mirrorLevels(true);
    }
    bool sent = false;
    // Indices 0..510 are sent; entries up to 565 live only in scene files. dataLine ends up naming
    // the highest channel sent this tick.
    for (int I = 0; I <= kChannelCount; ++I) {
        if (levels[I] != storedLevels[I]) {
            box_.SETDMXDATABYTE(levels[I], I);
            dataLine = lastSentText(levels[I], I);
            sent = true;
        }
    }
    if (sent) {
        // Before the mirror catches up, so only the changed channels get
        // new value labels.
        showFaderValue(values_.firstChannel);
        mirrorLevels(false);
    }
    // The fade value lands in the first switch channel's entry after sending, so it goes out on
    // the next tick.
    if (TB_Faden) {
        fadeStep();
        levels[SE_DmxAdr1.value() - 1] = fadeValue;
        setFader(values_.firstChannel);
    }
}

// ---- blackout of one channel ----

void FaderDesk::setBlackout(bool on) {
    if (TB_Blackout != on) {
        TB_Blackout = on;
        TB_BlackoutChange();
    }
}

void FaderDesk::TB_BlackoutChange() {
    // On saves the level in lastBlackout and zeroes it; off writes the saved level back to the
    // current blackout channel.
    values_.blackoutChannel = SE_DmxBlOut.value() - 1;
    if (TB_Blackout) {
        lastBlackout = levels[values_.blackoutChannel];
        levels[values_.blackoutChannel] = 0;
    } else {
        levels[values_.blackoutChannel] = lastBlackout;
    }
    setFader(values_.firstChannel);
}

// ---- fade generator ----

void FaderDesk::setFade(bool on) {
    if (TB_Faden != on) {
        TB_Faden = on;
        TB_FadenChange();
    }
}

void FaderDesk::TB_FadenChange() {
    fadeUp = true;
    fadeValue = 0;
    // The switch time is in tenths of a second: 10 gives 12.75 per 50 ms tick, about twenty ticks
    // from 0 to 255.
    fadeIncrement = 255.0 / (2.0 * SE_DmxToggleTime.value());
}

void FaderDesk::fadeStep() {
    if (fadeUp) {
        // fadeValue is an integer, so each step rounds: with 12.75 it moves by 13; an overshoot is
        // clamped and reverses direction.
        fadeValue = roundHalfEven(fadeValue + fadeIncrement);
        if (fadeValue > kFaderMax) {
            fadeValue = kFaderMax;
            fadeUp = false;
        }
    } else {
        fadeValue = roundHalfEven(fadeValue - fadeIncrement);
        if (fadeValue < 0) {
            fadeValue = 0;
            fadeUp = true;
        }
    }
}

// ---- automatic switches ----

void FaderDesk::toggleSwitch(int n) {
    // The address is reread at each toggle and tick, so a moved spin counts at once; stopping
    // zeroes that channel.
    switchAddressKept(n) = switchAddress(n).value();
    bool& running = switchRunning(n);
    running = !running;
    DeskTimer& timer = switchTimer(n);
    if (running) {
        // Tenths become milliseconds: 10 gives 1000 ms.
        timer.interval = values_.switchTime * 100;
        timer.enabled = true;
    } else {
        timer.enabled = false;
        levels[switchAddressKept(n) - 1] = 0;
        setFader(values_.firstChannel);
    }
}

void FaderDesk::toggleTick(int n) {
    // The phase flips on every tick even while stopped, but levels are written only while running:
    // phase true gives 0, false 255.
    switchAddressKept(n) = switchAddress(n).value();
    values_.switchTime = SE_DmxToggleTime.value();
    DeskTimer& timer = switchTimer(n);
    timer.interval = values_.switchTime * 100;
    bool& phase = switchPhase(n);
    phase = !phase;
    if (switchRunning(n)) {
        levels[switchAddressKept(n) - 1] = phase ? 0 : kFaderMax;
        setFader(values_.firstChannel);
    }
}

// ---- quick scenes ----

std::string FaderDesk::loadQuickScene(int slot) {
    // A missing quick scene gives no report yet still forces a full resend of the unchanged table;
    // a damaged one returns before the mirror is touched.
    const std::string report = loadScene(quickSceneFileName(slot));
    if (!report.empty()) {
        return report;
    }
    mirrorLevels(true);
    setFader(values_.firstChannel);
    return {};
}

std::string FaderDesk::saveQuickScene(int slot) {
    return saveScene(quickSceneFileName(slot));
}

// ---- opening from the main window ----

bool openWhenBoxAnswers(BoxProtocol& box, const Settings& settings, BoxIdentity& identity,
                        ops::UserPort& ui, const std::function<void()>& show) {
    Link& link = box.link();
    // The link stays open while show runs the desk and is closed only after it returns.
    link.open(settings.port, settings.baud);
    const bool answered = box.TESTPROGRAMMERREADY(identity);
    if (answered) {
        show();
    } else {
        ui.error(kNoBoxMessage);
    }
    link.close();
    return answered;
}

}  // namespace zembo::desk
