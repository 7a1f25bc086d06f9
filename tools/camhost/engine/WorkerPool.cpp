// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Worker processes that run jobs with a time limit, replaced when they die or grow, results in input order.
#include "engine/WorkerPool.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "engine/ChildProcess.h"
#include "engine/Spawner.h"
#include "engine/WorkerMessages.h"
#include "support/SafeFile.h"

namespace CamTools {

namespace {

using Clock = std::chrono::steady_clock;

/* Jobs handed to one worker ahead of its results: one running, the others waiting in its pipe. */
constexpr size_t kQueuedPerWorker = 16;
/* A worker with at most this many queued is waited for, result by result... */
constexpr size_t kEagerAtQueued = 4;
/* ...one with more has its results collected this often. */
constexpr auto kCollectInterval = std::chrono::microseconds(300);
/* Results that may wait for an earlier, slower one, per worker. */
constexpr size_t kWindowPerWorker = 64;
/* Heap a worker keeps from job to job, at most. */
constexpr int kKeptHeap = 16 << 20;
/* How long a worker whose job pipe was closed may take to end. */
constexpr double kEndingSeconds = 5;

/* In a worker: a job asked for the worker to end after it. */
bool g_retireAfterThisJob = false;

/*
 * Sent by the pool to each worker when it stops. A worker keeps it blocked,
 * so it never cuts a job's own calls short, and looks for it between jobs.
 */
constexpr int kFinishSignal = SIGUSR1;

/* In a worker: the pool has stopped, no further job is to be run. */
bool Finishing()
{
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, kFinishSignal) == 1;
}

/* The job's standard output and error, kept in memory rather than a pipe it could fill. */
int CaptureFile()
{
    int fd = memfd_create("job-output", MFD_CLOEXEC);
    if (fd >= 0)
        return fd;
    std::FILE *file = std::tmpfile();
    return file ? dup(fileno(file)) : -1;
}

std::string Captured(int fd)
{
    struct stat info {};
    std::string text;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0)
        return text;
    text.resize(static_cast<size_t>(info.st_size));
    ssize_t got = pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    /* A file-size limit stops the capture where it stands (SIGXFSZ is ignored): what was cut is said. */
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(info.st_size) >= limit.rlim_cur)
        text += "\ncamhost: the output past here was cut at the file-size limit of " + std::to_string(limit.rlim_cur) +
                " bytes\n";
    return text;
}

/* What errno \a error says, for a message. */
std::string ErrnoText(int error)
{
    return std::strerror(error);
}

/* The most bytes this process has had resident; 0 when that cannot be told. */
size_t ResidentPeak()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0)
        return 0;
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

/* What a process that ended with wait status \a status (none: it could not be awaited) made of its job. */
void EndedWith(JobResult &result, std::optional<int> status)
{
    const bool signalled = status && WIFSIGNALED(*status);
    result.end = signalled ? JobResult::End::Crashed : JobResult::End::NoAnswer;
    result.signal = signalled ? WTERMSIG(*status) : 0;
}

void CloseAll(std::initializer_list<int> fds)
{
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

} /* namespace */

struct WorkerPool::Worker {
    ChildProcess process;
    int jobs = -1;    /* write end of its job pipe, non-blocking */
    int results = -1; /* read end of its result pipe, non-blocking */
    int capture = -1; /* what its current job writes */
    std::string outgoing;
    std::string incoming;
    std::deque<std::pair<size_t, std::string>> queued; /* dispatched, no result yet, in order */
    size_t taken = 0;                                  /* jobs dispatched to it */
    bool retiring = false;                             /* takes no further job */
    bool last = false;                                 /* said it ends after its last result */
    Clock::time_point headSince;                       /* since when its first queued job can have run */
};

/* Where a Run() stands: what its phases hand each other. */
struct WorkerPool::RunState {
    std::map<size_t, JobResult> waiting; /* results not yet handed over, by input index */
    size_t dispatched = 0;               /* jobs taken from the source */
    size_t handed = 0;                   /* results handed to the sink */
    bool inputDone = false;              /* the source has ended, or the batch is to stop */
    bool stopping = false;               /* the stop descriptor was readable: the jobs under way finish */
    std::vector<pollfd> polled;          /* per worker: its result pipe, its job pipe */
};

/**
 * \brief The pool and its spawner, which forks every worker from this
 * process as it is now
 *
 * Made while this process runs one thread: the workers start from a copy of
 * it that no other thread could have left holding a lock. The setup and the
 * job run in that copy, so what they read must be ready by now.
 */
WorkerPool::WorkerPool(PoolOptions options, Setup setup, Job job)
    : options_(options), setup_(std::move(setup)), job_(std::move(job))
{
    if (options_.workers == 0)
        options_.workers = 1;
    if (options_.jobsPerWorker == 0)
        options_.jobsPerWorker = 1;
    spawner_ = std::make_unique<Spawner>([this](const std::vector<int> &fds) -> int {
        if (fds.size() != 3)
            return 1;
        WorkerMain(fds[0], fds[1], fds[2]);
    });
}

WorkerPool::~WorkerPool()
{
    Stop(true);
}

size_t WorkerPool::Window() const
{
    return kWindowPerWorker * options_.workers;
}

/**
 * \brief Starts up to \a count more workers at once and waits for their
 * setups, which run side by side, each as long as a job may take
 *
 * Throws SetupFailure (the first one's) when none of them could be set up:
 * its setup refused, crashed or hung, or it could not be started. When only
 * some could, the pool keeps to the workers it has.
 */
void WorkerPool::Start(size_t count)
{
    std::vector<Worker> launched;
    std::optional<JobResult> firstFailure;
    auto failed = [&](JobResult failure) {
        if (!firstFailure)
            firstFailure = std::move(failure);
    };
    for (size_t i = 0; i < count; ++i) {
        JobResult failure;
        int jobs[2] = { -1, -1 }, results[2] = { -1, -1 };
        const int capture = CaptureFile();
        if (capture < 0 || pipe2(jobs, O_CLOEXEC) != 0 || pipe2(results, O_CLOEXEC) != 0) {
            failure.output = "cannot start a worker: " + ErrnoText(errno) + "\n";
            CloseAll({ capture, jobs[0], jobs[1], results[0], results[1] });
            failed(std::move(failure));
            break;
        }
        /* The spawner holds a worker's ends only while it forks it: no worker holds another's. */
        ChildProcess process = spawner_->Spawn({ jobs[0], results[1], capture });
        const int error = errno;
        CloseAll({ jobs[0], results[1] });
        if (!process.Running()) {
            CloseAll({ capture, jobs[1], results[0] });
            failure.output = "cannot start a worker: " + ErrnoText(error) + "\n";
            failed(std::move(failure));
            break;
        }
        Worker worker;
        worker.process = std::move(process);
        worker.jobs = jobs[1];
        worker.results = results[0];
        worker.capture = capture;
        launched.push_back(std::move(worker));
    }

    const size_t before = workers_.size();
    const Deadline deadline = DeadlineIn(options_.timeoutSeconds);
    for (Worker &worker : launched) {
        std::string payload;
        Messages::Ending ending = Messages::ReadFrame(worker.results, payload, deadline);
        std::optional<SetupRecord> answer = ending == Messages::Ending::Whole ? Messages::Unpack<SetupRecord>(payload)
                                                                              : std::nullopt;
        if (answer && answer->refusal.empty()) {
            forkPerJob_ = answer->forkPerJob != 0;
            fcntl(worker.jobs, F_SETFL, fcntl(worker.jobs, F_GETFL) | O_NONBLOCK);
            fcntl(worker.results, F_SETFL, fcntl(worker.results, F_GETFL) | O_NONBLOCK);
            workers_.push_back(std::move(worker));
            continue;
        }
        JobResult failure;
        CloseAll({ worker.jobs, worker.results });
        if (answer) {
            failure.end = JobResult::End::Done;
            failure.answer = answer->refusal;
            worker.process.Await();
        } else if (ending == Messages::Ending::TimedOut) {
            failure.end = JobResult::End::TimedOut;
            worker.process.End();
        } else {
            EndedWith(failure, worker.process.Await(DeadlineIn(kEndingSeconds)));
        }
        failure.output = Captured(worker.capture);
        close(worker.capture);
        failed(std::move(failure));
    }
    if (workers_.size() == before)
        throw SetupFailure(std::move(*firstFailure));
    if (firstFailure) {
        /* Without the workers that could not be set up, fewer run. */
        options_.workers = static_cast<unsigned>(Active());
    }
}

/**
 * \brief A worker: the setup once, then each job until the job pipe closes
 *
 * A job's standard output and error go to the capture file, read back after
 * it for its result. A job that runs in the worker itself is timed by the
 * pool, which ends the worker at the limit; a job in a forked child is timed
 * here.
 */
void WorkerPool::WorkerMain(int jobs, int results, int capture)
{
    /*
     * Every job allocates and frees about the same: memory freed at the top
     * of the heap stays for the next one, rather than going back to the
     * system and being faulted in again.
     */
    mallopt(M_TRIM_THRESHOLD, kKeptHeap);
    mallopt(M_TOP_PAD, kKeptHeap);
    /*
     * A terminal's Ctrl-C (or a hang-up, or a SIGTERM to the process group)
     * reaches every worker too: a worker ends when the pool closes its job
     * pipe or ends it, so that the jobs in hand finish and their results are
     * whole, never by the signal meant for the batch.
     */
    for (int stop : { SIGINT, SIGTERM, SIGHUP })
        std::signal(stop, SIG_IGN);
    /*
     * The pool's own stop comes as kFinishSignal, held pending: the job under
     * way runs to its end, and each job read after it is answered as dropped,
     * unrun, so that the pool knows what became of every job it sent.
     */
    sigset_t finish;
    sigemptyset(&finish);
    sigaddset(&finish, kFinishSignal);
    pthread_sigmask(SIG_BLOCK, &finish, nullptr);
    const int standardError = dup(STDERR_FILENO);
    auto toCapture = [&] {
        dup2(capture, STDOUT_FILENO);
        dup2(capture, STDERR_FILENO);
    };
    auto toStandardError = [&] {
        std::fflush(nullptr);
        dup2(standardError, STDOUT_FILENO);
        dup2(standardError, STDERR_FILENO);
    };
    toCapture();
    /* What is written to either stream stays in the order it was written. */
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetupAnswer answer = setup_();
    toStandardError();
    setupOutput_ = Captured(capture);
    const bool forkPerJob = answer.forkPerJob;
    if (!Messages::WriteFrame(
            results, Messages::Pack(SetupRecord{ answer.refusal, forkPerJob ? uint8_t{ 1 } : uint8_t{ 0 } })) ||
        !answer.refusal.empty())
        _exit(0);

    /* From here on, whatever the worker or a job writes is a job's output. */
    toCapture();
    bool captureEmpty = false;
    /* Jobs are read as many at a time as have come. */
    std::string incoming;
    auto nextJob = [&](std::string &payload) {
        try {
            while (!Messages::Unframe(incoming, payload)) {
                char buffer[65536];
                ssize_t got = SafeFile::ReadSome(jobs, buffer, sizeof(buffer));
                if (got <= 0)
                    return false;
                incoming.append(buffer, static_cast<size_t>(got));
            }
        } catch (const std::length_error &) {
            return false;
        }
        return true;
    };
    for (std::string payload; nextJob(payload);) {
        std::optional<JobRecord> job = Messages::Unpack<JobRecord>(payload);
        if (!job)
            break;
        if (Finishing()) {
            ResultRecord dropped{ job->index, static_cast<uint8_t>(JobResult::End::Dropped), 0, 0, 1, {}, {} };
            Messages::WriteFrame(results, Messages::Pack(std::move(dropped)));
            break;
        }
        JobResult result;
        result.index = job->index;
        if (!captureEmpty && (ftruncate(capture, 0) != 0 || lseek(capture, 0, SEEK_SET) != 0))
            result.output = "cannot reset the job's output: " + ErrnoText(errno) + "\n";
        if (forkPerJob) {
            RunForked(job->input, jobs, results, capture, result);
        } else {
            try {
                result.answer = job_(job->input, setupOutput_);
                result.end = JobResult::End::Done;
            } catch (...) {
                result.end = JobResult::End::NoAnswer;
            }
            std::fflush(nullptr);
        }
        result.output += Captured(capture);
        captureEmpty = result.output.empty();
        /* Past its bound, the worker ends with this job: those queued behind it run on a new one. */
        const size_t resident = ResidentPeak();
        const bool last = g_retireAfterThisJob || resident > options_.residentLimit;
        ResultRecord record{ result.index,
                             static_cast<uint8_t>(result.end),
                             result.signal,
                             resident,
                             last ? uint8_t{ 1 } : uint8_t{ 0 },
                             std::move(result.answer),
                             std::move(result.output) };
        if (!Messages::WriteFrame(results, Messages::Pack(std::move(record))) || last)
            break;
    }
    _exit(0);
}

/* One job in a child forked from the setup's state, timed here. */
void WorkerPool::RunForked(const std::string &input, int jobs, int results, int capture, JobResult &result)
{
    int answerPipe[2];
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
        result.output += "cannot start the job: " + ErrnoText(errno) + "\n";
        return;
    }
    ChildProcess child = ChildProcess::Start([&] {
        CloseAll({ answerPipe[0], jobs, results });
        dup2(capture, STDOUT_FILENO);
        dup2(capture, STDERR_FILENO);
        std::string answer = job_(input, setupOutput_);
        std::fflush(nullptr);
        return Messages::WriteFrame(answerPipe[1], answer) ? 0 : 1;
    });
    const int error = errno;
    close(answerPipe[1]);
    if (!child.Running()) {
        close(answerPipe[0]);
        result.output += "cannot start the job: " + ErrnoText(error) + "\n";
        return;
    }
    result.worker = child.Pid();
    Messages::Ending ending = Messages::ReadFrame(answerPipe[0], result.answer, DeadlineIn(options_.timeoutSeconds));
    close(answerPipe[0]);
    if (ending == Messages::Ending::Whole) {
        result.end = JobResult::End::Done;
        child.Await();
    } else if (ending == Messages::Ending::TimedOut) {
        result.end = JobResult::End::TimedOut;
        child.End();
    } else {
        EndedWith(result, child.Await());
    }
}

void WorkerPool::RetireAfterThisJob()
{
    g_retireAfterThisJob = true;
}

void WorkerPool::Dispatch(Worker &worker, size_t index, std::string input)
{
    if (worker.queued.empty())
        worker.headSince = Clock::now();
    worker.outgoing += Messages::Framed(Messages::Pack(JobRecord{ index, input }));
    worker.queued.emplace_back(index, std::move(input));
    if (++worker.taken >= options_.jobsPerWorker)
        worker.retiring = true;
}

/* The whole results among what \a worker sent, moved to \a waiting. */
void WorkerPool::TakeResults(Worker &worker, std::map<size_t, JobResult> &waiting)
{
    for (std::string payload; Messages::Unframe(worker.incoming, payload);) {
        std::optional<ResultRecord> record = Messages::Unpack<ResultRecord>(payload);
        if (!record || worker.queued.empty() || worker.queued.front().first != record->index)
            throw PoolError("a worker sent a result out of turn");
        JobResult result;
        result.index = record->index;
        result.end = static_cast<JobResult::End>(record->end);
        result.signal = record->signal;
        result.answer = std::move(record->answer);
        result.output = std::move(record->output);
        result.worker = worker.process.Pid();
        worker.queued.pop_front();
        worker.headSince = Clock::now();
        if (record->last != 0)
            worker.last = worker.retiring = true;
        if (record->residentBytes > options_.residentLimit)
            worker.retiring = true;
        /* A job dropped at a stop leaves a gap: nothing at or after it is handed over. */
        if (result.end != JobResult::End::Dropped)
            waiting.emplace(result.index, std::move(result));
    }
}

/**
 * \brief A worker that died or is ended at its job's time limit: its first
 * queued job gets what became of it, the others run again elsewhere (or,
 * once the pool is stopping, are dropped)
 */
void WorkerPool::Lose(Worker &worker, bool timedOut, RunState &run)
{
    std::map<size_t, JobResult> &waiting = run.waiting;
    const pid_t pid = worker.process.Pid();
    int status = 0;
    if (timedOut) {
        status = worker.process.End();
    } else {
        std::optional<int> ended = worker.process.Await(DeadlineIn(kEndingSeconds));
        status = ended ? *ended : worker.process.End();
    }
    if (!worker.queued.empty() && !worker.last) {
        JobResult result;
        result.index = worker.queued.front().first;
        if (timedOut)
            result.end = JobResult::End::TimedOut;
        else
            EndedWith(result, status);
        result.output = Captured(worker.capture);
        result.worker = pid;
        worker.queued.pop_front();
        waiting.emplace(result.index, std::move(result));
    }
    if (run.stopping)
        worker.queued.clear();
    for (auto &job : worker.queued)
        retry_.push_back(std::move(job));
    std::sort(retry_.begin(), retry_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    CloseAll({ worker.jobs, worker.results, worker.capture });
    worker.jobs = worker.results = worker.capture = -1;
}

/* The worker that takes jobs with the fewest queued; nullptr when none takes any. */
WorkerPool::Worker *WorkerPool::Idlest()
{
    Worker *idlest = nullptr;
    for (Worker &worker : workers_)
        if (!worker.retiring && (idlest == nullptr || worker.queued.size() < idlest->queued.size()))
            idlest = &worker;
    return idlest;
}

void WorkerPool::Stop(bool kill)
{
    for (Worker &worker : workers_) {
        CloseAll({ worker.jobs });
        /* A worker whose job pipe closed ends by itself; one that does not, in time, is ended. */
        if (kill || !worker.process.Await(DeadlineIn(kEndingSeconds)))
            worker.process.End();
        CloseAll({ worker.results, worker.capture });
    }
    workers_.clear();
}

/* Workers that take further jobs. */
size_t WorkerPool::Active() const
{
    return static_cast<size_t>(
        std::count_if(workers_.begin(), workers_.end(), [](const Worker &w) { return !w.retiring; }));
}

/**
 * \brief Dispatch and growth: hands jobs (those of a lost worker first) to
 * the idlest workers while the window and their queues have room
 *
 * More workers start only for a job that would otherwise wait: as many again
 * as take jobs now (so a long batch reaches its size in a few steps whose
 * setups run side by side), up to the pool's size.
 */
void WorkerPool::DispatchJobs(RunState &run, const Source &next)
{
    for (;;) {
        const bool fresh = retry_.empty();
        if (fresh && (run.inputDone || run.dispatched - run.handed >= Window()))
            return;
        Worker *idlest = Idlest();
        const size_t active = Active();
        const bool canStart = active < options_.workers;
        if (idlest != nullptr && idlest->queued.size() >= kQueuedPerWorker && !canStart)
            return;
        std::pair<size_t, std::string> job;
        if (!fresh) {
            job = std::move(retry_.front());
            retry_.pop_front();
        } else {
            std::optional<std::string> input = next();
            if (!input) {
                run.inputDone = true;
                return;
            }
            job = { run.dispatched++, std::move(*input) };
        }
        if (idlest == nullptr || (!idlest->queued.empty() && canStart)) {
            try {
                Start(std::min<size_t>(std::max<size_t>(active, 1), options_.workers - active));
                idlest = Idlest();
            } catch (const SetupFailure &failure) {
                if (idlest == nullptr) {
                    /*
                     * No worker is left to run it: the job gets what became of
                     * the setup, and the next one tries again.
                     */
                    JobResult result = failure.Result();
                    if (result.end == JobResult::End::Done)
                        result.end = JobResult::End::Refused;
                    result.index = job.first;
                    run.waiting.emplace(result.index, std::move(result));
                    continue;
                }
                /* Without a later worker, fewer run. */
                options_.workers = static_cast<unsigned>(active);
            }
        }
        Dispatch(*idlest, job.first, std::move(job.second));
    }
}

/* As much of the jobs bound for \a worker as its pipe takes now; false once the pipe is broken. */
bool WorkerPool::Send(Worker &worker)
{
    if (worker.outgoing.empty())
        return true;
    ssize_t written = Messages::WriteSome(worker.jobs, worker.outgoing);
    if (written > 0)
        worker.outgoing.erase(0, static_cast<size_t>(written));
    return written > 0 || errno == EAGAIN || errno == EINTR;
}

/**
 * \brief The poll: waits until a worker has results or room for jobs, a
 * job's time limit or the next collection is due, or the batch is to stop
 *
 * A worker with jobs enough queued is not waited for: its results are
 * collected at a steady rate, so that handing one over wakes nobody. Below
 * that, or at the end, each one is taken as it comes. False when a signal
 * cut the wait short.
 */
bool WorkerPool::AwaitWorkers(RunState &run)
{
    std::optional<Clock::duration> wait;
    const Clock::time_point now = Clock::now();
    auto waitAtMost = [&wait](Clock::duration most) {
        most = std::max(most, Clock::duration::zero());
        wait = wait ? std::min(*wait, most) : most;
    };
    std::vector<pollfd> &polled = run.polled;
    polled.clear();
    for (Worker &worker : workers_) {
        const bool eager = run.inputDone || worker.retiring || worker.queued.size() <= kEagerAtQueued;
        polled.push_back({ worker.results, static_cast<short>(eager ? POLLIN : 0), 0 });
        polled.push_back({ worker.jobs, static_cast<short>(worker.outgoing.empty() ? 0 : POLLOUT), 0 });
        if (!eager)
            waitAtMost(kCollectInterval);
        if (Timed() && !worker.queued.empty())
            waitAtMost(worker.headSince + TimeLimit() - now);
    }
    /* The stop descriptor last, watched until the pool stops. */
    const bool watchStop = options_.stopFd >= 0 && !run.stopping;
    if (watchStop)
        polled.push_back({ options_.stopFd, POLLIN, 0 });
    timespec timeout{};
    if (wait) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*wait);
        timeout.tv_sec = static_cast<time_t>(seconds.count());
        timeout.tv_nsec = static_cast<long>(std::chrono::nanoseconds(*wait - seconds).count());
    }
    /* With no worker left, only the results already waiting are handed on. */
    if (!workers_.empty() && ppoll(polled.data(), polled.size(), wait ? &timeout : nullptr, nullptr) < 0) {
        if (errno == EINTR)
            return false;
        throw PoolError("cannot wait for the workers: " + ErrnoText(errno));
    }
    if (watchStop && (polled.back().revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        BeginStop(run);
    /* Which of the workers not waited for have results now: one more look, that waits for nothing. */
    bool unwatched = false;
    for (size_t i = 0; i < workers_.size(); ++i) {
        unwatched = unwatched || polled[2 * i].events == 0;
        polled[2 * i].events = POLLIN;
    }
    if (unwatched && poll(polled.data(), 2 * workers_.size(), 0) < 0 && errno != EINTR)
        throw PoolError("cannot wait for the workers: " + ErrnoText(errno));
    return true;
}

/**
 * \brief Loss and reaping: takes the results that came, sends the jobs that
 * fit, and replaces each worker that ended, ran past its job's time limit
 * or retired
 */
void WorkerPool::ReapWorkers(RunState &run)
{
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<size_t, bool>> lost; /* worker, timed out */
    for (size_t i = 0; i < workers_.size(); ++i) {
        Worker &worker = workers_[i];
        bool ended = false;
        /* Results first: a worker that died shows as the end of its result pipe. */
        if (run.polled[2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t got = SafeFile::ReadSome(worker.results, buffer, sizeof(buffer));
            if (got == 0 || (got < 0 && errno != EAGAIN))
                ended = true;
            if (got > 0) {
                worker.incoming.append(buffer, static_cast<size_t>(got));
                TakeResults(worker, run.waiting);
            }
        }
        if (!ended && (run.polled[2 * i + 1].revents & (POLLOUT | POLLERR | POLLHUP)))
            ended = !Send(worker);
        const bool timedOut = !ended && Timed() && !worker.queued.empty() && now >= worker.headSince + TimeLimit();
        if (ended || timedOut)
            lost.emplace_back(i, timedOut);
        else if (worker.retiring && worker.queued.empty())
            lost.emplace_back(i, false); /* retired: its job pipe closed, it ends */
    }
    for (auto at = lost.rbegin(); at != lost.rend(); ++at) {
        Worker &worker = workers_[at->first];
        if (worker.retiring && worker.queued.empty())
            CloseAll({ std::exchange(worker.jobs, -1) });
        Lose(worker, at->second, run);
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(at->first));
    }
}

/**
 * \brief The stop: no further job is taken, those of lost workers are
 * dropped, and every worker is told to finish the job it is on and answer
 * the ones queued behind as dropped
 *
 * The results handed over are then those before the first job that was not
 * run: a gapless prefix of the input.
 */
void WorkerPool::BeginStop(RunState &run)
{
    run.stopping = run.inputDone = true;
    retry_.clear();
    for (Worker &worker : workers_)
        worker.process.Signal(kFinishSignal);
}

/* The stop has ended: no worker has a job it may still answer. */
bool WorkerPool::Stopped(const RunState &run) const
{
    return run.stopping &&
           std::all_of(workers_.begin(), workers_.end(), [](const Worker &worker) { return worker.queued.empty(); });
}

/* The in-order hand-over: every result whose turn has come, to the sink; false when it stops the batch. */
bool WorkerPool::HandOver(RunState &run, const Sink &done)
{
    for (auto at = run.waiting.find(run.handed); at != run.waiting.end(); at = run.waiting.find(run.handed)) {
        bool more = done(at->second);
        run.waiting.erase(at);
        ++run.handed;
        if (!more)
            return false;
    }
    return true;
}

/**
 * \brief Runs every job of \a next and hands the results to \a done in input
 * order
 *
 * Workers start as jobs need them (all at once for a batch known to need
 * them), up to the pool's size, and again in place of one that died, was
 * ended or retired. At most Window() jobs are between
 * \a next and \a done at any time: a slow job holds back the results after
 * it, and, once the window is full, further dispatching, so memory does not
 * grow with the batch. Once the stop descriptor is readable, no further job
 * is taken, each worker finishes only the job it is on (within the time
 * limit), the jobs queued behind are dropped unrun, and the results before
 * the first of those are handed over; the rest are not.
 */
void WorkerPool::Run(const Source &next, const Sink &done, const Idle &beforeWait)
{
    try {
        /*
         * The first workers before the first input: a setup that fails takes
         * none. A batch known to be long starts all it will need together.
         */
        if (workers_.empty())
            Start(std::clamp<size_t>(options_.expectedJobs, 1, options_.workers));
        RunState run;
        for (;;) {
            DispatchJobs(run, next);
            if ((run.inputDone && retry_.empty() && run.handed == run.dispatched) || Stopped(run))
                break;
            /* Jobs go out at once where the pipe takes them; only the rest wait for the poll. */
            for (Worker &worker : workers_)
                Send(worker);
            if (!beforeWait()) {
                Stop(true);
                return;
            }
            if (!AwaitWorkers(run))
                continue;
            ReapWorkers(run);
            if (!HandOver(run, done)) {
                Stop(true);
                return;
            }
        }
    } catch (...) {
        Stop(true);
        throw;
    }
    Stop(false);
}

} /* namespace CamTools */
