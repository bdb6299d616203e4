#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace zembo::testing {

// Waits for what another process does, woken by the kernel when it happens
// (inotify for a file, a pidfd for a process) instead of looking again at
// fixed intervals; each wait is bounded.

// True once `text` occurs `times` times in the file, false when `limit`
// passes first. The file must exist.
bool waitForFileText(const std::filesystem::path& path, const std::string& text,
                     std::chrono::milliseconds limit, int times = 1);

// True when the file is written to within `limit`.
bool waitForFileChange(const std::filesystem::path& path, std::chrono::milliseconds limit);

// Waits up to `limit` for the child `pid` to end and reaps it; its wait
// status, or nothing when it is still running.
std::optional<int> waitForChildExit(pid_t pid, std::chrono::milliseconds limit);

// Waits up to `limit` for every process of the group `group` to end; false
// when some are still there.
bool waitForGroupExit(pid_t group, std::chrono::milliseconds limit);

}  // namespace zembo::testing
