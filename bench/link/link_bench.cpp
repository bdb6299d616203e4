// Turnaround of the stop-and-wait protocol's smallest exchange: one command
// byte out, one reply byte back, through the program's serial port over a
// pseudo-terminal whose other end echoes in a tight loop. A pseudo-terminal
// has no wire time, so what is measured is the program's own overhead plus
// the kernel's. Each benchmark reports the median of the single exchanges
// as the counter median_us.
//
// The PageLoad benchmarks take the exchange that a programming run repeats
// (a page load: command byte and eight data bytes, one checksum back) and
// are read by their CPU column, the calling thread's CPU time per exchange
// (the peer runs on a thread of its own): through the link as the run makes
// it, and as bare system calls, once with the nine single-byte writes that
// the protocol makes, which is the floor for the link, and once with one
// nine-byte write, for comparison only.

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/d2xx.h"
#include "link/link.h"
#include "link/qt_serial_port.h"

namespace {

// The box's side: one reply byte for every `bytesPerReply` bytes received
// (1: an echo of each byte).
class EchoPty {
  public:
    explicit EchoPty(int bytesPerReply = 1) : bytesPerReply_(bytesPerReply) {
        char name[256] = {};
        ::openpty(&master_, &slave_, name, nullptr, nullptr);
        path_ = name;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
        peer_ = std::thread([this] { echo(); });
    }
    ~EchoPty() {
        stop_ = true;
        peer_.join();
        ::close(master_);
        ::close(slave_);
    }
    const std::string& path() const { return path_; }

  private:
    void echo() {
        uint8_t buf[256];
        uint8_t replies[256];
        int received = 0;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = ::read(master_, buf, sizeof buf);
            std::size_t count = 0;
            for (ssize_t i = 0; i < n; ++i) {
                if (++received == bytesPerReply_) {
                    replies[count++] = buf[i];
                    received = 0;
                }
            }
            if (count > 0 && ::write(master_, replies, count) != static_cast<ssize_t>(count)) {
                return;
            }
        }
    }

    int bytesPerReply_;

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread peer_;
};

class NullLog : public zembo::TraceLog {
  public:
    void appendLog(const std::string&, int32_t) override {}
};

template <typename Exchange>
void measure(benchmark::State& state, Exchange exchange) {
    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t reply = exchange();
        const auto end = std::chrono::steady_clock::now();
        if (reply < 0) {
            state.SkipWithError("no echo");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (!samples.empty()) {
        auto mid = samples.begin() + static_cast<long>(samples.size() / 2);
        std::nth_element(samples.begin(), mid, samples.end());
        state.counters["median_us"] = *mid;
    }
}

// The serial port alone.
void BM_SerialPortTurnaround(benchmark::State& state) {
    EchoPty pty;
    zembo::QtSerialPort port;
    if (!port.connect(pty.path())) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    port.configure(115200);
    uint8_t b = 0;
    measure(state, [&] {
        port.sendByte(++b & 0x7F);
        return port.receiveByte(500);
    });
}
BENCHMARK(BM_SerialPortTurnaround)->Unit(benchmark::kMicrosecond);

// The way the protocol talks: send, then receiveFast, through the link.
void BM_LinkTurnaround(benchmark::State& state) {
    EchoPty pty;
    zembo::NoD2xx usb;
    NullLog log;
    zembo::Link link(
        [&pty] {
            return std::make_unique<zembo::QtSerialPort>(
                [&pty](const std::string&) { return pty.path(); });
        },
        usb, log);
    link.create();
    link.open(1, 115200);
    measure(state, [&] {
        link.send(193);
        return link.receiveFast();
    });
    link.close();
    link.destroy();
}
BENCHMARK(BM_LinkTurnaround)->Unit(benchmark::kMicrosecond);

constexpr int kPageLoadBytes = 9;

// What the programming run does per exchange: MOVEAVRPAGE's nine OUTCOMs and
// its receive, with a pump hook installed as the run installs one.
void BM_PageLoadThroughLink(benchmark::State& state) {
    EchoPty pty(kPageLoadBytes);
    zembo::NoD2xx usb;
    NullLog log;
    zembo::Link link(
        [&pty] {
            return std::make_unique<zembo::QtSerialPort>(
                [&pty](const std::string&) { return pty.path(); });
        },
        usb, log);
    link.create();
    link.open(1, 115200);
    int pumps = 0;
    link.setPump([&pumps] { ++pumps; });
    uint8_t b = 0;
    measure(state, [&] {
        link.send(245);
        for (int i = 1; i < kPageLoadBytes; ++i) {
            link.send(++b);
        }
        return link.receive();
    });
    link.close();
    link.destroy();
}
BENCHMARK(BM_PageLoadThroughLink)->Unit(benchmark::kMicrosecond);

// The same bytes straight on the descriptor: `writes` writes, one wait and
// one read.
void pageLoadRaw(benchmark::State& state, int writes) {
    EchoPty pty(kPageLoadBytes);
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    uint8_t out[kPageLoadBytes] = {245};
    uint8_t in[4096];
    const std::size_t chunk = kPageLoadBytes / static_cast<std::size_t>(writes);
    measure(state, [&]() -> int32_t {
        for (int i = 0; i < writes; ++i) {
            if (::write(fd, out + static_cast<std::size_t>(i) * chunk, chunk) !=
                static_cast<ssize_t>(chunk)) {
                return -1;
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) {
            return -1;
        }
        return ::read(fd, in, sizeof in) > 0 ? in[0] : -1;
    });
    ::close(fd);
}

void BM_PageLoadRawSingleByteWrites(benchmark::State& state) {
    pageLoadRaw(state, kPageLoadBytes);
}
BENCHMARK(BM_PageLoadRawSingleByteWrites)->Unit(benchmark::kMicrosecond);

void BM_PageLoadRawOneWrite(benchmark::State& state) {
    pageLoadRaw(state, 1);
}
BENCHMARK(BM_PageLoadRawOneWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
