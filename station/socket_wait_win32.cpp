/*
 * Uses WSAPoll on one socket for normal data; any negative result counts as Failed, with no retry.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>

#include "station/socket_wait.h"

namespace zembo::station {

SocketWait waitUntilReadable(int socket, int timeoutMs) {
    WSAPOLLFD entry{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    const int ready = ::WSAPoll(&entry, 1, timeoutMs);
    if (ready > 0) {
        return SocketWait::Readable;
    }
    return ready == 0 ? SocketWait::TimedOut : SocketWait::Failed;
}

}  // namespace zembo::station
