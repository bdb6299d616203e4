#pragma once

namespace zembo::station {

enum class SocketWait { Readable, TimedOut, Failed };

// Waits until `socket` (a connection's, as libpq gives it) has something to
// read, at most `timeoutMs`; an interrupted wait goes on.
SocketWait waitUntilReadable(int socket, int timeoutMs);

}  // namespace zembo::station
