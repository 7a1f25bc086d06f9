// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// SIGINT, SIGTERM and SIGHUP while a batch runs: the first stops it in order, a second at once.
#ifndef TOOLS_CAMHOST_ENGINE_STOPSIGNALS_H
#define TOOLS_CAMHOST_ENGINE_STOPSIGNALS_H

#include <signal.h>

#include <string>

namespace CamTools {

/*
 * While one lives, the first SIGINT, SIGTERM or SIGHUP is noted and makes
 * Descriptor() readable, so the batch can stop taking inputs and finish the
 * ones in hand; a second one of them ends the process at once, by that
 * signal. Only one may live at a time.
 */
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    /* Readable once a stop signal came; -1 when none can be watched for. */
    int Descriptor() const { return pipe_[0]; }
    /* The signal that came; 0: none yet. */
    int Signal() const;
    /* Makes Descriptor() readable without a signal: the batch stops as a signal stops it. Safe from any thread. */
    void Wake() const;

    /* "SIGINT", "SIGTERM" or "SIGHUP". */
    static std::string Name(int signal);

private:
    int pipe_[2] = { -1, -1 };
    struct sigaction previous_[3]{}; /* each stop signal's action before */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_STOPSIGNALS_H */
