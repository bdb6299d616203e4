#include "station/libpq_api.h"

#include <dlfcn.h>

#include <memory>
#include <string>

#include "station/database.h"

namespace zembo::station {

namespace {

constexpr const char* LIBRARY = "libpq.so.5";

template <typename F>
bool resolve(void* library, const char* name, F& function, std::string& error) {
    ::dlerror();
    void* symbol = ::dlsym(library, name);
    if (!symbol) {
        const char* text = ::dlerror();
        error = text ? text : std::string(name) + " not found";
        return false;
    }
    function = reinterpret_cast<F>(symbol);
    return true;
}

struct Loaded {
    std::unique_ptr<LibPq> api;
    std::string error;
};

// The library is never unloaded: connections of other threads may still
// use it, and it keeps TLS state of its own.
Loaded load() {
    Loaded loaded;
    void* library = ::dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        const char* text = ::dlerror();
        loaded.error =
            std::string("cannot load ") + LIBRARY + ": " + (text ? text : "unknown error");
        return loaded;
    }
    auto api = std::make_unique<LibPq>();
    std::string why;
#define ZEMBO_RESOLVE(name) resolve(library, #name, api->name, why)
    const bool complete =
        ZEMBO_RESOLVE(PQconnectdb) && ZEMBO_RESOLVE(PQstatus) && ZEMBO_RESOLVE(PQerrorMessage) &&
        ZEMBO_RESOLVE(PQsetNoticeProcessor) && ZEMBO_RESOLVE(PQfinish) && ZEMBO_RESOLVE(PQexec) &&
        ZEMBO_RESOLVE(PQexecParams) && ZEMBO_RESOLVE(PQresultStatus) && ZEMBO_RESOLVE(PQntuples) &&
        ZEMBO_RESOLVE(PQgetisnull) && ZEMBO_RESOLVE(PQgetvalue) && ZEMBO_RESOLVE(PQcmdTuples) &&
        ZEMBO_RESOLVE(PQclear);
#undef ZEMBO_RESOLVE
    if (!complete) {
        loaded.error = std::string("cannot use ") + LIBRARY + ": " + why;
        return loaded;
    }
    loaded.api = std::move(api);
    return loaded;
}

}  // namespace

const LibPq& libPq() {
    // Lanes open their databases on threads of their own; the first one
    // loads.
    static const Loaded loaded = load();
    if (!loaded.api) {
        throw DatabaseError(loaded.error);
    }
    return *loaded.api;
}

}  // namespace zembo::station
