// zembo-cli update and dmx program: new firmware into the box through its
// bootloader, and firmware into DMX fixtures through the box's tunnel.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/job.h"
#include "core/processors.h"
#include "formats/rw_files.h"
#include "operations/dmx_programming.h"
#include "operations/firmware_update.h"
#include "operations/programming_texts.h"

namespace zembo::cli {

namespace {

struct UpdateArgs {
    BoxOptions box;
    JobOptions job;
    bool sameVersion = false;
};

// The firmware version a box firmware file carries. Its content says it
// best: the application-version marker $A5 $AA $55 followed by the version,
// which the firmware reports as its firmware version once it runs. A file without one is
// taken at its name's word when the name is exactly the prefix, a number
// and an extension ("ZEMBO2_V31.hex"); any other name says nothing.
std::optional<int32_t> firmwareVersionOf(const MemoryImage& image, const std::string& path) {
    // As the data info's marker search: address 0 is never tested.
    for (int32_t a = 1; a < image.endAddress - 2; ++a) {
        if (image.byteAt(a) == 0xA5 && image.byteAt(a + 1) == 0xAA && image.byteAt(a + 2) == 0x55) {
            return image.byteAt(a + 3);
        }
    }
    constexpr std::size_t kPrefix = 8;  // "ZEMBO2_V"
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.size() <= kPrefix) {
        return std::nullopt;
    }
    const std::size_t end = std::min(name.find('.', kPrefix), name.size());
    const std::string digits = name.substr(kPrefix, end - kPrefix);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int value = std::stoi(digits);
    return value <= 255 ? std::optional<int32_t>(value) : std::nullopt;
}

int runUpdate(const UpdateArgs& args, CliBox& cli) {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(args.job.file, ec);
    if (ec) {
        file = args.job.file;
    }
    // The name and the content first: a file the update would refuse costs
    // the box no restart.
    if (!ops::isBoxFirmwareFile(file.string())) {
        cli.ui().error(say(cli.settings().language, Msg::OnlyZemboFile));
        return cli.finish(false);
    }
    if (const std::string loaded =
            loadImageFile(cli.job(), cli.settings().language, file.string(), kIntelHex);
        !loaded.empty()) {
        cli.fileError(loaded);
        return cli.finish(false);
    }
    const std::optional<int32_t> fileVersion = firmwareVersionOf(cli.job().image, file.string());

    ops::OpContext ctx = cli.context();
    const ops::UpdateResult result =
        ops::updateBoxFirmware(ctx, cli.job(), cli.identity(),
                               [&]() -> std::optional<std::string> { return file.string(); });
    if (!result.ok()) {
        return cli.finish(false);
    }
    // The update run's own words end at "restarted"; what the box says
    // about itself afterwards is the proof.
    if (!cli.identity().isProgrammer()) {
        cli.ui().error(say(cli.settings().language, Msg::CliNoFirmwareAfterRestart));
        return cli.finish(false);
    }
    const std::string reported = std::to_string(cli.identity().firmwareVersion);
    cli.ui().message(say(cli.settings().language, Msg::CliFirmwareReported, {reported}));
    if (fileVersion && *fileVersion != cli.identity().firmwareVersion) {
        const std::string expected = std::to_string(*fileVersion);
        cli.ui().error(say(cli.settings().language, Msg::CliFirmwareDiffers, {expected, reported}));
        return cli.finish(false);
    }
    return cli.finish(true);
}

// The device type the run addresses, as the fixtures' bootloaders see it.
bool addressesFixtures(CliBox& cli) {
    if (cli.job().image.deviceType >= 0) {
        return true;
    }
    cli.ui().error(say(cli.settings().language, Msg::CliNoDeviceType));
    return false;
}

int runDmx(const UpdateArgs& args, CliBox& cli) {
    // Refused before the run: the settings stay as they were.
    if (!cli.openJob(args.job) || !addressesFixtures(cli)) {
        return 1;
    }
    ops::OpContext ctx = cli.context();
    ops::DmxRunResult result = ops::DmxRunResult::NotReady;
    ops::dmxProgrammingFrame(ctx, cli.job(), cli.identity(), [&] {
        result =
            ops::programOverDmx(ctx, cli.job(), cli.identity(), cli.settings(), args.sameVersion);
    });
    if (result == ops::DmxRunResult::Finished) {
        // The fixtures never answer, so "finished" says only what was sent.
        const std::string type = std::to_string(cli.job().image.deviceType);
        const std::string version = std::to_string(cli.job().image.mainVersion);
        cli.ui().message(say(cli.settings().language,
                             args.sameVersion ? Msg::CliSentSameVersionToo : Msg::CliSent,
                             {type, version}));
    }
    return cli.finish(result == ops::DmxRunResult::Finished);
}

}  // namespace

void addUpdateCommands(CLI::App& app, int& exitCode) {
    {
        auto args = std::make_shared<UpdateArgs>();
        CLI::App* cmd = app.add_subcommand(
            "update",
            "Put new firmware into the box through its bootloader. FILE is an Intel HEX file "
            "whose name begins with ZEMBO2_V or ZEMBO3_V; it is checked and loaded before the "
            "box is restarted. Afterwards the version the box reports is shown, and compared "
            "with the file's: its application-version marker, else the number of a name such "
            "as ZEMBO2_V31.hex (exit 1 when they differ)");
        cmd->add_option("FILE", args->job.file, "the firmware file")->required();
        addBoxOptions(*cmd, args->box);
        // The firmware file never becomes the job; the settings stay as they are.
        cmd->callback([args, &exitCode] {
            exitCode = withBox(args->box, Settings::ReadOnly,
                               [&](CliBox& cli) { return runUpdate(*args, cli); });
        });
    }
    CLI::App* dmx = app.add_subcommand("dmx", "Lighting fixtures through the box's DMX line");
    dmx->require_subcommand(1);
    {
        auto args = std::make_shared<UpdateArgs>();
        CLI::App* cmd = dmx->add_subcommand(
            "program",
            "Program FILE into every fixture on the DMX line whose bootloader takes its device "
            "type (refused for an image without a signature block naming one); fixtures that "
            "already run this version are left alone unless --same-version. The fixtures never "
            "answer: success means everything was sent");
        addFileOption(*cmd, args->job, "the fixture firmware, with its signature block");
        addBoxOptions(*cmd, args->box);
        cmd->add_flag("--same-version", args->sameVersion,
                      "program fixtures that already run this version too");
        cmd->callback([args, &exitCode] {
            exitCode = withBox(args->box, Settings::ReadWrite,
                               [&](CliBox& cli) { return runDmx(*args, cli); });
        });
    }
    addBridgeCommand(*dmx, exitCode);
}

}  // namespace zembo::cli
