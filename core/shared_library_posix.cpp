/*
 * Opens the first of the given names with dlopen and finds its calls with dlsym; each failure
 * leaves the loader's message, or a fallback text, in error().
 */
#include "core/shared_library.h"

#include <dlfcn.h>

namespace zembo {

namespace {

std::string loaderError(const std::string& otherwise) {
    const char* text = ::dlerror();
    return text ? text : otherwise;
}

}  // namespace

SharedLibrary::SharedLibrary(std::vector<std::string> files) {
    std::string tried;
    std::string why;
    for (const std::string& file : files) {
        // RTLD_NODELETE keeps the library mapped even if it is ever closed; RTLD_NOW binds all its
        // symbols here, not at first use.
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle_) {
            file_ = file;
            return;
        }
        why = loaderError("unknown error");
        tried += (tried.empty() ? "" : " or ") + file;
    }
    error_ = tried.empty() ? "cannot load: no library named" : "cannot load " + tried + ": " + why;
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) {
        return nullptr;
    }
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (!found) {
        error_ = "cannot use " + file_ + ": " + loaderError(std::string(name) + " not found");
    }
    return found;
}

}  // namespace zembo
