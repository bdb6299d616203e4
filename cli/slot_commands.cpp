// zembo-cli check and slots: the box's key slots and the connection check,
// through the same operations as the window program's menus.

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/box_connection.h"
#include "cli/commands.h"
#include "cli/job.h"
#include "cli/json_out.h"
#include "operations/connection_check.h"
#include "operations/key_slots.h"

namespace zembo::cli {

namespace {

struct SlotArgs {
    BoxOptions box;
    JobOptions job;
    int32_t slot = 0;
    int32_t count = 0;
    bool json = false;
};

int runList(const SlotArgs& args, CliBox& cli) {
    ops::OpContext ctx = cli.context();
    if (!ops::readSlotList(ctx, cli.identity(), cli.slots())) {
        return cli.finish(false);
    }
    const auto visible = ops::slotsShown(cli.identity());
    cli.ui().finishLine();
    if (args.json) {
        nlohmann::json slots = nlohmann::json::array();
        for (int i = 0; i < kKeySlotCount; ++i) {
            if (visible[static_cast<std::size_t>(i)]) {
                slots.push_back({{"slot", i + 1}, {"caption", jsonText(cli.slots()[i].name)}});
            }
        }
        std::cout << nlohmann::json{{"slots", slots}, {"count", cli.identity().slotCount}}.dump()
                  << '\n';
    } else {
        for (int i = 0; i < kKeySlotCount; ++i) {
            if (visible[static_cast<std::size_t>(i)]) {
                std::cout << cli.slots()[i].name << '\n';
            }
        }
    }
    return cli.finish(true);
}

int runStore(const SlotArgs& args, CliBox& cli) {
    if (!cli.openJob(args.job)) {
        return 1;
    }
    // The window program knows the box's store from its last activation;
    // the size check needs it before the transfer opens the link.
    cli.identifyBox();
    ops::OpContext ctx = cli.context();
    return cli.finish(
        ops::storeInSlot(ctx, cli.job(), cli.identity(), cli.slots(), cli.settings(), args.slot));
}

template <typename Command>
int runAsking(const SlotArgs& args, Command command) {
    return withBox(args.box, Settings::ReadOnly, [&](CliBox& cli) {
        ops::OpContext ctx = cli.context();
        return cli.finish(command(ctx, cli) == ops::Outcome::Done);
    });
}

}  // namespace

void addSlotCommands(CLI::App& app, int& exitCode) {
    {
        auto args = std::make_shared<SlotArgs>();
        CLI::App* cmd = app.add_subcommand(
            "check",
            "Check the connection to the box as the window program's menu does: identify the "
            "box and read its slot list; exit 0 when the box answered, 1 when not. A target on "
            "the connector is put into programming mode but not judged: zembo-cli signature "
            "tells whether one answers");
        addBoxOptions(*cmd, args->box);
        cmd->callback([args, &exitCode] {
            exitCode = withBox(args->box, Settings::ReadOnly, [](CliBox& cli) {
                ops::OpContext ctx = cli.context();
                return cli.finish(ops::checkConnection(ctx, cli.identity(), cli.slots()));
            });
        });
    }
    CLI::App* slots = app.add_subcommand("slots", "The box's key slots");
    slots->require_subcommand(1);
    {
        auto args = std::make_shared<SlotArgs>();
        CLI::App* cmd = slots->add_subcommand("list", "List the slots the box shows");
        addBoxOptions(*cmd, args->box);
        cmd->add_flag("--json", args->json, "one JSON object instead of text");
        cmd->callback([args, &exitCode] {
            exitCode = withBox(args->box, Settings::ReadOnly,
                               [&](CliBox& cli) { return runList(*args, cli); });
        });
    }
    {
        auto args = std::make_shared<SlotArgs>();
        CLI::App* cmd = slots->add_subcommand(
            "store",
            "Store FILE in key slot N, so the box can program targets on its own; an image "
            "too large for the slot is refused before the link opens");
        cmd->add_option("N", args->slot, "the slot, 1..16 (1..4 on a box with 4 slots)")
            ->required()
            ->check(CLI::Range(1, 16));
        addFileOption(*cmd, args->job, "the image file");
        addProcessorOptions(*cmd, args->job);
        addBoxOptions(*cmd, args->box);
        cmd->callback([args, &exitCode] {
            exitCode = withBox(args->box, Settings::ReadWrite,
                               [&](CliBox& cli) { return runStore(*args, cli); });
        });
    }
    {
        auto args = std::make_shared<SlotArgs>();
        CLI::App* cmd = slots->add_subcommand(
            "erase-all", "Erase every key slot; asks first, so give --yes to go ahead");
        addBoxOptions(*cmd, args->box, Asks::YesNo);
        cmd->callback([args, &exitCode] {
            exitCode = runAsking(*args, [](ops::OpContext& ctx, CliBox& cli) {
                return ops::eraseAllSlots(ctx, cli.identity());
            });
        });
    }
    {
        auto args = std::make_shared<SlotArgs>();
        CLI::App* cmd = slots->add_subcommand(
            "count",
            "Divide the box's store into 4 or 16 slots; erases every slot, so it asks first");
        cmd->add_option("C", args->count, "4 or 16")->required()->check(CLI::IsMember({4, 16}));
        addBoxOptions(*cmd, args->box, Asks::YesNo);
        cmd->callback([args, &exitCode] {
            const int32_t count = args->count;
            exitCode = runAsking(*args, [count](ops::OpContext& ctx, CliBox& cli) {
                return ops::changeSlotCount(ctx, cli.identity(), cli.slots(), count);
            });
        });
    }
}

}  // namespace zembo::cli
