// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// inspect with a history that fails under the batch: no record passes that the history did not keep.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#ifdef CAMHOST_WITH_POSTGRES
#include <libpq-fe.h>
#endif

#include "camhost/history_fixture.h"

namespace CamTest {

namespace {

using Clock = std::chrono::steady_clock;

/*
 * The inputs of a batch's reads that the history keeps as passed, asked of
 * the database itself, not through camhost.
 */
std::multiset<std::string> PassedInHistory(const std::string &location, const std::string &batch)
{
    std::multiset<std::string> inputs;
    const std::string sql = "SELECT input FROM reads WHERE outcome = 'passed' AND batch = '" + batch + "'";
    if (location.rfind("host=", 0) == 0) {
#ifdef CAMHOST_WITH_POSTGRES
        PGconn *connection = PQconnectdb(location.c_str());
        EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
        PGresult *result = PQexec(connection, sql.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(connection);
        for (int row = 0; row < PQntuples(result); ++row)
            inputs.insert(PQgetvalue(result, row, 0));
        PQclear(result);
        PQfinish(connection);
#endif
        return inputs;
    }
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(location.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt *query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (query != nullptr && sqlite3_step(query) == SQLITE_ROW)
        inputs.insert(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)));
    sqlite3_finalize(query);
    sqlite3_close(db);
    return inputs;
}

/* The server's processes for the other sessions of \a location's database: camhost's. */
std::vector<pid_t> ServerProcesses(const std::string &location)
{
    std::vector<pid_t> pids;
#ifdef CAMHOST_WITH_POSTGRES
    PGconn *connection = PQconnectdb(location.c_str());
    PGresult *result = PQexec(connection, "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                                          "backend_type = 'client backend' AND pid <> pg_backend_pid()");
    for (int row = 0; PQresultStatus(result) == PGRES_TUPLES_OK && row < PQntuples(result); ++row)
        pids.push_back(static_cast<pid_t>(std::stol(PQgetvalue(result, row, 0))));
    PQclear(result);
    PQfinish(connection);
#else
    (void)location;
#endif
    return pids;
}

json EndOf(const std::string &out)
{
    const size_t at = out.rfind("{\"batchEnd\":");
    return at == std::string::npos ? json() : json::parse(out.substr(at), nullptr, false)["batchEnd"];
}

/* What a failing history may never leave: a passed record whose read it does not hold as passed. */
void ExpectNoPassUnkept(const std::vector<json> &records, const std::multiset<std::string> &kept)
{
    bool notKeptSeen = false;
    for (const json &record : records) {
        const std::string file = record.value("file", "");
        if (record["outcome"] == "passed") {
            EXPECT_EQ(kept.count(file), 1u) << "passed, not in the history: " << file;
        }
        if (record["notJudged"] == "not-kept") {
            notKeptSeen = true;
            /* What the reader needs of the dump stays. */
            EXPECT_TRUE(record["checksum"].is_object()) << record.dump();
            EXPECT_TRUE(record["serialNumber"].is_object()) << record.dump();
        } else {
            EXPECT_FALSE(notKeptSeen && record["outcome"] == "passed") << "a pass after the history failed: " << file;
        }
    }
}

template <class Backend>
class HistoryFaultTest : public HistoryTest<Backend> {
protected:
    /* Waits until camhost has written \a records records (or ended); false when it did not in time. */
    bool AwaitRecords(pid_t camhost, size_t records, int seconds)
    {
        for (int i = 0; i < seconds * 1000; ++i) {
            /* Whole lines only: camhost may be writing the next one. */
            const std::string out = FileContents(this->folder_ / "stdout");
            if (Records(out.substr(0, out.rfind('\n') + 1)).size() >= records)
                return true;
            if (waitpid(camhost, nullptr, WNOHANG) == camhost)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TYPED_TEST_SUITE(HistoryFaultTest, Backends, BackendNames);

/*
 * A history that fails part of the way through a batch: whatever the fault,
 * every record that says passed is a read the history holds as passed, the
 * batch stops as a signal stops it, and the end line, the summary and the
 * status say so.
 */
TYPED_TEST(HistoryFaultTest, AHistoryThatFailsMidBatchPassesNoReadItDidNotKeep)
{
    /* What undoes a fault once camhost has ended (and checks what it left), or nothing. */
    using Undo = std::function<void()>;
    struct Fault {
        const char *what;
        std::vector<std::string> environment;
        std::function<void(TypeParam &, const std::string &)> before; /* before camhost starts */
        std::function<Undo(TypeParam &, const std::string &)> during; /* once it has written its first records */
        std::string keptIn; /* where its reads are then: the location's suffix */
    };
    std::vector<Fault> faults;
    if constexpr (std::is_same_v<TypeParam, SqliteBackend>) {
        std::vector<std::string> full = this->Faults("pwrite");
        full.push_back("CAMHOST_FAULT_AFTER=" + std::to_string(1 << 20));
        faults.push_back({ "the disk full", full, nullptr, nullptr, "" });
        faults.push_back({ "the file locked by another process for longer than the limit",
                           {},
                           nullptr,
                           [](TypeParam &, const std::string &location) -> Undo {
                               sqlite3 *db = nullptr;
                               EXPECT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
                               sqlite3_busy_timeout(db, 60000);
                               EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
                                   << sqlite3_errmsg(db);
                               return [db] {
                                   sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                                   sqlite3_close(db);
                               };
                           },
                           "" });
        /* The history's file replaced by another database, or deleted: the reads kept stay in the old one. */
        faults.push_back(
            { "the file replaced",
              {},
              nullptr,
              [](TypeParam &, const std::string &location) -> Undo {
                  EXPECT_EQ(link(location.c_str(), (location + ".kept").c_str()), 0);
                  const std::string other = location + ".other";
                  sqlite3 *db = nullptr;
                  EXPECT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
                  EXPECT_EQ(sqlite3_exec(db,
                                         "CREATE TABLE notes (line TEXT); INSERT INTO notes "
                                         "VALUES ('shift 2')",
                                         nullptr, nullptr, nullptr),
                            SQLITE_OK);
                  sqlite3_close(db);
                  EXPECT_EQ(rename(other.c_str(), location.c_str()), 0);
                  return [location] {
                      /* The file put in its place is whole, and holds what it held. */
                      sqlite3 *put = nullptr;
                      ASSERT_EQ(sqlite3_open_v2(location.c_str(), &put, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
                      sqlite3_stmt *query = nullptr;
                      ASSERT_EQ(sqlite3_prepare_v2(put,
                                                   "SELECT (SELECT line FROM notes) || ' ' || "
                                                   "(SELECT count(*) FROM sqlite_master)",
                                                   -1, &query, nullptr),
                                SQLITE_OK)
                          << sqlite3_errmsg(put);
                      ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
                      EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)), "shift 2 1");
                      sqlite3_finalize(query);
                      sqlite3_close(put);
                  };
              },
              ".kept" });
        faults.push_back({ "the file deleted",
                           {},
                           nullptr,
                           [](TypeParam &, const std::string &location) -> Undo {
                               EXPECT_EQ(link(location.c_str(), (location + ".kept").c_str()), 0);
                               EXPECT_EQ(unlink(location.c_str()), 0);
                               return [location] { EXPECT_FALSE(fs::exists(location)) << "made again"; };
                           },
                           ".kept" });
    } else {
        auto stop = [](const char *mode) {
            return [mode](TypeParam &backend, const std::string &) -> Undo {
                backend.Server().Stop(mode);
                return nullptr;
            };
        };
        faults.push_back({ "the server stopped, fast", {}, nullptr, stop("fast"), "" });
        faults.push_back({ "the server stopped at once", {}, nullptr, stop("immediate"), "" });
        faults.push_back({ "the database read-only",
                           {},
                           [](TypeParam &backend, const std::string &location) {
                               const size_t name = location.find("dbname=") + 7;
                               backend.Sql(location, "ALTER DATABASE " +
                                                         location.substr(name, location.find(' ', name) - name) +
                                                         " SET default_transaction_read_only = on");
                           },
                           nullptr,
                           "" });
        /* The server's process for camhost stops answering, for longer than camhost's limit. */
        faults.push_back({ "the backend stopped",
                           {},
                           nullptr,
                           [](TypeParam &, const std::string &location) -> Undo {
                               std::vector<pid_t> backends = ServerProcesses(location);
                               EXPECT_FALSE(backends.empty());
                               for (pid_t backend : backends)
                                   kill(backend, SIGSTOP);
                               return [backends] {
                                   for (pid_t backend : backends)
                                       kill(backend, SIGCONT);
                               };
                           },
                           "" });
    }
    constexpr int kDumps = 1500;
    const std::string lot = Dumps(this->folder_ / "lot", kDumps, 1, "SLOW:20-");
    int n = 0;
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.what);
        const std::string location = this->backend_.Fresh("failing" + std::to_string(n++));
        History::Open(location, true);
        if (fault.before)
            fault.before(this->backend_, location);
        RunSetup setup;
        setup.environment = fault.environment;
        const pid_t camhost = this->Launch({ "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "-j",
                                             "4", "--history-timeout", "5", "--history", location, "--station", "A",
                                             lot },
                                           setup);
        Clock::time_point faulted = Clock::now();
        Undo undo;
        if (fault.during) {
            ASSERT_TRUE(this->AwaitRecords(camhost, 1, 60)) << FileContents(this->folder_ / "stderr");
            undo = fault.during(this->backend_, location);
            faulted = Clock::now();
        }
        const int status = this->AwaitEnd(camhost, 120);
        const auto stopping = Clock::now() - faulted;
        if (undo)
            undo();
        const std::string out = FileContents(this->folder_ / "stdout"), err = FileContents(this->folder_ / "stderr");
        this->backend_.Restore();
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), 3) << err;

        const std::vector<json> records = Records(out);
        const json end = EndOf(out);
        ASSERT_TRUE(end.is_object()) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
        EXPECT_EQ(end["complete"], false);
        EXPECT_EQ(end["interruptedBy"], "history");
        EXPECT_THAT(end["historyFault"].is_string() ? end["historyFault"].get<std::string>() : "",
                    HasSubstr(TypeParam::Named(location)));
        EXPECT_TRUE(end["history"].is_null()) << "the figures are not the history's view";
        EXPECT_EQ(end["records"], records.size());
        EXPECT_LT(records.size(), static_cast<size_t>(kDumps)) << "the batch went on judging";
        size_t passed = 0;
        for (const json &record : records)
            passed += record["outcome"] == "passed";
        EXPECT_EQ(end["passed"], passed);
        /* A fault after the first transactions: some reads were kept and pass. */
        if (fault.during || !fault.environment.empty()) {
            EXPECT_GT(passed, 0u) << "the history failed before it kept anything";
        }
        EXPECT_THAT(err, HasSubstr("; stopped: the history failed: " + std::to_string(records.size()) + " of " +
                                   std::to_string(kDumps) + " inputs written"));
        ExpectNoPassUnkept(records, PassedInHistory(location + fault.keptIn, end.value("batchId", "")));
        /* The images in hand finish, and no more: well within the time the batch would take. */
        EXPECT_LT(stopping, std::chrono::seconds(20));

        /* The page of that stream says the history stopped the batch. */
        std::ofstream(this->File("failed.jsonl"), std::ios::binary) << out;
        RunResult report = this->Camhost({ "report", "-o", this->File("failed.html"), this->File("failed.jsonl") });
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_THAT(FileContents(this->File("failed.html")), HasSubstr("was stopped by its history, which failed"));
    }
}

/*
 * A fast image followed by a slow one on one worker: the fast one's read is
 * kept, and its record written, within the longest hold, not once the slow
 * one is done.
 */
TYPED_TEST(HistoryFaultTest, AFastImagesRecordIsWrittenWithinTheHoldWhileASlowOneRuns)
{
    const std::string location = this->backend_.Fresh("hold");
    const std::string fast = this->Image("fast.bin", { "--sn", "FAST" });
    const std::string slow = this->Image("slow.bin", { "--sn", "SLOW:6000" });
    const pid_t camhost = this->Launch({ "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "-j", "1",
                                         "--history", location, fast, slow });
    ASSERT_TRUE(this->AwaitRecords(camhost, 1, 60)) << FileContents(this->folder_ / "stderr");
    /* The slow image takes 6 s; camhost is still on it. */
    EXPECT_EQ(waitpid(camhost, nullptr, WNOHANG), 0) << "the fast record came only at the end";
    const std::string written = FileContents(this->folder_ / "stdout");
    const std::vector<json> first = Records(written.substr(0, written.rfind('\n') + 1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["file"], fast);
    EXPECT_EQ(first[0]["outcome"], "passed");
    std::unique_ptr<History> history = History::Open(location, false);
    const std::vector<HistoryRead> kept = SerialReads(*history, "FAST");
    ASSERT_EQ(kept.size(), 1u) << "its record came before its read was kept";
    EXPECT_EQ(kept[0].input, fast);
    const int status = this->AwaitEnd(camhost, 60);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << FileContents(this->folder_ / "stderr");
}

} /* namespace */

} /* namespace CamTest */
