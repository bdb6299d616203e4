/*
 * Implements the serial-port interface over a POSIX descriptor to a terminal device, using
 * termios, poll and ioctl. connect opens the device in raw mode, and receiveByte then waits for
 * each byte with poll against a deadline. purge lets queued output leave before it flushes. fd_ is
 * the only state; while it is negative, every method returns at once, returning -1 where it has a
 * result.
 */
#include "sim/testing/tty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace zembo::sim::testing {

void TtyPort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TtyPort::connect(const std::string& portName) {
    // close() comes first, so connecting a second time does not leave the earlier descriptor open.
    close();
    fd_ = ::open(portName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    termios tio{};
    // If tcgetattr fails, the device stays open with whatever settings it had, and connect still
    // returns true.
    if (::tcgetattr(fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        // VMIN 0 and VTIME 0 make read return at once with whatever is buffered, possibly nothing,
        // so all waiting is done by poll in receiveByte.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    return true;
}

void TtyPort::configure(int32_t baud) {
    if (fd_ < 0) {
        return;
    }
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        return;
    }
    // Any rate not listed, 115200 included, falls back to B115200; configure(4800) gives 115200
    // baud.
    speed_t speed = B115200;
    switch (baud) {
        case 9600:
            speed = B9600;
            break;
        case 19200:
            speed = B19200;
            break;
        case 38400:
            speed = B38400;
            break;
        case 57600:
            speed = B57600;
            break;
        default:
            break;
    }
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    ::tcsetattr(fd_, TCSANOW, &tio);
}

void TtyPort::sendByte(uint8_t b) {
    sendBytes(std::span<const uint8_t>(&b, 1));
}

void TtyPort::sendBytes(std::span<const uint8_t> bytes) {
    if (fd_ < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept only part of the buffer, so done advances by n and the rest is sent
        // again. EINTR and EAGAIN retry at once; any other error drops the remaining bytes.
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

int32_t TtyPort::receiveByte(int timeoutMs) {
    if (fd_ < 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // left is worked out again on each pass, and poll gets max(left, 0). With timeoutMs 0
        // there is one poll that does not block, and then -1 if nothing came.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(left, 0)));
        if (ready > 0) {
            uint8_t b;
            const ssize_t n = ::read(fd_, &b, 1);
            if (n == 1) {
                return b;
            }
            // poll reported the descriptor ready but read gave no byte; only a hangup or error
            // ends the wait early, otherwise the loop polls again.
            if (pfd.revents & (POLLHUP | POLLERR)) {
                return -1;  // the other end is gone
            }
        } else if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The deadline is checked after the poll, so a byte that is ready at the deadline is still
        // read.
        if (left <= 0) {
            return -1;
        }
    }
}

void TtyPort::purge() {
    if (fd_ < 0) {
        return;
    }
    // What was sent leaves first, as with the program's own port; only a
    // line that does not take it in time loses it. A bounded poll of the
    // output queue instead of tcdrain(), which could wait for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // queued keeps its last value after the loop; if output is still queued at the deadline,
    // TCIOFLUSH discards it along with the input, otherwise only input is discarded. A failing
    // ioctl also ends the wait.
    int queued = 0;
    while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::tcflush(fd_, queued > 0 ? TCIOFLUSH : TCIFLUSH);
}

}  // namespace zembo::sim::testing
