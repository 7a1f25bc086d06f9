// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Worker processes that run one forked child per job, with a time limit, results in input order.
#include "WorkerPool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "SafeFile.h"
#include "ToolError.h"

namespace CamTools {

namespace {

/* Jobs handed to one worker ahead of its results: one running, one waiting in its pipe. */
constexpr size_t kQueuedPerWorker = 2;
/* Results that may wait for an earlier, slower one, per worker. */
constexpr size_t kWindowPerWorker = 8;

struct JobHeader {
    uint64_t index;
    uint32_t size;
    uint32_t reserved; /* no padding: every byte written is defined */
};

struct ResultHeader {
    uint64_t index;
    uint32_t outcome;
    int32_t signal;
    uint32_t reportSize;
    uint32_t outputSize;
};

bool WriteAll(int fd, const void *data, size_t size)
{
    return SafeFile::WriteAll(fd, std::string_view(static_cast<const char *>(data), size));
}

/* False at end of file or on an error before \a size bytes. */
bool ReadAll(int fd, void *data, size_t size)
{
    auto *at = static_cast<char *>(data);
    while (size > 0) {
        ssize_t got = read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

enum class Ending { Whole, Ended, TimedOut };

/*
 * A child's report: its size, then that many bytes. Read until it is whole,
 * the pipe ends first, or \a deadline passes.
 */
Ending ReadReport(int fd, std::string &text, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    char buffer[16384];
    for (;;) {
        uint64_t size = 0;
        if (text.size() >= sizeof(size)) {
            std::memcpy(&size, text.data(), sizeof(size));
            if (text.size() - sizeof(size) >= size)
                return text.size() - sizeof(size) == size ? Ending::Whole : Ending::Ended;
        }
        int wait = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Ending::TimedOut;
            wait = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
        }
        pollfd ready{ fd, POLLIN, 0 };
        int polled = poll(&ready, 1, wait);
        if (polled <= 0)
            continue; /* interrupted, or the deadline, checked above */
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return Ending::Ended;
        text.append(buffer, static_cast<size_t>(got));
    }
}

/* The child's standard output and error, kept in memory rather than a pipe it could fill. */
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
    if (fstat(fd, &info) != 0 || info.st_size <= 0)
        return text;
    text.resize(static_cast<size_t>(info.st_size));
    ssize_t got = pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

/* A process that dies with the one that forked it, so no job outlives the batch. */
void DieWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
}

std::string Reason(int error)
{
    return std::strerror(error);
}

/*
 * A worker that died leaves its job pipe without a reader. Writing to it must
 * fail with EPIPE, which the pool reports, whether or not the owner of the
 * pool ignores SIGPIPE: the signal is blocked for the write, and one raised by
 * it is taken back before it is unblocked.
 */
ssize_t WriteToWorker(int fd, const std::string &bytes)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written = write(fd, bytes.data(), bytes.size());
    int error = errno;
    if (written < 0 && error == EPIPE) {
        const timespec now{};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

} /* namespace */

struct WorkerPool::Worker {
    pid_t pid = -1;
    int jobs = -1;    /* write end of its job pipe, non-blocking */
    int results = -1; /* read end of its result pipe, non-blocking */
    std::string outgoing;
    std::string incoming;
    size_t queued = 0;
};

WorkerPool::WorkerPool(PoolOptions options, Setup setup, Job job)
    : options_(options), setup_(std::move(setup)), job_(std::move(job))
{
    if (options_.workers == 0)
        options_.workers = 1;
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
 * \brief Forks one more worker and waits for its setup, as long as a job may
 * take
 *
 * Throws SetupFailure when the setup refuses, crashes, hangs or the worker
 * cannot be started: no job could run in that state. The setup's output is
 * captured in a file that the worker goes on using for its jobs' output.
 */
void WorkerPool::Start()
{
    JobResult failure;
    failure.outcome = JobResult::Outcome::NoReport;
    int jobs[2], results[2];
    const int capture = CaptureFile();
    if (capture < 0 || pipe2(jobs, O_CLOEXEC) != 0) {
        failure.output = "cannot start a worker: " + Reason(errno) + "\n";
        if (capture >= 0)
            close(capture);
        throw SetupFailure(std::move(failure));
    }
    if (pipe2(results, O_CLOEXEC) != 0) {
        failure.output = "cannot start a worker: " + Reason(errno) + "\n";
        for (int fd : { capture, jobs[0], jobs[1] })
            close(fd);
        throw SetupFailure(std::move(failure));
    }
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent);
        for (Worker &other : workers_) {
            close(other.jobs);
            close(other.results);
        }
        close(jobs[1]);
        close(results[0]);
        WorkerMain(jobs[0], results[1], capture);
    }
    int error = errno;
    close(jobs[0]);
    close(results[1]);
    Worker worker;
    worker.pid = pid;
    worker.jobs = jobs[1];
    worker.results = results[0];
    if (pid < 0) {
        for (int fd : { capture, worker.jobs, worker.results })
            close(fd);
        failure.output = "cannot start a worker: " + Reason(error) + "\n";
        throw SetupFailure(std::move(failure));
    }

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options_.timeoutSeconds > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                          std::chrono::duration<double>(options_.timeoutSeconds));
    std::string answer;
    Ending ending = ReadReport(worker.results, answer, deadline);
    if (ending == Ending::Whole && answer.size() == sizeof(uint64_t)) {
        workers_.push_back(worker);
        close(capture);
        fcntl(worker.jobs, F_SETFL, fcntl(worker.jobs, F_GETFL) | O_NONBLOCK);
        fcntl(worker.results, F_SETFL, fcntl(worker.results, F_GETFL) | O_NONBLOCK);
        return;
    }
    if (ending == Ending::TimedOut)
        kill(pid, SIGKILL);
    close(worker.jobs);
    close(worker.results);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (ending == Ending::Whole) {
        failure.outcome = JobResult::Outcome::Done;
        failure.report = answer.substr(sizeof(uint64_t));
    } else if (ending == Ending::TimedOut) {
        failure.outcome = JobResult::Outcome::TimedOut;
    } else if (WIFSIGNALED(status)) {
        failure.outcome = JobResult::Outcome::Crashed;
        failure.signal = WTERMSIG(status);
    }
    failure.output = Captured(capture);
    close(capture);
    throw SetupFailure(std::move(failure));
}

/**
 * \brief A worker: the setup once, then a forked child per job until the job
 * pipe closes
 *
 * Each child is forked one job ahead and waits for its input, so the fork
 * happens while the previous job runs, and a child that has handed back its
 * whole report is reaped later rather than waited for. The child's standard
 * output and error go to a file that is read back after its report; the time
 * limit is a poll on the report pipe.
 */
void WorkerPool::WorkerMain(int jobs, int results, int capture)
{
    const int standardError = dup(STDERR_FILENO);
    dup2(capture, STDOUT_FILENO);
    dup2(capture, STDERR_FILENO);
    /* What is written to either stream stays in the order it was written. */
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string why = setup_();
    std::fflush(nullptr);
    setupOutput_ = Captured(capture);
    dup2(standardError, STDOUT_FILENO);
    dup2(standardError, STDERR_FILENO);
    close(standardError);
    uint64_t answerSize = why.size();
    if (!WriteAll(results, &answerSize, sizeof(answerSize)) || !WriteAll(results, why.data(), why.size()) ||
        !why.empty())
        _exit(0);
    const pid_t self = getpid();
    std::optional<std::chrono::nanoseconds> limit;
    if (options_.timeoutSeconds > 0)
        limit = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(options_.timeoutSeconds));

    /* A child that waits for its input; -1 pid when it could not be forked. */
    struct Child {
        pid_t pid = -1;
        int input = -1;
        int report = -1;
        int error = 0;
    };
    auto forkChild = [&](int alsoClose) {
        Child child;
        int input[2], report[2];
        if (pipe2(input, O_CLOEXEC) != 0) {
            child.error = errno;
            return child;
        }
        if (pipe2(report, O_CLOEXEC) != 0) {
            child.error = errno;
            close(input[0]);
            close(input[1]);
            return child;
        }
        child.pid = fork();
        if (child.pid == 0) {
            DieWithParent(self);
            for (int fd : { input[1], report[0], jobs, results, alsoClose })
                if (fd >= 0)
                    close(fd);
            uint64_t length = 0;
            std::string text;
            if (!ReadAll(input[0], &length, sizeof(length)))
                _exit(0);
            text.resize(length);
            if (!ReadAll(input[0], text.data(), text.size()))
                _exit(1);
            if (capture >= 0) {
                dup2(capture, STDOUT_FILENO);
                dup2(capture, STDERR_FILENO);
            }
            std::string answer;
            bool answered = true;
            try {
                answer = job_(text, setupOutput_);
            } catch (...) {
                /* Ended outside the handler, so the exception is gone before the child is. */
                answered = false;
            }
            std::fflush(nullptr);
            if (!answered)
                _exit(1);
            /* The size first: a child that exits early with status 0 has not reported. */
            length = answer.size();
            _exit(WriteAll(report[1], &length, sizeof(length)) && WriteAll(report[1], answer.data(), answer.size())
                      ? 0
                      : 1);
        }
        child.error = errno;
        close(input[0]);
        close(report[1]);
        child.input = input[1];
        child.report = report[0];
        if (child.pid < 0) {
            close(child.input);
            close(child.report);
        }
        return child;
    };

    std::vector<pid_t> reported; /* children done with their job, reaped once gone */
    Child spare = forkChild(-1);
    for (JobHeader job{}; ReadAll(jobs, &job, sizeof(job));) {
        std::string input(job.size, '\0');
        if (!ReadAll(jobs, input.data(), input.size()))
            break;
        JobResult result;
        if (capture >= 0 && (ftruncate(capture, 0) != 0 || lseek(capture, 0, SEEK_SET) != 0))
            result.output = "cannot reset the job's output: " + Reason(errno) + "\n";
        Child current = spare.pid > 0 ? spare : forkChild(-1);
        spare = {};
        if (current.pid < 0) {
            result.output += "cannot start the job: " + Reason(current.error) + "\n";
        } else {
            uint64_t length = input.size();
            WriteAll(current.input, &length, sizeof(length));
            WriteAll(current.input, input.data(), input.size());
            close(current.input);
            std::optional<std::chrono::steady_clock::time_point> deadline;
            if (limit)
                deadline = std::chrono::steady_clock::now() + *limit;
            spare = forkChild(current.report);
            std::erase_if(reported, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });

            Ending ending = ReadReport(current.report, result.report, deadline);
            close(current.report);
            if (ending == Ending::Whole) {
                result.outcome = JobResult::Outcome::Done;
                result.report.erase(0, sizeof(uint64_t));
                reported.push_back(current.pid);
            } else {
                result.report.clear();
                if (ending == Ending::TimedOut)
                    kill(current.pid, SIGKILL);
                int status = 0;
                while (waitpid(current.pid, &status, 0) < 0 && errno == EINTR) {
                }
                if (ending == Ending::TimedOut) {
                    result.outcome = JobResult::Outcome::TimedOut;
                } else if (WIFSIGNALED(status)) {
                    result.outcome = JobResult::Outcome::Crashed;
                    result.signal = WTERMSIG(status);
                }
            }
            if (capture >= 0)
                result.output += Captured(capture);
        }

        ResultHeader header{ job.index, static_cast<uint32_t>(result.outcome), result.signal,
                             static_cast<uint32_t>(result.report.size()), static_cast<uint32_t>(result.output.size()) };
        if (!WriteAll(results, &header, sizeof(header)) ||
            !WriteAll(results, result.report.data(), result.report.size()) ||
            !WriteAll(results, result.output.data(), result.output.size()))
            break;
    }
    if (spare.pid > 0) {
        close(spare.input);
        close(spare.report);
        reported.push_back(spare.pid);
    }
    for (pid_t pid : reported)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    _exit(0);
}

/* The whole results among what \a worker sent, moved to \a waiting. */
void WorkerPool::TakeResults(Worker &worker, std::map<size_t, JobResult> &waiting)
{
    for (;;) {
        ResultHeader header{};
        if (worker.incoming.size() < sizeof(header))
            return;
        std::memcpy(&header, worker.incoming.data(), sizeof(header));
        size_t whole = sizeof(header) + size_t{ header.reportSize } + header.outputSize;
        if (worker.incoming.size() < whole)
            return;
        JobResult result;
        result.index = header.index;
        result.outcome = static_cast<JobResult::Outcome>(header.outcome);
        result.signal = header.signal;
        result.report = worker.incoming.substr(sizeof(header), header.reportSize);
        result.output = worker.incoming.substr(sizeof(header) + header.reportSize, header.outputSize);
        worker.incoming.erase(0, whole);
        --worker.queued;
        waiting.emplace(result.index, std::move(result));
    }
}

/* The worker with the fewest jobs queued; there is at least one. */
WorkerPool::Worker *WorkerPool::Idlest()
{
    return &*std::min_element(workers_.begin(), workers_.end(),
                              [](const Worker &a, const Worker &b) { return a.queued < b.queued; });
}

void WorkerPool::Stop(bool kill)
{
    for (Worker &worker : workers_) {
        if (worker.jobs >= 0)
            close(worker.jobs);
        if (kill && worker.pid > 0)
            ::kill(worker.pid, SIGKILL);
        if (worker.results >= 0)
            close(worker.results);
        while (worker.pid > 0 && waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    workers_.clear();
}

/**
 * \brief Runs every job of \a next and hands the results to \a done in input
 * order
 *
 * Workers start as jobs need them, up to the pool's size. At most Window()
 * jobs are between \a next and \a done at any time: a slow job holds back
 * the results after it, and, once the window is full, further dispatching,
 * so memory does not grow with the batch. Throws SetupFailure when the
 * first worker cannot be set up (a later one that cannot leaves the pool
 * smaller), ToolError (an internal error) when a worker stops unexpectedly.
 */
void WorkerPool::Run(const Source &next, const Sink &done)
{
    try {
        /* The first worker before the first input: a setup that fails takes none. */
        if (workers_.empty())
            Start();
        std::map<size_t, JobResult> waiting;
        size_t dispatched = 0, handed = 0;
        bool inputDone = false;
        std::vector<pollfd> polled;
        for (;;) {
            while (!inputDone && dispatched - handed < Window()) {
                Worker *idlest = Idlest();
                const bool busy = idlest->queued > 0;
                if (busy && workers_.size() >= options_.workers && idlest->queued >= kQueuedPerWorker)
                    break;
                std::optional<std::string> input = next();
                if (!input) {
                    inputDone = true;
                    break;
                }
                /* Another worker only for an input that would otherwise wait. */
                if (busy && workers_.size() < options_.workers) {
                    try {
                        Start();
                        idlest = &workers_.back();
                    } catch (const SetupFailure &) {
                        /* Without the first worker nothing runs; without a later one, fewer do. */
                        if (workers_.empty())
                            throw;
                        options_.workers = static_cast<unsigned>(workers_.size());
                        idlest = Idlest();
                    }
                }
                JobHeader header{ dispatched, static_cast<uint32_t>(input->size()), 0 };
                idlest->outgoing.append(reinterpret_cast<const char *>(&header), sizeof(header));
                idlest->outgoing += *input;
                ++idlest->queued;
                ++dispatched;
            }
            if (inputDone && handed == dispatched)
                break;

            polled.clear();
            for (Worker &worker : workers_) {
                polled.push_back({ worker.results, POLLIN, 0 });
                polled.push_back({ worker.jobs, static_cast<short>(worker.outgoing.empty() ? 0 : POLLOUT), 0 });
            }
            if (poll(polled.data(), polled.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                throw ToolError(kExitInternal, "cannot wait for the workers: " + Reason(errno));
            }
            for (size_t i = 0; i < workers_.size(); ++i) {
                Worker &worker = workers_[i];
                /* Results first: a worker that died shows as the end of its result pipe. */
                if (polled[2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char buffer[65536];
                    ssize_t got = read(worker.results, buffer, sizeof(buffer));
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                        throw ToolError(kExitInternal, "a worker process stopped unexpectedly");
                    if (got > 0)
                        worker.incoming.append(buffer, static_cast<size_t>(got));
                    TakeResults(worker, waiting);
                }
                if (!worker.outgoing.empty() && (polled[2 * i + 1].revents & (POLLOUT | POLLERR | POLLHUP))) {
                    ssize_t written = WriteToWorker(worker.jobs, worker.outgoing);
                    if (written > 0)
                        worker.outgoing.erase(0, static_cast<size_t>(written));
                    else if (errno != EAGAIN && errno != EINTR)
                        throw ToolError(kExitInternal, "a worker process stopped unexpectedly");
                }
            }
            for (auto at = waiting.find(handed); at != waiting.end(); at = waiting.find(handed)) {
                bool more = done(at->second);
                waiting.erase(at);
                ++handed;
                if (!more) {
                    Stop(true);
                    return;
                }
            }
        }
    } catch (...) {
        Stop(true);
        throw;
    }
    Stop(false);
}

} /* namespace CamTools */
