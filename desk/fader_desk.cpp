#include "desk/fader_desk.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace zembo::desk {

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
    values_.firstChannel = 0;
}

// ---- routines ----

void FaderDesk::GETFADERPOS(int32_t IDX) {
    for (int k = 1; k <= FADER_COUNT; ++k) {
        DMXARY[IDX + k - 1] = FADER_MAX - SbDmx[k];
    }
}

void FaderDesk::SETFADERPOS(int32_t IDX) {
    for (int k = 1; k <= FADER_COUNT; ++k) {
        const int32_t p = FADER_MAX - DMXARY[IDX + k - 1];
        // The track bar keeps its position within its range.
        SbDmx[k] = std::clamp(p, 0, FADER_MAX);
    }
}

void FaderDesk::SHOWFADERVAL(int32_t IDX) {
    if (IDX != DMXSTARTOLD) {
        for (int k = 1; k <= FADER_COUNT; ++k) {
            L_DmxAdr[k] = std::to_string(IDX + k);
        }
        DMXSTARTOLD = IDX;
    }
    for (int k = 1; k <= FADER_COUNT; ++k) {
        if (DMXARY[IDX + k - 1] != DMXMARY[IDX + k - 1]) {
            L_DmxVal[k] = std::to_string(DMXARY[IDX + k - 1]);
        }
    }
}

void FaderDesk::SC_DMXMIRROR(bool ALL) {
    if (ALL) {
        DMXMARY.fill(-1);
    } else {
        DMXMARY = DMXARY;
    }
}

std::string FaderDesk::LOADDMXIMAGE(const std::string& NAME) {
    return desk::LOADDMXIMAGE(DMXARY, sceneDirectory_ / NAME);
}

std::string FaderDesk::SAVEDMXIMAGE(const std::string& NAME) {
    return desk::SAVEDMXIMAGE(DMXARY, sceneDirectory_ / NAME);
}

void FaderDesk::moveFader(int k, int32_t position) {
    SbDmx[k] = std::clamp(position, 0, FADER_MAX);
}

// ---- opening and closing ----

std::string FaderDesk::SHOWMOD() {
    const std::string report = LOADDMXIMAGE(STD_SCENE_FILE);
    SE_DmxSA.set(values_.firstChannel + 1);
    SE_DmxBlOut.set(values_.blackoutChannel);
    SC_DMXMIRROR(true);
    SETFADERPOS(values_.firstChannel);
    SHOWFADERVAL(values_.firstChannel);
    setBlackout(false);
    OLDBLACKOUT = -1;
    box_.DMXONOFF(true);
    DmxSendTimer.enabled = true;
    open_ = true;
    return report;
}

std::string FaderDesk::closeDesk() {
    box_.DMXONOFF(false);
    const std::string report = SAVEDMXIMAGE(STD_SCENE_FILE);
    values_.blackoutChannel = SE_DmxBlOut.value();
    values_.switchChannel1 = SE_DmxAdr1.value();
    values_.switchChannel2 = SE_DmxAdr2.value();
    values_.switchTime = SE_DmxToggleTime.value();
    DmxSendTimer.enabled = false;
    open_ = false;
    return report;
}

// ---- the send cycle ----

void FaderDesk::DmxSendTimerTimer() {
    GETFADERPOS(values_.firstChannel);
    const int32_t N = SE_DmxSA.value() - 1;
    if (N != values_.firstChannel) {
        values_.firstChannel = N;
        SETFADERPOS(N);
        SC_DMXMIRROR(true);
    }
    bool sent = false;
    for (int I = 0; I <= ANZDMXCH; ++I) {
        if (DMXARY[I] != DMXMARY[I]) {
            box_.SETDMXDATABYTE(DMXARY[I], I);
            LDA = lastSentText(DMXARY[I], I);
            sent = true;
        }
    }
    if (sent) {
        // Before the mirror catches up, so only the changed channels get
        // new value labels.
        SHOWFADERVAL(values_.firstChannel);
        SC_DMXMIRROR(false);
    }
    if (TB_Faden) {
        fadeStep();
        DMXARY[SE_DmxAdr1.value() - 1] = FDVAL;
        SETFADERPOS(values_.firstChannel);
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
    values_.blackoutChannel = SE_DmxBlOut.value() - 1;
    if (TB_Blackout) {
        OLDBLACKOUT = DMXARY[values_.blackoutChannel];
        DMXARY[values_.blackoutChannel] = 0;
    } else {
        DMXARY[values_.blackoutChannel] = OLDBLACKOUT;
    }
    SETFADERPOS(values_.firstChannel);
}

// ---- fade generator ----

void FaderDesk::setFade(bool on) {
    if (TB_Faden != on) {
        TB_Faden = on;
        TB_FadenChange();
    }
}

void FaderDesk::TB_FadenChange() {
    UPDOWNFADE = true;
    FDVAL = 0;
    INCFD = 255.0 / (2.0 * SE_DmxToggleTime.value());
}

void FaderDesk::fadeStep() {
    if (UPDOWNFADE) {
        FDVAL = roundHalfEven(FDVAL + INCFD);
        if (FDVAL > FADER_MAX) {
            FDVAL = FADER_MAX;
            UPDOWNFADE = false;
        }
    } else {
        FDVAL = roundHalfEven(FDVAL - INCFD);
        if (FDVAL < 0) {
            FDVAL = 0;
            UPDOWNFADE = true;
        }
    }
}

// ---- automatic switches ----

void FaderDesk::toggleSwitch(int n) {
    switchAddressKept(n) = switchAddress(n).value();
    bool& running = switchRunning(n);
    running = !running;
    DeskTimer& timer = switchTimer(n);
    if (running) {
        timer.interval = values_.switchTime * 100;
        timer.enabled = true;
    } else {
        timer.enabled = false;
        DMXARY[switchAddressKept(n) - 1] = 0;
        SETFADERPOS(values_.firstChannel);
    }
}

void FaderDesk::toggleTick(int n) {
    switchAddressKept(n) = switchAddress(n).value();
    values_.switchTime = SE_DmxToggleTime.value();
    DeskTimer& timer = switchTimer(n);
    timer.interval = values_.switchTime * 100;
    bool& phase = switchPhase(n);
    phase = !phase;
    if (switchRunning(n)) {
        DMXARY[switchAddressKept(n) - 1] = phase ? 0 : FADER_MAX;
        SETFADERPOS(values_.firstChannel);
    }
}

// ---- quick scenes ----

std::string FaderDesk::loadQuickScene(int slot) {
    const std::string report = LOADDMXIMAGE(quickSceneFileName(slot));
    if (!report.empty()) {
        return report;
    }
    SC_DMXMIRROR(true);
    SETFADERPOS(values_.firstChannel);
    return {};
}

std::string FaderDesk::saveQuickScene(int slot) {
    return SAVEDMXIMAGE(quickSceneFileName(slot));
}

// ---- opening from the main window ----

bool openWhenBoxAnswers(BoxProtocol& box, const Settings& settings, BoxIdentity& identity,
                        ops::UserPort& ui, const std::function<void()>& show) {
    Link& link = box.link();
    link.OPENCOM(settings.port, settings.baud);
    const bool answered = box.TESTPROGRAMMERREADY(identity);
    if (answered) {
        show();
    } else {
        ui.error(NO_BOX_MESSAGE);
    }
    link.CLOSECOM();
    return answered;
}

}  // namespace zembo::desk
