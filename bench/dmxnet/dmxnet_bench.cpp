// The DMX input's speed against the line it feeds.
//
// Latency: a console's packet on the loopback until the level is in the
// paced virtual box's DMX frame (115200 baud, 10 bits a byte, in real time),
// against the line's own time for the bytes the change costs. The packet's
// clock starts before it is sent, so the loopback, the wake-up and the
// bridge's work all count. Counters: wire_us (the line's time for the
// bytes), over_us (the rest), ratio (the whole over the line's time).
// Goals: one channel at most 2 ms over its wire time; a full universe at
// most 1.1 x its wire time.
//
// CPU: the bridge's own thread while a console sends 44 sACN packets a
// second (a full universe, 24 channels fading), into a port that writes
// each byte to /dev/null as a serial port would to its device. Counter
// cpu_percent, of one core. Goal: at most 2 %.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/settings.h"
#include "dmxnet/bridge_node.h"
#include "link/d2xx.h"
#include "link/link.h"
#include "protocol/box_protocol.h"
#include "sim/in_process_port.h"

namespace {

using namespace zembo;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int32_t kBaud = 115200;

class NoLog : public TraceLog {
  public:
    void appendLog(const std::string&, int32_t) override {}
};

Bytes sacnData(uint16_t universe, const Bytes& levels, uint8_t sequence) {
    const std::size_t size = 126 + levels.size();
    Bytes p(size, 0);
    const auto put16 = [&p](std::size_t at, std::size_t v) {
        p[at] = static_cast<uint8_t>(v >> 8);
        p[at + 1] = static_cast<uint8_t>(v & 0xFF);
    };
    put16(0, 0x0010);
    const char acn[] = "ASC-E1.17";
    std::copy(acn, acn + 9, p.begin() + 4);
    put16(16, 0x7000 | (size - 16));
    p[21] = 0x04;
    std::fill(p.begin() + 22, p.begin() + 38, 0x42);
    put16(38, 0x7000 | (size - 38));
    p[43] = 0x02;
    p[108] = 100;
    p[111] = sequence;
    put16(113, universe);
    put16(115, 0x7000 | (size - 115));
    p[117] = 0x02;
    p[118] = 0xA1;
    put16(121, 1);
    put16(123, levels.size() + 1);
    std::copy(levels.begin(), levels.end(), p.begin() + 126);
    return p;
}

// The bridge in front of a box that lives in the same process on the wall
// clock, its line paced at 115200 baud.
struct PacedRig {
    PacedRig() : box(paced(), sim::TimeKind::Real) {
        settings.port = 1;
        settings.baud = kBaud;
        link.create();
        link.open(settings.port, settings.baud);
        proto.TESTPROGRAMMERREADY(identity);
        dmxnet::ListenSettings listen;
        listen.artnetPort = 0;
        listen.sacnPort = 0;
        listen.boxPort = "COM1";
        node = std::make_unique<dmxnet::BridgeNode>(proto, dmxnet::BridgeSettings{}, listen,
                                                    [this] { return box.clock->now(); });
        error = node->open();
        console.open(kLoopback, 0);
        node->bridge().start(box.clock->now());
        waitForTheLine();
    }
    ~PacedRig() {
        link.close();
        link.destroy();
    }
    static sim::BoxConfig paced() {
        sim::BoxConfig c;
        c.baud = kBaud;
        return c;
    }
    void waitForTheLine() {
        const int64_t free = std::max(box.model.hostLineFreeAt(), node->bridge().lineFreeUs());
        box.clock->sleepUntil(free + 1);
        box.model.runUntil(box.clock->now());
    }

    sim::InProcessBox box;
    NoD2xx usb;
    NoLog log;
    Link link{borrowSerialPort(box.port), usb, log};
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    BoxProtocol proto{link, log};
    std::unique_ptr<dmxnet::BridgeNode> node;
    std::string error;
    dmxnet::UdpSocket console;
};

void measureLatency(benchmark::State& st, int channels) {
    PacedRig rig;
    if (!rig.error.empty()) {
        st.SkipWithError(rig.error.c_str());
        return;
    }
    const double byteUs = 10.0 * 1e6 / kBaud;
    double wireSum = 0;
    double overSum = 0;
    double ratioSum = 0;
    int64_t n = 0;
    uint8_t sequence = 0;
    Bytes levels(512, 0);
    for (auto _ : st) {
        // Every channel of the change moves; one channel lies mid-universe.
        for (int i = 0; i < channels; ++i) {
            const auto ch = static_cast<std::size_t>(channels == 1 ? 100 : i);
            levels[ch] = static_cast<uint8_t>(levels[ch] == 0 ? 1 + (n + i) % 255 : 0);
        }
        const Bytes packet = sacnData(1, levels, ++sequence);
        const uint64_t bytesBefore = rig.node->bridge().counts().lineBytes;
        const int64_t sentAt = rig.box.clock->now();
        rig.console.sendTo(packet, {kLoopback, rig.node->sacnPort()});
        while (rig.node->bridge().counts().lineBytes == bytesBefore) {
            rig.node->serviceOnce(10);
        }
        const int64_t landedAt = rig.box.model.hostLineFreeAt();
        const double latencyUs = static_cast<double>(landedAt - sentAt);
        const double wireUs =
            byteUs * static_cast<double>(rig.node->bridge().counts().lineBytes - bytesBefore);
        st.SetIterationTime(latencyUs / 1e6);
        st.PauseTiming();
        rig.waitForTheLine();
        const auto ch = static_cast<std::size_t>(channels == 1 ? 100 : channels - 1);
        if (rig.box.model.dmx().frame()[ch] != levels[ch]) {
            st.SkipWithError("the level did not reach the box's frame");
            break;
        }
        st.ResumeTiming();
        wireSum += wireUs;
        overSum += latencyUs - wireUs;
        ratioSum += latencyUs / wireUs;
        ++n;
    }
    if (n > 0) {
        st.counters["wire_us"] = wireSum / static_cast<double>(n);
        st.counters["over_us"] = overSum / static_cast<double>(n);
        st.counters["ratio"] = ratioSum / static_cast<double>(n);
    }
}

void BM_OneChannelToTheBoxFrame(benchmark::State& st) {
    measureLatency(st, 1);
}
BENCHMARK(BM_OneChannelToTheBoxFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_FullUniverseToTheBoxFrame(benchmark::State& st) {
    measureLatency(st, 512);
}
BENCHMARK(BM_FullUniverseToTheBoxFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A serial port that hands every byte to the kernel, as a real one does.
class DevNullPort : public SerialPort {
  public:
    DevNullPort() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~DevNullPort() override { ::close(fd_); }
    void close() override {}
    bool connect(const std::string&) override { return true; }
    void configure(int32_t) override {}
    void sendByte(uint8_t b) override { (void)!::write(fd_, &b, 1); }
    void sendBytes(std::span<const uint8_t> bytes) override {
        (void)!::write(fd_, bytes.data(), bytes.size());
    }
    // The bridge asks nothing of the box once it runs.
    int32_t receiveByte(int) override { return -1; }
    void purge() override {}

  private:
    int fd_;
};

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_BridgeCpuAt44PacketsPerSecond(benchmark::State& st) {
    constexpr int kSeconds = 5;
    constexpr int kRate = 44;
    for (auto _ : st) {
        DevNullPort port;
        NoD2xx usb;
        NoLog log;
        Link link(borrowSerialPort(port), usb, log);
        Settings settings;
        Job job;
        BoxIdentity identity;
        KeySlotList slots;
        BoxProtocol proto(link, log);
        link.create();
        link.open(1, kBaud);
        dmxnet::ListenSettings listen;
        listen.artnetPort = 0;
        listen.sacnPort = 0;
        dmxnet::BridgeNode node(proto, dmxnet::BridgeSettings{}, listen, steadyMicros);
        if (const std::string e = node.open(); !e.empty()) {
            st.SkipWithError(e.c_str());
            return;
        }
        node.bridge().start(steadyMicros());
        std::atomic<bool> done{false};
        std::thread console([&] {
            dmxnet::UdpSocket s;
            s.open(kLoopback, 0);
            Bytes levels(512, 0);
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < kSeconds * kRate; ++k) {
                for (std::size_t ch = 0; ch < 24; ++ch) {
                    levels[ch] = static_cast<uint8_t>((k * 6 + ch) % 256);
                }
                s.sendTo(sacnData(1, levels, static_cast<uint8_t>(k)),
                         {kLoopback, node.sacnPort()});
                std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 / kRate) *
                                                          (k + 1));
            }
            done = true;
        });
        const double cpuBefore = threadCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        while (!done.load()) {
            node.serviceOnce(100);
        }
        const double cpu = threadCpuSeconds() - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        console.join();
        st.counters["cpu_percent"] = 100.0 * cpu / wall;
        st.counters["packets"] = static_cast<double>(node.bridge().counts().sacnPackets);
        st.counters["line_load_percent"] =
            100.0 * static_cast<double>(node.bridge().counts().lineBytes) / (kBaud / 10.0) / wall;
    }
}
BENCHMARK(BM_BridgeCpuAt44PacketsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
