// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A forked child process: started, awaited with a deadline, ended.
#ifndef TOOLS_CAMHOST_ENGINE_CHILDPROCESS_H
#define TOOLS_CAMHOST_ENGINE_CHILDPROCESS_H

#include <sys/types.h>

#include <functional>
#include <optional>

#include "engine/Deadline.h"

namespace CamTools {

class Spawner;

/*
 * A child forked from this process that runs a function and exits with its
 * answer, or one that a Spawner forked for this process. It dies with the
 * process that started it, so none outlives a batch. One that is still
 * running when its owner lets go of it is ended.
 */
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess &&other) noexcept;
    ChildProcess &operator=(ChildProcess &&other) noexcept;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    /*
     * Forks a child that runs \a body and _exits with its answer (1 when it
     * throws). An empty child, with errno set, when fork fails.
     */
    static ChildProcess Start(const std::function<int()> &body);

    pid_t Pid() const { return pid_; }
    /* Started and not yet awaited or ended. */
    bool Running() const { return pid_ > 0; }

    /* Its wait status once it has ended, or nothing at \a deadline (it still runs). */
    std::optional<int> Await(Deadline deadline = std::nullopt);
    /* Its wait status, if it has already ended; never waits. */
    std::optional<int> Poll();
    /* Kills it (SIGKILL) and reaps it; its wait status. */
    int End();
    /* Sends it \a signal, while its pid is surely still its own; false when not sent. */
    bool Signal(int signal);

private:
    friend class Spawner;

    explicit ChildProcess(pid_t pid, Spawner *spawner = nullptr) : pid_(pid), spawner_(spawner) {}
    /* \a status, once it has one: the spawner is done with it. */
    std::optional<int> Released(std::optional<int> status);

    pid_t pid_ = -1;
    Spawner *spawner_ = nullptr; /* the spawner whose child it is; none: this process's own */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_CHILDPROCESS_H */
