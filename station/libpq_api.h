#pragma once

#include <libpq-fe.h>

#include <string>

namespace zembo::station {

// libpq's calls that the PostgreSQL database makes, found in the library
// when the first database is opened. Linked instead, libpq and the libraries
// it needs (TLS, Kerberos, LDAP: eighteen of them) would be loaded and
// relocated at every start of every program, which costs more CPU time than
// a short box command takes, for a database that few runs ever open. Their
// types come from libpq's header, so a call cannot disagree with the
// library's own declaration.
struct LibPq {
    decltype(&::PQconnectdb) PQconnectdb = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQexec) PQexec = nullptr;
    decltype(&::PQexecParams) PQexecParams = nullptr;
    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQgetisnull) PQgetisnull = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
    decltype(&::PQclear) PQclear = nullptr;
    decltype(&::PQconninfoParse) PQconninfoParse = nullptr;
    decltype(&::PQconninfoFree) PQconninfoFree = nullptr;
    decltype(&::PQfreemem) PQfreemem = nullptr;
    decltype(&::PQconnectdbParams) PQconnectdbParams = nullptr;
    decltype(&::PQsendQueryParams) PQsendQueryParams = nullptr;
    decltype(&::PQsocket) PQsocket = nullptr;
    decltype(&::PQconsumeInput) PQconsumeInput = nullptr;
    decltype(&::PQisBusy) PQisBusy = nullptr;
    decltype(&::PQgetResult) PQgetResult = nullptr;
};

// The library's calls, loaded on the first use and kept for the rest of the
// run. Throws DatabaseError, naming the library and the loader's reason,
// when it cannot be loaded or lacks a call.
const LibPq& libPq();

// libpq's own reading of a connection string, URL (postgresql://…) or
// keyword form (host=… dbname=…): empty when it is one, else libpq's reason.
// Throws DatabaseError when the library cannot be loaded.
std::string connectionStringError(const std::string& conninfo);

}  // namespace zembo::station
