#pragma once

#include <cstddef>
#include <memory>

namespace zembo::cli {

// The console the command line writes to, asked of the system its own way.

enum class ConsoleStream { Input, Output, Error };

// True when `stream` is a terminal (a console window), not a file or pipe.
bool isConsole(ConsoleStream stream);

// The columns of the terminal behind `stream`; 0 when it cannot be told.
std::size_t consoleWidth(ConsoleStream stream);

// Makes the terminal behind `stream` show the VT colour sequences (Windows'
// console shows them only when asked); false when it cannot.
bool enableConsoleColours(ConsoleStream stream);

// Ctrl-C while this lives, and on POSIX also the request to terminate
// (SIGTERM) when `alsoTerminate`: the first calls `onInterrupt`, a second
// ends the program as usual. `onInterrupt` runs in a signal handler or on
// a thread of the system's: it may only set atomics. One at a time.
class InterruptCatch {
  public:
    using Handler = void (*)();
    explicit InterruptCatch(Handler onInterrupt, bool alsoTerminate = false);
    ~InterruptCatch();
    InterruptCatch(const InterruptCatch&) = delete;
    InterruptCatch& operator=(const InterruptCatch&) = delete;

  private:
    // What was installed before, to be put back.
    struct Before;
    std::unique_ptr<Before> before_;
};

}  // namespace zembo::cli
