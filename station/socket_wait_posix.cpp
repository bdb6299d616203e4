/*
 * Polls one descriptor for input and maps poll's count to Readable, TimedOut or Failed, retrying
 * after a signal.
 */
#include <poll.h>

#include <cerrno>

#include "station/socket_wait.h"

namespace zembo::station {

SocketWait waitUntilReadable(int socket, int timeoutMs) {
    for (;;) {
        pollfd entry{socket, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready > 0) {
            return SocketWait::Readable;
        }
        if (ready == 0) {
            return SocketWait::TimedOut;
        }
        // After EINTR the loop waits again with the whole timeoutMs, so signals can lengthen the
        // total wait.
        if (errno != EINTR) {
            return SocketWait::Failed;
        }
    }
}

}  // namespace zembo::station
