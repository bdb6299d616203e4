/*
 * Table-driven checks of two helpers behind the command windows: runControls turns whether a run
 * is going and whether it offers a cancel into what the buttons allow, and targetLine turns a read
 * signature, the job's processor and the language into the target line's text and colour.
 */
#include "ui/command_windows_model.h"

#include <gtest/gtest.h>

#include "core/processors.h"

namespace zembo::ui {
namespace {

TEST(RunControls, ARunLeavesOnlyItsCancelUsable) {
    // While a run is going only cancel is usable, and only when the run offers it; without a run,
    // start, the other buttons and close are usable and cancel never is.
    const struct {
        bool running;
        bool cancelOffered;
        bool start, others, close, cancel;
    } cases[] = {
        {false, false, true, true, true, false},
        {false, true, true, true, true, false},  // no run, nothing to cancel
        {true, false, false, false, false, false},
        {true, true, false, false, false, true},
    };
    for (const auto& c : cases) {
        const RunControls r = runControls(c.running, c.cancelOffered);
        EXPECT_EQ(r.start, c.start) << c.running << c.cancelOffered;
        EXPECT_EQ(r.others, c.others) << c.running << c.cancelOffered;
        EXPECT_EQ(r.close, c.close) << c.running << c.cancelOffered;
        EXPECT_EQ(r.cancelEnabled, c.cancel) << c.running << c.cancelOffered;
    }
}

// A signature as read from a target, its processor found from the bytes by the same lookup the
// code under test uses.
ops::TargetSignature read(std::array<uint8_t, 3> bytes) {
    ops::TargetSignature s;
    s.kind = ops::TargetSignature::Kind::Read;
    s.bytes = bytes;
    s.processor = ops::processorOfSignature(bytes);
    return s;
}

TEST(TargetLine, NamesTheTargetAndMarksADifferentProcessor) {
    // Left default-constructed; the "no box" case expects the line to show "---" for it.
    ops::TargetSignature none;
    ops::TargetSignature noTarget;
    noTarget.kind = ops::TargetSignature::Kind::NoTarget;
    const struct {
        const char* name;
        ops::TargetSignature signature;
        int32_t processor;
        Language language;
        std::string text;
        bool red;
    } cases[] = {
        {"same", read({0x1E, 0x95, 0x0F}), kATmega328, Language::German, processorName(kATmega328),
         false},
        {"other", read({0x1E, 0x93, 0x07}), kATmega328, Language::German, processorName(kATmega8),
         true},
        {"unknown bytes", read({0x1E, 0x12, 0x34}), kATmega328, Language::English,
         "unknown signature 1E 12 34", false},
        {"no target", noTarget, kATmega328, Language::German, "kein Prozessor antwortet", false},
        {"no target english", noTarget, kATmega328, Language::English, "no processor answers",
         false},
        {"no box", none, kATmega328, Language::German, "---", false},
    };
    for (const auto& c : cases) {
        const TargetLine line = targetLine(c.signature, c.processor, c.language);
        EXPECT_EQ(line.text, c.text) << c.name;
        EXPECT_EQ(line.red, c.red) << c.name;
    }
}

}  // namespace
}  // namespace zembo::ui
