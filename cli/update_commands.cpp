// zembo-cli update and dmx program: new firmware into the box through its
// bootloader, and firmware into DMX fixtures through the box's tunnel.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/job.h"
#include "operations/dmx_programming.h"
#include "operations/firmware_update.h"

namespace zembo::cli {

namespace {

struct UpdateArgs {
    BoxOptions box;
    JobOptions job;
    bool sameVersion = false;
};

int runUpdate(const UpdateArgs& args, CliBox& cli) {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(args.job.file, ec);
    if (ec) {
        file = args.job.file;
    }
    ops::OpContext ctx = cli.context();
    const ops::UpdateResult result = ops::MI_Zembo2UpdateClick(
        ctx, [&]() -> std::optional<std::string> { return file.string(); });
    return cli.finish(result.ok());
}

int runDmx(const UpdateArgs& args, CliBox& cli) {
    if (!cli.openJob(args.job)) {
        return 1;
    }
    ops::OpContext ctx = cli.context();
    ops::DmxRunResult result = ops::DmxRunResult::NotReady;
    ops::ProgOverDMXClick(ctx, [&] { result = ops::BtnProgOvDmxClick(ctx, args.sameVersion); });
    return cli.finish(result == ops::DmxRunResult::Finished);
}

}  // namespace

void addUpdateCommands(CLI::App& app, int& exitCode) {
    {
        auto args = std::make_shared<UpdateArgs>();
        CLI::App* cmd = app.add_subcommand(
            "update",
            "Put new firmware into the box through its bootloader. FILE is an Intel HEX file "
            "whose name begins with ZEMBO2_V or ZEMBO3_V");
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
            "type; fixtures that already run this version are left alone unless "
            "--same-version");
        addFileOption(*cmd, args->job, "the fixture firmware, with its signature block");
        addBoxOptions(*cmd, args->box);
        cmd->add_flag("--same-version", args->sameVersion,
                      "program fixtures that already run this version too");
        cmd->callback([args, &exitCode] {
            exitCode = withBox(args->box, Settings::ReadWrite,
                               [&](CliBox& cli) { return runDmx(*args, cli); });
        });
    }
}

}  // namespace zembo::cli
