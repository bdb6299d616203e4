/*
 * Builds the status texts from the bridge's leading source, its settings, its rates and its
 * counters, each phrase taken by message id in the chosen language. Each call goes through rates,
 * which may close the rate window and start the next, so the bridge is passed without const.
 */
#include "dmxnet/bridge_status.h"

#include <cmath>

#include "core/texts.h"

namespace zembo::dmxnet {

namespace {

std::string whole(double v) {
    // Rounds to the nearest whole number, halves away from zero: 2.5 shows as 3.
    return std::to_string(static_cast<long long>(std::lround(v)));
}

}  // namespace

std::string BridgeStatusText::line() const {
    return source + " | " + rates + " | " + dropped;
}

BridgeStatusText bridgeStatus(DmxBridge& bridge, int64_t nowUs, Language language) {
    BridgeStatusText t;
    if (const Source* s = bridge.leadingSource()) {
        // A source with no sACN name is named by its address, so the address is then shown once,
        // not twice.
        const std::string name = s->name == s->address ? s->address : s->name + " " + s->address;
        t.source = say(language, Msg::DmxInputSource,
                       {name, s->protocol == Protocol::ArtNet ? "Art-Net" : "sACN",
                        std::to_string(s->priority)});
    } else {
        t.source = say(language, Msg::DmxInputNoSource);
    }
    const BridgeSettings& settings = bridge.settings();
    t.universe = say(language, Msg::DmxInputUniverse,
                     {settings.artnet ? std::to_string(settings.artnetUniverse) : "-",
                      settings.sacn ? std::to_string(settings.sacnUniverse) : "-"});
    const BridgeRates r = bridge.rates(nowUs);
    t.rates =
        say(language, Msg::DmxInputRates,
            {whole(r.packetsPerSecond), whole(r.channelsPerSecond), whole(r.lineLoadPercent)});
    t.dropped = say(language, Msg::DmxInputDropped,
                    {std::to_string(bridge.counts().badTotal() + bridge.counts().late)});
    return t;
}

}  // namespace zembo::dmxnet
