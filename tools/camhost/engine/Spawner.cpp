// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A single-threaded fork server that starts the worker processes and tells of their ends.
#include "engine/Spawner.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "engine/WorkerMessages.h"

namespace CamTools {

namespace {

/* The most descriptors one request hands a worker. */
constexpr size_t kMostSpawnFds = 8;
/* Where the spawner keeps its socket, the one descriptor it holds beside standard input, output and error. */
constexpr int kSocketFd = 3;
/* How long the spawner may take to end once its socket is closed. */
constexpr double kSpawnerEndingSeconds = 5;
/*
 * How long it may take to answer a start: a fork of a single-threaded
 * process is quick however loaded the machine; one that does not answer in
 * this time is stuck, and lost.
 */
constexpr double kStartSeconds = 30;

/* The wait status of a process that ended, from what waitid said of it. */
int WaitStatus(const siginfo_t &info)
{
    switch (info.si_code) {
        case CLD_EXITED:
            return W_EXITCODE(info.si_status & 0xff, 0);
        case CLD_DUMPED:
            return W_EXITCODE(0, info.si_status) | WCOREFLAG;
        default:
            return W_EXITCODE(0, info.si_status);
    }
}

/* What a worker that went with its spawner (its parent-death signal) ended with. */
int KilledStatus()
{
    return W_EXITCODE(0, SIGKILL);
}

/* Sends one record, with \a fds, in one packet; false when the other end is gone (or, with MSG_DONTWAIT, full). */
bool SendPacket(int socket, const std::string &bytes, std::initializer_list<int> fds = {}, int flags = 0)
{
    iovec io{ const_cast<char *>(bytes.data()), bytes.size() };
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostSpawnFds)] = {};
    if (fds.size() > kMostSpawnFds) {
        errno = EINVAL;
        return false;
    }
    if (fds.size() > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(header), fds.begin(), sizeof(int) * fds.size());
    }
    for (;;) {
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL | flags);
        if (sent >= 0)
            return static_cast<size_t>(sent) == bytes.size();
        if (errno != EINTR)
            return false;
    }
}

/*
 * Receives one packet: its record in \a bytes and the descriptors that came
 * with it in \a fds. recvmsg's answer; a packet cut short leaves \a bytes
 * empty, so that it reads as no record.
 */
ssize_t ReceivePacket(int socket, std::string &bytes, std::vector<int> &fds)
{
    char buffer[256];
    iovec io{ buffer, sizeof(buffer) };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostSpawnFds)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (got < 0)
        return got;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            fds.push_back(fd);
        }
    }
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        bytes.clear();
    else
        bytes.assign(buffer, static_cast<size_t>(got));
    return got;
}

void CloseReceived(const std::vector<int> &fds)
{
    for (int fd : fds)
        close(fd);
}

/**
 * \brief The spawner's life: a worker forked for each start request, each
 * worker's end told as soon as it is seen, each worker reaped once released
 *
 * It holds none of camhost's descriptors but standard input and error,
 * and ignores the stop signals that a terminal sends the whole
 * process group: camhost stops the batch, and the spawner ends when camhost
 * closes its socket (or dies, by the parent-death signal), ending the
 * workers still running.
 */
int Serve(int socket, const Spawner::Body &body)
{
    for (int stop : { SIGINT, SIGTERM, SIGHUP })
        std::signal(stop, SIG_IGN);
    std::signal(SIGCHLD, SIG_DFL);
    if (socket != kSocketFd) {
        if (dup2(socket, kSocketFd) != kSocketFd)
            return 1;
        close(socket);
        socket = kSocketFd;
    }
    close_range(kSocketFd + 1, ~0U, 0);
    /* Nor camhost's standard output, which only camhost writes: a worker's is its standard error. */
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        close(STDOUT_FILENO);

    /* A worker's end wakes the poll; a worker starts with the signal mask camhost had. */
    sigset_t children, before;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    sigprocmask(SIG_BLOCK, &children, &before);
    const int ended = signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
    if (ended < 0)
        return 1;

    std::map<pid_t, ChildProcess> workers; /* ended with the spawner, unless released before */
    std::set<pid_t> told;                  /* workers whose end camhost has been told */
    /*
     * What camhost is yet to be told, in order. The spawner never waits for
     * camhost to read: it goes on taking requests meanwhile, so that neither
     * waits for the other.
     */
    std::deque<std::string> outbox;
    for (;;) {
        while (!outbox.empty() && SendPacket(socket, outbox.front(), {}, MSG_DONTWAIT))
            outbox.pop_front();
        if (!outbox.empty() && errno != EAGAIN && errno != EINTR)
            return 0;
        pollfd ready[2] = { { socket, static_cast<short>(POLLIN | (outbox.empty() ? 0 : POLLOUT)), 0 },
                            { ended, POLLIN, 0 } };
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if ((ready[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            while (read(ended, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
            }
            /* Seen, not reaped: the pid stays the worker's until camhost has done with it. */
            for (const auto &[pid, worker] : workers) {
                siginfo_t end{};
                if (told.count(pid) != 0 ||
                    waitid(P_PID, static_cast<id_t>(pid), &end, WEXITED | WNOHANG | WNOWAIT) != 0 || end.si_pid != pid)
                    continue;
                told.insert(pid);
                outbox.push_back(Messages::Pack(SpawnNews{ SpawnNews::kEnded, pid, WaitStatus(end) }));
            }
        }
        if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        std::string bytes;
        std::vector<int> fds;
        const ssize_t got = ReceivePacket(socket, bytes, fds);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        const std::optional<SpawnRequest> request = got > 0 ? Messages::Unpack<SpawnRequest>(bytes) : std::nullopt;
        if (!request) {
            /* camhost has gone, or the stream is broken: the spawner ends, and its workers with it. */
            CloseReceived(fds);
            return 0;
        }
        if (request->kind == SpawnRequest::kRelease) {
            CloseReceived(fds);
            workers.erase(request->pid);
            told.erase(request->pid);
            continue;
        }
        ChildProcess worker = ChildProcess::Start([&] {
            close(socket);
            close(ended);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            return body(fds);
        });
        const int error = errno;
        CloseReceived(fds);
        const pid_t pid = worker.Running() ? worker.Pid() : -1;
        if (worker.Running())
            workers.emplace(pid, std::move(worker));
        outbox.push_back(Messages::Pack(SpawnNews{ SpawnNews::kStarted, pid, pid > 0 ? 0 : error }));
    }
}

/*
 * ThreadSanitizer starts a thread of its own beside the first one the
 * program starts, and keeps it: under it, the count tells nothing.
 */
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadsCounted = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadsCounted = false;
#else
constexpr bool kThreadsCounted = true;
#endif
#else
constexpr bool kThreadsCounted = true;
#endif

/* This process runs one thread; a thread just joined may take a moment to leave the count. */
[[maybe_unused]] bool SingleThreaded()
{
    if (!kThreadsCounted)
        return true;
    for (int look = 0; look < 50; ++look) {
        if (Spawner::ThreadCount() <= 1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} /* namespace */

/**
 * \brief Forks the spawner, which forks each worker to run \a body
 *
 * It must be made while this process runs one thread (a debug build checks):
 * a process forked while another thread holds a lock (malloc's, stdio's, a
 * database library's, a sanitizer's) finds it held for ever. When it cannot
 * be made, each Spawn() says why.
 */
Spawner::Spawner(Body body)
{
    assert(SingleThreaded() && "the worker spawner is made while this process runs other threads");
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error_ = errno;
        return;
    }
    process_ = ChildProcess::Start([&] {
        close(pair[0]);
        return Serve(pair[1], body);
    });
    error_ = errno;
    close(pair[1]);
    if (!process_.Running()) {
        close(pair[0]);
        return;
    }
    error_ = 0;
    socket_ = pair[0];
}

/* The spawner ends once its socket closes, and ends the workers still running. */
Spawner::~Spawner()
{
    if (socket_ >= 0)
        close(socket_);
    if (process_.Running() && !process_.Await(DeadlineIn(kSpawnerEndingSeconds)))
        process_.End();
}

bool Spawner::ChecksThreads()
{
#ifdef NDEBUG
    return false;
#else
    return kThreadsCounted;
#endif
}

size_t Spawner::ThreadCount()
{
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ++count;
    return error ? 0 : count;
}

ChildProcess Spawner::Spawn(std::initializer_list<int> fds)
{
    const Deadline deadline = DeadlineIn(kStartSeconds);
    if (socket_ < 0) {
        errno = error_ != 0 ? error_ : ECHILD;
        return {};
    }
    started_.reset();
    if (!SendPacket(socket_, Messages::Pack(SpawnRequest{ SpawnRequest::kStart, 0 }), fds)) {
        const int error = errno;
        Lost(error);
        errno = error;
        return {};
    }
    while (!started_ && socket_ >= 0)
        if (!TakeNews(deadline))
            Lost(ETIMEDOUT);
    if (!started_) {
        errno = error_;
        return {};
    }
    if (started_->first < 0) {
        errno = started_->second;
        return {};
    }
    workers_.emplace(started_->first, std::nullopt);
    return ChildProcess(started_->first, this);
}

std::optional<int> Spawner::AwaitEnd(pid_t pid, Deadline deadline)
{
    for (;;) {
        auto worker = workers_.find(pid);
        if (worker == workers_.end())
            return KilledStatus();
        if (worker->second)
            return worker->second;
        if (!TakeNews(deadline))
            return std::nullopt;
    }
}

void Spawner::Release(pid_t pid)
{
    workers_.erase(pid);
    if (socket_ >= 0 && !SendPacket(socket_, Messages::Pack(SpawnRequest{ SpawnRequest::kRelease, pid })))
        Lost(errno);
}

bool Spawner::Holds(pid_t pid) const
{
    return socket_ >= 0 && workers_.count(pid) != 0;
}

/**
 * \brief Takes what the spawner said next, waiting for it until \a deadline
 *
 * False when nothing came by then, or there is no spawner to hear from any
 * more; a spawner that ended or said what cannot be read is lost.
 */
bool Spawner::TakeNews(Deadline deadline)
{
    if (socket_ < 0)
        return false;
    int wait = -1;
    if (deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    }
    pollfd ready{ socket_, POLLIN, 0 };
    const int polled = poll(&ready, 1, wait);
    if (polled < 0 && errno == EINTR)
        return wait != 0;
    if (polled == 0)
        return false;
    std::string bytes;
    std::vector<int> fds;
    const ssize_t got = polled < 0 ? -1 : ReceivePacket(socket_, bytes, fds);
    CloseReceived(fds);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    const std::optional<SpawnNews> news = got > 0 ? Messages::Unpack<SpawnNews>(bytes) : std::nullopt;
    if (!news) {
        Lost(ECHILD);
        return true;
    }
    if (news->kind == SpawnNews::kStarted)
        started_ = { news->pid, news->value };
    else if (auto worker = workers_.find(news->pid); worker != workers_.end())
        worker->second = news->value;
    return true;
}

/*
 * \brief No spawner any more (it ended, or cannot be heard): it is ended,
 * and its workers with it, by their parent-death signal
 */
void Spawner::Lost(int error)
{
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    error_ = error != 0 ? error : ECHILD;
    process_.End();
    for (auto &[pid, status] : workers_)
        if (!status)
            status = KilledStatus();
}

} /* namespace CamTools */
