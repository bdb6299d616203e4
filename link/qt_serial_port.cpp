#include "link/qt_serial_port.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <algorithm>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

namespace zembo {

namespace {

// A blocking write never takes this long on a working line (a 33-byte block
// needs 3 ms at 115200 baud); a line that takes longer is stuck.
constexpr int WRITE_TIMEOUT_MS = 2000;
// The same holds for the output a purge waits for.
constexpr int DRAIN_TIMEOUT_MS = 2000;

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
        port_->close();
    }
    port_->clearError();
}

void QtSerialPort::write(const char* data, int64_t size) {
    if (!port_->isOpen()) {
        return;
    }
    port_->clearError();
    if (port_->write(data, size) != size) {
        dropIfGone();
        return;
    }
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(WRITE_TIMEOUT_MS)) {
            // Unsent bytes of a stuck line must not go out with a later
            // command.
            if (port_->error() == QSerialPort::TimeoutError) {
                port_->clear(QSerialPort::Output);
            }
            dropIfGone();
            return;
        }
    }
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
    if (port_->bytesAvailable() == 0) {
        // Without a running event loop nothing fetches bytes behind our
        // back; each wait polls the device until the deadline.
        const QDeadlineTimer deadline(std::max(timeoutMs, 0));
        do {
            port_->clearError();
            const qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
            if (!port_->waitForReadyRead(static_cast<int>(left)) && deviceGone(port_->error())) {
                dropIfGone();
                return -1;
            }
        } while (port_->bytesAvailable() == 0 && !deadline.hasExpired());
        if (port_->bytesAvailable() == 0) {
            return -1;
        }
    }
    char c = 0;
    if (!port_->getChar(&c)) {
        return -1;
    }
    return static_cast<uint8_t>(c);
}

bool QtSerialPort::drainOutput() {
    const QDeadlineTimer deadline(DRAIN_TIMEOUT_MS);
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
    port_->clear(drained ? QSerialPort::Input : QSerialPort::AllDirections);
    dropIfGone();
}

}  // namespace zembo
