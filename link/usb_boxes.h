#pragma once

#include <string>
#include <vector>

#include "link/d2xx.h"

namespace zembo {

// A box on USB: an FTDI chip with one of the box's descriptions.
struct UsbBox {
    std::string serialNumber;  // empty for a chip without one
    std::string description;
    // The one the link takes when no serial number is asked for.
    bool taken = false;
    bool operator==(const UsbBox&) const = default;
};

struct UsbBoxList {
    // FT_OK when the list could be taken; then `boxes` in the USB stack's
    // order.
    FtStatus status = FT_OK;
    std::vector<UsbBox> boxes;
    // FTDI devices whose strings could not be read: they may be boxes that
    // this user has no access to.
    int unreadable = 0;
};

// The boxes attached now, through FT_CreateDeviceInfoList and
// FT_GetDeviceInfoList.
UsbBoxList listUsbBoxes(D2xx& d2xx);

}  // namespace zembo
