// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost's history: reads kept per second, and history yield --by day over a long history.
//
// Keeps batches of 1,000 reads of a fixed mix (records of a usual size, one
// module in ten read twice, one serial number in fifty repeated by other
// bytes) in a SQLite file and in a PostgreSQL server of its own, durable as a
// line's would be (every commit synced), and times it. It then fills each
// history to 1,000,000 reads over 30 days and times camhost history yield
// --by day as a process (median of three), on the hour and with a bound
// within an hour, with its largest memory beside that of a history of 10,000
// reads. Last, camhost inspect of 100,000 dumps with a SQLite history beside
// the same without one, on every core and on two. --inspect-only and
// --keep-only run one part alone.
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>
#ifdef CAMHOST_WITH_POSTGRES
#include <libpq-fe.h>
#endif

#include "history/History.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"
#include "support/test_image.h"

extern char **environ;

namespace {

using CamTools::History;
using CamTools::HistoryRead;
using CamTools::SerialAnswer;
using Clock = std::chrono::steady_clock;

/* Reads a transaction: --batch. */
int64_t gBatch = 1000;

/*
 * The history keeps each read at its own clock's time, never earlier than
 * the last it kept: set ahead, that clock lays the reads out over the days
 * of a month to come, an hour at a time, as a month of a line would be.
 */
void SetHistoryClock(const std::string &location, int64_t day, int64_t hour)
{
    char at[40];
    std::snprintf(at, sizeof at, "2100-01-%02dT%02d:00:00.000Z", static_cast<int>(day), static_cast<int>(hour));
    const std::string sql = std::string("UPDATE clock SET at = '") + at + "'";
    if (location.rfind("host=", 0) == 0) {
#ifdef CAMHOST_WITH_POSTGRES
        PGconn *connection = PQconnectdb(location.c_str());
        PQclear(PQexec(connection, sql.c_str()));
        PQfinish(connection);
#endif
        return;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(location.c_str(), &db) == SQLITE_OK)
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

/* Read n of the mix, judged on day n / readsPerDay of December. */
HistoryRead MixRead(int64_t n, int64_t readsPerDay)
{
    static const std::string kRecord = [] {
        std::string record = R"({"file":"lot/0000000.bin","verdict":"accepted","serialNumber":{"hex":")" +
                             std::string(60, '4') + R"(","text":null},"codeTable":{"points":[)";
        for (int i = 0; i < 40; ++i)
            record += "[1234,5678],";
        return record + "[0,0]]}}";
    }();
    HistoryRead read;
    const int64_t day = 1 + n / readsPerDay % 30;
    const int64_t second = n % readsPerDay * 86400 / readsPerDay;
    char time[40];
    std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:%02d.000Z", static_cast<int>(day),
                  static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    read.station = "station-" + std::to_string(n % 4);
    read.batch = "batch-" + std::to_string(n / 5000);
    read.judgedAt = time;
    read.input = "lot" + std::to_string(n / 20000) + "/" + std::to_string(n) + ".bin";
    read.fileTime = read.judgedAt;
    /* One module in ten read twice; one number in fifty carried by a second module. */
    const int64_t module = n % 10 == 9 ? n - 1 : n;
    char serial[61];
    std::snprintf(serial, sizeof serial, "%060llx", static_cast<unsigned long long>(n % 50 == 7 ? n - 2 : module));
    read.serial = serial;
    read.contentHash = std::string(31, 'a') + std::to_string(module % 10);
    read.accepted = n % 13 != 0;
    read.pluginBuildId = "0123456789abcdef0123456789abcdef01234567";
    read.camhostBuildId = "fedcba9876543210fedcba9876543210fedcba98";
    read.record = kRecord;
    return read;
}

void Decide(std::vector<HistoryRead> &reads, const std::vector<SerialAnswer> &answers)
{
    for (size_t i = 0; i < reads.size(); ++i) {
        const bool repeated = answers[i].claim == SerialAnswer::Claim::OtherModule;
        reads[i].outcome = reads[i].accepted && !repeated ? "passed" : "failed";
        reads[i].reasons = !reads[i].accepted ? "rejected" : repeated ? "repeated-serial" : "";
    }
}

/* Keeps reads [from, to) in batches; returns the seconds that keeping them took (not making them). */
double KeepReads(History &history, const std::string &location, int64_t from, int64_t to, int64_t readsPerDay)
{
    Clock::duration keeping{};
    std::vector<HistoryRead> reads;
    int64_t hour = -1;
    for (int64_t n = from; n < to; n += gBatch) {
        if (const int64_t at = n * 24 / readsPerDay % (30 * 24); at != hour) {
            hour = at;
            SetHistoryClock(location, 1 + hour / 24, hour % 24);
        }
        reads.clear();
        for (int64_t i = n; i < std::min(to, n + gBatch); ++i)
            reads.push_back(MixRead(i, readsPerDay));
        const auto start = Clock::now();
        history.Keep(reads, Decide);
        keeping += Clock::now() - start;
    }
    return std::chrono::duration<double>(keeping).count();
}

struct Run {
    double seconds;
    long maxResidentKb;
    int status;
};

Run Camhost(std::vector<std::string> args)
{
    args.insert(args.begin(), CAMHOST_PATH);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return { std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss,
             WIFEXITED(status) ? WEXITSTATUS(status) : 128 };
}

Run YieldByDay(const std::string &location, int repeats, std::vector<std::string> bounds = {})
{
    std::vector<Run> runs;
    std::vector<std::string> args = { "history", "yield", "--by", "day", "--history", location };
    args.insert(args.end(), bounds.begin(), bounds.end());
    for (int i = 0; i < repeats; ++i)
        runs.push_back(Camhost(args));
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

struct Figures {
    std::string name;
    double keptPerSecond = 0;
    double yieldSeconds = 0;
    double withinHourSeconds = 0;
    long smallKb = 0, largeKb = 0;
    bool failed = false;
};

Figures Measure(const std::string &name, const std::string &location, int64_t timed, int64_t total, int repeats)
{
    Figures figures{ name };
    const int64_t perDay = total / 30;
    std::unique_ptr<History> history = History::Open(location, true);
    const int64_t small = std::min<int64_t>(10000, total);
    KeepReads(*history, location, 0, small, perDay);
    Run smallRun = YieldByDay(location, 1);
    figures.smallKb = smallRun.maxResidentKb;
    const double seconds = KeepReads(*history, location, small, small + timed, perDay);
    figures.keptPerSecond = static_cast<double>(timed) / seconds;
    std::printf("%s: %lld reads kept in %.2f s: %.0f a second\n", name.c_str(), static_cast<long long>(timed), seconds,
                figures.keptPerSecond);
    std::fflush(stdout);
    KeepReads(*history, location, small + timed, total, perDay);
    Run large = YieldByDay(location, repeats);
    figures.yieldSeconds = large.seconds;
    figures.largeKb = large.maxResidentKb;
    /* Bounds within the hour are counted from the reads and modules of their time: here, all of them. */
    Run withinHour = YieldByDay(location, repeats, { "--since", "2100-01-01T00:30:00" });
    figures.withinHourSeconds = withinHour.seconds;
    figures.failed = smallRun.status != 0 || large.status != 0 || withinHour.status != 0;
    std::printf("%s: history yield --by day over %lld reads: %.3f s, %ld KiB (over %lld reads: %ld KiB)%s\n",
                name.c_str(), static_cast<long long>(total), large.seconds, large.maxResidentKb,
                static_cast<long long>(small), smallRun.maxResidentKb, figures.failed ? " FAILED" : "");
    std::fflush(stdout);
    return figures;
}

/* N valid dumps, each a serial number of its own, for inspect with and without a history. */
void WriteDumps(const std::filesystem::path &folder, int64_t count)
{
    std::filesystem::create_directories(folder);
    for (int64_t n = 1; n <= count; ++n) {
        CamTest::TestImage image = CamTest::TestImage::Patterned(static_cast<uint32_t>(n));
        char serial[31] = {};
        std::snprintf(serial, sizeof serial, "SN%09lld", static_cast<long long>(n));
        std::memset(image.Record().moduleSn, 0, sizeof image.Record().moduleSn);
        std::memcpy(image.Record().moduleSn, serial, std::strlen(serial));
        image.WithModuleId(0x4E).WithGoodChecksum();
        std::ofstream(folder / (std::string(serial) + ".bin"), std::ios::binary)
            .write(reinterpret_cast<const char *>(image.Data()), HalCamera::kOtpImageSize);
    }
}

/*
 * camhost inspect of \a count dumps on \a cores cores (0: every core),
 * without a history and with a SQLite one (made anew for each run), each the
 * median of three runs on a warm page cache: the ratio of the two. Fewer
 * cores than the machine's are the first of those this process may use,
 * and camhost runs on those alone.
 */
double InspectWithHistory(const std::filesystem::path &folder, int64_t count, int repeats, unsigned cores = 0)
{
    if (!std::filesystem::exists(folder / "dumps"))
        WriteDumps(folder / "dumps", count);
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    if (cores != 0) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (unsigned cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        sched_setaffinity(0, sizeof some, &some);
    }
    struct Restore {
        cpu_set_t &all;
        ~Restore() { sched_setaffinity(0, sizeof all, &all); }
    } restore{ all };
    const std::string jobs = std::to_string(cores != 0 ? cores : std::max(1U, std::thread::hardware_concurrency()));
    const std::string history = (folder / "station.db").string();
    std::vector<std::string> inspect = { "inspect", "--json", "--no-log", "-j", jobs, (folder / "dumps").string() };
    std::vector<std::string> kept = inspect;
    kept.insert(kept.end(), { "--history", history, "--station", "bench" });
    Camhost(inspect); /* warms the page cache */
    std::vector<double> without, with;
    bool failed = false;
    for (int i = 0; i < repeats; ++i) {
        Run plain = Camhost(inspect);
        std::filesystem::remove(history);
        Run keeping = Camhost(kept);
        failed = failed || plain.status != 0 || keeping.status != 0;
        without.push_back(plain.seconds);
        with.push_back(keeping.seconds);
    }
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    const double ratio = with[with.size() / 2] / without[without.size() / 2];
    std::printf("inspect of %lld dumps on %s cores: %.2f s without a history, %.2f s with a SQLite one: %.3f times%s\n",
                static_cast<long long>(count), jobs.c_str(), without[without.size() / 2], with[with.size() / 2], ratio,
                failed ? " FAILED" : "");
    return failed ? -1 : ratio;
}

} /* namespace */

int main(int argc, char **argv)
{
    int64_t timed = 100000, total = 1000000, dumps = 100000;
    int repeats = 3;
    bool inspectOnly = false, keepOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick") {
            timed = 2000;
            total = 5000;
            dumps = 200;
            repeats = 1;
        } else if (std::string(argv[i]) == "--inspect-only") {
            inspectOnly = true;
        } else if (std::string(argv[i]) == "--keep-only") {
            keepOnly = true;
        } else if (std::string(argv[i]) == "--batch" && i + 1 < argc) {
            gBatch = std::max<int64_t>(std::stoll(argv[++i]), 1);
        } else if (std::string(argv[i]) == "--reads" && i + 1 < argc) {
            total = std::max<int64_t>(std::stoll(argv[++i]), timed + 10000);
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--inspect-only | --keep-only] [--batch READS] [--reads TOTAL]\n",
                         argv[0]);
            return 2;
        }
    }
    CamTest::TempFolder folder("camhost-history-bench");
    if (inspectOnly) {
        const bool failed = InspectWithHistory(folder.Path() / "inspect", dumps, repeats) < 0 ||
                            (std::thread::hardware_concurrency() > 2 &&
                             InspectWithHistory(folder.Path() / "inspect", dumps, repeats, 2) < 0);
        return failed ? 1 : 0;
    }
    if (keepOnly) {
        /* The keeping rate of a SQLite file alone, for a quick look at a change. */
        const std::string location = (folder.Path() / "line.db").string();
        std::unique_ptr<History> history = History::Open(location, true);
        KeepReads(*history, location, 0, 10000, total / 30);
        const double seconds = KeepReads(*history, location, 10000, 10000 + timed, total / 30);
        std::printf("SQLite: %lld reads kept in %.2f s: %.0f a second\n", static_cast<long long>(timed), seconds,
                    static_cast<double>(timed) / seconds);
        return 0;
    }
    std::vector<Figures> all;
    all.push_back(Measure("SQLite", (folder.Path() / "line.db").string(), timed, total, repeats));
    const std::string missing = CamTest::PostgresServer::Missing();
#ifdef CAMHOST_WITH_POSTGRES
    std::unique_ptr<CamTest::PostgresServer> server;
    if (missing.empty()) {
        server = std::make_unique<CamTest::PostgresServer>(true);
        all.push_back(Measure("PostgreSQL", server->Database("line"), timed, total, repeats));
    } else {
        std::printf("PostgreSQL: not measured: %s\n", missing.c_str());
    }
#else
    std::printf("PostgreSQL: not measured: this camhost was built without libpq\n");
#endif
    const double ratio = InspectWithHistory(folder.Path() / "inspect", dumps, repeats);
    /* The machines the line and CI run on have two cores: the same there. */
    const double ratioOnTwo = std::thread::hardware_concurrency() > 2
                                  ? InspectWithHistory(folder.Path() / "inspect", dumps, repeats, 2)
                                  : ratio;
    std::printf("\n| history | reads kept a second (goal, PostgreSQL: >= 20,000) | yield --by day over %lld reads "
                "(goal: <= 1 s) | the same, --since within an hour | largest memory, %lld reads / 10,000 |\n"
                "|---|---|---|---|---|\n",
                static_cast<long long>(total), static_cast<long long>(total));
    bool failed = false;
    for (const Figures &figures : all) {
        std::printf("| %s | %.0f | %.3f s | %.3f s | %ld / %ld KiB |\n", figures.name.c_str(), figures.keptPerSecond,
                    figures.yieldSeconds, figures.withinHourSeconds, figures.largeKb, figures.smallKb);
        failed = failed || figures.failed;
    }
    std::printf("\ninspect of %lld dumps on all cores, with a SQLite history / without (goal: <= 1.15): %.3f\n"
                "the same on 2 cores: %.3f\n",
                static_cast<long long>(dumps), ratio, ratioOnTwo);
    return failed || ratio < 0 || ratioOnTwo < 0 ? 1 : 0;
}
