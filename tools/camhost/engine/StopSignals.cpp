// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// SIGINT, SIGTERM and SIGHUP while a batch runs: the first stops it in order, a second at once.
#include "engine/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace CamTools {

namespace {

struct StopSignal {
    int number;
    const char *name;
};

constexpr StopSignal kStopSignals[] = { { SIGINT, "SIGINT" }, { SIGTERM, "SIGTERM" }, { SIGHUP, "SIGHUP" } };

volatile sig_atomic_t g_caught = 0;
int g_wake = -1;

void OnStopSignal(int signal)
{
    if (g_caught != 0) {
        /* The second: its default action, as soon as this handler returns and unblocks it. */
        struct sigaction fatal {};
        fatal.sa_handler = SIG_DFL;
        sigaction(signal, &fatal, nullptr);
        raise(signal);
        return;
    }
    g_caught = signal;
    const int saved = errno;
    if (g_wake >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(g_wake, &byte, 1);
    }
    errno = saved;
}

} /* namespace */

/**
 * \brief Catches the stop signals from here on
 *
 * Without a pipe the signals are still caught; the batch then sees the
 * first at its next input.
 */
StopSignals::StopSignals()
{
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe_[0] = pipe_[1] = -1;
    g_caught = 0;
    g_wake = pipe_[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const StopSignal &signal : kStopSignals)
        sigaddset(&action.sa_mask, signal.number);
    /* No SA_RESTART: a wait the signal cuts short returns, and the batch looks at once. */
    action.sa_flags = 0;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i].number, &action, &previous_[i]);
}

StopSignals::~StopSignals()
{
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i].number, &previous_[i], nullptr);
    g_wake = -1;
    for (int fd : pipe_)
        if (fd >= 0)
            close(fd);
}

int StopSignals::Signal() const
{
    return g_caught;
}

void StopSignals::Wake() const
{
    if (pipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(pipe_[1], &byte, 1);
    }
}

std::string StopSignals::Name(int signal)
{
    for (const StopSignal &known : kStopSignals)
        if (known.number == signal)
            return known.name;
    return "signal " + std::to_string(signal);
}

} /* namespace CamTools */
