#include "link/usb_boxes.h"

#include <algorithm>

#include "link/link.h"

namespace zembo {

UsbBoxList listUsbBoxes(D2xx& d2xx) {
    UsbBoxList result;
    uint32_t count = 0;
    result.status = d2xx.createDeviceInfoList(count);
    std::vector<FtDeviceInfo> rows;
    if (result.status == FT_OK && count > 0) {
        result.status = d2xx.getDeviceInfoList(rows);
    }
    if (result.status != FT_OK) {
        return result;
    }
    const auto& wanted = Link::kUsbDescriptions;
    // The link looks for the descriptions in their order and takes the
    // first device with the earliest one; mark that device the same way.
    std::size_t takenRank = wanted.size();
    for (const FtDeviceInfo& row : rows) {
        if (row.description.empty() && row.serialNumber.empty()) {
            ++result.unreadable;
            continue;
        }
        const auto it = std::find(wanted.begin(), wanted.end(), row.description);
        if (it == wanted.end()) {
            continue;
        }
        const auto rank = static_cast<std::size_t>(it - wanted.begin());
        if (rank < takenRank) {
            takenRank = rank;
            for (UsbBox& box : result.boxes) {
                box.taken = false;
            }
            result.boxes.push_back({row.serialNumber, row.description, true});
        } else {
            result.boxes.push_back({row.serialNumber, row.description, false});
        }
    }
    return result;
}

}  // namespace zembo
