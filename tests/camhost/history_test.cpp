// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The line's history, each test run against a SQLite file and a PostgreSQL server of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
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

#include "camhost/history_fixture.h"

namespace CamTest {

namespace {

TYPED_TEST_SUITE(HistoryTest, Backends, BackendNames);

/* camhost history run on histories and arguments of the test's own. */
class HistoryArguments : public CamhostRun {};

TYPED_TEST(HistoryTest, ASerialAcceptedEarlierOnAnyStationHoldsItAndNamesItsFirstRead)
{
    const std::string location = this->backend_.Fresh("line");
    const std::string x = SerialHex(7);
    HistoryRead first = Read("station-a", "batch-1", "lot1/x.bin", x, "h1");
    {
        std::unique_ptr<History> a = this->Open(location);
        EXPECT_EQ(Keep(*a, { first })[0].claim, Claim::Holds);
    }
    std::unique_ptr<History> b = this->Open(location);
    /* Other bytes with the number, then the same bytes again (a copy, a re-read), then a bad read of it. */
    std::vector<SerialAnswer> answers = Keep(*b, { Read("station-b", "batch-2", "lot2/other.bin", x, "h2"),
                                                   Read("station-b", "batch-2", "lot2/copy.bin", x, "h1"),
                                                   Read("station-b", "batch-2", "lot2/bad.bin", x, "h3", false) });
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].claim, Claim::OtherModule);
    EXPECT_EQ(answers[1].claim, Claim::SameModule);
    EXPECT_EQ(answers[2].claim, Claim::None);
    /* The first read's time is the history's, when it kept it. */
    const std::string keptAt = SerialReads(*b, x).at(0).keptAt;
    for (const SerialAnswer &answer : { answers[0], answers[1] }) {
        EXPECT_EQ(answer.first.station, "station-a");
        EXPECT_EQ(answer.first.batch, "batch-1");
        EXPECT_EQ(answer.first.input, "lot1/x.bin");
        EXPECT_EQ(answer.first.judgedAt, keptAt);
    }

    /* Every read of the number, oldest first, found by its hex in either case or by its text. */
    std::string upper = x;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const std::string &asked : { x, upper, SerialText(7) }) {
        std::vector<HistoryRead> reads = SerialReads(*b, asked);
        ASSERT_EQ(reads.size(), 4u) << asked;
        EXPECT_EQ(reads[0].input, "lot1/x.bin");
        EXPECT_EQ(reads[0].outcome, "passed");
        EXPECT_EQ(reads[1].reasons, "repeated-serial");
        EXPECT_EQ(reads[2].outcome, "passed");
        EXPECT_EQ(reads[3].reasons, "rejected");
        EXPECT_EQ(reads[3].record, R"({"file":"lot2/bad.bin"})");
        EXPECT_EQ(reads[3].camhostBuildId, "camhost-build");
    }
    EXPECT_TRUE(SerialReads(*b, SerialHex(8)).empty());

    /* Names of any bytes are kept: COPY's escapes, and bytes that are not UTF-8 (shown escaped where text must be). */
    const std::string odd = "lot\\3/a\tb\nc\r.bin", notUtf8 = "lot3/\xff\xfe.bin";
    Keep(*b, { Read("station-b", "batch-3", odd, SerialHex(8), "h8"),
               Read("station-b", "batch-3", notUtf8, SerialHex(8), "h8") });
    std::vector<HistoryRead> reads = SerialReads(*b, SerialHex(8));
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].input, odd);
    EXPECT_THAT(reads[1].input, ::testing::AnyOf(notUtf8, "lot3/\\xff\\xfe.bin"));
}

/* A history of two days, two stations and two folders, and its yields counted by hand. */
TYPED_TEST(HistoryTest, YieldsCountReadsAndModulesWhoseOutcomesSpanAllTheirReads)
{
    const std::string location = this->backend_.Fresh("yields");
    std::unique_ptr<History> history = this->Open(location);
    /* Day 1, station A: module 1 passes; module 2 fails (a bad read); module 3 passes; a read without a
       serial number fails, a module of its own. The days are the history's, whatever the stations' clocks. */
    this->SetClock(location, "2099-12-24T08:00:01.000Z");
    Keep(*history, { At(Read("a", "b1", "lot1/1.bin", SerialHex(1), "m1"), "2026-12-25T08:00:00.000Z"),
                     At(Read("a", "b1", "lot1/2.bin", SerialHex(2), "bad", false), "2026-12-25T08:00:01.000Z"),
                     At(Read("a", "b1", "lot1/3.bin", SerialHex(3), "m3"), "2026-12-25T08:00:02.000Z"),
                     At(Read("a", "b1", "lot1/none.bin", "", "", false), "2026-12-25T08:00:03.000Z") });
    /* Day 2, station B: module 2 retested and passing; another module with 3's number; module 4 passes. */
    this->SetClock(location, "2099-12-25T09:00:00.000Z");
    Keep(*history, { At(Read("b", "b2", "lot2/2.bin", SerialHex(2), "m2"), "2026-12-25T09:00:00.000Z"),
                     At(Read("b", "b2", "lot2/3.bin", SerialHex(3), "other"), "2026-12-25T09:00:01.000Z"),
                     At(Read("b", "b2", "lot2/4.bin", SerialHex(4), "m4"), "2026-12-25T09:00:02.000Z") });

    auto expect = [](const std::vector<YieldRow> &rows, std::vector<YieldRow> expected) {
        ASSERT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].group, expected[i].group);
            EXPECT_EQ(rows[i].reads, expected[i].reads) << rows[i].group;
            EXPECT_EQ(rows[i].readsPassed, expected[i].readsPassed) << rows[i].group;
            EXPECT_EQ(rows[i].modules, expected[i].modules) << rows[i].group;
            EXPECT_EQ(rows[i].firstPass, expected[i].firstPass) << rows[i].group;
            EXPECT_EQ(rows[i].finalPass, expected[i].finalPass) << rows[i].group;
        }
    };
    /* Module 2 is day 1's: failed at first pass, passed finally on day 2. */
    expect(Yields(*history, YieldBy::Day), { { "2099-12-24", 4, 2, 4, 2, 3 }, { "2099-12-25", 3, 2, 2, 1, 1 } });
    expect(Yields(*history, YieldBy::Station), { { "a", 4, 2, 4, 2, 3 }, { "b", 3, 2, 2, 1, 1 } });
    expect(Yields(*history, YieldBy::Batch), { { "b1", 4, 2, 4, 2, 3 }, { "b2", 3, 2, 2, 1, 1 } });
    expect(Yields(*history, YieldBy::Folder), { { "lot1", 4, 2, 4, 2, 3 }, { "lot2", 3, 2, 2, 1, 1 } });
    expect(Yields(*history, YieldBy::Day, "2099-12-25"), { { "2099-12-25", 3, 2, 2, 1, 1 } });
    expect(Yields(*history, YieldBy::Day, "", "2099-12-24"), { { "2099-12-24", 4, 2, 4, 2, 3 } });
    expect(Yields(*history, YieldBy::Day, "2099-12-24T08:00:01Z", "2099-12-24T08:00:01Z"),
           { { "2099-12-24", 4, 2, 4, 2, 3 } });
    expect(Yields(*history, YieldBy::Day, "2099-12-24T08:00:02Z", "2099-12-25T08"), {});
    expect(Yields(*history, YieldBy::Day, "2099-12-26"), {});
}

/*
 * Two stations at once, each with its own connection, judging the same 1,500
 * serial numbers with other bytes in batches: each number is held by exactly
 * one, and the other learns which.
 */
TYPED_TEST(HistoryTest, TwoStationsJudgingTheSameSerialsAtOnceHoldEachExactlyOnce)
{
    constexpr int kSerials = 1500, kBatch = 100;
    const std::string location = this->backend_.Fresh("race");
    this->Open(location); /* the schema, before the race */
    std::vector<std::vector<SerialAnswer>> answers(2);
    std::vector<std::string> failures(2);
    std::atomic<int> ready{ 0 };
    auto station = [&](int s) {
        try {
            std::unique_ptr<History> history = History::Open(location, false);
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            const std::string name = "station-" + std::to_string(s);
            for (int start = 0; start < kSerials; start += kBatch) {
                std::vector<HistoryRead> reads;
                for (int n = start; n < start + kBatch; ++n)
                    reads.push_back(Read(name, name + "-batch", name + "/" + std::to_string(n) + ".bin",
                                         SerialHex(n + 1), "bytes-of-" + name));
                for (const SerialAnswer &answer : Keep(*history, reads))
                    answers[s].push_back(answer);
            }
        } catch (const std::exception &error) {
            failures[s] = error.what();
            ++ready;
        }
    };
    std::thread first(station, 0), second(station, 1);
    first.join();
    second.join();
    ASSERT_EQ(failures, std::vector<std::string>(2)) << failures[0] << failures[1];
    ASSERT_EQ(answers[0].size(), size_t{ kSerials });
    ASSERT_EQ(answers[1].size(), size_t{ kSerials });
    int held[2] = {};
    for (int n = 0; n < kSerials; ++n) {
        const Claim a = answers[0][n].claim, b = answers[1][n].claim;
        ASSERT_TRUE((a == Claim::Holds && b == Claim::OtherModule) || (a == Claim::OtherModule && b == Claim::Holds))
            << "serial " << n;
        const int holder = a == Claim::Holds ? 0 : 1;
        ++held[holder];
        EXPECT_EQ(answers[1 - holder][n].first.station, "station-" + std::to_string(holder));
    }
    EXPECT_EQ(held[0] + held[1], kSerials);
    std::unique_ptr<History> history = History::Open(location, false);
    std::vector<YieldRow> rows = Yields(*history, YieldBy::Station);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].reads + rows[1].reads, 2 * kSerials);
    EXPECT_EQ(rows[0].readsPassed + rows[1].readsPassed, kSerials);
    EXPECT_EQ(rows[0].modules + rows[1].modules, 2 * kSerials);
}

/* A station killed mid-batch (SIGKILL) leaves whole batches only, and the next batch goes on at once. */
TYPED_TEST(HistoryTest, ABatchKilledMidWayLeavesWholeBatchesAndTheNextGoesOn)
{
    constexpr int kBatch = 50;
    const std::string location = this->backend_.Fresh("killed");
    this->Open(location);
    for (int round = 0; round < 3; ++round) {
        /* The station says when each batch is kept; it is killed a while after its first, wherever it is then. */
        int kept[2];
        ASSERT_EQ(pipe(kept), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(kept[0]);
            try {
                std::unique_ptr<History> history = History::Open(location, false);
                for (int n = 0;; n += kBatch) {
                    std::vector<HistoryRead> reads;
                    for (int i = n; i < n + kBatch; ++i)
                        reads.push_back(Read("killed", "round-" + std::to_string(round), std::to_string(i) + ".bin",
                                             SerialHex(round * 10000000 + i + 1), "h"));
                    Keep(*history, reads);
                    if (write(kept[1], "k", 1) != 1)
                        break;
                }
            } catch (...) {
            }
            _exit(1);
        }
        close(kept[1]);
        char first = 0;
        ASSERT_EQ(read(kept[0], &first, 1), 1) << "the station kept no batch";
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * round));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        waitpid(child, &status, 0);
        close(kept[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the station ended before it was killed";
    }
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<History> history = History::Open(location, false);
    EXPECT_EQ(Keep(*history, { Read("next", "after", "next.bin", SerialHex(99999999), "h") })[0].claim, Claim::Holds);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
        << "the next batch waited for a lock";
    std::vector<YieldRow> rows = Yields(*history, YieldBy::Batch);
    ASSERT_EQ(rows.size(), 4u);
    for (const YieldRow &row : rows) {
        if (row.group == "after")
            continue;
        EXPECT_GT(row.reads, 0) << row.group;
        EXPECT_EQ(row.reads % kBatch, 0) << row.group << ": part of a batch kept";
        EXPECT_EQ(row.modules, row.reads) << row.group;
        EXPECT_EQ(row.finalPass, row.reads) << row.group;
    }
}

/*
 * A history as camhost wrote it at schema version 1, in a database's \a words
 * (a row key, text, an index of ordered times): serial number 7 held by
 * station-a's read of lot1/x.bin, its module, that read and its yield rows.
 */
std::string FirstSchemaHistory(const char *const words[3])
{
    const std::string key = words[0], text = words[1], ordered = words[2];
    const std::string x = SerialHex(7), at = "'2026-12-20T08:00:00.000Z'";
    return "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);"
           "CREATE TABLE serials (serial " +
           text + " PRIMARY KEY, content_hash " + text + " NOT NULL, station " + text + " NOT NULL, batch " + text +
           " NOT NULL, input " + text + " NOT NULL, judged_at " + text +
           " NOT NULL);"
           "CREATE TABLE modules (module " +
           text + " PRIMARY KEY, serial " + text + " NOT NULL, first_at " + text + " NOT NULL, first_day " + text +
           " NOT NULL, first_station " + text + " NOT NULL, first_batch " + text + " NOT NULL, first_folder " + text +
           " NOT NULL, first_passed INTEGER NOT NULL, last_at " + text +
           " NOT NULL, last_passed INTEGER NOT NULL, reads BIGINT NOT NULL);"
           "CREATE TABLE reads (id " +
           key + ", station " + text + " NOT NULL, batch " + text + " NOT NULL, judged_at " + text + " NOT NULL, day " +
           text + " NOT NULL, input " + text + " NOT NULL, folder " + text + " NOT NULL, file_time " + text +
           ", serial " + text + ", serial_text " + text + ", content_hash " + text + ", outcome " + text +
           " NOT NULL, passed INTEGER NOT NULL, reasons " + text + " NOT NULL, plugin_build_id " + text +
           ", camhost_build_id " + text + ", record " + text +
           " NOT NULL);"
           "CREATE TABLE yields (kind " +
           text + " NOT NULL, grp " + text + " NOT NULL, hour " + text +
           " NOT NULL, reads BIGINT NOT NULL, passed BIGINT NOT NULL, modules BIGINT NOT NULL, first_pass BIGINT "
           "NOT NULL, final_pass BIGINT NOT NULL, PRIMARY KEY (kind, grp, hour));"
           "CREATE INDEX reads_serial ON reads (serial);"
           "CREATE INDEX reads_serial_text ON reads (serial_text);"
           "CREATE INDEX reads_time ON reads " +
           ordered +
           "(judged_at);"
           "CREATE INDEX modules_time ON modules " +
           ordered +
           "(first_at);"
           "INSERT INTO serials VALUES ('" +
           x + "', 'h1', 'station-a', 'batch-1', 'lot1/x.bin', " + at +
           ");"
           "INSERT INTO modules VALUES ('" +
           x + "', '" + x + "', " + at + ", '2026-12-20', 'station-a', 'batch-1', 'lot1', 1, " + at +
           ", 1, 1);"
           "INSERT INTO reads (station, batch, judged_at, day, input, folder, file_time, serial, serial_text, "
           "content_hash, outcome, passed, reasons, plugin_build_id, camhost_build_id, record) VALUES ('station-a', "
           "'batch-1', " +
           at + ", '2026-12-20', 'lot1/x.bin', 'lot1', '2026-12-19T17:00:00Z', '" + x + "', '" + SerialText(7) +
           "', 'h1', 'passed', 1, '', 'plugin-build', 'camhost-build', '{\"file\":\"lot1/x.bin\"}');"
           "INSERT INTO yields VALUES ('day', '2026-12-20', '2026-12-20T08', 1, 1, 1, 1, 1), "
           "('station', 'station-a', '2026-12-20T08', 1, 1, 1, 1, 1), "
           "('batch', 'batch-1', '2026-12-20T08', 1, 1, 1, 1, 1), "
           "('folder', 'lot1', '2026-12-20T08', 1, 1, 1, 1, 1);";
}

/* What a history that cannot be used answers: status 3, naming the history and why. */
void ExpectStationFault(const std::function<void()> &use, const std::string &name, const std::string &why)
{
    try {
        use();
        ADD_FAILURE() << "used a history that cannot be used: " << name;
    } catch (const ToolError &error) {
        EXPECT_EQ(error.Status(), CamTools::kExitUnreadable) << error.what();
        EXPECT_THAT(error.what(), HasSubstr(name));
        EXPECT_THAT(error.what(), HasSubstr(why));
    }
}

TYPED_TEST(HistoryTest, AHistoryThatCannotBeUsedIsAStationFaultNamingItAndWhy)
{
    for (const auto &unusable : TypeParam::Unusables()) {
        SCOPED_TRACE(unusable.what);
        const std::string location = unusable.make(this->backend_);
        ExpectStationFault([&] { this->Open(location); }, TypeParam::Named(location), unusable.why);
        this->backend_.Restore();
    }
    /* A newer schema is refused with its version named; the history is left as it was. */
    const std::string newer = this->backend_.Fresh("newer");
    this->Open(newer);
    this->backend_.Sql(newer, "UPDATE schema_version SET version = 7");
    ExpectStationFault([&] { this->Open(newer); }, TypeParam::Named(newer),
                       "schema version 7 is newer than this camhost's (" + std::to_string(History::kSchemaVersion) +
                           ")");
    ExpectStationFault([&] { this->Open(newer); }, TypeParam::Named(newer), "schema version 7");
}

TYPED_TEST(HistoryTest, AnOlderSchemaIsUpgradedInOneTransactionKeepingWhatItHeld)
{
    const std::string location = this->backend_.Fresh("older");
    this->backend_.Sql(location, TypeParam::kAsCamhost + FirstSchemaHistory(TypeParam::kFirstSchemaWords));
    /*
     * An upgrade refused amid its steps leaves nothing of itself: were any
     * step kept, the next upgrade would meet it and fail.
     */
    this->backend_.Sql(location, TypeParam::kRefuseUpgrade);
    ExpectStationFault([&] { this->Open(location); }, TypeParam::Named(location), TypeParam::kUpgradeRefused);
    this->backend_.Sql(location, TypeParam::kAllowUpgrade);

    std::unique_ptr<History> history = this->Open(location);
    const std::string x = SerialHex(7);
    std::vector<SerialAnswer> answers = Keep(*history, { Read("station-b", "batch-2", "lot2/other.bin", x, "h2"),
                                                         Read("station-b", "batch-2", "lot2/copy.bin", x, "h1") });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].claim, Claim::OtherModule);
    EXPECT_EQ(answers[1].claim, Claim::SameModule);
    EXPECT_EQ(answers[0].first.station, "station-a");
    EXPECT_EQ(answers[0].first.input, "lot1/x.bin");
    EXPECT_EQ(answers[0].first.judgedAt, "2026-12-20T08:00:00.000Z");
    for (const std::string &asked : { x, SerialText(7) }) {
        std::vector<HistoryRead> reads = SerialReads(*history, asked);
        ASSERT_EQ(reads.size(), 3u) << asked;
        EXPECT_EQ(reads[0].input, "lot1/x.bin");
        EXPECT_EQ(reads[0].record, R"({"file":"lot1/x.bin"})");
        /* The read kept before takes its station's time and its row as its place in the history's order. */
        EXPECT_EQ(reads[0].keptAt, "2026-12-20T08:00:00.000Z");
        EXPECT_EQ(reads[0].sequence, 1);
        EXPECT_EQ(reads[1].sequence, 2);
        EXPECT_EQ(reads[2].sequence, 3);
        EXPECT_GT(reads[1].keptAt, reads[0].keptAt);
        EXPECT_EQ(reads[1].reasons, "repeated-serial");
        EXPECT_EQ(reads[2].outcome, "passed");
    }
    /* The old counts stand beside the new: station-a's module, and station-b's two reads of two modules. */
    std::vector<YieldRow> stations = Yields(*history, YieldBy::Station);
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[0].group, "station-a");
    EXPECT_EQ(stations[0].reads, 1);
    EXPECT_EQ(stations[0].modules, 1);
    EXPECT_EQ(stations[0].finalPass, 1);
    EXPECT_EQ(stations[1].group, "station-b");
    EXPECT_EQ(stations[1].reads, 2);
    EXPECT_EQ(stations[1].readsPassed, 1);
    EXPECT_EQ(stations[1].modules, 1);
    EXPECT_EQ(stations[1].firstPass, 0);
    history.reset();
    /* Upgraded once: it opens as it is. */
    EXPECT_NO_THROW(this->Open(location));
}

/* A server that goes away mid-batch, and a database that refuses writes, fail the batch that meets them. */
TEST(PostgresHistory, AServerThatGoesAwayOrRefusesWritesIsAStationFault)
{
    CAMHOST_NEEDS(PostgresBackend);
    PostgresBackend backend;
    const std::string location = backend.Fresh("away");
    std::unique_ptr<History> history = History::Open(location, true);
    Keep(*history, { Read("a", "b", "1.bin", SerialHex(1), "h") });
    backend.Server().Stop();
    ExpectStationFault([&] { Keep(*history, { Read("a", "b", "2.bin", SerialHex(2), "h") }); },
                       PostgresBackend::Named(location), "server closed the connection");
    backend.Server().Start();

    const std::string readOnly = backend.Fresh("readonly");
    History::Open(readOnly, true);
    backend.Server().Sql("postgres", "ALTER DATABASE readonly SET default_transaction_read_only = on");
    history = History::Open(readOnly, false);
    ExpectStationFault([&] { Keep(*history, { Read("a", "b", "1.bin", SerialHex(1), "h") }); },
                       PostgresBackend::Named(readOnly), "read-only transaction");
    EXPECT_TRUE(SerialReads(*history, SerialHex(1)).empty());
}

/* A line's stations log in as roles of their own, members of the role that owns the database. */
TEST(PostgresHistory, EveryStationRoleOfTheLineUsesTheTablesTheFirstMade)
{
    CAMHOST_NEEDS(PostgresBackend);
    PostgresBackend backend;
    backend.Fresh("unused");
    PostgresServer &server = backend.Server();
    server.Sql("postgres", "CREATE ROLE line NOLOGIN");
    server.Sql("postgres", "CREATE DATABASE line OWNER line");
    server.Sql("postgres", "CREATE ROLE station1 LOGIN IN ROLE line");
    server.Sql("postgres", "CREATE ROLE station2 LOGIN IN ROLE line");
    auto as = [&](const char *role) {
        std::string location = server.Connection("line");
        return location.replace(location.find("user=camhost"), 12, std::string("user=") + role);
    };
    std::unique_ptr<History> first = History::Open(as("station1"), true);
    Keep(*first, { Read("station1", "b1", "1.bin", SerialHex(1), "h1") });
    std::unique_ptr<History> second = History::Open(as("station2"), true);
    std::vector<SerialAnswer> answers = Keep(*second, { Read("station2", "b2", "1.bin", SerialHex(1), "h2") });
    EXPECT_EQ(answers[0].claim, Claim::OtherModule);
    EXPECT_EQ(answers[0].first.station, "station1");
}

TEST(HistoryLocation, AServerIsNamedByItsDatabaseAndHostNeverItsPassword)
{
    CAMHOST_NEEDS(PostgresBackend);
    const std::string location = "postgresql://station3:s3cret@127.0.0.1:1/line?connect_timeout=2";
    ExpectStationFault([&] { History::Open(location, true); }, "PostgreSQL database line on 127.0.0.1 port 1",
                       "cannot connect");
    try {
        History::Open("host=127.0.0.1 port=1 dbname=line user=station3 password=s3cret connect_timeout=2", true);
    } catch (const ToolError &error) {
        EXPECT_THAT(error.what(), Not(HasSubstr("s3cret")));
        EXPECT_THAT(error.what(), Not(HasSubstr("station3")));
    }
}

/* The outcome of \a run in a child process: its exit status and what it wrote. */
std::pair<int, std::string> InAChild(const std::function<int(std::string &)> &run)
{
    int answer[2];
    if (pipe(answer) != 0)
        return { -1, "no pipe" };
    pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        std::string message;
        int status = run(message);
        if (write(answer[1], message.data(), message.size()) < 0)
            _exit(8);
        _exit(status);
    }
    close(answer[1]);
    std::string message;
    char buffer[512];
    for (ssize_t got; (got = read(answer[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<size_t>(got));
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), message };
}

/* A disk that fills mid-batch (a file size limit stands for it) fails that batch, whole, and keeps the rest. */
TEST(HistoryLocation, ASqliteFileOnAFullDiskIsAStationFaultAndKeepsNothingOfTheBatch)
{
    TempFolder folder("camhost-history");
    const std::string path = (folder.Path() / "line.db").string();
    Keep(*History::Open(path, true), { Read("a", "b1", "1.bin", SerialHex(1), "h1") });
    auto [status, message] = InAChild([&](std::string &why) {
        signal(SIGXFSZ, SIG_IGN);
        std::unique_ptr<History> history = History::Open(path, false);
        rlimit limit{ 256 * 1024, 256 * 1024 };
        setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<HistoryRead> reads;
        for (int n = 2; n < 2000; ++n)
            reads.push_back(Read("a", "b2", std::to_string(n) + ".bin", SerialHex(n), "h"));
        try {
            Keep(*history, reads);
        } catch (const ToolError &error) {
            why = error.what();
            return static_cast<int>(error.Status());
        }
        why = "kept";
        return 0;
    });
    EXPECT_EQ(status, CamTools::kExitUnreadable) << message;
    EXPECT_THAT(message, HasSubstr(path));
    std::unique_ptr<History> history = History::Open(path, false);
    std::vector<YieldRow> rows = Yields(*history, YieldBy::Batch);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].group, "b1");
    EXPECT_EQ(Keep(*history, { Read("a", "b3", "3.bin", SerialHex(3), "h3") })[0].claim, Claim::Holds);
}

TEST(HistoryLocation, ASqliteFileThatCannotBeWrittenIsAStationFault)
{
    TempFolder folder("camhost-history");
    chmod(folder.Path().c_str(), 0755);
    const std::string path = (folder.Path() / "line.db").string();
    History::Open(path, true);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    /* root writes any file: the look at it is a process of another user's. */
    auto [status, message] = InAChild([&](std::string &why) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 9;
        try {
            History::Open(path, false);
        } catch (const ToolError &error) {
            why = error.what();
            return static_cast<int>(error.Status());
        }
        why = "opened";
        return 0;
    });
    EXPECT_EQ(status, CamTools::kExitUnreadable) << message;
    EXPECT_THAT(message, HasSubstr(path));
    EXPECT_THAT(message, HasSubstr("cannot be written"));
}

/* camhost history, run as a process on a history that the test wrote. */
TYPED_TEST(HistoryTest, HistorySerialAndYieldAnswerFromTheHistory)
{
    const std::string location = this->backend_.Fresh("asked");
    {
        std::unique_ptr<History> history = this->Open(location);
        this->SetClock(location, "2099-12-24T08:00:02.000Z");
        Keep(*history, { At(Read("a", "b1", "lot1/2.bin", SerialHex(2), "bad", false), "2026-12-24T08:00:01.000Z"),
                         At(Read("a", "b1", "lot1/3.bin", SerialHex(3), "m3"), "2026-12-24T08:00:02.000Z") });
        this->SetClock(location, "2099-12-25T09:00:01.000Z");
        Keep(*history, { At(Read("b", "b2", "lot2/2.bin", SerialHex(2), "m2"), "2026-12-25T09:00:00.000Z"),
                         At(Read("b", "b2", "lot 2/3,b.bin", SerialHex(3), "other"), "2026-12-25T09:00:01.000Z") });
    }
    RunResult yield = this->Camhost({ "history", "yield", "--by", "day", "--csv", "--history", location });
    EXPECT_EQ(yield.status, 0) << yield.err;
    EXPECT_EQ(yield.out, "day,reads,readsPassed,modules,firstPass,finalPass,firstPassYield,finalYield\r\n"
                         "2099-12-24,2,1,2,1,2,0.5,1.0\r\n"
                         "2099-12-25,2,1,1,0,0,0.0,0.0\r\n");
    RunResult text = this->Camhost({ "history", "yield", "--by", "day", "--history", location });
    EXPECT_EQ(text.out, "day                           reads     passed    modules first-pass      final\n"
                        "2099-12-24                        2          1          2      50.0%     100.0%\n"
                        "2099-12-25                        2          1          1       0.0%       0.0%\n");
    RunResult serialText = this->Camhost({ "history", "serial", SerialHex(3), "--history", location });
    EXPECT_EQ(serialText.out,
              "2099-12-24T08:00:02.000Z  a  b1  lot1/3.bin  passed  m3  judged 2026-12-24T08:00:02.000Z\n"
              "2099-12-25T09:00:01.000Z  b  b2  lot 2/3,b.bin  failed [repeated-serial]  other  "
              "judged 2026-12-25T09:00:01.000Z\n");
    RunResult byStation = this->Camhost({ "history", "yield", "--by", "station", "--since", "2099-12-25" },
                                        WithEnvironment({ "CAMHOST_HISTORY=" + location }));
    EXPECT_EQ(byStation.status, 0) << byStation.err;
    EXPECT_THAT(byStation.out, HasSubstr("reads"));
    EXPECT_THAT(byStation.out, Not(HasSubstr("\na ")));
    EXPECT_THAT(byStation.out, HasSubstr("\nb "));

    RunResult serial = this->Camhost({ "history", "serial", SerialText(3), "--json", "--history", location });
    EXPECT_EQ(serial.status, 0) << serial.err;
    std::vector<json> reads = Records(serial.out);
    ASSERT_EQ(reads.size(), 2u) << serial.out;
    EXPECT_EQ(reads[0]["station"], "a");
    EXPECT_EQ(reads[0]["keptAt"], "2099-12-24T08:00:02.000Z");
    EXPECT_EQ(reads[0]["judgedAt"], "2026-12-24T08:00:02.000Z");
    EXPECT_EQ(reads[0]["sequence"].get<int64_t>() + 2, reads[1]["sequence"].get<int64_t>());
    EXPECT_EQ(reads[0]["outcome"], "passed");
    EXPECT_EQ(reads[0]["record"]["file"], "lot1/3.bin");
    EXPECT_EQ(reads[1]["input"], "lot 2/3,b.bin");
    EXPECT_EQ(reads[1]["reasons"], json::array({ "repeated-serial" }));
    RunResult csv = this->Camhost({ "history", "serial", SerialHex(3), "--csv", "--history", location });
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_THAT(csv.out, HasSubstr("\"lot 2/3,b.bin\""));

    /* Nothing kept of a number is 1; a bad time is 2, before the history is opened; no history is 3. */
    RunResult none = this->Camhost({ "history", "serial", SerialHex(9), "--history", location });
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.err, HasSubstr("no read of serial number"));
    EXPECT_EQ(
        this->Camhost({ "history", "yield", "--by", "day", "--since", "yesterday", "--history", location }).status, 2);
    EXPECT_EQ(this->Camhost({ "history", "yield", "--by", "week", "--history", location }).status, 2);
    RunResult absent = this->Camhost({ "history", "yield", "--by", "day", "--history", this->File("absent.db") });
    EXPECT_EQ(absent.status, 3);
    EXPECT_THAT(absent.err, HasSubstr("absent.db"));
    EXPECT_FALSE(fs::exists(this->File("absent.db"))) << "a question made a history";
}

/* Times as --since and --until take them, read without backtracking: the bound each gives, or none. */
TEST_F(HistoryArguments, TimesOfAnyLengthAreReadInOnePass)
{
    const std::string spaces(50000, ' ');
    const struct {
        std::string given;
        const char *bound; /* nullptr: refused */
        bool onTheHour;
    } kCases[] = {
        { "2026-12-25", "2026-12-25", true },
        { "2026-12-25Z", "2026-12-25", true },
        { "2026-12-25T08", "2026-12-25T08", true },
        { "2026-12-25T08:00Z", "2026-12-25T08:00", true },
        { "2026-12-25T08:00:00.000Z", "2026-12-25T08:00:00.000", true },
        { "2026-12-25T08:30Z", "2026-12-25T08:30", false },
        { "2026-12-25T08:00:00.5", "2026-12-25T08:00:00.5", false },
        { "2026-12-25T08:00:01", "2026-12-25T08:00:01", false },
        { "2026-12-25T", nullptr, false },
        { "2026-12-25T08:3", nullptr, false },
        { "2026-12-25T08:30.5", nullptr, false },
        { "2026-12-25T08:30:00.0000", nullptr, false },
        { "2026-12-25ZZ", nullptr, false },
        { "2026-1-25", nullptr, false },
        { " 2026-12-25", nullptr, false },
        { "2026-12-25\n", nullptr, false },
        { "yesterday", nullptr, false },
        { spaces, nullptr, false },
        { "2026-12-25T08:00:00" + spaces, nullptr, false },
        { std::string(50000, '9'), nullptr, false },
    };
    const char *const placeholders[] = { "?", "?" };
    /* The query that bounds on the hour take: sums of the yield table. */
    struct Queries : History {
        using History::YieldQuery;
    };
    for (const auto &one : kCases) {
        const std::string shown = one.given.substr(0, 30);
        if (!one.bound) {
            try {
                History::Range(one.given, "");
                ADD_FAILURE() << shown << " was taken";
            } catch (const ToolError &error) {
                EXPECT_EQ(error.Status(), 2) << shown;
                EXPECT_THAT(error.what(), HasSubstr("is not a UTC date or time such as 2026-12-25")) << shown;
                EXPECT_LT(std::strlen(error.what()), 200u) << shown;
            }
            continue;
        }
        const CamTools::TimeRange range = History::Range(one.given, one.given);
        EXPECT_EQ(range.since, one.bound) << shown;
        EXPECT_EQ(range.until, std::string(one.bound) + "~") << shown;
        const CamTools::TimeRange since = History::Range(one.given, "");
        EXPECT_EQ(Queries::YieldQuery(YieldBy::Day, since, placeholders).find("FROM yields") != std::string::npos,
                  one.onTheHour)
            << shown;
    }
}

/* Locations of any length, as camhost history is given them: each its clear answer, never a crash. */
TEST_F(HistoryArguments, LocationsOfAnyLengthGetTheirClearAnswer)
{
    const std::string spaces(50000, ' ');
    const std::string db = File("line.db");
    Keep(*History::Open(db, true), { Read("a", "b1", "1.bin", SerialHex(1), "h1") });
    const struct {
        std::string location;
        std::vector<std::string> times;
        int status;
        std::string says;
    } kCases[] = {
        { db, {}, 0, "reads" },
        { db, { "--since", "2026-12-25T08:30:00.000Z", "--until", "2099-12-25" }, 0, "reads" },
        { db, { "--since", spaces }, 2, "a time of 50000 characters is not a UTC date or time" },
        { db, { "--until", "2026-12-25T08:30:00.0000" }, 2, "time 2026-12-25T08:30:00.0000 is not a UTC date" },
        { spaces, {}, 3, "history " },
        { spaces + "line.db", {}, 3, "history " },
        { spaces + "host=/nonexistent port=1", {}, 3, "PostgreSQL" },
        { " \t dbname = line host=/nonexistent", {}, 3, "PostgreSQL" },
        { "hostname=line", {}, 3, "history hostname=line" },
    };
    for (const auto &one : kCases) {
        std::vector<std::string> args = { "history", "yield", "--by", "day", "--history", one.location };
        args.insert(args.end(), one.times.begin(), one.times.end());
        RunResult run = Camhost(args);
        const std::string shown = (one.location + (one.times.empty() ? "" : " " + one.times.back())).substr(0, 40);
        EXPECT_EQ(run.status, one.status) << shown << ": " << run.err.substr(0, 200);
        EXPECT_THAT(run.status == 0 ? run.out : run.err, HasSubstr(one.says)) << shown;
    }
}

/* A stored record nested far past any of camhost's: `history serial --json` gives it as its text, and says why. */
TEST_F(HistoryArguments, AStoredRecordNestedTooDeepIsGivenAsItsText)
{
    const std::string db = File("line.db");
    Keep(*History::Open(db, true), { Read("a", "b1", "1.bin", SerialHex(1), "h1") });
    SqliteBackend().Sql(db, "UPDATE reads SET record = replace(hex(zeroblob(300000)), '00', '[') || "
                            "replace(hex(zeroblob(300000)), '00', ']')");
    RunResult run = Camhost({ "history", "serial", SerialHex(1), "--json", "--history", db });
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
    EXPECT_EQ(run.err, "camhost: read 1 of serial number " + SerialHex(1) +
                           ": its stored record is not JSON (nested deeper than 64 arrays and objects), given as its "
                           "text\n");
    std::vector<json> reads = Records(run.out);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]["record"], std::string(300000, '[') + std::string(300000, ']'));
    EXPECT_EQ(reads[0]["input"], "1.bin");
}

/* A row written by another program: `history serial` shows every stored field escaped, never as a terminal's command.
 */
TYPED_TEST(HistoryTest, HistorySerialShowsEveryStoredFieldEscaped)
{
    const std::string location = this->backend_.Fresh("crafted");
    Keep(*this->Open(location), { Read("a", "b1", "lot1/3.bin", SerialHex(3), "m3") });
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
    this->backend_.Sql(location, "UPDATE reads SET kept_at = kept_at || '" + hostile + "', judged_at = judged_at || '" +
                                     hostile + "', outcome = 'passed" + hostile + "', reasons = 'x" + hostile +
                                     "', content_hash = 'm3" + hostile + "'");
    RunResult text = this->Camhost({ "history", "serial", SerialHex(3), "--history", location });
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find_first_of("\x1b\x07"), std::string::npos) << text.out;
    const std::string shown = "\\e]0;owned\\x07\\e[2J";
    EXPECT_THAT(text.out, HasSubstr("  passed" + shown + " [x" + shown + "]  m3" + shown + "  judged "));
    size_t times = 0;
    for (size_t at = text.out.find(shown); at != std::string::npos; at = text.out.find(shown, at + 1))
        ++times;
    EXPECT_EQ(times, 5u) << text.out;
}

/*
 * A batch of thousands of dumps under a sanitizer or an emulator, on a busy
 * machine, can see one exchange stall past the default 10 s; these tests are
 * not of the time limit, so a stall must not make a module "not judged".
 */
constexpr const char *kBigBatchTimeout = "120";

/* inspect --history on two stations: a number held on the first is a repeat on the second, named; a copy is not. */
TYPED_TEST(HistoryTest, InspectNamesARepeatFromAnotherStationAndPassesACopy)
{
    const std::string location = this->backend_.Fresh("stations");
    const std::string first = Dumps(this->folder_ / "a", 1, 1) + "/SN00001.bin";
    const std::string other = Dumps(this->folder_ / "b", 1, 2) + "/SN00001.bin";
    fs::copy_file(first, this->folder_ / "copy.bin");
    RunResult a = this->Camhost({ "inspect", "--json", "--history", location, "--station", "A", first });
    EXPECT_EQ(a.status, 0) << a.err;
    RunResult b = this->Camhost({ "inspect", "--json", "--station", "B", other, this->File("copy.bin") },
                                WithEnvironment({ "CAMHOST_HISTORY=" + location }));
    EXPECT_EQ(b.status, 1) << b.err;
    std::vector<json> records = Records(b.out);
    ASSERT_EQ(records.size(), 2u) << b.out;
    EXPECT_EQ(records[0]["reasons"], json::array({ "repeated-serial" }));
    EXPECT_EQ(records[0]["duplicateOf"], first);
    EXPECT_EQ(records[0]["duplicateStation"], "A");
    EXPECT_TRUE(records[0]["duplicateBatch"].is_string());
    EXPECT_TRUE(records[0]["duplicateTime"].is_string());
    EXPECT_EQ(records[1]["outcome"], "passed") << records[1].dump();
    EXPECT_TRUE(records[1]["duplicateStation"].is_null());

    RunResult reads = this->Camhost({ "history", "serial", "SN00001", "--json", "--history", location });
    std::vector<json> kept = Records(reads.out);
    ASSERT_EQ(kept.size(), 3u) << reads.out << reads.err;
    EXPECT_EQ(kept[0]["station"], "A");
    EXPECT_EQ(kept[1]["reasons"], json::array({ "repeated-serial" }));
    EXPECT_EQ(kept[1]["record"]["duplicateStation"], "A");
    EXPECT_EQ(kept[2]["outcome"], "passed");

    /* The text record names where and when the first read was made. */
    const std::string third = Dumps(this->folder_ / "c", 1, 3) + "/SN00001.bin";
    RunResult c = this->Camhost({ "inspect", "--no-log", "--history", location, "--station", "C", third });
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_THAT(c.out,
                HasSubstr("\n  duplicate of   " + first + ", read on station A in batch " +
                          kept[0]["batch"].get<std::string>() + " at " + kept[0]["keptAt"].get<std::string>() + "\n"));

    /* The page of a batch whose repeat the history decided keeps it: the first read is not among its records. */
    const std::string fourth = Dumps(this->folder_ / "d", 1, 4) + "/SN00001.bin";
    RunResult d = this->Camhost({ "inspect", "--json", "--no-log", "--history", location, "--station", "D", fourth });
    EXPECT_EQ(d.status, 1) << d.err;
    std::ofstream(this->folder_ / "d.jsonl", std::ios::binary) << d.out;
    RunResult page = this->Camhost({ "report", "-o", this->File("d.html"), this->File("d.jsonl") });
    ASSERT_EQ(page.status, 0) << page.err;
    json data = PageData(FileContents(this->File("d.html")));
    EXPECT_EQ(data["passed"], 0);
    EXPECT_EQ(data["failed"], 1);
    ASSERT_EQ(data["reasons"].size(), 1u) << data["reasons"].dump();
    EXPECT_EQ(data["reasons"][0]["id"], "repeated-serial");
}

/* A batch's module figures: modules, first-pass, final, retests. */
struct ModuleFigures {
    int modules, firstPass, finalPass, retests;
    bool operator==(const ModuleFigures &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ModuleFigures &figures)
{
    return out << figures.modules << " modules, " << figures.firstPass << " first-pass, " << figures.finalPass
               << " final, " << figures.retests << " retests";
}

/* A batch's figures, from its summary line and from its end line: they must agree. */
ModuleFigures BatchFigures(const RunResult &run)
{
    std::smatch parts;
    if (!std::regex_search(run.err, parts,
                           std::regex("; ([0-9]+) modules?: first-pass yield [0-9.]+% \\(([0-9]+)\\), final yield "
                                      "[0-9.]+% \\(([0-9]+)\\), ([0-9]+) retests?[;\n]"))) {
        ADD_FAILURE() << "no summary line: " << run.err;
        return {};
    }
    const ModuleFigures summary{ std::stoi(parts[1]), std::stoi(parts[2]), std::stoi(parts[3]), std::stoi(parts[4]) };
    const size_t at = run.out.rfind("{\"batchEnd\":");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no end line: " << run.out;
        return summary;
    }
    const json end = json::parse(run.out.substr(at))["batchEnd"];
    EXPECT_EQ(summary, (ModuleFigures{ end["modules"], end["firstPassPassed"], end["finalPassed"], end["retests"] }))
        << "the summary line and the end line differ";
    return summary;
}

/*
 * With a history, a batch counts its modules as the history holds them: a
 * module's first read may be another station's, in an earlier batch. Station
 * A reads X with a bad checksum and Y; station B then reads X again (good),
 * Y failing, and a new Z. The batch alone knows only its own reads; so does
 * one whose history opens but then fails to keep its reads.
 */
TYPED_TEST(HistoryTest, ABatchsModuleFiguresAreThoseOfTheWholeHistory)
{
    this->Image("x-bad.bin", { "--sn", "SN-X", "--bad-checksum" });
    this->Image("y.bin", { "--sn", "SN-Y" });
    this->Image("x-good.bin", { "--sn", "SN-X" });
    this->Image("y-other.bin", { "--sn", "SN-Y", "--awb", "1,2,3" });
    this->Image("y-bad.bin", { "--sn", "SN-Y", "--bad-checksum" });
    this->Image("z.bin", { "--sn", "SN-Z" });
    const struct {
        const char *what;
        const char *y; /* how Y fails on station B */
        ModuleFigures history, own;
    } cases[] = {
        /* History: X (failed on A, passes here: a retest), Y's namesake (new, failed), Z (new, passed).
           Alone: three modules read once each, all passing (the namesake is a first read of Y here). */
        { "Y's number on other bytes", "y-other.bin", { 3, 1, 2, 1 }, { 3, 3, 3, 0 } },
        /* History: X (a retest), Y (passed first on A, fails last here), Z. Alone: X, Z pass; Y fails. */
        { "a bad read of Y itself", "y-bad.bin", { 3, 2, 2, 1 }, { 3, 2, 2, 0 } },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = this->backend_.Fresh("figures" + std::to_string(n));
        const std::string failing = this->backend_.Fresh("failing" + std::to_string(n++));
        const std::vector<std::string> batch2 = { this->File("x-good.bin"), this->File(c.y), this->File("z.bin") };
        auto inspect = [&](const std::string &location, const char *station, std::vector<std::string> files) {
            std::vector<std::string> args = { "inspect", "--json", "--no-log", "--station", station };
            if (!location.empty())
                args.insert(args.end(), { "--history", location });
            args.insert(args.end(), files.begin(), files.end());
            return this->Camhost(args);
        };
        RunResult a{};
        for (const std::string &location : { kept, failing }) {
            RunResult run = inspect(location, "A", { this->File("x-bad.bin"), this->File("y.bin") });
            ASSERT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(BatchFigures(run), (ModuleFigures{ 2, 1, 1, 0 }));
            if (location == kept)
                a = std::move(run);
        }
        RunResult b = inspect(kept, "B", batch2);
        EXPECT_EQ(b.status, 1) << b.err;
        EXPECT_EQ(BatchFigures(b), c.history);
        RunResult alone = inspect("", "B", batch2);
        EXPECT_EQ(BatchFigures(alone), c.own);
        /*
         * A history that opens but cannot keep the batch: status 3, no read
         * passes, and the figures of the records as written.
         */
        /* A history without its clock's row opens, then cannot take the batch's place in its order. */
        this->backend_.Sql(failing, "DELETE FROM clock");
        RunResult failed = inspect(failing, "B", batch2);
        EXPECT_EQ(failed.status, 3) << failed.err;
        const std::vector<json> notKept = Records(failed.out);
        ASSERT_FALSE(notKept.empty()) << failed.out;
        for (const json &record : notKept)
            EXPECT_EQ(record["notJudged"], "not-kept") << record.dump();
        const ModuleFigures own{ static_cast<int>(notKept.size()), 0, 0, 0 };
        EXPECT_EQ(BatchFigures(failed), own);

        /* The end line says whose view its figures are; the page of the batch shows that view. */
        const json end = json::parse(b.out.substr(b.out.rfind("{\"batchEnd\":")))["batchEnd"];
        EXPECT_THAT(end.value("history", ""), HasSubstr(TypeParam::Named(kept)));
        EXPECT_EQ(end["station"], "B");
        EXPECT_TRUE(end["batchId"].is_string()) << end.dump();
        const json failedEnd = json::parse(failed.out.substr(failed.out.rfind("{\"batchEnd\":")))["batchEnd"];
        EXPECT_TRUE(failedEnd["history"].is_null()) << failedEnd.dump();
        auto page = [&](const std::vector<const RunResult *> &runs) {
            std::vector<std::string> args = { "report", "-o", this->File("m.html") };
            for (const RunResult *run : runs) {
                args.push_back(this->File(("m" + std::to_string(args.size()) + ".jsonl").c_str()));
                std::ofstream(args.back(), std::ios::binary) << run->out;
            }
            RunResult report = this->Camhost(args);
            EXPECT_EQ(report.status, 0) << report.err;
            const std::string html = FileContents(this->File("m.html"));
            const json modules = PageData(html)["modules"];
            /* The page's word on whose modules these are, or nothing. */
            const size_t note = html.find("<p class=\"note\" id=\"module-view\">");
            return std::pair{ ModuleFigures{ modules["modules"], modules["firstPassPassed"], modules["finalPassed"],
                                             modules["retests"] },
                              note == std::string::npos ? "" : html.substr(note, html.find("</p>", note) - note) };
        };
        auto [viewed, viewedNote] = page({ &b });
        EXPECT_EQ(viewed, c.history);
        EXPECT_THAT(viewedNote,
                    HasSubstr("as the line's history holds them at the end of each batch (" + TypeParam::Named(kept)));
        /* X is read in both of these batches: summing their figures would count it twice. */
        auto [both, bothNote] = page({ &a, &b });
        EXPECT_EQ(both.modules, 3 + (c.y == std::string("y-other.bin"))) << both;
        EXPECT_THAT(bothNote, HasSubstr("not as the line's history holds them: a module is read in more than one of "
                                        "the batches."));
        auto [shown, shownNote] = page({ &failed });
        EXPECT_EQ(shown, own);
        EXPECT_EQ(shownNote, "");

        /* An end line whose figures its own records contradict is not taken: the page counts the records. */
        const size_t endAt = b.out.rfind("{\"batchEnd\":");
        const json written = json::parse(b.out.substr(endAt));
        const json figures = written["batchEnd"];
        const int modules = figures["modules"];
        const struct {
            const char *what;
            int modules, firstPass, finalPass, retests;
        } edits[] = {
            { "every module passed", modules, modules, modules, 0 },
            { "figures that do not fit together", modules, 0, 2, 1 },
            { "one module more", modules + 1, figures["firstPassPassed"], figures["finalPassed"], figures["retests"] },
        };
        for (const auto &edit : edits) {
            SCOPED_TRACE(edit.what);
            json changed = written;
            changed["batchEnd"]["modules"] = edit.modules;
            changed["batchEnd"]["firstPassPassed"] = edit.firstPass;
            changed["batchEnd"]["finalPassed"] = edit.finalPass;
            changed["batchEnd"]["retests"] = edit.retests;
            RunResult edited = b;
            edited.out = b.out.substr(0, endAt) + changed.dump() + "\n";
            auto [counted, countedNote] = page({ &edited });
            EXPECT_EQ(counted, (ModuleFigures{ 3, 2, 2, 0 })) << "the modules of the batch's records";
            EXPECT_THAT(countedNote, HasSubstr("not as the line's history holds them: a batch&#39;s end line gives "
                                               "module figures that its own records contradict."));
        }
    }
}

/*
 * A module read in two of a batch's transactions (2,000 reads each) counts
 * once: X fails first, 2,000 modules pass, and X passes last, in the next
 * transaction.
 */
TYPED_TEST(HistoryTest, AModuleReadInTwoTransactionsOfABatchCountsOnce)
{
    const std::string location = this->backend_.Fresh("twice");
    const std::string lot = Dumps(this->folder_ / "lot", 2000, 1);
    RunResult run = this->Camhost({ "inspect", "--json", "-j", "4", "--no-log", "-q", "--timeout", kBigBatchTimeout,
                                    "--history", location,
                                    this->Image("x-bad.bin", { "--sn", "SN-X", "--bad-checksum" }), lot,
                                    this->Image("x-good.bin", { "--sn", "SN-X" }) });
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(BatchFigures(run), (ModuleFigures{ 2001, 2000, 2001, 1 }));
}

/* A history that cannot be used: status 3, the history named, and nothing judged: no verdict stands without it. */
TYPED_TEST(HistoryTest, InspectWithAnUnusableHistoryJudgesNothingAndEndsWithStatusThree)
{
    const std::string lot = Dumps(this->folder_ / "lot", 3, 1);
    for (const auto &unusable : TypeParam::Unusables()) {
        SCOPED_TRACE(unusable.what);
        const std::string location = unusable.make(this->backend_);
        RunResult run = this->Camhost({ "inspect", "--json", "--history", location, lot });
        EXPECT_EQ(run.status, 3);
        EXPECT_THAT(run.err, HasSubstr(TypeParam::Named(location)));
        EXPECT_THAT(run.err, HasSubstr(unusable.why));
        EXPECT_THAT(run.err, HasSubstr("stopped: the history cannot be used: 0 of 3 inputs judged"));
        EXPECT_TRUE(Records(run.out).empty()) << run.out;
        const json end = json::parse(run.out.substr(run.out.rfind("{\"batchEnd\":")))["batchEnd"];
        EXPECT_EQ(end["complete"], false);
        EXPECT_EQ(end["interruptedBy"], "history");
        EXPECT_THAT(end.value("historyFault", ""), HasSubstr(unusable.why));
        EXPECT_EQ(end["records"], 0);
        this->backend_.Restore();
    }
}

/* Two camhost processes at once judge the same 1,500 numbers with other bytes: each is held by exactly one. */
TYPED_TEST(HistoryTest, TwoInspectsAtOnceHoldEachSerialExactlyOnce)
{
    constexpr int kSerials = 1500;
    const std::string location = this->backend_.Fresh("together");
    this->Open(location);
    std::vector<pid_t> stations;
    std::vector<std::string> outputs;
    int quiet = open("/dev/null", O_WRONLY);
    for (int s = 0; s < 2; ++s) {
        const std::string name = "station" + std::to_string(s);
        const std::string lot = Dumps(this->folder_ / name, kSerials, static_cast<uint32_t>(s + 1));
        outputs.push_back(this->File((name + ".jsonl").c_str()));
        RunSetup setup;
        setup.output = outputs.back();
        setup.errorFd = quiet;
        stations.push_back(this->Launch({ "inspect", "--json", "-j", "4", "--no-log", "--timeout", kBigBatchTimeout,
                                          "--history", location, "--station", name, lot },
                                        setup));
    }
    for (pid_t station : stations) {
        int status = 0;
        waitpid(station, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
    }
    close(quiet);
    std::map<std::string, std::vector<json>> bySerial;
    for (int s = 0; s < 2; ++s)
        for (json &record : Records(FileContents(outputs[s])))
            bySerial[record["serialNumber"]["text"].get<std::string>()].push_back(record);
    ASSERT_EQ(bySerial.size(), size_t{ kSerials });
    for (const auto &[serial, records] : bySerial) {
        ASSERT_EQ(records.size(), 2u) << serial;
        const int passed = (records[0]["outcome"] == "passed") + (records[1]["outcome"] == "passed");
        ASSERT_EQ(passed, 1) << serial << ": " << records[0].dump() << records[1].dump();
        const json &repeat = records[0]["outcome"] == "passed" ? records[1] : records[0];
        EXPECT_EQ(repeat["reasons"], json::array({ "repeated-serial" })) << serial;
    }
}

/* A station killed mid-batch: every record it wrote is in the history, and the next batch goes on at once. */
TYPED_TEST(HistoryTest, AnInspectKilledMidBatchLeavesItsWrittenRecordsKeptAndTheNextGoesOn)
{
    const std::string location = this->backend_.Fresh("killedinspect");
    /* On one core, long enough to be killed after its first transaction (its first records written). */
    const std::string lot = Dumps(this->folder_ / "lot", 3000, 1);
    RunSetup setup;
    setup.output = this->File("partial.jsonl");
    pid_t station = this->Launch({ "inspect", "--json", "-j", "1", "--no-log", "--history", location, lot }, setup);
    /* Killed as soon as its first whole record is out (a slow emulator may show part of one first). */
    for (int wait = 0; wait < 20000 && FileContents(setup.output).find('\n') == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(station, SIGKILL);
    int status = 0;
    waitpid(station, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before it was killed";
    std::vector<std::string> written;
    std::istringstream lines(FileContents(setup.output));
    for (std::string line; std::getline(lines, line);) {
        const json record = json::parse(line, nullptr, false);
        if (!record.is_discarded() && record.contains("serialNumber"))
            written.push_back(record["serialNumber"]["hex"]);
    }
    ASSERT_FALSE(written.empty());
    /* Records are written in input order once kept: the last one written is kept, and so are all before it. */
    RunResult last = this->Camhost({ "history", "serial", written.back(), "--history", location });
    EXPECT_EQ(last.status, 0) << "a record on standard output is not in the history: " << written.back();
    RunResult yield = this->Camhost({ "history", "yield", "--by", "batch", "--json", "--history", location });
    std::vector<json> batches = Records(yield.out);
    ASSERT_EQ(batches.size(), 1u) << yield.out << yield.err;
    EXPECT_GE(batches[0]["reads"].get<size_t>(), written.size());
    /* The whole lot again: the reads kept are of the same bytes, so all pass. */
    RunResult again = this->Camhost({ "inspect", "--json", "-q", "--no-log", "--history", location, lot });
    EXPECT_EQ(again.status, 0) << again.err;
}

/*
 * report --history: the line's yield by day and by station on the page, as
 * counted by hand from the reads the test kept; an unusable history is a
 * station fault that leaves the page as it was.
 */
TYPED_TEST(HistoryTest, ReportAddsTheHistorysYieldByDayAndStationOrLeavesThePageAsItWas)
{
    const std::string location = this->backend_.Fresh("report");
    {
        std::unique_ptr<History> history = this->Open(location);
        /* Day 1 on A: module 1 passes, module 2 fails its first read; day 2 on B: module 2 passes on its
           retest, module 3 passes, a read without a serial number fails. */
        this->SetClock(location, "2099-12-24T08:00:01.000Z");
        Keep(*history, { At(Read("A", "b1", "lot1/1.bin", SerialHex(1), "m1"), "2026-12-24T08:00:00.000Z"),
                         At(Read("A", "b1", "lot1/2.bin", SerialHex(2), "bad", false), "2026-12-24T08:00:01.000Z") });
        this->SetClock(location, "2099-12-25T09:00:02.000Z");
        Keep(*history, { At(Read("B", "b2", "lot2/2.bin", SerialHex(2), "m2"), "2026-12-25T09:00:00.000Z"),
                         At(Read("B", "b2", "lot2/3.bin", SerialHex(3), "m3"), "2026-12-25T09:00:01.000Z"),
                         At(Read("B", "b2", "lot2/none.bin", "", "", false), "2026-12-25T09:00:02.000Z") });
    }
    RunResult batch = this->Camhost({ "inspect", "--json", Dumps(this->folder_ / "lot", 2, 1) });
    ASSERT_EQ(batch.status, 0) << batch.err;
    std::ofstream(this->File("batch.jsonl")) << batch.out;
    const std::string page = this->File("page.html");

    /* group, reads, passed reads, modules, first-pass, final: a module counts where its first read was. */
    struct Row {
        const char *group;
        int64_t reads, readsPassed, modules, firstPass, finalPass;
    };
    auto expect = [](const json &rows, const std::vector<Row> &expected) {
        ASSERT_EQ(rows.size(), expected.size()) << rows.dump();
        for (size_t i = 0; i < expected.size(); ++i) {
            const Row &row = expected[i];
            EXPECT_EQ(rows[i]["group"], row.group);
            EXPECT_EQ(rows[i]["reads"], row.reads) << row.group;
            EXPECT_EQ(rows[i]["readsPassed"], row.readsPassed) << row.group;
            EXPECT_EQ(rows[i]["modules"], row.modules) << row.group;
            EXPECT_EQ(rows[i]["firstPass"], row.firstPass) << row.group;
            EXPECT_EQ(rows[i]["finalPass"], row.finalPass) << row.group;
            EXPECT_DOUBLE_EQ(rows[i]["firstPassYield"].get<double>(), double(row.firstPass) / double(row.modules));
            EXPECT_DOUBLE_EQ(rows[i]["finalYield"].get<double>(), double(row.finalPass) / double(row.modules));
        }
    };
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::vector<Row> days, stations;
    } cases[] = {
        { "the whole history",
          { "--history", location },
          { { "2099-12-24", 2, 1, 2, 1, 2 }, { "2099-12-25", 3, 2, 2, 1, 1 } },
          { { "A", 2, 1, 2, 1, 2 }, { "B", 3, 2, 2, 1, 1 } } },
        { "since the second day",
          { "--history", location, "--since", "2099-12-25" },
          { { "2099-12-25", 3, 2, 2, 1, 1 } },
          { { "B", 3, 2, 2, 1, 1 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = { "report", "-o", page, this->File("batch.jsonl") };
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult report = this->Camhost(args);
        ASSERT_EQ(report.status, 0) << report.err;
        const std::string html = FileContents(page);
        const json history = PageData(html)["history"];
        expect(history["days"], c.days);
        expect(history["stations"], c.stations);
        EXPECT_THAT(history["name"].get<std::string>(), HasSubstr(TypeParam::Named(location)));
        EXPECT_THAT(html, HasSubstr("<h2 id=\"history-title\">The line's history</h2>"));
        EXPECT_THAT(html, HasSubstr("<table id=\"chart-history-data\""));
        EXPECT_THAT(html, HasSubstr("<td class=\"file\">B</td><td class=\"number\">3</td><td class=\"number\">2</td>"));
    }
    /* CAMHOST_HISTORY as inspect takes it; without a history the page says none was given. */
    RunResult fromEnvironment = this->Camhost({ "report", "-o", page, this->File("batch.jsonl") },
                                              WithEnvironment({ "CAMHOST_HISTORY=" + location }));
    ASSERT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_EQ(PageData(FileContents(page))["history"]["days"].size(), 2u);
    RunResult without = this->Camhost({ "report", "-o", page, this->File("batch.jsonl") },
                                      WithEnvironment({ "CAMHOST_HISTORY=" }));
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_THAT(FileContents(page), HasSubstr("id=\"no-history\""));
    EXPECT_FALSE(PageData(FileContents(page)).contains("history"));

    for (const auto &unusable : TypeParam::Unusables()) {
        SCOPED_TRACE(unusable.what);
        const std::string bad = unusable.make(this->backend_);
        std::ofstream(page) << "the page of the last shift\n";
        RunResult report = this->Camhost({ "report", "-o", page, "--history", bad, this->File("batch.jsonl") });
        EXPECT_EQ(report.status, 3);
        EXPECT_THAT(report.err, HasSubstr(TypeParam::Named(bad)));
        EXPECT_THAT(report.err, HasSubstr(unusable.why));
        EXPECT_EQ(FileContents(page), "the page of the last shift\n");
        this->backend_.Restore();
    }
    /* A bad time, or --since with no history to bound, is a usage error that writes no page either. */
    for (const auto &args : { std::vector<std::string>{ "--history", location, "--since", "yesterday" },
                              std::vector<std::string>{ "--since", "2026-12-25" } }) {
        std::vector<std::string> command = { "report", "-o", page, this->File("batch.jsonl") };
        command.insert(command.end(), args.begin(), args.end());
        EXPECT_EQ(this->Camhost(command, WithEnvironment({ "CAMHOST_HISTORY=" })).status, 2) << args.back();
        EXPECT_EQ(FileContents(page), "the page of the last shift\n");
    }
}

/* \a minutes before now, as a station's clock gives its time. */
std::string MinutesAgo(int minutes)
{
    const auto then = std::chrono::system_clock::now() - std::chrono::minutes(minutes);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(then);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    return text;
}

/*
 * Station B's clock is two minutes behind A's. A passes module X; B then
 * reads X badly, and A passes it again: the history orders the reads as it
 * kept them, so X's last outcome is each time the one kept last, and
 * `history serial` lists them in that order with each station's own time.
 */
TYPED_TEST(HistoryTest, AStationWhoseClockIsBehindKeepsItsReadsInTheHistorysOrder)
{
    const std::string location = this->backend_.Fresh("clocks");
    std::unique_ptr<History> a = this->Open(location), b = this->Open(location);
    const std::string x = SerialHex(5);
    auto keep = [](History &history, HistoryRead read) {
        std::vector<HistoryRead> reads = { std::move(read) };
        std::vector<CamTools::ModuleOutcome> outcomes = history.Keep(reads, DecideByRules);
        EXPECT_EQ(outcomes.size(), 1u);
        EXPECT_FALSE(reads[0].keptAt.empty());
        return std::pair{ outcomes.at(0), reads[0] };
    };
    auto [passed, first] = keep(*a, Read("a", "ba", "a/x.bin", x, "hx"));
    EXPECT_TRUE(passed.firstPassed && passed.lastPassed);
    auto [failed, late] = keep(*b, At(Read("b", "bb", "b/x.bin", x, "bad", false), MinutesAgo(2).c_str()));
    EXPECT_TRUE(failed.firstPassed);
    EXPECT_FALSE(failed.lastPassed) << "a later read lost to an earlier station clock";
    EXPECT_GT(late.sequence, first.sequence);
    EXPECT_GE(late.keptAt, first.keptAt);
    std::vector<YieldRow> stations = Yields(*a, YieldBy::Station);
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[0].modules, 1);
    EXPECT_EQ(stations[0].firstPass, 1);
    EXPECT_EQ(stations[0].finalPass, 0);
    auto [again, last] = keep(*a, Read("a", "ba2", "a/x.bin", x, "hx"));
    EXPECT_TRUE(again.lastPassed);
    EXPECT_EQ(Yields(*a, YieldBy::Station)[0].finalPass, 1);

    std::vector<HistoryRead> reads = SerialReads(*b, x);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].sequence, first.sequence);
    EXPECT_EQ(reads[1].sequence, late.sequence);
    EXPECT_EQ(reads[2].sequence, last.sequence);
    EXPECT_EQ(reads[1].station, "b");
    EXPECT_EQ(reads[1].judgedAt, late.judgedAt);
    EXPECT_LT(reads[1].judgedAt, reads[0].judgedAt) << "the station's own time is kept as it gave it";
    EXPECT_EQ(reads[1].keptAt, late.keptAt);
}

/*
 * A batch whose decision fails, inside its transaction, keeps nothing and
 * leaves its reads without a place in the history; the next batch takes the
 * places it would have had.
 */
TYPED_TEST(HistoryTest, ABatchWhoseDecisionFailsKeepsNothingAndTheNextGoesOn)
{
    const std::string location = this->backend_.Fresh("undecided");
    std::unique_ptr<History> history = this->Open(location);
    Keep(*history, { Read("a", "b1", "1.bin", SerialHex(1), "h1") });
    const int64_t before = SerialReads(*history, SerialHex(1)).at(0).sequence;
    std::vector<HistoryRead> reads = { Read("a", "b2", "2.bin", SerialHex(2), "h2"),
                                       Read("a", "b2", "3.bin", "", "", false) };
    EXPECT_THROW(history->Keep(reads,
                               [](std::vector<HistoryRead> &, const std::vector<SerialAnswer> &) {
                                   throw std::runtime_error("the station was stopped");
                               }),
                 std::runtime_error);
    for (const HistoryRead &read : reads) {
        EXPECT_TRUE(read.keptAt.empty());
        EXPECT_EQ(read.sequence, 0);
    }
    EXPECT_TRUE(SerialReads(*history, SerialHex(2)).empty());
    EXPECT_EQ(Yields(*history, YieldBy::Batch).size(), 1u);
    std::vector<HistoryRead> next = { Read("a", "b3", "2.bin", SerialHex(2), "h2") };
    history->Keep(next, DecideByRules);
    EXPECT_EQ(next[0].sequence, before + 1);
    EXPECT_EQ(SerialReads(*history, SerialHex(2)).size(), 1u);
}

/* Another connection holds the file's write lock longer than the limit: the batch, and an open, fail within it. */
TEST(HistoryLocation, ASqliteLockHeldLongerThanTheLimitIsAStationFaultWithinIt)
{
    TempFolder folder("camhost-history");
    const std::string path = (folder.Path() / "line.db").string();
    std::unique_ptr<History> history = History::Open(path, true, 1);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto &[what, use] : std::initializer_list<std::pair<const char *, std::function<void()>>>{
             { "a batch", [&] { Keep(*history, { Read("a", "b1", "1.bin", SerialHex(1), "h1") }); } },
             { "an open", [&] { History::Open(path, false, 1); } } }) {
        SCOPED_TRACE(what);
        const auto started = std::chrono::steady_clock::now();
        ExpectStationFault(use, path, "did not answer within 1 s");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "waited past the limit";
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    /* Nothing of the batch is kept, and the next goes on. */
    std::unique_ptr<History> after = History::Open(path, false, 1);
    EXPECT_TRUE(SerialReads(*after, SerialHex(1)).empty());
    EXPECT_EQ(Keep(*after, { Read("a", "b2", "1.bin", SerialHex(1), "h1") })[0].claim, Claim::Holds);
}

/*
 * The file replaced by another database, or deleted, between two batches:
 * the second is a station fault, and nothing of it reaches the file in the
 * path's place, which stays whole with its own content.
 */
TEST(HistoryLocation, ASqliteFileReplacedOrDeletedDuringABatchIsAStationFaultLeavingTheNewFileWhole)
{
    for (const bool replaced : { true, false }) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        TempFolder folder("camhost-history");
        const std::string path = (folder.Path() / "line.db").string();
        std::unique_ptr<History> history = History::Open(path, true);
        Keep(*history, { Read("a", "b1", "1.bin", SerialHex(1), "h1") });
        if (replaced) {
            const std::string other = (folder.Path() / "other.db").string();
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (line TEXT); INSERT INTO notes VALUES ('shift 2')", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
            ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
        ExpectStationFault([&] { Keep(*history, { Read("a", "b2", "2.bin", SerialHex(2), "h2") }); }, path,
                           replaced ? "was replaced by another file" : "was deleted or moved");
        history.reset();
        for (const char *beside : { "-wal", "-shm", "-journal" })
            EXPECT_FALSE(fs::exists(path + beside)) << beside;
        if (!replaced) {
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        auto answer = [&](const char *sql) {
            std::string text;
            sqlite3_exec(
                db, sql,
                [](void *out, int, char **values, char **) {
                    *static_cast<std::string *>(out) += values[0] ? values[0] : "NULL";
                    return 0;
                },
                &text, nullptr);
            return text;
        };
        EXPECT_EQ(answer("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(answer("SELECT group_concat(line) FROM notes"), "shift 2");
        EXPECT_EQ(answer("SELECT count(*) FROM sqlite_master"), "1");
        sqlite3_close(db);
    }
}

/*
 * A file that an older camhost used in WAL mode: opened while another
 * process still has it open that way, it is used as it is, at once; opened
 * alone, it leaves WAL mode, and no -wal or -shm stands beside it after.
 */
TEST(HistoryLocation, ASqliteFileInWalModeIsUsedWhileOthersHoldItAndLeavesWalModeOnceAlone)
{
    TempFolder folder("camhost-history");
    const std::string path = (folder.Path() / "line.db").string();
    History::Open(path, true);
    sqlite3 *older = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &older), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(older, "PRAGMA journal_mode = WAL; SELECT count(*) FROM reads", nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<History> history = History::Open(path, false);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "waited for the other";
        EXPECT_EQ(Keep(*history, { Read("a", "b1", "1.bin", SerialHex(1), "h1") })[0].claim, Claim::Holds);
    }
    sqlite3_close(older);
    {
        std::unique_ptr<History> history = History::Open(path, false);
        EXPECT_EQ(Keep(*history, { Read("a", "b2", "1.bin", SerialHex(1), "h1") })[0].claim, Claim::SameModule);
        for (const char *beside : { "-wal", "-shm" })
            EXPECT_FALSE(fs::exists(path + beside)) << beside;
    }
}

/* A backend stopped mid-session (SIGSTOP) fails the next batch within the limit, not at the stop's end. */
TEST(PostgresHistory, ABackendThatStopsAnsweringFailsTheBatchWithinTheLimit)
{
    CAMHOST_NEEDS(PostgresBackend);
    PostgresBackend backend;
    const std::string location = backend.Fresh("stall");
    std::unique_ptr<History> history = History::Open(location, true, 2);
    Keep(*history, { Read("a", "b1", "1.bin", SerialHex(1), "h1") });
    const std::vector<pid_t> backends = backend.Backends("stall");
    ASSERT_EQ(backends.size(), 1u);
    ASSERT_EQ(kill(backends[0], SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{ backends[0] };
    const auto started = std::chrono::steady_clock::now();
    ExpectStationFault([&] { Keep(*history, { Read("a", "b2", "2.bin", SerialHex(2), "h2") }); },
                       PostgresBackend::Named(location), "did not answer within 2 s");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12)) << "waited past the limit";
}

/*
 * A listener that takes the connection and never answers: opening fails
 * within the connection string's connect_timeout where it gives one, else
 * within the history's limit.
 */
TEST(HistoryLocation, APostgresServerThatNeverAnswersFailsTheOpenWithinItsLimit)
{
    CAMHOST_NEEDS(PostgresBackend);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    const struct {
        const char *what;
        std::string location;
        double limit;
        const char *within;
    } cases[] = {
        { "the history's limit", "host=127.0.0.1 port=" + port + " dbname=line user=station", 1,
          "did not answer within 1 s" },
        { "the connection's own connect_timeout", "postgresql://station@127.0.0.1:" + port + "/line?connect_timeout=2",
          30, "did not answer within 2 s" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        ExpectStationFault([&] { History::Open(c.location, true, c.limit); },
                           "PostgreSQL database line on 127.0.0.1 port " + port, c.within);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12)) << "waited past the limit";
    }
    close(listener);
}

/*
 * history serial, history yield and report --history only ask: a history kept
 * by a station is answered, and one that is empty or of an older or newer
 * schema is refused, naming it and why; none is changed in any way.
 */
TYPED_TEST(HistoryTest, AskingAHistoryChangesNothingOfItAndRefusesOneNotOfThisCamhost)
{
    const std::string kept = this->backend_.Fresh("kept");
    Keep(*this->Open(kept), { Read("a", "b1", "lot1/1.bin", SerialHex(1), "m1") });
    const std::string older = this->backend_.Fresh("older");
    this->backend_.Sql(older, TypeParam::kAsCamhost + FirstSchemaHistory(TypeParam::kFirstSchemaWords));
    const std::string newer = this->backend_.Fresh("newer");
    this->Open(newer);
    this->backend_.Sql(newer, "UPDATE schema_version SET version = " + std::to_string(History::kSchemaVersion + 1));
    RunResult batch = this->Camhost({ "inspect", "--json", Dumps(this->folder_ / "lot", 1, 1) });
    ASSERT_EQ(batch.status, 0) << batch.err;
    std::ofstream(this->File("batch.jsonl")) << batch.out;

    const struct {
        const char *what;
        std::string location;
        const char *why; /* empty: it answers */
    } cases[] = {
        { "kept by a station, asked by one who may only read it", this->backend_.Reader(kept), "" },
        { "empty", this->backend_.Empty("empty"), "holds no camhost history" },
        { "of an older schema", older, "schema version 1 is older than this camhost's" },
        { "of a newer schema", newer, "is newer than this camhost's" },
    };
    for (const auto &c : cases) {
        for (const std::vector<std::string> &asked :
             { std::vector<std::string>{ "history", "serial", SerialHex(1), "--history", c.location },
               std::vector<std::string>{ "history", "yield", "--by", "day", "--history", c.location },
               std::vector<std::string>{ "report", "-o", this->File("page.html"), "--history", c.location,
                                         this->File("batch.jsonl") } }) {
            SCOPED_TRACE(std::string(c.what) + ": " + asked[0] + " " + asked[1]);
            const std::string before = this->backend_.Fingerprint(c.location);
            RunResult run = this->Camhost(asked);
            if (*c.why == '\0') {
                EXPECT_EQ(run.status, 0) << run.err;
            } else {
                EXPECT_EQ(run.status, 3) << run.err;
                EXPECT_THAT(run.err, HasSubstr(TypeParam::Named(c.location)));
                EXPECT_THAT(run.err, HasSubstr(c.why));
            }
            EXPECT_EQ(this->backend_.Fingerprint(c.location), before) << "asking changed the history";
        }
    }
    /* An older schema is upgraded by a station, not by asking: then it is answered. */
    RunResult upgradeFirst = this->Camhost({ "history", "yield", "--by", "day", "--history", older });
    EXPECT_THAT(upgradeFirst.err, HasSubstr("upgrade it with a station of this camhost first"));
    this->Open(older);
    EXPECT_EQ(this->Camhost({ "history", "yield", "--by", "day", "--history", older }).status, 0);
    /* A history opened to be asked keeps nothing. */
    std::unique_ptr<History> asked = History::OpenToAsk(kept);
    ExpectStationFault([&] { Keep(*asked, { Read("a", "b2", "2.bin", SerialHex(2), "h2") }); }, TypeParam::Named(kept),
                       "opened only to be asked");
}

/* A user who may only read a SQLite file asks it; a transaction cut short in it is refused, left as it is. */
TEST(HistoryLocation, ASqliteFileIsAskedByOneWhoMayOnlyReadItAndATransactionCutShortIsLeftAsItIs)
{
    SqliteBackend backend;
    const std::string path = backend.Fresh("line");
    chmod(fs::path(path).parent_path().c_str(), 0755);
    Keep(*History::Open(path, true), { Read("a", "b1", "lot1/1.bin", SerialHex(1), "m1") });
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    auto [status, message] = InAChild([&](std::string &answer) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 9;
        try {
            std::unique_ptr<History> history = History::OpenToAsk(path);
            answer = std::to_string(SerialReads(*history, SerialText(1)).size()) + " " +
                     std::to_string(Yields(*history, YieldBy::Station).size());
        } catch (const ToolError &error) {
            answer = error.what();
            return static_cast<int>(error.Status());
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << message;
    EXPECT_EQ(message, "1 1");

    /* A process killed amid its transaction leaves its journal: only a station that may write rolls it back. */
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    auto [killed, said] = InAChild([&](std::string &) {
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        /* Pages enough to spill a cache of one: the journal is synced, whole, before the file is written. */
        sqlite3_exec(db,
                     "PRAGMA cache_size = 1; BEGIN; DELETE FROM yields; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                     "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO reads (station, batch, judged_at, day, input, "
                     "folder, outcome, passed, reasons, record, kept_at, seq) SELECT 's', 'b', 't', 'd', 'i', 'f', "
                     "'passed', 1, '', hex(randomblob(1000)), 'k', i FROM n",
                     nullptr, nullptr, nullptr);
        _exit(0);
        return 0;
    });
    ASSERT_EQ(killed, 0) << said;
    ASSERT_TRUE(fs::exists(path + "-journal"));
    const std::string before = backend.Fingerprint(path);
    ExpectStationFault([&] { Yields(*History::OpenToAsk(path), YieldBy::Station); }, path,
                       "holds a transaction cut short");
    EXPECT_EQ(backend.Fingerprint(path), before);
    EXPECT_EQ(Yields(*History::Open(path, false), YieldBy::Station).size(), 1u);
    EXPECT_FALSE(fs::exists(path + "-journal"));
}

/*
 * A history crafted by hand: what is done to it, and the words of its
 * refusal (empty: it is answered), which only a yield meets when its counts
 * are crafted.
 */
struct Crafted {
    const char *what;
    std::string sql;
    std::string why;
    bool counts = false;
};

/*
 * Runs each crafted case on a history of its own: keeping and asking (in
 * this process and as camhost's commands) refuse it as a station fault
 * naming it and why, or answer it, and leave it exactly as it was.
 */
template <class Backend>
void ExpectCraftedRefused(const std::function<RunResult(const std::vector<std::string> &)> &camhost, Backend &backend,
                          const std::vector<Crafted> &cases)
{
    int n = 0;
    for (const Crafted &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string location = backend.Fresh("crafted" + std::to_string(++n));
        Keep(*History::Open(location, true), { Read("a", "b1", "lot1/1.bin", SerialHex(1), "m1") });
        backend.Sql(location, c.sql);
        const std::string before = backend.Fingerprint(location);
        const bool answered = c.why.empty();
        if (c.counts)
            EXPECT_NO_THROW(History::Open(location, false));
        else if (!answered)
            ExpectStationFault([&] { History::Open(location, false); }, Backend::Named(location), c.why);
        if (!answered) {
            ExpectStationFault(
                [&] {
                    std::unique_ptr<History> history = History::OpenToAsk(location);
                    Yields(*history, YieldBy::Day);
                },
                Backend::Named(location), c.why);
        }
        for (const std::vector<std::string> &asked :
             { std::vector<std::string>{ "history", "yield", "--by", "day", "--history", location },
               std::vector<std::string>{ "history", "serial", SerialHex(1), "--history", location } }) {
            RunResult run = camhost(asked);
            const bool refused = !answered && (asked[1] == "yield" || !c.counts);
            EXPECT_EQ(run.status, refused ? 3 : 0) << asked[1] << ": " << run.err;
            if (refused) {
                EXPECT_THAT(run.err, HasSubstr(c.why)) << asked[1];
            }
            EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a name of the file reached the terminal raw";
        }
        EXPECT_EQ(backend.Fingerprint(location), before) << "the crafted history was changed";
    }
}

TYPED_TEST(HistoryTest, ACraftedSchemaVersionOrYieldCountIsRefusedAndLeftAsItIs)
{
    const std::string next = std::to_string(History::kSchemaVersion + 1);
    std::vector<Crafted> cases = {
        { "version -1", "UPDATE schema_version SET version = -1", "schema version -1 is not one that camhost makes" },
        { "version 0", "UPDATE schema_version SET version = 0", "schema version 0 is not one that camhost makes" },
        { "version -100000000", "UPDATE schema_version SET version = -100000000",
          "schema version -100000000 is not one" },
        { "version 2^32 + 2", std::string(TypeParam::kWideVersion) + "UPDATE schema_version SET version = 4294967298",
          "schema version 4294967298 is newer than this camhost's" },
        { "the next version", "UPDATE schema_version SET version = " + next,
          "schema version " + next + " is newer than this camhost's" },
        { "a far newer version",
          std::string(TypeParam::kWideVersion) + "UPDATE schema_version SET version = 4611686018427387904",
          "schema version 4611686018427387904 is newer" },
        { "two versions", "INSERT INTO schema_version VALUES (3)", "not one integer" },
        { "no version", "DELETE FROM schema_version", "has no schema version" },
        /* Counts that no batch adds up to: never a figure such as -150 % or 450 %. */
        { "negative reads", "UPDATE yields SET reads = -3", "counts that cannot be", true },
        { "negative modules", "UPDATE yields SET modules = -2, first_pass = -3, final_pass = -3",
          "counts that cannot be", true },
        { "more first passes than modules", "UPDATE yields SET first_pass = 9", "counts that cannot be", true },
        { "counts whose sum overflows",
          "INSERT INTO yields SELECT kind, grp, '1999-01-01T00', 9223372036854775807, 0, 0, 0, 0 FROM yields; "
          "UPDATE yields SET reads = 9223372036854775807",
          "overflow", true },
        { "a huge count that adds up", "UPDATE yields SET reads = 9223372036854775807", "", true },
    };
    ExpectCraftedRefused([&](const std::vector<std::string> &args) { return this->Camhost(args); }, this->backend_,
                         cases);
}

/* A SQLite history's objects are exactly those that camhost's steps make: anything else is refused, unused. */
TEST_F(CamhostBatch, ASqliteHistoryWithObjectsCamhostDidNotMakeIsRefusedAndLeftAsItIs)
{
    SqliteBackend backend;
    const std::vector<Crafted> cases = {
        { "a trigger that keeps nothing",
          "CREATE TRIGGER keep_nothing BEFORE INSERT ON reads BEGIN SELECT RAISE(IGNORE); END",
          "holds a trigger keep_nothing that camhost did not make" },
        { "a trigger that empties serials",
          "CREATE TRIGGER forget AFTER INSERT ON serials BEGIN DELETE FROM serials; END",
          "holds a trigger forget that camhost did not make" },
        { "a view", "CREATE VIEW everything AS SELECT * FROM reads",
          "holds a view everything that camhost did not make" },
        { "a table", "CREATE TABLE notes (text TEXT)", "holds a table notes that camhost did not make" },
        { "a table of a hostile name", "CREATE TABLE \"x\x1b[2J\" (text TEXT)", "that camhost did not make" },
        { "serials without their key",
          "DROP TABLE serials; CREATE TABLE serials (serial TEXT, content_hash TEXT NOT NULL, station TEXT NOT NULL, "
          "batch TEXT NOT NULL, input TEXT NOT NULL, kept_at TEXT NOT NULL, seq BIGINT NOT NULL DEFAULT 0)",
          "holds its table serials changed from camhost's" },
        { "an index dropped", "DROP INDEX modules_time", "lacks its index modules_time" },
        { "a version of text", "UPDATE schema_version SET version = 'three'", "not one integer" },
        { "a version of a fraction", "UPDATE schema_version SET version = 2.5", "not one integer" },
        /* SQLite's own statistics change no answer. */
        { "its statistics", "ANALYZE", "" },
    };
    ExpectCraftedRefused([&](const std::vector<std::string> &args) { return Camhost(args); }, backend, cases);
}

/*
 * Every form a location takes, as inspect and history yield meet it, run in
 * a folder of their own: its status and answer, never its password, and no
 * file made there.
 */
TEST_F(CamhostBatch, EveryFormOfALocationGetsItsAnswerAndNoneShowsItsPassword)
{
    const std::string dump = Image("one.bin");
    const std::string db = File("line.db");
    Keep(*History::Open(db, true), { Read("a", "b1", "1.bin", SerialHex(1), "h1") });
    const std::string here = File("here");
    fs::create_directory(here);
    const std::string pw = "s3cr3t-pw";
#ifdef CAMHOST_WITH_POSTGRES
    constexpr bool kServers = true;
#else
    constexpr bool kServers = false;
#endif
    const std::string usage = "a history is the path of a SQLite file, or a PostgreSQL database";
    const std::string unreadableUrl = "a PostgreSQL URL that cannot be read";
    const struct {
        std::string location;
        bool server; /* a PostgreSQL form: a camhost without libpq says it has none */
        int status;  /* of both commands */
        std::string says;
    } kCases[] = {
        { db, false, 0, "" },
        { "", false, 2, "no history named" },
        { ":memory:", false, 2, "a database in memory, which keeps nothing" },
        { "file:x?mode=memory", false, 2, "a SQLite URI" },
        { "FILE:line.db", false, 2, "a SQLite URI" },
        { "a=b password=" + pw, false, 2, "keyword=value pairs that libpq does not take" },
        { "hostx=127.0.0.1 password=" + pw, false, 2, "keyword=value pairs that libpq does not take" },
        { "mysql://u:" + pw + "@127.0.0.1/line", false, 2, "a URL that is not postgresql://" },
        { "postgresql://u:50%off" + pw + "@127.0.0.1:1/line", true, 2, unreadableUrl },
        { "postgresql://u:" + pw + "@[::1/line", true, 2, unreadableUrl },
        { "postgresql://u:" + pw + "@127.0.0.1:1/line?nosuch=1", true, 2, unreadableUrl },
        { "host=127.0.0.1 password='" + pw, true, 2, "a PostgreSQL connection string that cannot be read" },
        { "POSTGRESQL://u:" + pw + "@127.0.0.1:1/line?connect_timeout=2", true, 3,
          "PostgreSQL database line on 127.0.0.1 port 1: cannot connect" },
        { "Postgres://u:" + pw + "@127.0.0.1:1/line?connect_timeout=2", true, 3,
          "PostgreSQL database line on 127.0.0.1 port 1: cannot connect" },
        { "sslmode=disable password=" + pw + " host=127.0.0.1 port=1 dbname=line connect_timeout=2", true, 3,
          "PostgreSQL database line on 127.0.0.1 port 1: cannot connect" },
        { " \t user = u password=" + pw + " host=127.0.0.1 port=1 dbname=line connect_timeout=2", true, 3,
          "PostgreSQL database line on 127.0.0.1 port 1: cannot connect" },
    };
    RunSetup inHere;
    inHere.folder = here;
    for (const auto &one : kCases) {
        const int status = one.server && !kServers ? 3 : one.status;
        const std::string says = one.server && !kServers ? "this camhost was built without PostgreSQL" : one.says;
        const RunResult runs[] = {
            Camhost({ "inspect", "--json", "--history", one.location, dump }, inHere),
            Camhost({ "history", "yield", "--by", "day", "--history", one.location }, inHere),
        };
        for (const RunResult &run : runs) {
            EXPECT_EQ(run.status, status) << one.location << ": " << run.err;
            EXPECT_THAT(run.err, HasSubstr(says)) << one.location;
            if (status == 2 && !one.location.empty()) {
                EXPECT_THAT(run.err, HasSubstr(usage)) << one.location;
            }
            EXPECT_THAT(run.out + run.err, Not(HasSubstr(pw))) << one.location;
            EXPECT_THAT(run.out + run.err, Not(HasSubstr("50%off"))) << one.location;
        }
        /* The inspect's end line names the history that kept its reads, and only then. */
        const bool kept = runs[0].status == 0;
        EXPECT_EQ(runs[0].out.find("\"history\":\"" + db + "\"") != std::string::npos, kept) << one.location;
        EXPECT_EQ(runs[1].out.find("reads") != std::string::npos, kept) << one.location;
        EXPECT_TRUE(fs::is_empty(here)) << one.location << " made "
                                        << (fs::is_empty(here) ? "" : fs::directory_iterator(here)->path().string());
    }
}

} /* namespace */

} /* namespace CamTest */
