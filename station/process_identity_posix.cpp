#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "station/process_identity.h"

namespace zembo::station {

namespace {

std::string firstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

struct ProcessStat {
    bool exists = false;
    bool ended = false;  // a zombie: it has exited, its parent has not yet looked
    std::string startTicks;
};

// /proc/PID/stat: the state is the third field, the start time the 22nd;
// the name in parentheses before them may hold spaces and parentheses.
ProcessStat statOf(int64_t pid) {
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

}  // namespace

std::string thisHostName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        host[0] = '\0';
    }
    return host;
}

std::string thisMachine() {
    std::string id = firstLine("/etc/machine-id");
    if (id.empty()) {
        id = firstLine("/var/lib/dbus/machine-id");
    }
    return thisHostName() + (id.empty() ? "" : " " + id);
}

int64_t thisProcessId() {
    return ::getpid();
}

std::string processStart(int64_t pid) {
    const ProcessStat stat = statOf(pid);
    if (!stat.exists || stat.ended) {
        return {};
    }
    return firstLine("/proc/sys/kernel/random/boot_id") + " " + stat.startTicks;
}

bool processRuns(int64_t pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace zembo::station
