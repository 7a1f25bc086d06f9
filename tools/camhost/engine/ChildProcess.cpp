// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A forked child process: started, awaited with a deadline, ended.
#include "engine/ChildProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "engine/Spawner.h"

namespace CamTools {

namespace {

/* waitpid, again when interrupted; its answer. */
pid_t Reap(pid_t pid, int &status, int flags)
{
    pid_t got;
    while ((got = waitpid(pid, &status, flags)) < 0 && errno == EINTR) {
    }
    return got;
}

} /* namespace */

ChildProcess::~ChildProcess()
{
    if (Running())
        End();
}

ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)), spawner_(std::exchange(other.spawner_, nullptr))
{
}

ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept
{
    if (this != &other) {
        if (Running())
            End();
        pid_ = std::exchange(other.pid_, -1);
        spawner_ = std::exchange(other.spawner_, nullptr);
    }
    return *this;
}

ChildProcess ChildProcess::Start(const std::function<int()> &body)
{
    /* What either side has buffered is written once, by this process. */
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return ChildProcess(pid);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    int answer = 1;
    try {
        answer = body();
    } catch (...) {
        /* Ended outside the handler, so the exception is gone before the child is. */
        answer = 1;
    }
    std::fflush(nullptr);
    _exit(answer);
}

std::optional<int> ChildProcess::Released(std::optional<int> status)
{
    if (status) {
        spawner_->Release(pid_);
        pid_ = -1;
    }
    return status;
}

std::optional<int> ChildProcess::Poll()
{
    if (Running() && spawner_ != nullptr)
        return Released(spawner_->AwaitEnd(pid_, std::chrono::steady_clock::now()));
    int status = 0;
    if (!Running() || Reap(pid_, status, WNOHANG) == 0)
        return std::nullopt;
    pid_ = -1;
    return status;
}

/*
 * A child that has closed its pipes is about to end: the wait is short. The
 * deadline is kept by checking every millisecond, which needs nothing the
 * emulators and checkers the suite runs under might lack.
 */
std::optional<int> ChildProcess::Await(Deadline deadline)
{
    if (!Running())
        return std::nullopt;
    if (spawner_ != nullptr)
        return Released(spawner_->AwaitEnd(pid_, deadline));
    int status = 0;
    if (!deadline) {
        Reap(pid_, status, 0);
        pid_ = -1;
        return status;
    }
    for (;;) {
        if (std::optional<int> ended = Poll())
            return ended;
        if (!Running() || std::chrono::steady_clock::now() >= *deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int ChildProcess::End()
{
    int status = 0;
    if (!Running())
        return status;
    Signal(SIGKILL);
    if (spawner_ != nullptr)
        return *Released(spawner_->AwaitEnd(pid_, std::nullopt));
    Reap(pid_, status, 0);
    pid_ = -1;
    return status;
}

/* A child of this process's own is its pid's until reaped; a spawner's, until released. */
bool ChildProcess::Signal(int signal)
{
    return Running() && (spawner_ == nullptr || spawner_->Holds(pid_)) && kill(pid_, signal) == 0;
}

} /* namespace CamTools */
