#pragma once

#include <cstdint>
#include <string>

namespace zembo::station {

// What the system tells of this machine and its processes, for the
// station's holds (holder.h).

// The machine's host name; empty when the system cannot tell.
std::string thisHostName();

// The host name and the machine's own id together: containers made from one
// image share the id, clones of one installation often the name, and either
// would take another machine's processes for its own.
std::string thisMachine();

// The calling process's id.
int64_t thisProcessId();

// When process `pid` of this machine started, as text that a later process
// under the same id (or one of another boot) cannot have; empty when no
// such process runs or the system cannot tell.
std::string processStart(int64_t pid);

// True while process `pid` runs, asked of the id alone.
bool processRuns(int64_t pid);

}  // namespace zembo::station
