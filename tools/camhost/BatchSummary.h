// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The counts of a batch and its speed, for the line at its end.
#ifndef TOOLS_CAMHOST_BATCHSUMMARY_H
#define TOOLS_CAMHOST_BATCHSUMMARY_H

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace CamTools {

class BatchSummary {
public:
    /* What an image came to; each image is exactly one of these. */
    enum class Outcome { Accepted, Rejected, Blank, Undecided, Unreadable };

    BatchSummary();

    void Count(Outcome outcome, bool duplicate);
    size_t Images() const { return images_; }
    size_t Of(Outcome outcome) const { return counts_[static_cast<size_t>(outcome)]; }
    size_t Duplicates() const { return duplicates_; }

    /* "3 images in 0.25 s, 12 per second: 1 accepted, ...", over the time since construction. */
    std::string Line() const;
    std::string Line(double seconds) const;

private:
    std::chrono::steady_clock::time_point start_;
    std::array<size_t, static_cast<size_t>(Outcome::Unreadable) + 1> counts_{};
    size_t images_ = 0;
    size_t duplicates_ = 0;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_BATCHSUMMARY_H */
