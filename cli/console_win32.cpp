#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>

#include "cli/console.h"

namespace zembo::cli {

namespace {

HANDLE handleOf(ConsoleStream stream) {
    switch (stream) {
        case ConsoleStream::Input:
            return ::GetStdHandle(STD_INPUT_HANDLE);
        case ConsoleStream::Output:
            return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case ConsoleStream::Error:
            break;
    }
    return ::GetStdHandle(STD_ERROR_HANDLE);
}

std::atomic<InterruptCatch::Handler> currentHandler{nullptr};
std::atomic<bool> interruptedOnce{false};

// Runs on a thread the system starts for the event. TRUE: handled; FALSE
// hands the event on to the default, which ends the program.
BOOL WINAPI onControlEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    const InterruptCatch::Handler handler = currentHandler.load();
    if (!handler || interruptedOnce.exchange(true)) {
        return FALSE;
    }
    handler();
    return TRUE;
}

}  // namespace

bool isConsole(ConsoleStream stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(handleOf(stream), &mode) != 0;
}

std::size_t consoleWidth(ConsoleStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(handleOf(stream), &info)) {
        return 0;
    }
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool enableConsoleColours(ConsoleStream stream) {
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    if (!::GetConsoleMode(handle, &mode)) {
        return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Windows has no request to terminate a console program that it could
// catch: closing the window ends it after the handler returns.
struct InterruptCatch::Before {};

InterruptCatch::InterruptCatch(Handler onInterrupt, bool /*alsoTerminate*/)
    : before_(std::make_unique<Before>()) {
    interruptedOnce.store(false);
    currentHandler.store(onInterrupt);
    ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

InterruptCatch::~InterruptCatch() {
    ::SetConsoleCtrlHandler(onControlEvent, FALSE);
    currentHandler.store(nullptr);
}

}  // namespace zembo::cli
