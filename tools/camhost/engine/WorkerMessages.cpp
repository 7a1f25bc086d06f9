// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The records camhost and its workers exchange, packed in frames, and the framed read and write.
#include "engine/WorkerMessages.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include "support/SafeFile.h"

namespace CamTools::Messages {

namespace {

/* Waits until \a fd is ready for \a events; false once the deadline has passed. */
bool AwaitReady(int fd, short events, Deadline deadline)
{
    for (;;) {
        int wait = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait = static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
        }
        pollfd ready{ fd, events, 0 };
        if (poll(&ready, 1, wait) > 0)
            return true;
        /* Interrupted, or the deadline, checked above. */
    }
}

enum class Read { Whole, Ended, TimedOut };

Read ReadExact(int fd, char *at, size_t size, Deadline deadline)
{
    while (size > 0) {
        /* Without a deadline the read itself waits (or says EAGAIN, and the poll does). */
        if (deadline && !AwaitReady(fd, POLLIN, deadline))
            return Read::TimedOut;
        ssize_t got = SafeFile::ReadSome(fd, at, size);
        if (got < 0 && errno == EAGAIN) {
            if (!deadline)
                AwaitReady(fd, POLLIN, deadline);
            continue;
        }
        if (got <= 0)
            return Read::Ended;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return Read::Whole;
}

/* SIGPIPE was ignored when this process first wrote a message (camhost ignores it for good, first thing). */
bool SigpipeIgnored()
{
    static const bool ignored = [] {
        struct sigaction action {};
        return sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
    }();
    return ignored;
}

/*
 * One write with SIGPIPE blocked: a reader that has gone makes it fail with
 * EPIPE, whether or not the process ignores the signal, and a signal raised
 * by it is taken back before it is unblocked. Where the signal is ignored,
 * the write alone does that.
 */
ssize_t WriteWithoutSigpipe(int fd, const char *data, size_t size)
{
    if (SigpipeIgnored())
        return write(fd, data, size);
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written = write(fd, data, size);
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

std::string Framed(std::string_view payload)
{
    if (payload.size() > kMaxFrame)
        throw std::length_error("a message too long for a frame");
    const auto size = static_cast<uint32_t>(payload.size());
    std::string frame(reinterpret_cast<const char *>(&size), sizeof(size));
    frame += payload;
    return frame;
}

bool Unframe(std::string &incoming, std::string &payload)
{
    uint32_t size = 0;
    if (incoming.size() < sizeof(size))
        return false;
    std::memcpy(&size, incoming.data(), sizeof(size));
    if (size > kMaxFrame)
        throw std::length_error("a frame longer than any message");
    if (incoming.size() - sizeof(size) < size)
        return false;
    payload.assign(incoming, sizeof(size), size);
    incoming.erase(0, sizeof(size) + size);
    return true;
}

Ending ReadFrame(int fd, std::string &payload, Deadline deadline)
{
    uint32_t size = 0;
    Read read = ReadExact(fd, reinterpret_cast<char *>(&size), sizeof(size), deadline);
    if (read == Read::Whole && size > kMaxFrame)
        return Ending::Ended;
    if (read == Read::Whole) {
        payload.resize(size);
        read = ReadExact(fd, payload.data(), size, deadline);
    }
    if (read != Read::Whole)
        payload.clear();
    return read == Read::Whole ? Ending::Whole : read == Read::Ended ? Ending::Ended : Ending::TimedOut;
}

bool WriteFrame(int fd, std::string_view payload, Deadline deadline)
{
    const std::string frame = Framed(payload);
    for (size_t done = 0; done < frame.size();) {
        ssize_t written = WriteWithoutSigpipe(fd, frame.data() + done, frame.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
            if (!AwaitReady(fd, POLLOUT, deadline))
                return false;
        } else if (written == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

ssize_t WriteSome(int fd, std::string_view bytes)
{
    return WriteWithoutSigpipe(fd, bytes.data(), bytes.size());
}

} /* namespace CamTools::Messages */
