#include "tests/station/postgres_server.h"

#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "tests/support/run_program.h"

namespace zembo::testing {

namespace fs = std::filesystem;

namespace {

// The newest server installed the Debian way, else one on the PATH.
fs::path serverBinaries() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(entry.path() / "bin" / "initdb")) {
            found.push_back(entry.path() / "bin");
        }
    }
    if (!found.empty()) {
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return std::stoi(a.parent_path().filename().string()) <
                   std::stoi(b.parent_path().filename().string());
        });
        return found.back();
    }
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        if (fs::exists(fs::path(dir) / "initdb")) {
            return dir;
        }
    }
    throw std::runtime_error("no PostgreSQL server (initdb) installed: scripts/setup.sh adds it");
}

}  // namespace

PostgresServer::PostgresServer() : bin_(serverBinaries()) {
    std::string tmpl = (fs::temp_directory_path() / "zembo-pg-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    base_ = tmpl;
    root_ = base_ / "pg";
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(root_);
    asNobody_ = ::geteuid() == 0;
    if (asNobody_) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            throw std::runtime_error("no user nobody to run the PostgreSQL server as");
        }
        if (::chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + root_.string() + " to nobody");
        }
    }
    run("initdb", {"-D", (root_ / "data").string(), "-A", "trust", "-U", "station", "-E", "UTF8",
                   "--locale=C", "--no-sync"});
    run("pg_ctl",
        {"-D", (root_ / "data").string(), "-l", (root_ / "log").string(), "-w", "-t", "120", "-o",
         "-k " + root_.string() + " -c listen_addresses='' -c fsync=off -c max_connections=60",
         "start"});
    started_ = true;
}

PostgresServer::~PostgresServer() {
    if (started_) {
        try {
            run("pg_ctl", {"-D", (root_ / "data").string(), "-m", "immediate", "-w", "stop"});
        } catch (const std::exception&) {
        }
    }
    std::error_code ec;
    fs::remove_all(base_, ec);
}

std::string PostgresServer::run(const std::string& tool,
                                const std::vector<std::string>& args) const {
    // The tools refuse root and need a working directory they may read.
    std::vector<std::string> all;
    std::string program = "/usr/bin/env";
    if (asNobody_) {
        program = "/usr/bin/setpriv";
        const group* nogroup = ::getgrnam("nogroup");
        all = {"--reuid=nobody", nogroup ? "--regid=nogroup" : "--regid=nobody", "--clear-groups",
               "--", "/usr/bin/env"};
    }
    all.insert(all.end(), {"-C", root_.string(), (bin_ / tool).string()});
    all.insert(all.end(), args.begin(), args.end());
    const ProgramRun r = runProgram(program, all, std::chrono::seconds(180));
    if (r.exitCode != 0) {
        throw std::runtime_error(tool + " failed (" + std::to_string(r.exitCode) + "): " + r.out +
                                 r.err);
    }
    return r.out;
}

std::string PostgresServer::url(const std::string& name) const {
    return "postgresql://station@/" + name + "?host=" + root_.string();
}

std::string PostgresServer::createDatabase(const std::string& name) const {
    PGconn* conn = PQconnectdb(url().c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot reach the test server: " + why);
    }
    PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    if (!ok) {
        throw std::runtime_error("CREATE DATABASE " + name + ": " + why);
    }
    return url(name);
}

}  // namespace zembo::testing
