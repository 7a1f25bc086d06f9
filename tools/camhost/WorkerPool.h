// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Worker processes that run one forked child per job, with a time limit, results in input order.
#ifndef TOOLS_CAMHOST_WORKERPOOL_H
#define TOOLS_CAMHOST_WORKERPOOL_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CamTools {

struct PoolOptions {
    unsigned workers = 1;
    double timeoutSeconds = 10; /* per job; 0: no limit */
};

/* What became of one job. */
struct JobResult {
    enum class Outcome {
        Done,     /* the job returned; report is what it returned */
        TimedOut, /* killed at its time limit */
        Crashed,  /* ended by signal */
        NoReport, /* exited without handing back a whole report */
    };
    size_t index = 0; /* place in the input, from 0 */
    Outcome outcome = Outcome::NoReport;
    int signal = 0;     /* Crashed: the signal */
    std::string report; /* Done: the job's return value */
    std::string output; /* everything the job wrote to standard output and error, in order */
};

/* The first worker could not be set up: what became of its setup, as of a job. */
class SetupFailure : public std::runtime_error {
public:
    explicit SetupFailure(JobResult result) : std::runtime_error("worker setup failed"), result_(std::move(result)) {}
    /* Done: the setup refused, its reason in report; or TimedOut, Crashed, NoReport. */
    const JobResult &Result() const { return result_; }

private:
    JobResult result_;
};

/*
 * Each worker process runs the setup once, then forks a child per job from
 * the state the setup left: every job starts from the same untouched state,
 * and a job that crashes or hangs takes only its own child with it.
 *
 * Workers and jobs never write to the pool owner's standard output: a
 * worker's standard output is its standard error, and a job's output is
 * captured and handed back with its result.
 */
class WorkerPool {
public:
    /* Runs in a worker before any job; a non-empty answer says why it cannot run jobs. */
    using Setup = std::function<std::string()>;
    /*
     * Runs in a child for one job; its answer is the job's report. It is
     * given what the setup wrote to standard output and error.
     */
    using Job = std::function<std::string(const std::string &input, const std::string &setupOutput)>;
    /* The next job's input; nullopt at the end. */
    using Source = std::function<std::optional<std::string>()>;
    /* Takes each result in input order; false stops the batch. */
    using Sink = std::function<bool(JobResult &result)>;

    WorkerPool(PoolOptions options, Setup setup, Job job);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void Run(const Source &next, const Sink &done);

    /* Jobs dispatched but not yet handed to the sink, at most (bounds the memory). */
    size_t Window() const;

private:
    struct Worker;

    void Start();
    Worker *Idlest();
    static void TakeResults(Worker &worker, std::map<size_t, JobResult> &waiting);
    void Stop(bool kill);
    [[noreturn]] void WorkerMain(int jobs, int results, int capture);

    PoolOptions options_;
    Setup setup_;
    Job job_;
    std::vector<Worker> workers_;
    std::string setupOutput_; /* in a worker */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_WORKERPOOL_H */
