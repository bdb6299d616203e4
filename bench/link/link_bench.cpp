// Turnaround of the stop-and-wait protocol's smallest exchange: one command
// byte out, one reply byte back, through the program's serial port over a
// pseudo-terminal whose other end echoes in a tight loop. A pseudo-terminal
// has no wire time, so what is measured is the program's own overhead plus
// the kernel's. Each benchmark reports the median of the single exchanges
// as the counter median_us.

#include <QCoreApplication>

#include <benchmark/benchmark.h>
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

class EchoPty {
  public:
    EchoPty() {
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
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0 && ::write(master_, buf, static_cast<std::size_t>(n)) != n) {
                return;
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread peer_;
};

class NullLog : public zembo::TraceLog {
  public:
    void APPENDLOGFILE(const std::string&, int32_t) override {}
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

// The way the protocol talks: OUTCOM, then INCOMFST, through the link.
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
    link.CREATECOM();
    link.OPENCOM(1, 115200);
    measure(state, [&] {
        link.OUTCOM(193);
        return link.INCOMFST();
    });
    link.CLOSECOM();
    link.DESTROYCOM();
}
BENCHMARK(BM_LinkTurnaround)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
