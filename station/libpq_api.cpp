/*
 * Loads libpq at run time into a LibPq table of function pointers, once per process. load() looks
 * up each call by name, and libPq() keeps the first load's outcome, so every later caller gets the
 * same table or the same saved reason. connectionStringError() asks that libpq to judge a
 * connection string.
 */
#include "station/libpq_api.h"

#include <memory>
#include <string>

#include "core/shared_library.h"
#include "station/database.h"

namespace zembo::station {

namespace {

// A PostgreSQL installation's client library, found through the loader's
// search path (on Windows: PATH, or the program's folder).
#ifdef _WIN32
constexpr const char* kLibrary = "libpq.dll";
#else
constexpr const char* kLibrary = "libpq.so.5";
#endif

// Either a complete table or the loader's reason; api stays null on any failure.
struct Loaded {
    std::unique_ptr<LibPq> api;
    std::string error;
};

Loaded load() {
    Loaded loaded;
    SharedLibrary library({kLibrary});
    auto api = std::make_unique<LibPq>();
// Each find stores the named symbol into the member of the same name; the && chain stops at the
// first one missing, and no partial table is handed out.
#define ZEMBO_FIND(name) library.find(#name, api->name)
    const bool complete =
        library.loaded() && ZEMBO_FIND(PQconnectdb) && ZEMBO_FIND(PQstatus) &&
        ZEMBO_FIND(PQerrorMessage) && ZEMBO_FIND(PQsetNoticeProcessor) && ZEMBO_FIND(PQfinish) &&
        ZEMBO_FIND(PQexec) && ZEMBO_FIND(PQexecParams) && ZEMBO_FIND(PQresultStatus) &&
        ZEMBO_FIND(PQntuples) && ZEMBO_FIND(PQgetisnull) && ZEMBO_FIND(PQgetvalue) &&
        ZEMBO_FIND(PQcmdTuples) && ZEMBO_FIND(PQclear) && ZEMBO_FIND(PQconninfoParse) &&
        ZEMBO_FIND(PQconninfoFree) && ZEMBO_FIND(PQfreemem) && ZEMBO_FIND(PQconnectdbParams) &&
        ZEMBO_FIND(PQsendQueryParams) && ZEMBO_FIND(PQsocket) && ZEMBO_FIND(PQconsumeInput) &&
        ZEMBO_FIND(PQisBusy) && ZEMBO_FIND(PQgetResult);
#undef ZEMBO_FIND
    if (!complete) {
        loaded.error = library.error();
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
    // The static local is initialised once even when threads race, so a failed load is remembered
    // and thrown again on every call rather than retried.
    if (!loaded.api) {
        throw DatabaseError(loaded.error);
    }
    return *loaded.api;
}

std::string connectionStringError(const std::string& conninfo) {
    const LibPq& pq = libPq();
    char* error = nullptr;
    PQconninfoOption* options = pq.PQconninfoParse(conninfo.c_str(), &error);
    if (options) {
        pq.PQconninfoFree(options);
        return {};
    }
    std::string why = error ? error : "out of memory";
    pq.PQfreemem(error);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
        why.pop_back();
    }
    return why;
}

}  // namespace zembo::station
