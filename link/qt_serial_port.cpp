#include "link/qt_serial_port.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace zembo {

namespace {

// A blocking write never takes this long on a working line (a 33-byte block
// needs 3 ms at 115200 baud); a line that takes longer is stuck.
constexpr int kWriteTimeoutMs = 2000;
// The same holds for the output a purge waits for.
constexpr int kDrainTimeoutMs = 2000;
#ifdef Q_OS_UNIX
using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up so that a wait does not end
// before it; 0 once it has passed.
int msLeft(SteadyClock::time_point deadline) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) {
        return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}
#endif

// Errors after which the device is no use any more (unplugged, hung up).
bool deviceGone(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::NoError:
        case QSerialPort::TimeoutError:
        case QSerialPort::UnsupportedOperationError:
            return false;
        default:
            return true;
    }
}

}  // namespace

QtSerialPort::QtSerialPort(Resolver resolve)
    : resolve_(std::move(resolve)), port_(std::make_unique<QSerialPort>()) {}

QtSerialPort::~QtSerialPort() {
    close();
}

bool QtSerialPort::isOpen() const {
    return port_->isOpen();
}

void QtSerialPort::close() {
    if (port_->isOpen()) {
        port_->close();
    }
    port_->clearError();
    inputPos_ = 0;
    inputEnd_ = 0;
}

bool QtSerialPort::connect(const std::string& portName) {
    close();
    device_ = resolve_ ? resolve_(portName) : portName;
    lastError_.clear();
    port_->setPortName(QString::fromStdString(device_));
    if (!port_->open(QIODevice::ReadWrite)) {
        lastError_ = port_->errorString().toStdString();
        port_->clearError();
        return false;
    }
    return true;
}

void QtSerialPort::configure(int32_t baud) {
    if (!port_->isOpen()) {
        return;
    }
    port_->setBaudRate(baud);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    // A pseudo-terminal or a bare adapter has no modem lines; the port
    // works without them.
    port_->setDataTerminalReady(true);
    port_->setRequestToSend(true);
    port_->clearError();
}

void QtSerialPort::dropIfGone() {
    if (deviceGone(port_->error())) {
        lastError_ = port_->errorString().toStdString();
        close();
    }
    port_->clearError();
}

void QtSerialPort::dropForError(int error) {
#ifdef Q_OS_UNIX
    lastError_ = std::strerror(error);
#else
    lastError_ = "error " + std::to_string(error);
#endif
    close();
}

int32_t QtSerialPort::takeBuffered() {
    // Ours first: QSerialPort reads only when an event loop lets it, and
    // so only after what we read before.
    if (inputPos_ < inputEnd_) {
        return input_[inputPos_++];
    }
    char c = 0;
    if (port_->bytesAvailable() > 0 && port_->getChar(&c)) {
        return static_cast<uint8_t>(c);
    }
    return -1;
}

void QtSerialPort::write(const char* data, int64_t size) {
    if (!port_->isOpen()) {
        return;
    }
#ifdef Q_OS_UNIX
    // The descriptor does not block; a full driver buffer is waited for.
    const int fd = static_cast<int>(port_->handle());
    std::optional<SteadyClock::time_point> deadline;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            dropForError(errno);
            return;
        }
        if (!deadline) {
            deadline = SteadyClock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, msLeft(*deadline));
        if (ready < 0 && errno != EINTR) {
            dropForError(errno);
            return;
        }
        if (ready == 0) {
            // Unsent bytes of a stuck line must not go out with a later
            // command.
            port_->clear(QSerialPort::Output);
            port_->clearError();
            return;
        }
        if (ready > 0 && (p.revents & POLLOUT) == 0) {
            dropForError(EIO);
            return;
        }
    }
#else
    port_->clearError();
    if (port_->write(data, size) != size) {
        dropIfGone();
        return;
    }
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(kWriteTimeoutMs)) {
            // Unsent bytes of a stuck line must not go out with a later
            // command.
            if (port_->error() == QSerialPort::TimeoutError) {
                port_->clear(QSerialPort::Output);
            }
            dropIfGone();
            return;
        }
    }
#endif
}

void QtSerialPort::sendByte(uint8_t b) {
    const char c = static_cast<char>(b);
    write(&c, 1);
}

void QtSerialPort::sendBytes(std::span<const uint8_t> bytes) {
    if (!bytes.empty()) {
        write(reinterpret_cast<const char*>(bytes.data()), static_cast<int64_t>(bytes.size()));
    }
}

int32_t QtSerialPort::receiveByte(int timeoutMs) {
    if (!port_->isOpen()) {
        return -1;
    }
    if (const int32_t b = takeBuffered(); b >= 0) {
        return b;
    }
#ifdef Q_OS_UNIX
    const int fd = static_cast<int>(port_->handle());
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    inputPos_ = 0;
    inputEnd_ = 0;
    for (bool first = true;; first = false) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, first ? std::max(timeoutMs, 0) : msLeft(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            dropForError(errno);
            return -1;
        }
        if (ready == 0) {
            return -1;
        }
        const ssize_t n = (p.revents & POLLIN) ? ::read(fd, input_.data(), input_.size()) : 0;
        if (n > 0) {
            inputEnd_ = static_cast<std::size_t>(n);
            inputPos_ = 1;
            return input_[0];
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            dropForError(errno);
            return -1;
        }
        // Nothing read although the line looked ready: hung up, or woken
        // for nothing.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            dropForError(EIO);
            return -1;
        }
    }
#else
    // Without a running event loop nothing fetches bytes behind our back;
    // each wait polls the device until the deadline.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    do {
        port_->clearError();
        const qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
        if (!port_->waitForReadyRead(static_cast<int>(left)) && deviceGone(port_->error())) {
            dropIfGone();
            return -1;
        }
    } while (port_->bytesAvailable() == 0 && !deadline.hasExpired());
    return takeBuffered();
#endif
}

bool QtSerialPort::drainOutput() {
    const QDeadlineTimer deadline(kDrainTimeoutMs);
    while (port_->bytesToWrite() > 0) {
        const qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
        if (!port_->waitForBytesWritten(static_cast<int>(left))) {
            return false;
        }
    }
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
    // tcdrain() would wait on this same count, but without a limit: a USB
    // adapter that stops taking data would hang the program. Polling the
    // count keeps the wait bounded. Bytes already in the adapter's own FIFO
    // are not counted; they are safe, as only input is flushed after this.
    const auto fd = static_cast<int>(port_->handle());
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#endif
    return true;
}

void QtSerialPort::purge() {
    if (!port_->isOpen()) {
        return;
    }
    port_->clearError();
    // The protocol purges right after sending a resync or a command the box
    // must still get; only what came back is stale. What was sent leaves
    // first, and only a line that does not take it within the time-out gives
    // it up, so that it cannot go out with a later command.
    const bool drained = drainOutput();
    inputPos_ = 0;
    inputEnd_ = 0;
    port_->clear(drained ? QSerialPort::Input : QSerialPort::AllDirections);
    dropIfGone();
}

}  // namespace zembo
