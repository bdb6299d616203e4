/*
 * Builds Holder values for processes of this machine from the machine id, pid and start identity,
 * and judges whether a recorded holder still runs by reading the same identity again.
 */
#include "station/holder.h"

#include "station/process_identity.h"

namespace zembo::station {

Holder processOnThisMachine(pid_t pid) {
    return Holder{thisMachine(), pid, processStart(pid)};
}

Holder thisProcess() {
    return processOnThisMachine(static_cast<pid_t>(thisProcessId()));
}

HolderState holderState(const Holder& holder) {
    if (holder.machine != thisMachine()) {
        return HolderState::Unknown;
    }
    // A pid of zero or less cannot name a live process.
    if (holder.pid <= 0) {
        return HolderState::Gone;
    }
    if (holder.started.empty()) {
        // Taken where the process table could not be read: the pid alone.
        return processRuns(holder.pid) ? HolderState::Running : HolderState::Gone;
    }
    const Holder now = processOnThisMachine(static_cast<pid_t>(holder.pid));
    // A reused pid has a different start, and a pid with no process gives an empty start; both
    // count as Gone.
    return !now.started.empty() && now.started == holder.started ? HolderState::Running
                                                                 : HolderState::Gone;
}

}  // namespace zembo::station
