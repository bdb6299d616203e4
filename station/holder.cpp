#include "station/holder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>

namespace zembo::station {

namespace {

std::string firstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The host name and the machine id together: containers made from one
// image share the id, clones of one installation often the name, and either
// would take another machine's processes for its own.
std::string thisMachine() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        host[0] = '\0';
    }
    std::string id = firstLine("/etc/machine-id");
    if (id.empty()) {
        id = firstLine("/var/lib/dbus/machine-id");
    }
    return std::string(host) + (id.empty() ? "" : " " + id);
}

struct ProcessStat {
    bool exists = false;
    bool ended = false;  // a zombie: it has exited, its parent has not yet looked
    std::string startTicks;
};

// /proc/PID/stat: the state is the third field, the start time the 22nd;
// the name in parentheses before them may hold spaces and parentheses.
ProcessStat statOf(pid_t pid) {
    ProcessStat stat;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return stat;
    }
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return stat;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string state;
    fields >> state;
    // Fields 4 to 21 lie between the state and the start time.
    std::string field;
    int number = 3;
    while (number < 22 && fields >> field) {
        ++number;
    }
    if (number == 22) {
        stat.startTicks = field;
    }
    stat.exists = !stat.startTicks.empty();
    stat.ended = state == "Z" || state == "X";
    return stat;
}

std::string startedText(const ProcessStat& stat) {
    return firstLine("/proc/sys/kernel/random/boot_id") + " " + stat.startTicks;
}

}  // namespace

Holder processOnThisMachine(pid_t pid) {
    Holder holder{thisMachine(), pid, {}};
    const ProcessStat stat = statOf(pid);
    if (stat.exists && !stat.ended) {
        holder.started = startedText(stat);
    }
    return holder;
}

Holder thisProcess() {
    return processOnThisMachine(::getpid());
}

HolderState holderState(const Holder& holder) {
    if (holder.machine != thisMachine()) {
        return HolderState::Unknown;
    }
    if (holder.pid <= 0) {
        return HolderState::Gone;
    }
    if (holder.started.empty()) {
        // Taken where the process table could not be read: the pid alone.
        const bool running = ::kill(static_cast<pid_t>(holder.pid), 0) == 0 || errno == EPERM;
        return running ? HolderState::Running : HolderState::Gone;
    }
    const Holder now = processOnThisMachine(static_cast<pid_t>(holder.pid));
    return !now.started.empty() && now.started == holder.started ? HolderState::Running
                                                                 : HolderState::Gone;
}

}  // namespace zembo::station
