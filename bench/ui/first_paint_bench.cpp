// Start-up of the window program: the time from exec to the first paint of
// `zembo --virtual-box`, against a Qt Widgets hello window, both under the
// same X server. Both programs write the moment their first paint has gone
// out (ZEMBO_REPORT_FIRST_PAINT); the runs alternate who goes first.
//
//   first_paint_bench [--runs N] [--zembo PATH] [--hello PATH]
//
// Without DISPLAY in the environment a virtual X server (Xvfb) is started
// for the runs. The table gives the median of each program and the median
// of the per-pair ratios; the goal is a ratio of at most 1.5, and the exit
// code is 1 when the median misses it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kGoal = 1.5;
constexpr int kTimeoutMs = 20000;

long long monotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Reads lines from `fd` until one starts with `prefix` or the time is up.
std::optional<std::string> readLine(int fd, const std::string& prefix, int timeoutMs) {
    std::string buffer;
    const long long deadline = monotonicMicros() + timeoutMs * 1000LL;
    for (;;) {
        std::size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (line.rfind(prefix, 0) == 0) {
                return line;
            }
        }
        const long long left = (deadline - monotonicMicros()) / 1000;
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return std::nullopt;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Starts `argv` with its standard error (or, for `fdTarget` >= 0, that
// descriptor) on a pipe; returns the child and the pipe's reading end.
bool spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, int fdTarget,
           pid_t& pid, int& readEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    for (const std::string& e : extraEnv) {
        const std::string key = e.substr(0, e.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& x) { return x.rfind(key, 0) == 0; }),
                  env.end());
        env.push_back(e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fdTarget >= 0 ? fdTarget : 2);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    if (fdTarget >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    }
    auto args = pointers(argv);
    auto envp = pointers(env);
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(devnull);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    readEnd = fds[0];
    return true;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// One run: exec to first paint in milliseconds, or nothing on failure.
std::optional<double> firstPaint(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env) {
    pid_t pid = 0;
    int out = -1;
    const long long t0 = monotonicMicros();
    if (!spawn(argv, env, -1, pid, out)) {
        std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
        return std::nullopt;
    }
    const auto line = readLine(out, "first-paint ", kTimeoutMs);
    stop(pid);
    close(out);
    if (!line) {
        std::fprintf(stderr, "%s reported no first paint\n", argv[0].c_str());
        return std::nullopt;
    }
    const long long at = std::atoll(line->c_str() + std::strlen("first-paint "));
    return static_cast<double>(at - t0) / 1000.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 11;
    std::string zembo = ZEMBO_PROGRAM;
    std::string hello = HELLO_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--zembo" && i + 1 < argc) {
            zembo = argv[++i];
        } else if (a == "--hello" && i + 1 < argc) {
            hello = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: first_paint_bench [--runs N] [--zembo PATH] [--hello PATH]\n");
            return 2;
        }
    }

    // The X server: the one in DISPLAY, or a virtual one of our own.
    std::string display;
    pid_t xvfb = 0;
    if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
        display = d;
    } else {
        int fd = -1;
        if (!spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                    "tcp"},
                   {}, 3, xvfb, fd)) {
            std::fprintf(stderr, "cannot start Xvfb (Debian package xvfb)\n");
            return 2;
        }
        const auto number = readLine(fd, "", 10000);
        close(fd);
        if (!number || number->empty()) {
            std::fprintf(stderr, "Xvfb gave no display number\n");
            stop(xvfb);
            return 2;
        }
        display = ":" + *number;
    }

    const fs::path data =
        fs::temp_directory_path() / ("zembo-first-paint-" + std::to_string(getpid()));
    fs::create_directories(data);
    const std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                          "ZEMBO_REPORT_FIRST_PAINT=1"};
    const std::vector<std::string> zemboArgs = {zembo, "--virtual-box", "--data-dir",
                                                data.string()};
    const std::vector<std::string> helloArgs = {hello};

    // One unmeasured start of each: the page cache holds both afterwards.
    firstPaint(zemboArgs, env);
    firstPaint(helloArgs, env);

    std::vector<double> z, h, r;
    bool failed = false;
    for (int i = 0; i < runs && !failed; ++i) {
        std::optional<double> zt, ht;
        if (i % 2 == 0) {
            zt = firstPaint(zemboArgs, env);
            ht = firstPaint(helloArgs, env);
        } else {
            ht = firstPaint(helloArgs, env);
            zt = firstPaint(zemboArgs, env);
        }
        if (!zt || !ht) {
            failed = true;
            break;
        }
        z.push_back(*zt);
        h.push_back(*ht);
        r.push_back(*zt / *ht);
    }
    fs::remove_all(data);
    if (xvfb != 0) {
        stop(xvfb);
    }
    if (failed) {
        return 2;
    }
    const double ratio = median(r);
    const bool ok = ratio <= kGoal;
    std::printf("%-40s %10s %10s %8s\n", "exec -> first paint (ms, median)", "zembo", "hello",
                "ratio");
    std::printf("%-40s %10.1f %10.1f %7.2fx  %s\n",
                ("zembo --virtual-box, " + std::to_string(runs) + " paired runs").c_str(),
                median(z), median(h), ratio, ok ? "ok" : "ABOVE GOAL");
    std::printf("best: zembo %.1f ms, hello %.1f ms; goal: ratio <= %.1f\n",
                *std::min_element(z.begin(), z.end()), *std::min_element(h.begin(), h.end()),
                kGoal);
    return ok ? 0 : 1;
}
