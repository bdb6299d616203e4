// zembo-cli dmx bridge: the box as a lighting console's DMX output, its
// universe arriving by Art-Net and sACN.

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "core/texts.h"
#include "dmxnet/bridge_node.h"
#include "dmxnet/bridge_status.h"

namespace zembo::cli {

namespace {

struct BridgeArgs {
    BoxOptions box;
    bool artnet = false;
    bool sacn = false;
    // -1 means --universe was not given, which keeps the universes the settings start with.
    int universe = -1;
    std::string listen = "127.0.0.1";
    int artnetPort = dmxnet::kArtnetPort;
    int sacnPort = dmxnet::kSacnPort;
    // Only "blackout" changes the behaviour; the option's check lets through only "hold" and
    // "blackout".
    std::string onLoss = "hold";
};

// Set by the interrupt handler, which may do nothing else.
std::atomic<bool> bridgeInterrupted{false};

void onBridgeInterrupt() {
    bridgeInterrupted.store(true);
}

// The bridge's clock: microseconds on a monotonic clock, so a change to the wall clock cannot
// stall or rush the loss timer.
int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The settings the options make; a usage fault is reported and gives nothing.
std::optional<dmxnet::BridgeSettings> bridgeSettings(const BridgeArgs& args, int32_t baud) {
    dmxnet::BridgeSettings s;
    // With neither flag both protocols are on; with --artnet alone, Art-Net is on and sACN is off.
    s.artnet = args.artnet || !args.sacn;
    s.sacn = args.sacn || !args.artnet;
    if (args.universe >= 0) {
        s.artnetUniverse = static_cast<uint16_t>(args.universe);
        s.sacnUniverse = static_cast<uint16_t>(args.universe);
    }
    // This check uses the universe that results, so a bare --universe 0 turns both protocols on
    // and is refused here; --artnet --universe 0 passes.
    if (s.sacn && s.sacnUniverse == 0) {
        std::fprintf(stderr, "--universe: sACN universes are 1..63999\n");
        return std::nullopt;
    }
    // --universe accepts up to 63999, but Art-Net stops at 32767: --universe 40000 without a flag
    // is refused, while with --sacn it passes.
    if (s.artnet && s.artnetUniverse > 32767) {
        std::fprintf(stderr, "--universe: Art-Net port-addresses are 0..32767 (use --sacn)\n");
        return std::nullopt;
    }
    s.onLoss = args.onLoss == "blackout" ? dmxnet::OnLoss::Blackout : dmxnet::OnLoss::Hold;
    s.baud = baud;
    return s;
}

// The address is shown as typed, and the ports are the ones the node reports.
std::string listeningText(const dmxnet::BridgeSettings& s, const std::string& address,
                          const dmxnet::BridgeNode& node) {
    std::string text;
    if (s.artnet) {
        text = "Art-Net " + address + ":" + std::to_string(node.artnetPort()) + " (" +
               std::to_string(s.artnetUniverse) + ")";
    }
    // The separator goes in only when an Art-Net part came before.
    if (s.sacn) {
        text += std::string(text.empty() ? "" : ", ") + "sACN " + address + ":" +
                std::to_string(node.sacnPort()) + " + " +
                dmxnet::ipv4Text(dmxnet::sacnMulticastGroup(s.sacnUniverse)) + " (" +
                std::to_string(s.sacnUniverse) + ")";
    }
    return text;
}

int runBridge(const BridgeArgs& args, CliBox& cli) {
    State& st = cli.state();
    const auto settings = bridgeSettings(args, st.settings.baud);
    const auto address = dmxnet::parseIpv4(args.listen);
    // Both faults are usage faults (exit 2) found before the link opens. bridgeSettings has
    // already printed its own message, so only the address fault is printed here.
    if (!settings || !address) {
        if (!address) {
            std::fprintf(stderr, "--listen: not an IPv4 address: %s\n", args.listen.c_str());
        }
        return 2;
    }
    Link& link = cli.session().link();
    BoxProtocol& box = cli.session().box();
    link.open(st.settings.port, st.settings.baud);
    // The box must answer before the network ports open, so a missing box never leaves a listener
    // running.
    if (!box.TESTPROGRAMMERREADY(cli.session().state().identity)) {
        cli.ui().error(say(st.settings.language, Msg::NoConnectionCheckPort));
        link.close();
        return 1;
    }
    dmxnet::ListenSettings listen;
    listen.address = *address;
    listen.artnetPort = static_cast<uint16_t>(args.artnetPort);
    listen.sacnPort = static_cast<uint16_t>(args.sacnPort);
    listen.boxPort = cli.where();
    dmxnet::BridgeNode node(box, *settings, listen, steadyMicros);
    // Each failure after link.open() closes the link before returning 1.
    if (const std::string error = node.open(); !error.empty()) {
        cli.ui().error(say(st.settings.language, Msg::DmxInputCannotListen, {error}));
        link.close();
        return 1;
    }
    cli.ui().message(say(st.settings.language, Msg::DmxInputListening,
                         {listeningText(*settings, args.listen, node)}));
    {
        // Ctrl-C ends the loop, which then switches the output off; a second
        // one ends the program at once.
        bridgeInterrupted.store(false);
        // The true flag also catches SIGTERM, so a request to terminate also switches the output
        // off.
        const InterruptCatch interrupt(onBridgeInterrupt, true);
        node.bridge().start(steadyMicros());
        cli.ui().progressRange(0, 100, ops::Bar::Main);
        // Starting at now makes the first status line appear on the first pass.
        int64_t nextStatus = steadyMicros();
        while (!bridgeInterrupted.load()) {
            // The interrupt flag is read only between service calls, so Ctrl-C takes effect once
            // the current call returns.
            node.serviceOnce(100);
            if (steadyMicros() >= nextStatus) {
                // Stepping by a fixed second keeps the lines one second apart. After a stall, the
                // status is printed on each pass until nextStatus catches up.
                nextStatus += 1'000'000;
                const int64_t now = steadyMicros();
                const std::string status =
                    dmxnet::bridgeStatus(node.bridge(), now, st.settings.language).line();
                // On a terminal the bar shows the line's load.
                cli.ui().progress(
                    static_cast<int32_t>(std::lround(node.bridge().rates(now).lineLoadPercent)),
                    ops::Bar::Main);
                cli.ui().status(status, ops::StatusLook::Normal);
            }
        }
        // The bridge stops while the interrupt catcher still lives, before the link closes.
        node.bridge().stop();
    }
    link.close();
    cli.ui().finishLine();
    cli.ui().message(say(st.settings.language, Msg::DmxInputEnded));
    return 0;
}

}  // namespace

void addBridgeCommand(CLI::App& dmx, int& exitCode) {
    // Shared so that the callback still owns the arguments after this function has returned.
    auto args = std::make_shared<BridgeArgs>();
    CLI::App* cmd = dmx.add_subcommand(
        "bridge",
        "Be a lighting console's DMX output: keep the box's DMX frame equal to the universe "
        "arriving by Art-Net (ArtDmx, UDP 6454; ArtPoll is answered) and sACN/E1.31 (UDP 5568, "
        "unicast and the universe's multicast group). Only changed channels go to the box. "
        "Ctrl-C switches the DMX output off and ends");
    addBoxOptions(*cmd, args->box);
    cmd->add_flag("--artnet", args->artnet, "receive Art-Net (without --artnet/--sacn: both)");
    cmd->add_flag("--sacn", args->sacn, "receive sACN (E1.31)");
    cmd->add_option("--universe", args->universe,
                    "the universe: Art-Net port-address (default 0) and sACN universe (default 1)")
        ->check(CLI::Range(0, 63999));
    cmd->add_option("--listen", args->listen,
                    "the IPv4 address to listen on; 0.0.0.0 for every interface")
        ->capture_default_str();
    cmd->add_option("--artnet-port", args->artnetPort, "the Art-Net UDP port")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    cmd->add_option("--sacn-port", args->sacnPort, "the sACN UDP port")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    cmd->add_option("--on-loss", args->onLoss,
                    "after 2.5 s without packets: hold the last look or black out")
        ->check(CLI::IsMember({"hold", "blackout"}))
        ->capture_default_str();
    // exitCode is captured by reference, so it must outlive the parse that runs this callback.
    cmd->callback([args, &exitCode] {
        exitCode = withBox(args->box, Settings::ReadOnly,
                           [&](CliBox& cli) { return runBridge(*args, cli); });
    });
}

}  // namespace zembo::cli
