// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// What a batch's status line says, redrawn by a thread of its own while the batch runs.
#ifndef TOOLS_CAMHOST_ENGINE_TERMINALSTATUS_H
#define TOOLS_CAMHOST_ENGINE_TERMINALSTATUS_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace CamTools {

class LinePrinter;

/*
 * The status of a batch, "[2/3] 12 per second, 1 failed: NAME" (NAME the
 * input the batch waits for). On a terminal a thread of its own hands it to
 * the line printer at a steady rate while the batch runs, so a hanging image
 * still shows.
 */
class TerminalStatus {
public:
    explicit TerminalStatus(LinePrinter &printer);
    ~TerminalStatus();
    TerminalStatus(const TerminalStatus &) = delete;
    TerminalStatus &operator=(const TerminalStatus &) = delete;

    /* Starts the redraws (on a terminal); \a total 0: not known yet. */
    void Start(size_t total);
    /* Ends them and clears the line. */
    void Stop();
    /* \a done inputs written, \a failed of them failed; \a next is the one waited for. */
    void Update(size_t done, size_t failed, const std::string &next);

    /* The status as it reads now. */
    std::string Text() const;

private:
    std::string TextLocked() const;
    void Redraw();

    LinePrinter &printer_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread redraw_;
    bool running_ = false;
    size_t total_ = 0;
    size_t done_ = 0;
    size_t failed_ = 0;
    std::string next_;
    std::chrono::steady_clock::time_point start_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_TERMINALSTATUS_H */
