// What zembo-cli's user sees of a running command on a terminal and in a
// pipe, and how it answers questions.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/terminal_user_port.h"

namespace zembo::cli {
namespace {

// Everything written to a FILE*, collected in memory.
class Capture {
  public:
    // buffer_ and size_ are declared before file_, so their default values are set before
    // open_memstream writes through their addresses.
    Capture() : file_(open_memstream(&buffer_, &size_)) {}
    // fclose comes first: closing flushes the last output into buffer_, and only then can the
    // memory the stream allocated be freed.
    ~Capture() {
        std::fclose(file_);
        std::free(buffer_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        // buffer_ and size_ show what was written only as of the last flush, so text() flushes
        // before copying them.
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// Second constructor argument true makes the port behave as a terminal: each redraw starts with a
// carriage return and ends by clearing the rest of the line.
TEST(TerminalUserPort, TerminalRedrawsOneBarLineOnlyWhenItChanges) {
    Capture out;
    {
        // The inner scope destroys ui before the captured text is read.
        TerminalUserPort ui(out.file(), true, false);
        ui.status("Program is running ...", ops::StatusLook::Normal);
        ui.progressRange(0, 1000, ops::Bar::Main);
        ui.progress(500, ops::Bar::Main);
        ui.progress(500, ops::Bar::Main);
        ui.progress(500, ops::Bar::Buffer);
        ui.information("done");
    }
    // Worked example: 500 of the range 0 to 1000 fills 15 of the 30 cells and shows 50%; the
    // repeated 500 and the Buffer bar add nothing.
    const std::string bar0 =
        "\r[..............................]   0%  Program is running ...\033[K";
    const std::string bar50 =
        "\r[###############...............]  50%  Program is running ...\033[K";
    EXPECT_EQ(out.text(), bar0 + bar50 + "\ndone\n");
}

// A pipe gets no bar at all, and neither a repeated nor an empty status makes a new line.
TEST(TerminalUserPort, PipeGetsEachNewStatusAsOneLine) {
    Capture out;
    TerminalUserPort ui(out.file(), false, false);
    ui.status("Erase processor !!!", ops::StatusLook::Normal);
    ui.progressRange(0, 100, ops::Bar::Main);
    ui.progress(50, ops::Bar::Main);
    ui.status("Erase processor !!!", ops::StatusLook::Normal);
    ui.status("", ops::StatusLook::Normal);
    // A red status counts as an error for sawError.
    ui.status("Test error !!!", ops::StatusLook::RedText);
    EXPECT_EQ(out.text(), "Erase processor !!!\nTest error !!!\n");
    EXPECT_TRUE(ui.sawError());
}

TEST(TerminalUserPort, QuestionsAnsweredOnlyWithYes) {
    Capture out;
    TerminalUserPort refusing(out.file(), false, false);
    EXPECT_FALSE(refusing.askYesNo("Sind Sie sicher ?"));
    EXPECT_TRUE(refusing.refusedQuestion());
    // The third constructor argument answers every question with yes.
    TerminalUserPort agreeing(out.file(), false, true);
    EXPECT_TRUE(agreeing.askYesNo("Sind Sie sicher ?"));
    EXPECT_FALSE(agreeing.refusedQuestion());
    EXPECT_EQ(out.text(),
              "Sind Sie sicher ? [refused: give --yes to answer yes]\n"
              "Sind Sie sicher ? [yes]\n");
}

// The system's cause follows the first error that it explains, once, and
// only once there is one: plain statuses and messages do not ask for it.
TEST(TerminalUserPort, ErrorCauseFollowsTheFirstErrorOnce) {
    Capture out;
    std::string cause;
    TerminalUserPort ui(out.file(), false, false);
    // The lambda reads cause by reference, so the port sees its value at the time it asks, not at
    // the time it is set.
    ui.setErrorCause([&cause] { return cause; });
    // The cause is still empty here, so this error gets no cause line.
    ui.error("Keine Verbindung");
    cause = "cannot open /dev/ttyX: No such file or directory";
    ui.status("Bereit", ops::StatusLook::Normal);
    ui.message("note");
    // The first error with a cause is this red status; the later error does not repeat it.
    ui.status("Keine Verbindung um AVR-Prozessor", ops::StatusLook::RedText);
    ui.error("Keine Verbindung");
    EXPECT_EQ(out.text(),
              "Keine Verbindung\nBereit\nnote\nKeine Verbindung um AVR-Prozessor\n"
              "cannot open /dev/ttyX: No such file or directory\nKeine Verbindung\n");
}

}  // namespace
}  // namespace zembo::cli
