#include "link/com_port.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zembo {

namespace {

// A blocking write never takes this long on a working line (a 33-byte block
// needs 3 ms at 115200 baud); a line that takes longer is stuck.
constexpr DWORD kWriteTimeoutMs = 2000;
// The same holds for the output a purge waits for.
constexpr int kDrainTimeoutMs = 2000;

HANDLE toHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

std::wstring wideText(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string systemErrorText(DWORD error) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n > 0 && text ? std::string(text, n) : "error " + std::to_string(error);
    ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result;
}

// 8N1 at `baud`, no flow control of any kind, and no stop on a line error:
// the protocol notices a lost byte itself.
void setFrame(DCB& dcb, int32_t baud, bool modemLines) {
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = modemLines ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = modemLines ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
}

}  // namespace

std::string ComPort::devicePath(const std::string& device) {
    if (device.rfind("\\\\", 0) == 0) {
        return device;
    }
    return "\\\\.\\" + device;
}

ComPort::ComPort(Resolver resolve) : resolve_(std::move(resolve)) {}

ComPort::~ComPort() {
    close();
}

void ComPort::close() {
    if (handle_) {
        ::CloseHandle(toHandle(handle_));
        handle_ = nullptr;
    }
    readWaitMs_ = -1;
    inputPos_ = 0;
    inputEnd_ = 0;
}

bool ComPort::connect(const std::string& portName) {
    close();
    device_ = resolve_ ? resolve_(portName) : portName;
    lastError_.clear();
    const HANDLE handle =
        ::CreateFileW(wideText(devicePath(device_)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        lastError_ = systemErrorText(::GetLastError());
        return false;
    }
    handle_ = handle;
    return true;
}

void ComPort::configure(int32_t baud) {
    if (!handle_) {
        return;
    }
    const HANDLE handle = toHandle(handle_);
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!::GetCommState(handle, &dcb)) {
        dropForError(::GetLastError());
        return;
    }
    setFrame(dcb, baud, true);
    if (!::SetCommState(handle, &dcb)) {
        // A port without modem lines refuses DTR and RTS; it works without
        // them.
        setFrame(dcb, baud, false);
        if (!::SetCommState(handle, &dcb)) {
            lastError_ = systemErrorText(::GetLastError());
        }
    }
    ::SetupComm(handle, static_cast<DWORD>(kReadChunk), static_cast<DWORD>(kReadChunk));
    readWaitMs_ = -1;
    setReadWait(0);
    ::PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

bool ComPort::setReadWait(int timeoutMs) {
    timeoutMs = std::max(timeoutMs, 0);
    if (timeoutMs == readWaitMs_) {
        return true;
    }
    COMMTIMEOUTS timeouts{};
    if (timeoutMs == 0) {
        // All zeros would mean "wait for ever"; this is "take what is there".
        timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs);
    }
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!::SetCommTimeouts(toHandle(handle_), &timeouts)) {
        dropForError(::GetLastError());
        return false;
    }
    readWaitMs_ = timeoutMs;
    return true;
}

void ComPort::dropForError(unsigned long error) {
    lastError_ = systemErrorText(static_cast<DWORD>(error));
    close();
}

void ComPort::write(const uint8_t* data, std::size_t size) {
    if (!handle_) {
        return;
    }
    const HANDLE handle = toHandle(handle_);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
        if (!::WriteFile(handle, data, chunk, &written, nullptr)) {
            dropForError(::GetLastError());
            return;
        }
        if (written == 0) {
            // The write time-out ran out: unsent bytes of a stuck line must
            // not go out with a later command.
            ::PurgeComm(handle, PURGE_TXCLEAR);
            return;
        }
        data += written;
        size -= written;
    }
}

void ComPort::sendByte(uint8_t b) {
    write(&b, 1);
}

void ComPort::sendBytes(std::span<const uint8_t> bytes) {
    write(bytes.data(), bytes.size());
}

void ComPort::readQueued() {
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(toHandle(handle_), &errors, &status) || status.cbInQue == 0) {
        return;
    }
    // Only what is queued is asked for, so the read ends at once whatever
    // the time-out: a read of more than has come would wait all of it under
    // wine.
    const DWORD want = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(input_.size() - 1));
    DWORD got = 0;
    if (::ReadFile(toHandle(handle_), input_.data() + 1, want, &got, nullptr)) {
        inputEnd_ = 1 + got;
    }
}

int32_t ComPort::receiveByte(int timeoutMs) {
    if (!handle_) {
        return -1;
    }
    if (inputPos_ < inputEnd_) {
        return input_[inputPos_++];
    }
    inputPos_ = 0;
    inputEnd_ = 0;
    if (!setReadWait(timeoutMs)) {
        return -1;
    }
    // One byte with the wait, then what is queued without one: Windows ends
    // a longer read at its first byte's time-out, wine only at the whole
    // time-out, which would slow every exchange to it.
    DWORD got = 0;
    if (!::ReadFile(toHandle(handle_), input_.data(), 1, &got, nullptr)) {
        dropForError(::GetLastError());
        return -1;
    }
    if (got == 0) {
        return -1;
    }
    inputEnd_ = 1;
    inputPos_ = 1;
    readQueued();
    return input_[0];
}

bool ComPort::drainOutput() {
    // FlushFileBuffers would wait for the same thing, but without a limit:
    // a USB adapter that stops taking data would hang the program.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainTimeoutMs);
    for (;;) {
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(toHandle(handle_), &errors, &status) || status.cbOutQue == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ComPort::purge() {
    if (!handle_) {
        return;
    }
    // The protocol purges right after sending a resync or a command the box
    // must still get; only what came back is stale. What was sent leaves
    // first, and only a line that does not take it within the time-out gives
    // it up, so that it cannot go out with a later command.
    const bool drained = drainOutput();
    inputPos_ = 0;
    inputEnd_ = 0;
    ::PurgeComm(toHandle(handle_), PURGE_RXCLEAR | (drained ? 0 : PURGE_TXCLEAR));
}

}  // namespace zembo
