#include "link/ftdi_d2xx.h"

namespace zembo {

// The FTDI chip on Windows goes through the vendor's ftd2xx.dll; until its
// loader is in place every call answers as a machine without USB access,
// and loadError() says so.
struct FtdiApi {};
struct FtdiD2xx::Device {};

FtdiD2xx::FtdiD2xx(const char* library)
    : loadError_(std::string("cannot load ") + library + ": not available on this platform yet") {}

FtdiD2xx::~FtdiD2xx() = default;

FtStatus FtdiD2xx::listDeviceCount(uint32_t& count) {
    count = 0;
    return FT_OTHER_ERROR;
}

FtStatus FtdiD2xx::listDescription(uint32_t, std::span<char>) {
    return FT_OTHER_ERROR;
}
FtStatus FtdiD2xx::openByDescription(const char*, Handle&) {
    return FT_OTHER_ERROR;
}
FtStatus FtdiD2xx::openBySerialNumber(const char*, Handle&) {
    return FT_OTHER_ERROR;
}

FtStatus FtdiD2xx::createDeviceInfoList(uint32_t& count) {
    count = 0;
    return FT_OTHER_ERROR;
}

FtStatus FtdiD2xx::getDeviceInfoList(std::vector<FtDeviceInfo>& list) {
    list.clear();
    return FT_OTHER_ERROR;
}

FtStatus FtdiD2xx::getDeviceInfo(Handle, FtDeviceInfo&) {
    return FT_INVALID_HANDLE;
}
FtStatus FtdiD2xx::close(Handle) {
    return FT_INVALID_HANDLE;
}
FtStatus FtdiD2xx::queueStatus(Handle, uint32_t&) {
    return FT_INVALID_HANDLE;
}

FtStatus FtdiD2xx::read(Handle, uint8_t*, uint32_t, uint32_t& bytesRead) {
    bytesRead = 0;
    return FT_INVALID_HANDLE;
}

FtStatus FtdiD2xx::write(Handle, const uint8_t*, uint32_t, uint32_t& bytesWritten) {
    bytesWritten = 0;
    return FT_INVALID_HANDLE;
}

}  // namespace zembo
