// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The worker pool starting and retiring workers all the time while another thread of its owner works hard.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/WorkerPool.h"
#include "support/temp_folder.h"

namespace CamTest {
namespace {

using namespace CamTools;

/*
 * One of the pool owner's other threads, as the batch's history keeper and status
 * line are: it commits to a SQLite file, allocates and frees, takes a mutex
 * and opens, writes and closes a stream, without a pause, until it is told
 * to stop. A worker that began life holding one of the locks this takes
 * (malloc's, stdio's, SQLite's, a sanitizer's) would never get it back.
 */
class BusyThread {
public:
    explicit BusyThread(const std::string &database) : thread_([this, database] { Work(database); }) {}
    ~BusyThread() { Stop(); }
    BusyThread(const BusyThread &) = delete;
    BusyThread &operator=(const BusyThread &) = delete;

    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    size_t Rounds() const { return rounds_; }
    /* Once stopped: what went wrong in it, if anything. */
    const std::string &Fault() const { return fault_; }

private:
    void Work(const std::string &database)
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(database.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE reads(serial TEXT, record BLOB)", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            fault_ = std::string("cannot make the database: ") + sqlite3_errmsg(db);
        std::mutex mutex;
        for (unsigned round = 0; fault_.empty() && !stop_; ++round) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                std::vector<std::string> garbage;
                for (unsigned i = 0; i < 64; ++i)
                    garbage.emplace_back(16 + (round * 7 + i * 131) % 4000, 'x');
            }
            if (sqlite3_exec(db, "BEGIN; INSERT INTO reads VALUES(hex(randomblob(8)), randomblob(300)); COMMIT",
                             nullptr, nullptr, nullptr) != SQLITE_OK)
                fault_ = std::string("cannot commit: ") + sqlite3_errmsg(db);
            if (std::FILE *sink = std::fopen("/dev/null", "w")) {
                std::fprintf(sink, "round %u\n", round);
                std::fclose(sink);
            }
            rounds_.fetch_add(1, std::memory_order_relaxed);
        }
        sqlite3_close(db);
    }

    std::atomic<bool> stop_{ false };
    std::atomic<size_t> rounds_{ 0 };
    std::string fault_;
    std::thread thread_;
};

TEST(WorkerPoolStress, WorkersStartedAndRetiredWhileAnotherThreadWorksHardAllAnswer)
{
    /*
     * A worker lives for two jobs, so hundreds start in this batch. The time
     * limit bounds a stall: a worker stuck in a lock it inherited shows as a
     * setup or a job that timed out, not as a slow test.
     */
    constexpr size_t kJobs = 600;
    constexpr double kLimitSeconds = 20;
    PoolOptions options{ 4, kLimitSeconds, 2 };
    options.expectedJobs = kJobs;
    auto setup = [] {
        /* What a plug-in's load does: allocate and free a few megabytes in pieces of every size, and write. */
        size_t bytes = 0;
        for (unsigned i = 0; i < 2000; ++i) {
            std::string piece(16 + (i * 997) % 8000, 'l');
            bytes += piece.size();
        }
        std::fprintf(stderr, "loaded %zu\n", bytes);
        return WorkerPool::SetupAnswer{};
    };
    WorkerPool pool(options, setup, [](const std::string &input, const std::string &) {
        std::vector<std::string> parts(32, input);
        std::printf("job %s\n", input.c_str());
        return "done " + parts.back();
    });
    TempFolder temp("camhost-pool-stress");
    std::vector<JobResult> results;
    BusyThread busy((temp.Path() / "busy.sqlite").string()), busier((temp.Path() / "busier.sqlite").string());
    size_t next = 0;
    /*
     * A replacement whose setup stalls is given up at the time limit, and the
     * pool goes on with the workers it has: that shows only as a gap between
     * two results.
     */
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    Clock::duration longestGap{};
    try {
        pool.Run(
            [&]() -> std::optional<std::string> {
                return next < kJobs ? std::optional(std::to_string(next++)) : std::nullopt;
            },
            [&](JobResult &result) {
                longestGap = std::max(longestGap, Clock::now() - last);
                last = Clock::now();
                results.push_back(std::move(result));
                return true;
            });
    } catch (const SetupFailure &failure) {
        ADD_FAILURE() << "no worker could be set up after " << results.size() << " jobs: it ended "
                      << static_cast<int>(failure.Result().end) << ", " << failure.Result().output;
    }
    for (BusyThread *thread : { &busy, &busier }) {
        thread->Stop();
        EXPECT_EQ(thread->Fault(), "");
        EXPECT_GT(thread->Rounds(), 0U) << "the other threads ran while the workers did";
    }
    EXPECT_LT(std::chrono::duration<double>(longestGap).count(), kLimitSeconds)
        << "a worker stalled, and was given up at the time limit";
    ASSERT_EQ(results.size(), kJobs);
    size_t notDone = 0;
    std::string firstNotDone;
    for (size_t i = 0; i < results.size(); ++i) {
        const JobResult &result = results[i];
        const std::string index = std::to_string(i);
        EXPECT_EQ(result.index, i);
        if (result.end == JobResult::End::Done && result.answer == "done " + index &&
            result.output == "job " + index + "\n")
            continue;
        if (++notDone <= 5)
            firstNotDone += "job " + index + " ended " + std::to_string(static_cast<int>(result.end)) + ": " +
                            result.answer + ", its output " + result.output + "\n";
    }
    EXPECT_EQ(notDone, 0U) << firstNotDone;
}

} /* namespace */
} /* namespace CamTest */
