// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The batch machinery of camhost inspect on its own: worker pool, inputs, CSV, duplicates, summary.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "record/BatchSummary.h"
#include "record/CsvWriter.h"
#include "record/RecordFields.h"
#include "record/RecordReader.h"
#include "engine/InputList.h"
#include "engine/LinePrinter.h"
#include "engine/TerminalStatus.h"
#include "record/Inspection.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "engine/Spawner.h"
#include "engine/WorkerPool.h"
#include "support/temp_folder.h"

namespace CamTest {
namespace {

using namespace CamTools;
namespace fs = std::filesystem;
using JobEnd = JobResult::End;

/* The state a worker's setup leaves, and every job starts from. */
int g_setupState = 0;

/* Setups that run the jobs in the worker, or each in a child forked from the setup's state. */
WorkerPool::SetupAnswer InWorker()
{
    // An empty answer means the setup succeeded, and the fork flag stays off, so the jobs share
    // the worker process and whatever earlier jobs left in it.
    return {};
}
WorkerPool::SetupAnswer Forking()
{
    // The first member is the refusal text, empty for success. The second asks for a child per
    // job, forked from the state the setup left.
    return { {}, true };
}

// Runs the pool over a fixed list and keeps a copy of each result in the order the sink is handed
// them. Tests can therefore index the returned vector by input position, once they have checked
// its size.
std::vector<JobResult> RunAll(WorkerPool &pool, std::vector<std::string> inputs)
{
    size_t next = 0;
    std::vector<JobResult> results;
    pool.Run(
        [&]() -> std::optional<std::string> {
            // Returning nullopt tells the pool there is no more input. Since next is not advanced
            // past the end, asking again gives the same reply.
            return next < inputs.size() ? std::optional(inputs[next++]) : std::nullopt;
        },
        [&](JobResult &result) {
            results.push_back(result);
            // True asks the pool to go on. A sink that returns false ends the run early, which the
            // window test further down relies on.
            return true;
        });
    return results;
}

TEST(WorkerPool, HandsBackResultsInInputOrderWhateverOrderTheyFinishIn)
{
    // Eight workers, with a limit of ten seconds a job. Job 0 sleeps 5 * 24 = 120 ms and job 23
    // sleeps 5 ms, so were jobs 0 to 7 to start together, job 7 would be done at 85 ms, well
    // before job 0. The pool has to hold back the early finishers to hand over index 0 first.
    WorkerPool pool({ 8, 10 }, InWorker, [](const std::string &input, const std::string &) {
        /* The first jobs take longest. */
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (24 - std::stoi(input))));
        return "done " + input;
    });
    std::vector<std::string> inputs;
    for (int i = 0; i < 24; ++i)
        inputs.push_back(std::to_string(i));
    std::vector<JobResult> results = RunAll(pool, inputs);
    ASSERT_EQ(results.size(), inputs.size());
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].index, i);
        EXPECT_EQ(results[i].end, JobEnd::Done);
        EXPECT_EQ(results[i].answer, "done " + inputs[i]);
    }
}

TEST(WorkerPool, OnceItsStopDescriptorIsReadableEachWorkerFinishesItsJobAndTheQueuedAreDropped)
{
    // The list holds function pointers, so comparing with Forking below tells which mode is being
    // run. Both modes must stop in the same way, though in one of them the job sits in a
    // grandchild of the pool's helper.
    for (auto setup : { InWorker, Forking }) {
        SCOPED_TRACE(setup == Forking ? "a child per job" : "jobs in the worker");
        int stop[2];
        ASSERT_EQ(pipe(stop), 0);
        PoolOptions options{ 2, 10 };
        // The pool watches the read end. The test keeps the write end and uses it from inside the
        // sink, while Run is still going.
        options.stopFd = stop[0];
        WorkerPool pool(options, setup, [](const std::string &input, const std::string &) {
            /* A sleep the stop would cut short, were it to reach the job. */
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return "done " + input;
        });
        size_t taken = 0;
        std::vector<JobResult> results;
        pool.Run(
            [&]() -> std::optional<std::string> {
                // A thousand jobs of 50 ms on two workers would need about 25 seconds, so a run
                // that ends with a handful of results was ended by the stop and not by a lack of
                // input.
                return taken < 1000 ? std::optional(std::to_string(taken++)) : std::nullopt;
            },
            [&](JobResult &result) {
                results.push_back(result);
                if (results.size() == 1) {
                    // The one byte written is the literal's terminating NUL. It makes the read end
                    // readable, and that is the whole signal.
                    EXPECT_EQ(write(stop[1], "", 1), 1);
                }
                // The sink goes on asking for more after the stop, so that it is the descriptor,
                // not the sink, that ends the run.
                return true;
            });
        close(stop[0]);
        close(stop[1]);
        /*
         * Each worker's queue was full: only the job each was on, and a result
         * that had come already, are handed over; the rest were dropped unrun.
         * (Room for one job more per worker, should this process be slow to
         * send the stop on a loaded machine.)
         */
        EXPECT_GE(taken, 2U * 16);
        // The bound is 1 + 2 * 3 = 7: the result that triggered the stop, then for each of the two
        // workers a result already come, the job under way and the one job of slack.
        EXPECT_LE(results.size(), 1U + 2 * 3) << "of " << taken << " jobs taken";
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].index, i) << "a gapless prefix";
            EXPECT_EQ(results[i].end, JobEnd::Done);
            EXPECT_EQ(results[i].answer, "done " + std::to_string(i)) << "the job ran whole";
        }
    }
}

TEST(WorkerPool, EveryJobStartsFromTheSetupsStateUntouchedByEarlierJobs)
{
    g_setupState = 0;
    WorkerPool pool(
        { 2, 10 },
        [] {
            // This assignment happens in the worker process. The children forked for the jobs
            // start with a copy of it, and the test's own variable stays at 0.
            g_setupState = 100;
            return Forking();
        },
        [](const std::string &, const std::string &) { return std::to_string(++g_setupState); });
    // Each job adds one to its own copy of 100 and answers 101. If the jobs ran in the worker
    // itself, the second one there would see 101 and answer 102.
    for (const JobResult &result : RunAll(pool, std::vector<std::string>(10, "")))
        EXPECT_EQ(result.answer, "101");
    EXPECT_EQ(g_setupState, 0) << "the setup ran in the workers only";
}

TEST(WorkerPool, AJobThatCrashesHangsOrFailsCostsOnlyItself)
{
    for (auto setup : { InWorker, Forking }) {
        SCOPED_TRACE(setup == Forking ? "a child per job" : "jobs in the worker");
        // Three workers and a limit of half a second, short enough for the hanging job to be timed
        // out without slowing the test much. The explicit std::string return type is needed
        // because the lambda returns a literal and not a string object.
        WorkerPool pool({ 3, 0.5 }, setup, [](const std::string &input, const std::string &) -> std::string {
            if (input == "crash")
                raise(SIGILL);
            if (input == "hang")
                pause();
            // An exit status of 0 does not count as success: a job that ends its process without
            // returning has given no answer, and is told apart from one killed by a signal.
            if (input == "exit")
                _exit(0);
            if (input == "throw")
                throw std::runtime_error("no");
            // Both streams must come back in one text and in the order written. C buffers stdout
            // fully by default when it is not a terminal, while stderr is unbuffered, so the pool
            // has to see to the order for the expected output to match.
            std::printf("to standard output\n");
            std::fprintf(stderr, "to standard error\n");
            return "fine";
        });
        auto start = std::chrono::steady_clock::now();
        std::vector<JobResult> results = RunAll(
            pool, { "crash", "hang", "exit", "throw", "print", "crash", "print", "print" });
        // The clock covers the whole run. As the run includes a job that is cut off after 0.5 s,
        // it cannot take less than that. No upper bound is checked, because a loaded machine could
        // break it.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(results.size(), 8U);
        EXPECT_EQ(results[0].end, JobEnd::Crashed);
        EXPECT_EQ(results[0].signal, SIGILL);
        EXPECT_EQ(results[1].end, JobEnd::TimedOut);
        EXPECT_GE(seconds, 0.5);
        EXPECT_EQ(results[2].end, JobEnd::NoAnswer) << "exit without an answer";
        EXPECT_EQ(results[3].end, JobEnd::NoAnswer);
        EXPECT_EQ(results[5].end, JobEnd::Crashed);
        // Inputs 4, 6 and 7 are the "print" ones. Two of them come after the second crash, which
        // shows that a slot that lost its process goes on serving jobs.
        for (size_t i : { 4, 6, 7 }) {
            EXPECT_EQ(results[i].end, JobEnd::Done);
            EXPECT_EQ(results[i].answer, "fine");
            EXPECT_EQ(results[i].output, "to standard output\nto standard error\n");
        }
        // A job that did not end as Done leaves its answer empty, so a caller must look at end
        // before it uses answer.
        for (size_t i : { 0, 1, 2, 3, 5 })
            EXPECT_EQ(results[i].answer, "");
    }
}

TEST(WorkerPool, AWorkerThatDiesCostsOnlyTheJobItWasRunning)
{
    /* Killed from outside, not by a signal it raised: the jobs queued behind run on a new worker. */
    WorkerPool pool({ 2, 10 }, InWorker, [](const std::string &input, const std::string &) {
        // With InWorker the job's process is the worker itself, so this kills the worker and not a
        // child of it. SIGKILL cannot be caught, so no handler in the worker gets to report
        // anything, and the pool has to notice the death from outside.
        if (input == "3" || input == "4")
            kill(getpid(), SIGKILL);
        return input;
    });
    std::vector<JobResult> results = RunAll(pool, { "0", "1", "2", "3", "4", "5", "6", "7" });
    ASSERT_EQ(results.size(), 8U);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].index, i);
        if (i == 3 || i == 4) {
            EXPECT_EQ(results[i].end, JobEnd::Crashed);
            EXPECT_EQ(results[i].signal, SIGKILL);
        } else {
            EXPECT_EQ(results[i].end, JobEnd::Done);
            EXPECT_EQ(results[i].answer, std::to_string(i));
        }
    }
    // A killed process cannot run a second job, so two jobs that each killed their worker must
    // name two different ones.
    EXPECT_NE(results[3].worker, results[4].worker) << "each died with the worker it ran in";
}

TEST(WorkerPool, AWorkerIsReplacedAfterItsJobsWhenItGrowsOrWhenAJobSaysSo)
{
    // Each job answers with the id of the process it ran in, which lets the test count jobs per
    // worker from the answers alone.
    auto pid = [](const std::string &input, const std::string &) {
        if (input == "retire")
            WorkerPool::RetireAfterThisJob();
        return std::to_string(getpid());
    };
    struct Case {
        PoolOptions options;
        std::vector<std::string> inputs;
        // The highest number of jobs one worker may have run under this case's options and inputs.
        size_t mostPerWorker;
    };
    // The options are, in order, the number of workers, the seconds a job may take, the jobs a
    // worker may run and the bytes it may grow to. The last case sets neither of the last two
    // limits: its workers end after "job, retire", "job, retire" and "job", so two jobs is the
    // most for one.
    const Case cases[] = {
        { { 1, 10, 3 }, std::vector<std::string>(10, "job"), 3 },
        { { 2, 10, 4 }, std::vector<std::string>(17, "job"), 4 },
        /* Every worker is bigger than a byte: it ends after its first job, the jobs queued behind run on others. */
        { { 1, 10, 1000, 1 }, std::vector<std::string>(6, "job"), 1 },
        { { 1, 10 }, { "job", "retire", "job", "retire", "job" }, 2 },
    };
    for (const Case &c : cases) {
        // The input counts 10, 17, 6 and 5 differ, so the number is enough to tell which case
        // failed.
        SCOPED_TRACE(c.inputs.size());
        WorkerPool pool(c.options, InWorker, pid);
        std::map<std::string, size_t> perWorker;
        std::vector<JobResult> results = RunAll(pool, c.inputs);
        ASSERT_EQ(results.size(), c.inputs.size());
        for (const JobResult &result : results) {
            EXPECT_EQ(result.end, JobEnd::Done);
            // This pins down the meaning of worker: with jobs run in the worker, it is that
            // process's id.
            EXPECT_EQ(result.answer, std::to_string(result.worker));
            ++perWorker[result.answer];
        }
        for (const auto &[worker, jobs] : perWorker)
            EXPECT_LE(jobs, c.mostPerWorker) << worker;
        // A lower bound on the number of workers. Ten jobs at three a worker need at least four of
        // them: 4 * 3 = 12 covers 10, where 3 * 3 = 9 would not.
        EXPECT_GE(perWorker.size() * c.mostPerWorker, c.inputs.size());
    }
}

TEST(WorkerPool, AReplacementThatCannotBeSetUpGivesEachLaterJobItsReason)
{
    /* The first worker's setup succeeds; every later one refuses (the plug-in went away, say). */
    TempFolder temp("camhost-pool");
    // A file has to carry the news from one setup to the next. Each setup runs in its own worker
    // process, so a variable set by one would not be seen by the others.
    const std::string marker = (temp.Path() / "started").string();
    auto setup = [&marker]() -> WorkerPool::SetupAnswer {
        if (fs::exists(marker))
            return { "cannot load plug-in x.so: gone" };
        // Creating the file is all this is for; the stream is closed at once. The braces matter:
        // with parentheses the statement would declare a new local variable called marker and
        // create no file.
        std::ofstream{ marker };
        return {};
    };
    // One worker at a time, replaced after two jobs. Jobs 0 and 1 run on the first worker, and
    // jobs 2, 3 and 4 meet replacements whose setup refuses.
    WorkerPool pool({ 1, 10, 2 }, setup, [](const std::string &input, const std::string &) { return input; });
    std::vector<JobResult> results = RunAll(pool, { "0", "1", "2", "3", "4" });
    ASSERT_EQ(results.size(), 5U);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].index, i);
        // Once a first worker has been set up, a refusal no longer throws out of Run. It becomes
        // the end of each job that could not be run, with the setup's words as its answer.
        EXPECT_EQ(results[i].end, i < 2 ? JobEnd::Done : JobEnd::Refused);
        EXPECT_EQ(results[i].answer, i < 2 ? std::to_string(i) : "cannot load plug-in x.so: gone");
    }

    /* No worker after the first can be set up: the pool keeps to that one, which runs every job. */
    fs::remove(marker);
    // With the marker gone, the next setup succeeds again and the seven after it would refuse.
    // There is no limit on jobs per worker here, so the first worker never has to be replaced and
    // can take all 40.
    WorkerPool group({ 8, 10 }, setup, [](const std::string &input, const std::string &) { return input; });
    std::vector<std::string> inputs;
    for (int i = 0; i < 40; ++i)
        inputs.push_back(std::to_string(i));
    results = RunAll(group, inputs);
    ASSERT_EQ(results.size(), inputs.size());
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].end, JobEnd::Done) << i;
        EXPECT_EQ(results[i].answer, inputs[i]);
        // Comparing with the first result's worker is enough to show that one process ran the
        // whole batch.
        EXPECT_EQ(results[i].worker, results[0].worker) << i;
    }
}

TEST(WorkerPool, JobsAreGivenWhatTheSetupWrote)
{
    WorkerPool pool(
        { 2, 10 },
        [] {
            // Each of the two workers runs this setup and prints its own copy. A job must get the
            // text of its own worker's setup once, not the output of both.
            std::printf("loaded\n");
            std::fprintf(stderr, "and ready\n");
            return InWorker();
        },
        [](const std::string &, const std::string &setupOutput) { return setupOutput; });
    for (const JobResult &result : RunAll(pool, { "a", "b", "c" })) {
        EXPECT_EQ(result.answer, "loaded\nand ready\n");
        // The setup's words reach the job as its second argument and are not counted as output of
        // the job, or they would be repeated in the result of every input.
        EXPECT_EQ(result.output, "");
    }
}

TEST(WorkerPool, ASetupThatFailsStopsTheBatchBeforeAnyJob)
{
    bool ran = false;
    // The source runs in the test's own process, unlike the setup and the jobs, so a flag captured
    // by reference shows whether it was called.
    auto source = [&ran]() -> std::optional<std::string> {
        ran = true;
        return std::nullopt;
    };
    auto sink = [](JobResult &) { return true; };
    // A kind of failing setup, and the end, answer, output and signal that the thrown SetupFailure
    // must carry.
    struct Case {
        WorkerPool::Setup setup;
        JobEnd end;
        std::string answer, output;
        int signal;
    };
    // A refusal counts as a setup that ended properly, so its end is Done and the reason is in
    // answer. The other cases never return one, and are reported with the same ends a job would
    // have.
    const Case cases[] = {
        { [] {
             std::printf("trying\n");
             return WorkerPool::SetupAnswer{ "cannot load plug-in x.so" };
         },
          JobEnd::Done, "cannot load plug-in x.so", "trying\n", 0 },
        { [] {
             std::fprintf(stderr, "going down\n");
             raise(SIGABRT);
             return InWorker();
         },
          JobEnd::Crashed, "", "going down\n", SIGABRT },
        { [] {
             // The time limit covers setups as well as jobs: this one waits for a signal that does
             // not come and is cut off after the 0.3 s given to the pool.
             pause();
             return InWorker();
         },
          JobEnd::TimedOut, "", "", 0 },
        { []() -> WorkerPool::SetupAnswer { _exit(0); }, JobEnd::NoAnswer, "", "", 0 },
    };
    for (const Case &c : cases) {
        WorkerPool pool({ 4, 0.3 }, c.setup, [](const std::string &, const std::string &) { return std::string(); });
        try {
            pool.Run(source, sink);
            // Reached when Run returns without throwing, which would mean that a failed setup had
            // gone unnoticed.
            ADD_FAILURE() << "no error for " << static_cast<int>(c.end);
        } catch (const SetupFailure &failure) {
            EXPECT_EQ(failure.Result().end, c.end);
            EXPECT_EQ(failure.Result().answer, c.answer);
            /* An emulator may add its own words about the signal. */
            EXPECT_THAT(failure.Result().output, ::testing::StartsWith(c.output));
            EXPECT_EQ(failure.Result().signal, c.signal);
        }
    }
    EXPECT_FALSE(ran) << "the first worker is set up before the first input is taken";
}

TEST(WorkerPool, WorkersHoldNoneOfTheOwnersDescriptorsAndNeitherDoesTheirSpawner)
{
    /* A descriptor of the owner's, open when the pool is made: a database, a server's socket, a report. */
    TempFolder temp("camhost-pool");
    const fs::path owners = temp.Path() / "owners-file";
    std::ofstream{ owners } << "x";
    /* Wherever it is: beside the spawner's own socket, or above it. */
    const int opened = open(owners.c_str(), O_RDONLY);
    // The test goes on to compare open files by path, so without a real descriptor here every
    // later check would pass without having tested anything.
    ASSERT_GE(opened, 0);
    // F_DUPFD gives the lowest free descriptor that is at least 40. The file is then open twice,
    // at a low number and at a high one, so a pool that closed just a fixed low range would be
    // caught.
    const int held = fcntl(opened, F_DUPFD, 40);
    ASSERT_GE(held, 40);
    // Lists the descriptors of a process as "number=target" pairs from /proc, so the test depends
    // on Linux. A process that cannot be read gives an empty string.
    auto openFiles = [](pid_t pid) {
        /* The spawner may open or close one while it is read: what cannot be read is left out. */
        std::string names;
        std::error_code error;
        for (fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error), end; !error && fd != end;
             fd.increment(error)) {
            // A separate error code for each link. With the loop's own one, a descriptor closed
            // between listing and reading would set it and end the listing early, hiding those
            // that follow.
            std::error_code unread;
            names += fd->path().filename().string() + "=" + fs::read_symlink(fd->path(), unread).string() + " ";
        }
        return names;
    };
    // InWorker is needed here: the parent of the job's process is then the spawner, whereas with a
    // child per job it would be the worker. The pool is made while both descriptors are open, so
    // they could be inherited.
    WorkerPool pool({ 2, 10 }, InWorker, [&](const std::string &, const std::string &) {
        return openFiles(getpid()) + "| " + openFiles(getppid());
    });
    // Closing the descriptors here has no effect on copies another process inherited, so a leak
    // would still show in the lists the jobs read.
    close(opened);
    close(held);
    std::vector<JobResult> results = RunAll(pool, { "a", "b", "c" });
    ASSERT_EQ(results.size(), 3U);
    for (const JobResult &result : results) {
        EXPECT_EQ(result.end, JobEnd::Done);
        const size_t split = result.answer.find("| ");
        ASSERT_NE(split, std::string::npos) << result.answer;
        // The bar separates the worker's list from its parent's. The second part keeps the bar in
        // front, which does not matter to a substring check.
        const std::string worker = result.answer.substr(0, split), spawner = result.answer.substr(split);
        EXPECT_THAT(worker, ::testing::Not(::testing::HasSubstr(owners.string())));
        EXPECT_THAT(worker, ::testing::Not(::testing::HasSubstr("socket:"))) << "nor the spawner's socket";
        EXPECT_THAT(spawner, ::testing::Not(::testing::HasSubstr(owners.string())));
        // This also guards the check before it: a list that could not be read would be empty and
        // so would hold no trace of the owner's file. Finding the socket proves that the spawner's
        // list was really read.
        EXPECT_THAT(spawner, ::testing::HasSubstr("socket:")) << "the worker's parent is the spawner";
    }
}

TEST(WorkerPool, ASpawnerThatDiesCostsTheJobUnderWayAndNoLaterJobPasses)
{
    /* The worker's parent is the spawner: this job kills it, and with it the worker. */
    WorkerPool pool({ 1, 10 }, InWorker, [](const std::string &input, const std::string &) {
        if (input == "kill") {
            kill(getppid(), SIGKILL);
            // Keeps the job from returning. Without it the job could hand back "kill" before its
            // worker goes down, and be counted as done.
            pause();
        }
        return input;
    });
    std::vector<JobResult> results = RunAll(pool, { "0", "1", "kill", "3", "4" });
    ASSERT_EQ(results.size(), 5U);
    for (size_t i : { 0, 1 })
        EXPECT_EQ(results[i].end, JobEnd::Done);
    EXPECT_EQ(results[2].end, JobEnd::Crashed);
    // The signal was sent to the spawner, not to the worker, yet the job under way is reported
    // with it.
    EXPECT_EQ(results[2].signal, SIGKILL);
    for (size_t i : { 3, 4 }) {
        // No new worker can be had without the spawner, so each remaining job gets a result
        // instead of the run hanging or throwing. The reason is put in output, and the end says
        // that there was no answer.
        EXPECT_EQ(results[i].end, JobEnd::NoAnswer) << i;
        EXPECT_THAT(results[i].output, ::testing::StartsWith("cannot start a worker: ")) << i;
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others, so that the process forks
// for them before other tests can have left threads behind.
TEST(WorkerPoolDeathTest, APoolMadeWhileAnotherThreadRunsStopsTheProgram)
{
    // Where the check is not built in or the threads cannot be counted, the pool would be made
    // normally and the death expected below would not come.
    if (!Spawner::ChecksThreads())
        GTEST_SKIP() << "a debug build checks, where it can count the threads";
    EXPECT_DEATH(
        {
            std::thread([] {
                // The loop keeps the thread alive, because pause returns whenever a signal handler
                // has run. The thread is detached, so nothing has to join it, and it exists only
                // in the process that EXPECT_DEATH expects to die.
                for (;;)
                    pause();
            }).detach();
            WorkerPool pool({ 1, 10 }, InWorker, [](const std::string &input, const std::string &) { return input; });
        },
        "spawner is made while this process runs other threads");
}

TEST(WorkerPool, HoldsNoMoreThanItsWindowAndStopsWhenTheSinkSaysSo)
{
    WorkerPool pool({ 4, 10 }, InWorker, [](const std::string &input, const std::string &) {
        // Results are handed over in input order, so while job 0 sleeps for 300 ms the other
        // workers' results pile up behind it. That is when a pool without a bound would read far
        // ahead.
        if (input == "0")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return input;
    });
    size_t taken = 0, handed = 0, most = 0;
    pool.Run(
        [&]() -> std::optional<std::string> {
            // Counts the inputs taken but not yet handed over, with the one about to be taken.
            // With 5 taken and 2 handed over, this call makes it 4. The subtraction cannot wrap,
            // as a result comes only from an input already taken.
            most = std::max(most, taken - handed + 1);
            return taken < 1000 ? std::optional(std::to_string(taken++)) : std::nullopt;
        },
        [&](JobResult &result) {
            EXPECT_EQ(result.answer, std::to_string(handed));
            // False on the hundredth result. The count must then stand at exactly 100, so the sink
            // may not be called again after it has refused, even if more results are ready.
            return ++handed < 100;
        });
    EXPECT_EQ(handed, 100U);
    EXPECT_LE(most, pool.Window());
    // The source had inputs left when the run ended, so the pool did not read the input to its end
    // before it began to hand over results.
    EXPECT_LT(taken, 1000U);
}

// Gives each test a temporary folder of its own, since GoogleTest builds a new fixture object per
// test. Make fills the folder and All drains an InputList into text that is easy to compare.
class InputListTest : public ::testing::Test {
protected:
    // Takes a name relative to the test's folder, makes the folders above it and writes the name
    // as the content, so that files with different names differ in content too. Returns the full
    // path, as the walk would report it.
    std::string Make(const std::string &name)
    {
        fs::path file = folder_ / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << name;
        return file.string();
    }

    // Reads the list to its end. An input with an error becomes "path: error", so one vector of
    // strings shows paths, errors and their order together.
    std::vector<std::string> All(InputList &inputs)
    {
        std::vector<std::string> paths;
        while (std::optional<Input> input = inputs.Next())
            paths.push_back(input->error.empty() ? input->path : input->path + ": " + input->error);
        return paths;
    }

    TempFolder temp_{ "camhost-inputs" };
    // Refers to the path held by temp_, so temp_ has to stay declared before it.
    const fs::path &folder_ = temp_.Path();
};

TEST_F(InputListTest, AFolderIsWalkedRecursivelyInByteOrderEveryEntryButAFolderAnInput)
{
    const std::string root = (folder_ / "dumps").string();
    Make("dumps/b.bin");
    Make("dumps/B.bin");
    Make("dumps/a.bin");
    Make("dumps/sub/c.bin");
    Make("dumps/sub/deeper/e.bin");
    Make("outside.bin");
    fs::create_symlink("../outside.bin", root + "/link-to-file");
    // From inside dumps/sub, ".." is dumps itself, so following this link would walk the same
    // folder again without end.
    fs::create_symlink("..", root + "/sub/loop");
    fs::create_symlink("missing.bin", root + "/dangling");
    fs::create_directories(root + "/empty");
    // Opening a pipe for reading blocks until something writes to it, so the walk has to tell from
    // the entry's type that this is no regular file. A walk that opened it would hang the test.
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);

    fs::create_directories(folder_ / "nothing" / "inner");

    // The root is given with a trailing slash, yet the paths expected below have a single slash
    // after it. The other two arguments are a folder tree without files and a plain file, which
    // comes after the walked ones as it was named last.
    InputList inputs({ root + "/", (folder_ / "nothing").string(), (folder_ / "outside.bin").string() }, std::nullopt,
                     false);
    std::vector<std::string> notes;
    inputs.SetNoteWriter([&](const std::string &note) { notes.push_back(note); });
    // The order is by byte value: "B" is 0x42 and comes before "a", 0x61, whatever the locale.
    // Entries that cannot be read keep their place in the order and carry an error instead of
    // being left out.
    EXPECT_THAT(All(inputs), ::testing::ElementsAre(root + "/B.bin", root + "/a.bin", root + "/b.bin",
                                                    root + "/dangling: cannot read: No such file or directory",
                                                    root + "/fifo: cannot read: not a regular file",
                                                    root + "/link-to-file", root + "/sub/c.bin",
                                                    root + "/sub/deeper/e.bin", (folder_ / "outside.bin").string()));
    EXPECT_THAT(notes, ::testing::ElementsAre(root + "/sub/loop: a link back to " + root + "/, not followed",
                                              (folder_ / "nothing").string() + ": a folder that holds no file"))
        << "an empty folder given is said; one inside a walked folder is not";
}

TEST_F(InputListTest, ALargeFolderIsLookedAtBySeveralThreadsAndWalkedTheSame)
{
    /* Enough entries for the walk to split their stat() calls among threads. */
    const std::string root = (folder_ / "tray").string();
    // Filled in the order the files are made, which has to be the order of the walk already.
    // Zero-padded numbers make counting order and byte order the same.
    std::vector<std::string> expected;
    for (int i = 0; i < 600; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "tray/m%04d.bin", i);
        expected.push_back(Make(name));
        // Puts odd entries in the middle of the folder, next to a file whose name is their prefix.
        // The subfolder's file comes before the dangling link because "/" sorts before "a", so
        // "m0300.bin.d/" precedes "m0300.bin.dangling".
        if (i == 300) {
            expected.push_back(Make("tray/m0300.bin.d/inner.bin"));
            fs::create_symlink("gone.bin", root + "/m0300.bin.dangling");
            expected.push_back(root + "/m0300.bin.dangling");
            ASSERT_EQ(mkfifo((root + "/m0300.bin.fifo").c_str(), 0600), 0);
            expected.push_back(root + "/m0300.bin.fifo");
        }
    }
    InputList inputs({ root }, std::nullopt, false);
    std::vector<std::string> walked;
    while (std::optional<Input> input = inputs.Next()) {
        walked.push_back(input->path);
        if (!input->error.empty())
            continue; /* the dangling link and the pipe, not to be judged */
        struct stat info {};
        ASSERT_EQ(stat(input->path.c_str(), &info), 0) << input->path;
        ASSERT_TRUE(input->identity.has_value()) << input->path;
        // Compares with a fresh stat of the same path. If the threads' answers were matched to the
        // wrong entries, the paths could still be right while the inodes were not.
        EXPECT_EQ(input->identity->inode, info.st_ino) << "what the walk saw of " << input->path;
        EXPECT_EQ(input->identity->modified, info.st_mtime) << input->path;
    }
    EXPECT_EQ(walked, expected);
}

TEST_F(InputListTest, AListFileFollowsTheArgumentsOneEntryALineOrNulSeparated)
{
    const std::string root = (folder_ / "dumps").string();
    std::string a = Make("dumps/a.bin"), b = Make("dumps/b.bin");
    std::string odd = Make("dumps/with\nnewline.bin");
    struct Case {
        bool nullSeparated;
        // The bytes of the list file exactly as written, without a line end added.
        std::string list;
        std::vector<std::string> expected;
        std::vector<std::string> notes;
    };
    const std::string list = (folder_ / "list").string();
    // Covers how entries are split. Blank entries are skipped and a last one without its
    // terminator still counts. A carriage return before a line end is dropped, but in a
    // NUL-separated list it is part of the name. A path named directly is passed on without an
    // error even if it does not exist, as "first" and "not-there.bin" show.
    const Case cases[] = {
        { false, b + "\n\n" + root + "\nnot-there.bin", { "first", b, a, b, odd, "not-there.bin" }, {} },
        { true, odd + std::string(1, '\0') + a + std::string(2, '\0'), { "first", odd, a }, {} },
        { false, b + "\r\n\r\nnot-there.bin\r", { "first", b, "not-there.bin" }, {} },
        { true, b + "\r" + std::string(1, '\0'), { "first", b + "\r" }, {} },
        { false, "", { "first" }, { list + ": a list that names no file" } },
        { false, "\n\r\n", { "first" }, { list + ": a list that names no file" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the InputList opens it.
        std::ofstream(list, std::ios::binary | std::ios::trunc) << c.list;
        InputList inputs({ "first" }, list, c.nullSeparated);
        std::vector<std::string> notes;
        // Set after the list has been constructed, so the note on an empty list has to come from
        // Next and not from the constructor.
        inputs.SetNoteWriter([&](const std::string &note) { notes.push_back(note); });
        EXPECT_EQ(All(inputs), c.expected);
        EXPECT_FALSE(inputs.Next().has_value()) << "and nothing after the end";
        EXPECT_EQ(notes, c.notes);
    }
    std::ofstream(list, std::ios::binary | std::ios::trunc) << a << '\n' << b << '\0' << a << '\n';
    try {
        InputList unmarked({}, list, false);
        All(unmarked);
        ADD_FAILURE() << "a NUL in a line is no file name";
    } catch (const ToolError &error) {
        EXPECT_EQ(error.Status(), kExitUsage);
        EXPECT_THAT(error.what(), ::testing::HasSubstr(list + ": line 2 holds a NUL byte"));
        EXPECT_THAT(error.what(), ::testing::HasSubstr("needs --null"));
    }
    try {
        // The constructor has to throw by itself, since Next is not called: a list file that
        // cannot be opened is known before any input is taken.
        InputList missing({}, (folder_ / "no-list").string(), false);
        ADD_FAILURE() << "a missing list file is an error";
    } catch (const ToolError &error) {
        EXPECT_EQ(error.Status(), kExitUnreadable);
        EXPECT_EQ(std::string(error.what()),
                  (folder_ / "no-list").string() + ": cannot read: No such file or directory");
    }
}

TEST(CsvWriter, QuotesOnlyWhatNeedsItAndDoublesQuotes)
{
    struct Case {
        std::string field, written;
    };
    // A comma, a quote or a line break calls for quotes. Spaces at the ends do not, and are kept
    // as they are. A quote inside is written twice, so say "hi" gains two outer quotes and two
    // doubled ones.
    const Case cases[] = {
        { "plain.bin", "plain.bin" },
        { "", "" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
        { "cr\r", "\"cr\r\"" },
        { " spaced ", " spaced " },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CsvWriter::Field(c.field), c.written) << c.field;
    // Three fields give two commas, and empty ones are written as nothing at all. Each line ends
    // in CR LF.
    EXPECT_EQ(CsvWriter::Line({ "", "x", "" }), ",x,\r\n");
}

TEST(CsvWriter, ARowHasEveryColumnInTheHeadersOrder)
{
    // Sets just a few fields, so that the row shows both filled columns and the way unset ones are
    // written.
    Inspection record;
    record.file = "dumps/a,1.bin";
    record.verdict = Verdict::Rejected;
    record.reasons = { Reason::Rejected };
    record.testResults = { -1, 4 };
    record.checksum = { true, 607, 606, 1 };
    record.module.flashSetting = "6000";
    record.camhostBuildId = "c0ffee";
    std::string header = CsvWriter::Header();
    // The start and the end of the header are spelled out because readers of the CSV may go by
    // position. Moving a column, or putting a new one in the middle, breaks this test.
    EXPECT_THAT(header,
                ::testing::StartsWith(
                    "file,fileBytes,verdict,error,duplicateOf,duplicateOfBytes,testResults,blank,checksum.tested,"));
    EXPECT_THAT(header, ::testing::EndsWith(",module.flashSetting,reportVersion,outcome,reasons,notJudged,sameFileAs,"
                                            "fileTime,pluginBuildId,camhostBuildId,contentHash,moduleRead,firstRead,"
                                            "firstReadBytes,duplicateStation,duplicateBatch,duplicateTime\r\n"))
        << "new columns only at the end";
    std::string row = CsvWriter::Row(record);
    // After the file name come the empty fileBytes, the verdict and three empty columns. The list
    // of results is one cell holding JSON, in quotes because of its comma.
    EXPECT_THAT(row, ::testing::StartsWith("\"dumps/a,1.bin\",,rejected,,,,\"[-1,4]\",false,true,607,606,1,"));
    EXPECT_THAT(row, ::testing::EndsWith(",6000," + std::to_string(kReportVersion) +
                                         ",failed,\"[\"\"rejected\"\"]\",,[],,,c0ffee,,1,,,,,\r\n"));
    EXPECT_EQ(std::count(row.begin(), row.end(), ',') - 5, std::count(header.begin(), header.end(), ','))
        << "five commas inside quotes";

    /* Not judged: the image's columns are empty, the error is there. */
    const std::string failed = CsvWriter::Row(Inspection::Failed("x.bin", NotJudged::Crashed, "x.bin: crashed"));
    // The 37 commas after the error stand for 36 empty columns before reportVersion. An empty cell
    // here means not known, unlike the false or 0 a judged record would show.
    EXPECT_EQ(failed, "x.bin,,crashed,x.bin: crashed" + std::string(37, ',') + std::to_string(kReportVersion) +
                          ",failed,\"[\"\"not-judged\"\"]\",crashed,[],,,,,1,,,,,\r\n");
}

/* A record with every field it can have: names that are not UTF-8 bring their "Bytes" keys along. */
Inspection FullRecord()
{
    Inspection record;
    record.file = "dump\xff.bin";
    record.verdict = Verdict::Accepted;
    // The byte 0xff never occurs in valid UTF-8, so each name that holds it needs its companion
    // key with the exact bytes.
    record.sensorName = "IMX\xff";
    record.duplicateOf = "first\xff.bin";
    record.duplicateStation = "station-2";
    record.duplicateBatch = "20261224T080000Z-station-2-41-0a1b2c3d";
    record.duplicateTime = "2026-12-24T08:00:01.250Z";
    // One reason is enough to make the outcome "failed", although the verdict above is Accepted.
    // Other tests count on this pair.
    record.reasons = { Reason::RepeatedSerial };
    record.sameFileAs = { "link.bin" };
    record.fileTime = "2026-01-02T03:04:05Z";
    record.pluginBuildId = "12";
    record.camhostBuildId = "34";
    record.serialNumber.text = "SN";
    record.module.flashSetting = "00";
    record.contentHash = std::string(32, 'a');
    record.moduleRead = 2;
    record.firstRead = "bad\xff.bin";
    return record;
}

/* The keys of a JSON object, a nested object's written parent.child. */
void Leaves(const nlohmann::json &object, const std::string &prefix, std::set<std::string> &keys)
{
    for (const auto &[key, value] : object.items()) {
        // Only objects are descended into. An array counts as one leaf, even if it holds objects,
        // so its inner keys are not collected.
        if (value.is_object())
            Leaves(value, prefix + key + ".", keys);
        else
            keys.insert(prefix + key);
    }
}

/* The rows of the README table under \a heading: the backquoted names of the first column, and the rest. */
std::vector<std::pair<std::vector<std::string>, std::string>> ReadmeTableRows(const std::string &heading)
{
    // If the README cannot be opened the loop reads nothing and the rows stay empty, which the
    // callers' comparisons then report as a difference.
    std::ifstream readme(CAM_README_PATH);
    std::vector<std::pair<std::vector<std::string>, std::string>> rows;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        // Any line that begins with "#" closes the section unless it is the heading itself, so a
        // subheading ends the table's section too. The heading must match the whole line.
        if (line.rfind("#", 0) == 0)
            inSection = line == heading;
        // A table's title row and its rule do not begin with a backquoted name, so this skips them
        // along with the prose.
        if (!inSection || line.rfind("| `", 0) != 0)
            continue;
        // The search starts at 1 to pass the row's opening bar and find the one that closes the
        // first cell.
        const size_t end = line.find('|', 1);
        const std::string first = line.substr(1, end - 1);
        static const std::regex name("`([^`]+)`");
        std::vector<std::string> keys;
        // Group 1 is the name without its backquotes. A cell may name several keys, and all of
        // them share the rest of the row.
        for (std::sregex_iterator at(first.begin(), first.end(), name), last; at != last; ++at)
            keys.push_back((*at)[1]);
        rows.emplace_back(keys, line.substr(end));
    }
    return rows;
}

/* The backquoted names of the README's paragraph that lists the CSV columns. */
std::vector<std::string> ReadmeCsvColumns()
{
    std::ifstream readme(CAM_README_PATH);
    std::string text((std::istreambuf_iterator<char>(readme)), {});
    // The paragraph is found by its first two columns and runs to the next blank line. If there is
    // no blank line after it, the text up to the end of the file is taken.
    const size_t start = text.find("\n`file`, `fileBytes`");
    const size_t end = text.find("\n\n", start + 1);
    std::vector<std::string> columns;
    // Has to come before substr, which throws when its start lies beyond the text. An empty list
    // makes the caller's comparison fail with a readable difference instead.
    if (start == std::string::npos)
        return columns;
    const std::string list = text.substr(start, end - start);
    static const std::regex name("`([^`]+)`");
    for (std::sregex_iterator at(list.begin(), list.end(), name), last; at != last; ++at)
        columns.push_back((*at)[1]);
    return columns;
}

/* Every key of the field list, a name's bytes after it. */
std::vector<std::string> ListedKeys()
{
    std::vector<std::string> keys;
    // The callback is generic because the fields have different types. The index it is also given
    // is not needed here.
    ForEachRecordField([&](const auto &field, size_t) {
        keys.emplace_back(field.key);
        if (field.spelling == Spelling::Name)
            keys.push_back(std::string(field.key) + "Bytes");
    });
    return keys;
}

TEST(RecordSchema, TheRecordItsCsvColumnsAndTheReadmeAreTheFieldList)
{
    /* A judged record and one that was not: between them, every key a record may have. */
    nlohmann::json full = FullRecord();
    // Adds the keys that only an input without a judgement has, such as the error. update replaces
    // top-level values whole instead of merging nested objects.
    full.update(nlohmann::json(Inspection::Failed("x", NotJudged::Crashed, "x: the plug-in crashed")));
    // Puts the judged record's values back over those just replaced, so that nested objects have
    // all their members again.
    full.update(nlohmann::json(FullRecord()));
    std::set<std::string> leaves;
    Leaves(full, "", leaves);
    const std::vector<std::string> listed = ListedKeys();
    // Sets are compared, so a key that is written but not listed fails just as one that is listed
    // but not written.
    EXPECT_EQ(leaves, std::set<std::string>(listed.begin(), listed.end())) << "the record written is its field list";
    EXPECT_EQ(std::set<std::string>(CsvWriter::Columns().begin(), CsvWriter::Columns().end()),
              std::set<std::string>(listed.begin(), listed.end()))
        << "every field has its CSV column";

    /* The README's table: a row for each key of the record, naming each member of a nested one. */
    std::set<std::string> topLevel, documented;
    // Cuts "module.flashSetting" to "module". A key without a dot is taken whole, since find then
    // gives npos.
    for (const std::string &key : listed)
        topLevel.insert(key.substr(0, key.find('.')));
    const auto rows = ReadmeTableRows("### JSON keys (`inspect --json`, one object per line)");
    for (const auto &[keys, text] : rows)
        documented.insert(keys.begin(), keys.end());
    EXPECT_EQ(documented, topLevel) << "the README's key table and the record differ";
    for (const std::string &key : listed) {
        const size_t dot = key.find('.');
        if (dot == std::string::npos)
            continue;
        // Finds the row of the parent key; its remaining cells must then name the member in
        // backquotes. A nested field added to the list therefore fails the test until the README's
        // row mentions it.
        auto row = std::find_if(rows.begin(), rows.end(), [&](const auto &r) {
            return std::find(r.first.begin(), r.first.end(), key.substr(0, dot)) != r.first.end();
        });
        ASSERT_NE(row, rows.end()) << key;
        EXPECT_THAT(row->second, ::testing::HasSubstr("`" + key.substr(dot + 1) + "`"))
            << "the README's row names " << key;
    }
    // Vectors this time, so the order counts as well as the names.
    EXPECT_EQ(ReadmeCsvColumns(), CsvWriter::Columns()) << "the README's CSV columns, in their order";
}

TEST(RecordSchema, TheReadmesReasonTableAndSummaryExampleAreWhatCamhostSays)
{
    std::vector<std::string> ids;
    for (const ReasonText &reason : kReasons)
        ids.emplace_back(reason.id);
    std::vector<std::string> documented;
    for (const auto &[keys, text] : ReadmeTableRows("### Outcomes and reasons"))
        documented.insert(documented.end(), keys.begin(), keys.end());
    EXPECT_EQ(documented, ids) << "every reason, in its order";

    /* The example summary, written anew from its own counts (one reason for each failed input). */
    std::ifstream readme(CAM_README_PATH);
    std::string example;
    // Emptiness is tested before getline, so reading stops at the first line that matches and does
    // not go on to the next.
    for (std::string line; example.empty() && std::getline(readme, line);) {
        if (line.rfind("camhost: ", 0) == 0 && line.find(" inputs in ") != std::string::npos)
            example = line;
    }
    std::smatch parts;
    // Groups 1 to 7 are the inputs, seconds, reasons, modules, first-pass count, final count and
    // retests. The rate, the passed and failed counts and the percentages are not captured: they
    // are worked out anew, so a wrong one in the README shows up in the final comparison.
    ASSERT_TRUE(std::regex_match(example, parts,
                                 std::regex("camhost: ([0-9]+) inputs in ([0-9.]+) s, [0-9]+ per second: [0-9]+ "
                                            "passed, [0-9]+ failed \\((.*)\\); ([0-9]+) modules: first-pass yield "
                                            "[0-9.]+% \\(([0-9]+)\\), final yield [0-9.]+% \\(([0-9]+)\\), "
                                            "([0-9]+) retests")))
        << example;
    BatchSummary summary;
    size_t counted = 0;
    // A named copy, because the regex iterator below keeps pointing into the string it walks.
    const std::string reasons = parts[3];
    static const std::regex count("([0-9]+) ([a-z-]+)");
    for (std::sregex_iterator at(reasons.begin(), reasons.end(), count), end; at != end; ++at) {
        auto known = std::find(ids.begin(), ids.end(), (*at)[2].str());
        ASSERT_NE(known, ids.end()) << (*at)[2];
        // One input is counted for each unit of each reason, with counted running along as the
        // total so far.
        for (size_t i = 0; i < std::stoul((*at)[1]); ++i, ++counted)
            summary.Count(1U << (known - ids.begin()));
    }
    // The inputs left over have no reason and so count as passed. With 20 inputs and 3 reasons
    // counted, this adds 17.
    for (; counted < std::stoul(parts[1]); ++counted)
        summary.Count(0);
    const ModuleCounts modules{ std::stoul(parts[4]), std::stoul(parts[5]), std::stoul(parts[6]),
                                std::stoul(parts[7]) };
    EXPECT_EQ("camhost: " + summary.Line(std::stod(parts[2]), modules), example);
}

TEST(RecordSchema, EveryRecordNamesItsVersionAndAReaderRefusesAnyOther)
{
    nlohmann::json record = FullRecord();
    EXPECT_EQ(record["reportVersion"], kReportVersion);
    EXPECT_EQ(record["outcome"], "failed");
    Inspection back = record.get<Inspection>();
    // JSON text cannot carry the 0xff byte as such, so getting it back shows that the reader
    // prefers the companion bytes to the readable name.
    EXPECT_EQ(back.file, "dump\xff.bin");
    EXPECT_EQ(back.reasons, std::vector<Reason>{ Reason::RepeatedSerial });
    EXPECT_EQ(back.sameFileAs, std::vector<std::string>{ "link.bin" });

    // The null entry stands for a record without the key at all. The others are numbers beside the
    // right one and a version given as text.
    for (const nlohmann::json &version :
         { nlohmann::json(), nlohmann::json(2), nlohmann::json(4), nlohmann::json("3") }) {
        nlohmann::json other = record;
        if (version.is_null())
            other.erase("reportVersion");
        else
            other["reportVersion"] = version;
        EXPECT_THROW(other.get<Inspection>(), nlohmann::json::exception) << version;
    }
    nlohmann::json unknown = record;
    // An id that no reason has must be refused, not dropped: without it the record would be left
    // with no reason and would look as if it had passed.
    unknown["reasons"] = { "sunspots" };
    EXPECT_THROW(unknown.get<Inspection>(), nlohmann::json::exception);
    nlohmann::json contradicting = record;
    contradicting["outcome"] = "passed";
    EXPECT_THROW(contradicting.get<Inspection>(), nlohmann::json::exception) << "an outcome its reasons deny";
}

/* Records of each kind, with names that must be escaped, and names that are not UTF-8. */
std::vector<Inspection> AwkwardRecords()
{
    /* ASCII that must be escaped or must not be: every character below a space, quotes, backslashes, DEL. */
    std::string awkward = "q\"b\\s/ \x7f~";
    // Adds the characters 0x01 to 0x1f. A NUL is not among them.
    for (char c = 1; c < 0x20; ++c)
        awkward += c;
    /* Valid and invalid UTF-8. */
    const std::string beyondAscii = awkward + "\xc3\xa9 \xe2\x82";
    Inspection judged = FullRecord();
    judged.testResults = { -1, 4 };
    // The last number is the first value minus the second: 79 - 334 = -255. A negative one makes
    // sure that the sign survives writing and reading.
    judged.checksum = { true, 79, 334, -255 };
    judged.makerSuffixes = { "KVO", awkward, beyondAscii };
    // Each pair is a reference and its code, as the reader test shows: references[0] is 5000 and
    // codes[1] is 65535. Together they cover both ends of the 16-bit range for a code.
    judged.codeTable = { 0, 5, { { 5000, 0 }, { 350, 65535 } } };
    judged.awb = { "0102", { 258 } };
    judged.module.sensorIndex = -1;
    judged.module.otpLength = 57432;
    // Valid UTF-8 beyond ASCII, which has to be written as it is and not escaped.
    judged.sensorName = "\xe2\x82\xac-sensor";
    // Starts from the judged record and takes out the optional fields, so that a field left unset
    // is covered as well as a set one.
    Inspection plain = judged;
    plain.file = "tray 7/" + awkward;
    plain.duplicateOf.reset();
    plain.serialNumber.text.reset();
    plain.module.flashSetting.reset();
    plain.fileTime.reset();
    plain.sameFileAs.clear();
    plain.sensorName = beyondAscii;
    Inspection failed = Inspection::Failed(beyondAscii, NotJudged::TimedOut, awkward + ": the plug-in timed out");
    failed.pluginBuildId.reset();
    // Other tests pick from this list by position: 0 is the fully filled record and 2 the one that
    // timed out. A new record belongs at the end.
    return { judged, plain, failed, Inspection::NotAnImage("short.bin", "3 bytes") };
}

TEST(RecordSchema, ALineIsWhatTheJsonLibraryWritesOfItAndReadsBackTheSame)
{
    for (const Inspection &record : AwkwardRecords()) {
        const std::string line = JsonLine(record);
        SCOPED_TRACE(line);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        const nlohmann::json tree = nlohmann::json::parse(line);
        // Parsing and writing again sorts the keys and uses the library's escapes, with bytes that
        // are not UTF-8 replaced. Equality therefore means that the hand-written line has the same
        // key order, escapes and lack of spaces.
        EXPECT_EQ(tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", line)
            << "keys in the library's order, escaped as it escapes";
        EXPECT_EQ(JsonLine(tree.get<Inspection>()), line);
    }
}

/* The bytes a shown name stands for: the reader's side of Printable's escapes. */
std::string Unescape(const std::string &shown)
{
    std::string bytes;
    for (size_t at = 0; at < shown.size(); ++at) {
        if (shown[at] != '\\') {
            bytes += shown[at];
            continue;
        }
        // at throws if the text ends in a lone backslash, so a broken escape fails the test
        // instead of reading past the end.
        const char kind = shown.at(++at);
        const std::map<char, char> single{
            { '\\', '\\' }, { 'n', '\n' }, { 'r', '\r' }, { 't', '\t' }, { 'e', '\x1b' }
        };
        if (auto one = single.find(kind); one != single.end()) {
            bytes += one->second;
        } else {
            // What is not a one-letter escape must be \x with two hex digits. EXPECT is used
            // because GoogleTest allows ASSERT only in functions that return void.
            EXPECT_EQ(kind, 'x') << shown;
            bytes += static_cast<char>(std::stoi(shown.substr(at + 1, 2), nullptr, 16));
            // Passes the two digits; the loop's own step then moves beyond the second one. For
            // \x9b that is four characters read and one byte gained.
            at += 2;
        }
    }
    return bytes;
}

TEST(TextBytes, AShownNameHoldsNoControlCharacterAndReadsBackToItsBytes)
{
    // The names mix real control characters with text that merely looks like an escape; the two
    // must not come out alike. The one with a NUL gives its length, 8, since the literal would
    // otherwise end at the NUL.
    const std::string names[] = {
        "plain.bin",
        "dir\\a.bin",
        "a\\nb.bin", /* a backslash and an n, not a newline */
        "a\nb.bin",
        "\\x1b",
        std::string("nul\0byte", 8),
        "esc\x1b[2K\r\t.bin",
        "c1\xc2\x9b.bin",
        "caf\xe9.bin",
        "\xe2\x82",
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
        "\x7f\\\\",
    };
    for (const std::string &name : names) {
        const std::string shown = Printable(name);
        SCOPED_TRACE(shown);
        EXPECT_EQ(Unescape(shown), name);
        // Holds for the names that are not UTF-8 themselves too, such as the one with a bare 0xe9
        // byte, so the shown form can go into any text output.
        EXPECT_TRUE(IsValidUtf8(shown));
        // The cast matters where char is signed: bytes from 0x80 up would be negative there, and
        // so below 0x20.
        EXPECT_TRUE(std::none_of(shown.begin(), shown.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
    }
    EXPECT_EQ(Printable("a\\e.bin"), "a\\\\e.bin") << "never the same as an escaped ESC";
    EXPECT_EQ(Printable("a\x1b.bin"), "a\\e.bin");
}

TEST(TerminalStatus, NamesTheInputWaitedForEscapedOnce)
{
    // Declared before the status line that uses it, and so destroyed after it.
    LinePrinter printer;
    TerminalStatus line(printer);
    line.Start(3);
    line.Update(1, 0, "tray\\7\x1b.bin");
    // One backslash becomes two and the ESC becomes \e. Escaping a second time would give four
    // backslashes and \\e, and the ending would not match.
    EXPECT_THAT(line.Text(), ::testing::EndsWith(": tray\\\\7\\e.bin"));
    line.Stop();
}

TEST(RecordSchema, AnInputNotJudgedHasAVerdictThatSaysWhatHappenedAndReadsBack)
{
    // Each record with the verdict text that must appear in its JSON. For most the text follows
    // the reason's name, but an internal error is written as "error".
    const std::pair<Inspection, const char *> cases[] = {
        { Inspection::Failed("a.bin", NotJudged::Unreadable, "a.bin: cannot read"), "unreadable" },
        { Inspection::NotAnImage("a.bin", "a.bin: 3 bytes"), "not-an-otp-image" },
        { Inspection::Failed("a.bin", NotJudged::PluginNotLoaded, "no plug-in"), "plugin-not-loaded" },
        { Inspection::Failed("a.bin", NotJudged::Crashed, "a.bin: crashed"), "crashed" },
        { Inspection::Failed("a.bin", NotJudged::TimedOut, "a.bin: timed out"), "timed-out" },
        { Inspection::Failed("a.bin", NotJudged::NoReport, "a.bin: no report"), "no-report" },
        { Inspection::Failed("a.bin", NotJudged::InternalError, "a.bin: internal error"), "error" },
    };
    for (const auto &[record, verdict] : cases) {
        SCOPED_TRACE(verdict);
        EXPECT_FALSE(record.Judged());
        const nlohmann::json tree = nlohmann::json::parse(JsonLine(record));
        EXPECT_EQ(tree["verdict"], verdict);
        const Inspection read = tree.get<Inspection>();
        EXPECT_EQ(read.verdict, record.verdict);
        EXPECT_EQ(read.error, record.error);
        EXPECT_EQ(JsonLine(read), JsonLine(record));
        std::string line = JsonLine(record);
        // The reader is given the line without its newline, as a caller that splits a report into
        // lines would have it.
        line.pop_back();
        Inspection streamed;
        // The second way to read a record, apart from the JSON library's conversion above. Both
        // have to lead to the same line.
        RecordReader::Read(line, streamed);
        EXPECT_EQ(JsonLine(streamed), JsonLine(record)) << "the report's reader takes it too";
    }
}

/* The fields of one CSV line, unquoted. */
std::vector<std::string> CsvFields(const std::string &line)
{
    // Starts with one empty field, so back() is valid at once and a line without commas still
    // gives one field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        // Has to be tested before the plain quote below. Otherwise the first of two quotes would
        // end the quoted part, and "say ""hi""" would lose its inner quotes.
        if (quoted && c == '"' && at + 1 < line.size() && line[at + 1] == '"')
            fields.back() += line[++at];
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            fields.emplace_back();
        else if (!quoted && (c == '\r' || c == '\n'))
            break;
        else
            fields.back() += c;
    }
    return fields;
}

TEST(CsvWriter, EachColumnHoldsWhatTheJsonLineHoldsUnderItsKey)
{
    for (const Inspection &record : AwkwardRecords()) {
        const nlohmann::json tree = nlohmann::json::parse(JsonLine(record));
        const std::vector<std::string> cells = CsvFields(CsvWriter::Row(record));
        SCOPED_TRACE(tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        ASSERT_EQ(cells.size(), CsvWriter::Columns().size());
        for (size_t column = 0; column < cells.size(); ++column) {
            const std::string &key = CsvWriter::Columns()[column];
            // Turns a dotted column name into a JSON pointer: module.flashSetting becomes
            // /module/flashSetting.
            std::string pointer = "/" + key;
            std::replace(pointer.begin(), pointer.end(), '.', '/');
            const nlohmann::json::json_pointer at(pointer);
            // Stays empty when the key is absent or null. A string is compared without its JSON
            // quotes, and numbers, booleans and lists in their compact JSON form.
            std::string expected;
            if (tree.contains(at) && tree.at(at).is_string())
                expected = tree.at(at).get<std::string>();
            else if (tree.contains(at) && !tree.at(at).is_null())
                expected = tree.at(at).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            EXPECT_EQ(cells[column], expected) << key;
        }
    }
}

TEST(RecordReader, ReadsEveryFieldBackAsItWasWritten)
{
    for (const Inspection &record : AwkwardRecords()) {
        std::string line = JsonLine(record);
        line.pop_back();
        SCOPED_TRACE(line);
        Inspection back;
        RecordReader::Read(line, back);
        EXPECT_EQ(JsonLine(back), line + "\n");
    }

    /* What the page takes: names as the JSON shows them, the image's fields only when it was judged. */
    BatchRecord page;
    RecordReader::Parse(JsonLine(AwkwardRecords()[0]), page);
    // The bytes EF BF BD are the replacement character U+FFFD. The page gets the readable name,
    // where Read into an Inspection brings back the original bytes.
    EXPECT_EQ(page.file, "dump\xef\xbf\xbd.bin");
    EXPECT_EQ(page.duplicateOf, "first\xef\xbf\xbd.bin");
    EXPECT_FALSE(page.passed);
    EXPECT_EQ(page.reasons, std::vector<size_t>{ static_cast<size_t>(Reason::RepeatedSerial) });
    EXPECT_EQ(page.codes[1], 65535);
    EXPECT_EQ(page.references[0], 5000);
    // The record's code table has two entries, so the third place has to be empty and not 0, which
    // is a valid code.
    EXPECT_EQ(page.codes[2], std::nullopt);
    EXPECT_EQ(page.awb[0], 258);
    EXPECT_EQ(page.offBy, -255);
    EXPECT_EQ(page.sameFileAs, 1U);
    RecordReader::Parse(JsonLine(AwkwardRecords()[2]), page);
    EXPECT_EQ(page.notJudged, "timed-out");
    EXPECT_EQ(page.serialHex, std::nullopt);
    // It was -255 after the first record, so this shows that old values do not linger when a
    // record without a judgement follows.
    EXPECT_EQ(page.offBy, std::nullopt);
}

TEST(RecordReader, RefusesALineWithoutACoreFieldOrWithAFieldOfTheWrongTypeNamingIt)
{
    const nlohmann::json judged = nlohmann::json::parse(JsonLine(AwkwardRecords()[0]));
    const nlohmann::json failed = nlohmann::json::parse(JsonLine(AwkwardRecords()[2]));
    // Gives the message the reader refuses a record with, or "read" if it takes it, so both
    // outcomes can be checked as text.
    auto refusal = [](const nlohmann::json &record) {
        try {
            Inspection back;
            RecordReader::Read(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), back);
        } catch (const std::invalid_argument &why) {
            return std::string(why.what());
        }
        return std::string("read");
    };
    ForEachRecordField([&](const auto &field, size_t) {
        const std::string key(field.key);
        SCOPED_TRACE(key);
        std::string pointer = "/" + key;
        std::replace(pointer.begin(), pointer.end(), '.', '/');
        // Some fields are written only for an input that was not judged, so they are tested on the
        // failed record; the rest are tested on the judged one.
        const nlohmann::json &record = field.presence == Presence::NotJudged ? failed : judged;
        nlohmann::json wrong = record;
        const nlohmann::json &value = record.at(nlohmann::json::json_pointer(pointer));
        // Swaps the type: a string becomes a number and anything else becomes a string, so the
        // value is wrong for every field without a table of types.
        wrong[nlohmann::json::json_pointer(pointer)] = value.is_string() ? nlohmann::json(7) : nlohmann::json("x");
        EXPECT_THAT(refusal(wrong), ::testing::HasSubstr("\"" + key + "\""));
        nlohmann::json without = record;
        // For a top-level field this is the empty pointer, which stands for the whole record; for
        // module.flashSetting it is /module. The field is then erased from that object by its last
        // name.
        const std::string parent = pointer.substr(0, pointer.rfind('/'));
        without.at(nlohmann::json::json_pointer(parent)).erase(std::string(field.Leaf()));
        if (field.core)
            EXPECT_THAT(refusal(without), ::testing::HasSubstr("a record without \"" + key + "\""));
        else
            EXPECT_EQ(refusal(without), "read") << "a field a record lacks is left empty";
    });
}

TEST(RecordSchema, ReasonsKeepTheirOrderAndDecideTheStatus)
{
    struct Case {
        std::vector<Reason> added;
        std::optional<NotJudged> why;
        std::vector<Reason> listed;
        ExitStatus status;
    };
    using R = Reason;
    // The second case adds reasons out of order and one of them twice; the list comes out sorted
    // and without the repeat. The last two differ only in why the input was not judged, and that
    // alone decides between the two statuses.
    const Case cases[] = {
        { {}, std::nullopt, {}, kExitAccepted },
        { { R::RepeatedSerial, R::Rejected, R::Rejected },
          std::nullopt,
          { R::Rejected, R::RepeatedSerial },
          kExitRejected },
        { { R::NotAnOtpImage }, std::nullopt, { R::NotAnOtpImage }, kExitRejected },
        { { R::NotJudged }, NotJudged::Crashed, { R::NotJudged }, kExitUnreadable },
        { { R::NotJudged }, NotJudged::InternalError, { R::NotJudged }, kExitInternal },
    };
    for (const Case &c : cases) {
        Inspection record;
        for (Reason reason : c.added)
            record.AddReason(reason);
        // Set before Status is asked, as the status of an input that was not judged depends on it.
        record.notJudged = c.why;
        EXPECT_EQ(record.reasons, c.listed);
        EXPECT_EQ(record.Status(), c.status);
    }
}

TEST(BatchSummary, CountsPassedAndFailedInputsAndEachReason)
{
    BatchSummary summary;
    using R = Reason;
    // The fifth input has two reasons. It counts once as failed but under both reasons, which is
    // why the reasons add up to 5 with only 4 inputs failed.
    const std::vector<std::vector<Reason>> inputs = {
        {}, {}, { R::Rejected }, { R::Blank }, { R::Rejected, R::RepeatedSerial }, { R::NotJudged },
    };
    for (const std::vector<Reason> &reasons : inputs)
        summary.Count(BatchSummary::Bits(reasons));
    EXPECT_EQ(summary.Inputs(), 6U);
    EXPECT_EQ(summary.Passed(), 2U) << "the yield";
    EXPECT_EQ(summary.Of(R::Rejected), 2U);
    EXPECT_EQ(summary.Failed(), 4U) << "the one not judged among them";
    const ModuleCounts modules{ .modules = 5, .firstPassPassed = 1, .finalPassed = 2, .retests = 1 };
    // Worked out from the counts: 6 inputs in 0.5 s are 12 per second, 1 of 5 modules is 20.0% and
    // 2 of 5 are 40.0%. The reasons come in their fixed order, not by count, and those that did
    // not occur are left out.
    EXPECT_EQ(summary.Line(0.5, modules),
              "6 inputs in 0.50 s, 12 per second: 2 passed, 4 failed "
              "(1 not-judged, 2 rejected, 1 blank, 1 repeated-serial); 5 modules: first-pass yield 20.0% (1), "
              "final yield 40.0% (2), 1 retest");
    BatchSummary clean;
    clean.Count(0);
    // With nothing failed, the brackets with the reasons are dropped altogether. "input" and
    // "module" are singular for one, while a count of zero takes the plural.
    EXPECT_EQ(clean.Line(1, ModuleCounts{ 1, 1, 1, 0 }), "1 input in 1.00 s, 1 per second: 1 passed, 0 failed; 1 "
                                                         "module: first-pass yield 100.0% (1), final yield 100.0% "
                                                         "(1), 0 retests");
}

} /* namespace */
} /* namespace CamTest */
