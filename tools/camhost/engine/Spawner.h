// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A single-threaded fork server that starts the worker processes and tells of their ends.
#ifndef TOOLS_CAMHOST_ENGINE_SPAWNER_H
#define TOOLS_CAMHOST_ENGINE_SPAWNER_H

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <utility>
#include <optional>
#include <vector>

#include "engine/ChildProcess.h"
#include "engine/Deadline.h"

namespace CamTools {

/*
 * A process forked from this one while it has a single thread, which forks
 * each worker on request from that early state: a worker never starts in a
 * copy of a process whose other threads held a lock at the fork. The workers
 * are its children; it tells this process of each one's end and reaps it
 * once told it may. It ends when this process closes its socket or dies.
 */
class Spawner {
public:
    /* Runs in each worker, given the descriptors it was started with; its answer is the worker's exit status. */
    using Body = std::function<int(const std::vector<int> &fds)>;

    explicit Spawner(Body body);
    ~Spawner();
    Spawner(const Spawner &) = delete;
    Spawner &operator=(const Spawner &) = delete;

    /*
     * Starts a worker that runs the body with copies of \a fds (this process
     * keeps and closes its own). An empty child, with errno set, when it
     * cannot be started.
     */
    ChildProcess Spawn(std::initializer_list<int> fds);

    /* The threads this process runs, as the kernel counts them; 0 when that cannot be told. */
    static size_t ThreadCount();
    /* A spawner made while other threads run stops the program: this build checks, and can tell. */
    static bool ChecksThreads();

private:
    friend class ChildProcess;

    /* The wait status of \a pid once it has ended, or nothing at \a deadline. */
    std::optional<int> AwaitEnd(pid_t pid, Deadline deadline);
    /* Done with \a pid, which has ended: the spawner reaps it. */
    void Release(pid_t pid);
    /* \a pid is a worker that has not been released: a signal sent to it reaches it and no other process. */
    bool Holds(pid_t pid) const;
    /* Takes the next message, waiting until \a deadline; false when none came. */
    bool TakeNews(Deadline deadline);
    void Lost(int error);

    ChildProcess process_;
    int socket_ = -1;
    int error_ = 0;                                /* why there is no spawner (any more) */
    std::optional<std::pair<pid_t, int>> started_; /* the answer to the start under way: the pid, or -1 and errno */
    std::map<pid_t, std::optional<int>> workers_;  /* started, not released: the wait status once ended */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_SPAWNER_H */
