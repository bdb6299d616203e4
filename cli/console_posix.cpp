/*
 * Answers the console questions on POSIX from the three standard descriptors, and catches SIGINT,
 * plus SIGTERM on request, for InterruptCatch. The handler to call lives in an atomic that the
 * signal function reads. The constructor stores the handler before installing the actions, and the
 * destructor restores the saved actions before clearing it. SA_RESETHAND puts the default action
 * back after the first signal, so a second signal ends the program.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "cli/console.h"

namespace zembo::cli {

namespace {

int descriptorOf(ConsoleStream stream) {
    switch (stream) {
        case ConsoleStream::Input:
            return STDIN_FILENO;
        case ConsoleStream::Output:
            return STDOUT_FILENO;
        case ConsoleStream::Error:
            break;
    }
    return STDERR_FILENO;
}

std::atomic<InterruptCatch::Handler> currentHandler{nullptr};

extern "C" void onSignal(int) {
    if (const InterruptCatch::Handler handler = currentHandler.load()) {
        handler();
    }
}

}  // namespace

bool isConsole(ConsoleStream stream) {
    return ::isatty(descriptorOf(stream)) == 1;
}

std::size_t consoleWidth(ConsoleStream stream) {
    winsize size{};
    // Fails, giving 0, when the descriptor is no terminal, for example when output goes to a pipe
    // or a file.
    if (::ioctl(descriptorOf(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool enableConsoleColours(ConsoleStream stream) {
    return isConsole(stream);
}

struct InterruptCatch::Before {
    struct sigaction interrupt {};
    struct sigaction terminate {};
    bool alsoTerminate = false;
};

InterruptCatch::InterruptCatch(Handler onInterrupt, bool alsoTerminate)
    : before_(std::make_unique<Before>()) {
    currentHandler.store(onInterrupt);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The second signal finds the default action back in place.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &before_->interrupt);
    before_->alsoTerminate = alsoTerminate;
    if (alsoTerminate) {
        sigaction(SIGTERM, &action, &before_->terminate);
    }
}

InterruptCatch::~InterruptCatch() {
    sigaction(SIGINT, &before_->interrupt, nullptr);
    if (before_->alsoTerminate) {
        sigaction(SIGTERM, &before_->terminate, nullptr);
    }
    currentHandler.store(nullptr);
}

}  // namespace zembo::cli
