#pragma once

#include "core/job.h"
#include "core/settings.h"

namespace zembo {

// What a test loads a file into or writes it from: the job and the
// settings whose language the loaders' and writers' texts speak.
struct FileJob {
    Settings settings;
    Job job;
};

}  // namespace zembo
