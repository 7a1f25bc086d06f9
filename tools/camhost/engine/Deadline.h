// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A point in time by which a wait gives up; none: it waits for as long as it takes.
#ifndef TOOLS_CAMHOST_ENGINE_DEADLINE_H
#define TOOLS_CAMHOST_ENGINE_DEADLINE_H

#include <chrono>
#include <optional>

namespace CamTools {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/* The deadline \a seconds from now; none for 0. */
inline Deadline DeadlineIn(double seconds)
{
    if (seconds <= 0)
        return std::nullopt;
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_DEADLINE_H */
