// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A PostgreSQL server of a test's own: its folder, its Unix socket only, stopped at the end.
#ifndef TESTS_SUPPORT_POSTGRES_SERVER_H
#define TESTS_SUPPORT_POSTGRES_SERVER_H

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"

extern char **environ;

namespace CamTest {

/*
 * Debian's server binaries lie in /usr/lib/postgresql/VERSION/bin, outside
 * the search path; the newest version's. Empty when there are none.
 */
inline std::filesystem::path PostgresBinaries()
{
    std::filesystem::path found;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::filesystem::path bin = entry.path() / "bin";
        if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl") &&
            std::filesystem::exists(bin / "psql") &&
            (found.empty() || std::stoi(entry.path().filename()) > std::stoi(found.parent_path().filename())))
            found = bin;
    }
    return found;
}

/*
 * A server made with initdb in a temporary folder and started with pg_ctl,
 * listening on a socket in that folder and on no TCP port. initdb refuses
 * to run as root: a test run as root runs the server as the postgres user.
 * Clients connect as the role "camhost", which owns the databases made here.
 */
class PostgresServer {
public:
    /* Why no server can be started here, or empty when one can. */
    static std::string Missing()
    {
        if (PostgresBinaries().empty())
            return "no PostgreSQL server binaries in /usr/lib/postgresql/*/bin (Debian package postgresql)";
        if (geteuid() == 0 && getpwnam("postgres") == nullptr)
            return "running as root and no postgres user to run the server as";
        return "";
    }

    explicit PostgresServer(bool durable = false) : bin_(PostgresBinaries())
    {
        if (geteuid() == 0) {
            const passwd *user = getpwnam("postgres");
            if (user == nullptr || chown(folder_.Path().c_str(), user->pw_uid, user->pw_gid) != 0)
                throw std::runtime_error("cannot give the server's folder to the postgres user");
        }
        chmod(folder_.Path().c_str(), 0755);
        Run({ (bin_ / "initdb").string(), "-D", Data(), "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C",
              "--no-sync", "--no-instructions" });
        options_ = "-c listen_addresses='' -k " + Socket() + " -p " + kPort + " -c max_connections=40";
        if (!durable)
            options_ += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
        Start();
        Sql("postgres", "CREATE ROLE camhost LOGIN");
    }
    ~PostgresServer()
    {
        try {
            Stop();
        } catch (const std::exception &) {
        }
    }
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    void Start()
    {
        if (running_)
            return;
        Run({ (bin_ / "pg_ctl").string(), "-D", Data(), "-l", (folder_.Path() / "server.log").string(), "-w", "-s",
              "-o", options_, "start" });
        running_ = true;
    }
    /* Stops, as a server that goes away does: at once, or ("fast") ending its sessions first. */
    void Stop(const char *mode = "immediate")
    {
        if (running_)
            Run({ (bin_ / "pg_ctl").string(), "-D", Data(), "-m", mode, "-s", "-w", "stop" });
        running_ = false;
    }

    /* Makes an empty database owned by the role camhost; returns its libpq connection string. */
    std::string Database(const std::string &name)
    {
        Sql("postgres", "CREATE DATABASE " + name + " OWNER camhost");
        return Connection(name);
    }
    std::string Connection(const std::string &name) const
    {
        return "host=" + Socket() + " port=" + kPort + " dbname=" + name + " user=camhost";
    }

    /* Runs SQL in a database as the server's superuser. */
    void Sql(const std::string &database, const std::string &sql)
    {
        Run({ (bin_ / "psql").string(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", Socket(), "-p", kPort, "-U",
              "postgres", "-d", database, "-c", sql });
    }

private:
    static constexpr const char *kPort = "5432";

    std::string Data() const { return (folder_.Path() / "data").string(); }
    std::string Socket() const { return folder_.Path().string(); }

    /* Runs a server program, as the postgres user when this is root; its output goes to a log of its own. */
    void Run(std::vector<std::string> args)
    {
        if (geteuid() == 0)
            args.insert(args.begin(), { "runuser", "-u", "postgres", "--" });
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string log = (folder_.Path() / "commands.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t child = 0;
        int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(args[geteuid() == 0 ? 4 : 0] + " failed: " + FileContents(log));
    }

    std::filesystem::path bin_;
    TempFolder folder_{ "camhost-pg" };
    std::string options_;
    bool running_ = false;
};

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_POSTGRES_SERVER_H */
