#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zembo::testing {

// A PostgreSQL server of its own in a temporary folder, reachable only on
// a Unix socket there, with trust authentication for the user "station".
// Run as root (CI), the server runs as "nobody", which PostgreSQL demands.
// Throws with the tools' output when it cannot start: a missing server is
// a failure, never a reason to skip.
class PostgresServer {
  public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The URL of database `name` (created on demand by createDatabase).
    std::string url(const std::string& name = "postgres") const;
    // A fresh empty database; returns its URL.
    std::string createDatabase(const std::string& name) const;
    const std::filesystem::path& socketDir() const { return root_; }

  private:
    std::string run(const std::string& tool, const std::vector<std::string>& args) const;

    std::filesystem::path base_;
    std::filesystem::path root_;
    std::filesystem::path bin_;
    bool asNobody_ = false;
    bool started_ = false;
};

}  // namespace zembo::testing
