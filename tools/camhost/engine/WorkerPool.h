// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Worker processes that run jobs with a time limit, replaced when they die or grow, results in input order.
#ifndef TOOLS_CAMHOST_ENGINE_WORKERPOOL_H
#define TOOLS_CAMHOST_ENGINE_WORKERPOOL_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CamTools {

class Spawner;

/* A worker is replaced after this many jobs... */
constexpr size_t kJobsPerWorker = 10000;
/* ...or once its resident memory has passed this many bytes, as seen after a job. */
constexpr size_t kWorkerResidentLimit = size_t{ 256 } << 20;

struct PoolOptions {
    unsigned workers = 1;
    double timeoutSeconds = 10; /* per job; 0: no limit */
    size_t jobsPerWorker = kJobsPerWorker;
    size_t residentLimit = kWorkerResidentLimit;
    size_t expectedJobs = 0; /* how many jobs the batch has, when known: so many workers start at once */
    int stopFd = -1;         /* once readable, the pool stops: each worker finishes the job it is on */
};

/* What became of one job. */
struct JobResult {
    enum class End {
        Done,     /* the job returned; answer is what it returned */
        TimedOut, /* ended at its time limit */
        Crashed,  /* ended by a signal */
        NoAnswer, /* ended without handing back a whole answer */
        Refused,  /* no worker could be set up for it any more; answer says why */
        Dropped,  /* not run, the pool was stopping; never handed to the sink */
    };
    size_t index = 0; /* place in the input, from 0 */
    End end = End::NoAnswer;
    int signal = 0;     /* Crashed: the signal */
    std::string answer; /* Done: what the job returned */
    std::string output; /* everything the job wrote to standard output and error, in order */
    pid_t worker = -1;  /* the process the job ran in: the worker, or its child */
};

/* The pool cannot go on: a worker cannot be started or waited for. */
class PoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/* The first worker could not be set up: what became of its setup, as of a job. */
class SetupFailure : public PoolError {
public:
    explicit SetupFailure(JobResult result) : PoolError("worker setup failed"), result_(std::move(result)) {}
    /* Done: the setup refused, its reason in answer; or TimedOut, Crashed, NoAnswer. */
    const JobResult &Result() const { return result_; }

private:
    JobResult result_;
};

/*
 * Each worker process runs the setup once, then its jobs one after another.
 * The setup says where they run: in the worker itself, or each in a child
 * forked from the state the setup left (every job then starts from that same
 * untouched state).
 *
 * A job that crashes or hangs costs only itself: the process it ran in dies
 * or is ended at the time limit, the job's result says so, and when that was
 * the worker, a new one takes its place and the jobs queued behind run there.
 * A worker is also replaced after jobsPerWorker jobs, or after a job that
 * leaves it with more than residentLimit bytes resident, so a job that leaks
 * cannot grow it without bound.
 *
 * Workers and jobs never write to the pool owner's standard output: a
 * worker's standard output is its standard error, and a job's output is
 * captured and handed back with its result.
 *
 * The workers are not forked from the pool owner but from a spawner (a
 * Spawner) that the pool forks when it is made: make the pool while the
 * owner runs one thread, before it starts any other. The setup and the jobs
 * run in copies of the owner as it was then.
 */
class WorkerPool {
public:
    struct SetupAnswer {
        std::string refusal; /* non-empty: why this worker cannot run jobs */
        bool forkPerJob = false;
    };
    /* Runs in a worker before any job. */
    using Setup = std::function<SetupAnswer()>;
    /*
     * Runs one job, in the worker or a child of it; what it returns is the
     * job's answer. It is given what the setup wrote to standard output and error.
     */
    using Job = std::function<std::string(const std::string &input, const std::string &setupOutput)>;
    /* The next job's input; nullopt at the end. */
    using Source = std::function<std::optional<std::string>()>;
    /* Takes each result in input order; false stops the batch. */
    using Sink = std::function<bool(JobResult &result)>;
    /* Called before the pool waits for its workers (a sink that holds its output writes it); false stops the batch. */
    using Idle = std::function<bool()>;

    WorkerPool(PoolOptions options, Setup setup, Job job);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    /*
     * Runs every job of \a next and hands the results to \a done in input
     * order, calling \a beforeWait each time before it waits. Throws
     * SetupFailure when the first worker cannot be set up, PoolError when no
     * worker can be started or waited for any more.
     */
    void Run(
        const Source &next, const Sink &done, const Idle &beforeWait = [] { return true; });

    /* Jobs dispatched but not yet handed to the sink, at most (bounds the memory). */
    size_t Window() const;
    /* The first worker's setup asked for a child per job. */
    bool ForksPerJob() const { return forkPerJob_; }
    /*
     * Called by a job in a worker: the worker ends after this job's result,
     * and the jobs queued behind it run on a new one.
     */
    static void RetireAfterThisJob();

private:
    struct Worker;
    struct RunState;

    void Start(size_t count);
    size_t Active() const;
    bool Timed() const { return !forkPerJob_ && options_.timeoutSeconds > 0; }
    std::chrono::steady_clock::duration TimeLimit() const
    {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options_.timeoutSeconds));
    }
    void DispatchJobs(RunState &run, const Source &next);
    bool Send(Worker &worker);
    bool AwaitWorkers(RunState &run);
    void ReapWorkers(RunState &run);
    bool HandOver(RunState &run, const Sink &done);
    Worker *Idlest();
    void Dispatch(Worker &worker, size_t index, std::string input);
    void TakeResults(Worker &worker, std::map<size_t, JobResult> &waiting);
    void Lose(Worker &worker, bool timedOut, RunState &run);
    void BeginStop(RunState &run);
    bool Stopped(const RunState &run) const;
    void Stop(bool kill);
    [[noreturn]] void WorkerMain(int jobs, int results, int capture);
    void RunForked(const std::string &input, int jobs, int results, int capture, JobResult &result);

    PoolOptions options_;
    Setup setup_;
    Job job_;
    std::unique_ptr<Spawner> spawner_; /* outlives the workers, its children */
    std::vector<Worker> workers_;
    std::deque<std::pair<size_t, std::string>> retry_; /* jobs of a lost worker, never run, in order */
    bool forkPerJob_ = false;
    std::string setupOutput_; /* in a worker */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_WORKERPOOL_H */
