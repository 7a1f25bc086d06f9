// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The histories the history tests run against, a SQLite file and a PostgreSQL server of their own, and their reads.
#ifndef TESTS_CAMHOST_HISTORY_FIXTURE_H
#define TESTS_CAMHOST_HISTORY_FIXTURE_H

#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "camhost/camhost_run.h"
#include "history/History.h"
#include "support/ToolError.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"
#include "support/test_image.h"

namespace CamTest {

using CamTools::FirstRead;
using CamTools::History;
using CamTools::HistoryRead;
using CamTools::SerialAnswer;
using CamTools::ToolError;
using CamTools::YieldBy;
using CamTools::YieldRow;
using Claim = SerialAnswer::Claim;
using ::testing::HasSubstr;
using ::testing::Not;

/* The history in a SQLite file of the test's folder. */
class SqliteBackend {
public:
    static std::pair<std::string, bool> Missing() { return {}; }
    std::string Fresh(const std::string &name) { return (folder_.Path() / (name + ".db")).string(); }
    void Sql(const std::string &location, const std::string &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    /* What makes a history unusable here: a location, made so, and the words its fault must hold. */
    struct Unusable {
        const char *what;
        std::function<std::string(SqliteBackend &)> make;
        const char *why;
    };
    static std::vector<Unusable> Unusables()
    {
        return {
            { "a text file",
              [](SqliteBackend &backend) {
                  std::string path = backend.Fresh("notes");
                  std::ofstream(path) << "station A, shift 2: 412 modules, 3 repeats\n";
                  return path;
              },
              "file is not a database" },
            { "a folder", [](SqliteBackend &backend) { return backend.folder_.Path().string(); }, "not a file" },
        };
    }
    /* How a fault names the history. */
    static std::string Named(const std::string &location) { return location; }
    static void Restore() {}
    /* The words of camhost's first schema here: a row key, text, an index of ordered times. */
    static constexpr const char *kFirstSchemaWords[] = { "INTEGER PRIMARY KEY", "TEXT", "" };
    /* What makes the tables that a test writes camhost's own. */
    static constexpr const char *kAsCamhost = "";
    /*
     * A row that the upgrade cannot carry over (a serial number's key may
     * be NULL in the first schema's table, never in the next one's), so it
     * fails amid its steps, and the words of that fault. The history's own
     * objects are all camhost's, or it would be refused before the upgrade.
     */
    static constexpr const char *kRefuseUpgrade = "INSERT INTO serials VALUES (NULL, 'h', 's', 'b', 'i', 't')";
    static constexpr const char *kAllowUpgrade = "DELETE FROM serials WHERE serial IS NULL";
    static constexpr const char *kUpgradeRefused = "NOT NULL constraint failed";
    /* What lets the schema's version column hold any 64-bit integer: SQLite's already does. */
    static constexpr const char *kWideVersion = "";

    /* A file of no bytes: a history with nothing in it. */
    std::string Empty(const std::string &name)
    {
        const std::string path = Fresh(name);
        std::ofstream{ path };
        return path;
    }
    /* The history as one who may only read it names it: here its file, made read-only. */
    std::string Reader(const std::string &location)
    {
        chmod(location.c_str(), 0444);
        return location;
    }
    /* What a history only asked must leave as it was: the file's bytes and time, and the files beside it. */
    std::string Fingerprint(const std::string &location)
    {
        struct stat status {};
        stat(location.c_str(), &status);
        std::ostringstream print;
        print << status.st_size << " " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec << " "
              << std::ifstream(location, std::ios::binary).rdbuf() << "\n";
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(fs::path(location).parent_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string &name : names)
            print << name << "\n";
        return print.str();
    }

private:
    TempFolder folder_{ "camhost-history" };
};

/* The history in a database of a server started for the test. */
class PostgresBackend {
public:
    /* Why no server can be had here (empty: one can), and whether that is a server missing from the machine. */
    static std::pair<std::string, bool> Missing()
    {
#ifndef CAMHOST_WITH_POSTGRES
        return { "this configuration's camhost has no PostgreSQL: its target's libpq cannot be installed here", false };
#else
        return { PostgresServer::Missing(), true };
#endif
    }
    std::string Fresh(const std::string &name)
    {
        if (!server_)
            server_ = std::make_unique<PostgresServer>();
        std::string location = server_->Database(name);
        databases_[location] = name;
        return location;
    }
    void Sql(const std::string &location, const std::string &sql)
    {
        server_->Sql(databases_.at(location), sql);
    }
    static constexpr const char *kFirstSchemaWords[] = { "BIGINT GENERATED ALWAYS AS IDENTITY", "TEXT COLLATE \"C\"",
                                                         "USING brin " };
    static constexpr const char *kAsCamhost = "SET ROLE camhost; ";
    static constexpr const char *kRefuseUpgrade =
        "CREATE FUNCTION refuse_upgrade() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN RAISE EXCEPTION 'upgrade refused by the test'; END $$; "
        "CREATE TRIGGER refuse_upgrade BEFORE UPDATE ON schema_version FOR EACH ROW EXECUTE FUNCTION refuse_upgrade()";
    static constexpr const char *kAllowUpgrade = "DROP TRIGGER refuse_upgrade ON schema_version";
    static constexpr const char *kUpgradeRefused = "upgrade refused by the test";
    static constexpr const char *kWideVersion = "ALTER TABLE schema_version ALTER COLUMN version TYPE BIGINT; ";
    /* A database of no tables. */
    std::string Empty(const std::string &name)
    {
        return Fresh(name);
    }
    /* The history as a role that may only read its tables names it. */
    std::string Reader(const std::string &location)
    {
        const std::string name = databases_.at(location);
        server_->Sql(name, "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'reader') THEN "
                           "CREATE ROLE reader LOGIN; END IF; END $$; "
                           "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader");
        std::string reader = location;
        reader.replace(reader.find("user=camhost"), 12, "user=reader");
        databases_[reader] = name;
        return reader;
    }
    /* What a history only asked must leave as it was: its tables, their rows' versions, and its schema's version. */
    std::string Fingerprint(const std::string &location)
    {
        TempFolder folder("camhost-fingerprint");
        chmod(folder.Path().c_str(), 0777);
        const std::string file = (folder.Path() / "print").string();
        server_->Sql(
            databases_.at(location),
            "COPY (SELECT COALESCE(string_agg(c.relname || ':' || c.relkind::text, ',' ORDER BY c.relname), '') || "
            "' ' || CASE WHEN to_regclass('schema_version') IS NULL THEN '' ELSE "
            "query_to_xml('SELECT xmin, version FROM schema_version', false, true, '')::text END || ' ' || "
            "CASE WHEN to_regclass('clock') IS NULL THEN '' ELSE "
            "query_to_xml('SELECT xmin, seq, at FROM clock', false, true, '')::text END "
            "FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace) TO '" +
                file + "'");
        std::ostringstream print;
        print << std::ifstream(file).rdbuf();
        return print.str();
    }
    static std::string Named(const std::string &location)
    {
        const size_t name = location.find("dbname=") + 7;
        return "PostgreSQL database " + location.substr(name, location.find(' ', name) - name) + " on /tmp/";
    }
    PostgresServer &Server()
    {
        return *server_;
    }
    /* The server running again after a case that stopped it. */
    void Restore()
    {
        server_->Start();
    }
    struct Unusable {
        const char *what;
        std::function<std::string(PostgresBackend &)> make;
        const char *why;
    };
    static std::vector<Unusable> Unusables()
    {
        return {
            { "a database that does not exist",
              [](PostgresBackend &backend) {
                  backend.Fresh("present");
                  return backend.server_->Connection("absent");
              },
              "database \"absent\" does not exist" },
            { "a stopped server",
              [](PostgresBackend &backend) {
                  std::string location = backend.Fresh("stopped");
                  backend.server_->Stop();
                  return location;
              },
              "cannot connect" },
        };
    }

    /* The server's processes that serve the sessions of the database \a name. */
    std::vector<pid_t> Backends(const std::string &name)
    {
        TempFolder folder("camhost-pids");
        chmod(folder.Path().c_str(), 0777);
        const std::string file = (folder.Path() / "pids").string();
        server_->Sql("postgres", "COPY (SELECT pid FROM pg_stat_activity WHERE datname = '" + name +
                                     "' AND backend_type = 'client backend') TO '" + file + "'");
        std::vector<pid_t> pids;
        std::ifstream list(file);
        for (pid_t pid; list >> pid;)
            pids.push_back(pid);
        return pids;
    }

private:
    std::unique_ptr<PostgresServer> server_;
    std::map<std::string, std::string> databases_;
};

/* The text of a line's serial number n: "SN-000001" and on. */
inline std::string SerialText(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "SN-%06d", number);
    return text;
}

/* Serial number n as it is kept: the hex of its 30 bytes, its text padded with NULs. */
inline std::string SerialHex(int number)
{
    std::string hex;
    for (unsigned char c : SerialText(number)) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex + std::string(60 - hex.size(), '0');
}

/* The text a read shows of the serial number \a hex: its bytes before the padding, when all are printable. */
inline std::string TextOf(const std::string &hex)
{
    std::string text;
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        text += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    text.erase(text.find_last_not_of('\0') + 1);
    const bool printable = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isprint(c); });
    return printable ? text : "";
}

/* A read as the tests make them: accepted unless said, judged now. */
inline HistoryRead Read(const std::string &station, const std::string &batch, const std::string &input,
                        const std::string &serial, const std::string &hash, bool accepted = true)
{
    HistoryRead read;
    read.station = station;
    read.batch = batch;
    read.judgedAt = History::Now();
    read.input = input;
    read.fileTime = "2026-12-24T10:00:00Z";
    read.serial = serial;
    read.serialText = TextOf(serial);
    read.contentHash = hash;
    read.accepted = accepted;
    read.pluginBuildId = "plugin-build";
    read.camhostBuildId = "camhost-build";
    read.record = R"({"file":")" + input + R"("})";
    return read;
}

/* \a read as judged at \a time. */
inline HistoryRead At(HistoryRead read, const char *time)
{
    read.judgedAt = time;
    return read;
}

/* The module rules of a batch: an accepted read passes unless another module holds its number. */
inline void DecideByRules(std::vector<HistoryRead> &reads, const std::vector<SerialAnswer> &answers)
{
    for (size_t i = 0; i < reads.size(); ++i) {
        const bool repeated = answers[i].claim == Claim::OtherModule;
        reads[i].outcome = reads[i].accepted && !repeated ? "passed" : "failed";
        reads[i].reasons = !reads[i].accepted ? "rejected" : repeated ? "repeated-serial" : "";
    }
}

inline std::vector<SerialAnswer> Keep(History &history, std::vector<HistoryRead> reads)
{
    std::vector<SerialAnswer> answers;
    history.Keep(reads, [&](std::vector<HistoryRead> &decided, const std::vector<SerialAnswer> &given) {
        DecideByRules(decided, given);
        answers = given;
    });
    return answers;
}

inline std::vector<YieldRow> Yields(History &history, YieldBy by, const std::string &since = "",
                                    const std::string &until = "")
{
    std::vector<YieldRow> rows;
    history.Yield(by, History::Range(since, until), [&](const YieldRow &row) { rows.push_back(row); });
    return rows;
}

inline std::vector<HistoryRead> SerialReads(History &history, const std::string &serial)
{
    std::vector<HistoryRead> reads;
    history.SerialReads(serial, [&](const HistoryRead &read) { reads.push_back(read); });
    return reads;
}

/*
 * Skips a test whose history cannot be had here, saying why. Under CI
 * (CI=true) a server missing from the machine fails the test instead: there
 * the packages are installed, and every history is tested.
 */
#define CAMHOST_NEEDS(Backend)                                              \
    do {                                                                    \
        const auto [missing, serverMissing] = Backend::Missing();           \
        if (missing.empty())                                                \
            break;                                                          \
        const char *ci = std::getenv("CI");                                 \
        if (serverMissing && ci && std::string(ci) == "true")               \
            FAIL() << "under CI every history is tested, but: " << missing; \
        GTEST_SKIP() << missing;                                            \
    } while (false)

/*
 * A folder of valid dumps, one a serial number "SN00001" on (\a prefix,
 * then the number); \a seed makes their other bytes a station's own.
 */
inline std::string Dumps(const fs::path &folder, int count, uint32_t seed, const std::string &prefix = "SN")
{
    fs::create_directories(folder);
    for (int n = 1; n <= count; ++n) {
        TestImage image = TestImage::Patterned(seed * 100000 + static_cast<uint32_t>(n));
        char serial[31] = {};
        std::snprintf(serial, sizeof serial, "%s%05d", prefix.c_str(), n);
        std::memset(image.Record().moduleSn, 0, sizeof image.Record().moduleSn);
        std::memcpy(image.Record().moduleSn, serial, std::strlen(serial));
        image.WithModuleId(0x4E).WithGoodChecksum();
        std::ofstream(folder / (std::string(serial) + ".bin"), std::ios::binary)
            .write(reinterpret_cast<const char *>(image.Data()), HalCamera::kOtpImageSize);
    }
    return folder.string();
}

template <class Backend>
class HistoryTest : public CamhostBatch {
protected:
    void SetUp() override { CAMHOST_NEEDS(Backend); }

    std::unique_ptr<History> Open(const std::string &location) { return History::Open(location, true); }
    /* The history's clock set ahead to \a at: it keeps that time until its own clock passes it. */
    void SetClock(const std::string &location, const std::string &at)
    {
        backend_.Sql(location, "UPDATE clock SET at = '" + at + "'");
    }

    Backend backend_;
};

using Backends = ::testing::Types<SqliteBackend, PostgresBackend>;
class BackendNames {
public:
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, SqliteBackend> ? "Sqlite" : "Postgres";
    }
};

} /* namespace CamTest */

#endif /* TESTS_CAMHOST_HISTORY_FIXTURE_H */
