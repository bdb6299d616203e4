#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zembo::station {

// The station process that holds a serial number for a unit in progress.
// Station names are not enough: two stations on one PC may well run under
// the same name (the default is the host name), and a starting station must
// not give back the numbers the other is programming with. A holder names
// the running program itself, so that a hold can be told to be abandoned
// only when its program is gone.
struct Holder {
    // The machine: its systemd machine id, else its host name.
    std::string machine;
    int64_t pid = 0;
    // The boot and the process's start time in clock ticks since that boot:
    // a later process under a reused pid, or one of another boot, is not
    // this holder.
    std::string started;

    bool operator==(const Holder&) const = default;
};

// The calling process. Read anew at every call: a forked child is a holder
// of its own.
Holder thisProcess();

// Process `pid` of this machine as a holder; `started` empty when no such
// process runs.
Holder processOnThisMachine(pid_t pid);

enum class HolderState {
    Running,  // the same process still runs on this machine
    Gone,     // a process of this machine that has ended (or a previous boot's)
    Unknown,  // a process of another machine: only that machine can tell
};

HolderState holderState(const Holder& holder);

}  // namespace zembo::station
