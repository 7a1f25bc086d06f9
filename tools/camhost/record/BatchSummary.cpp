// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The counts of a batch and its speed, for the line at its end.
#include "record/BatchSummary.h"

#include <cstdio>

namespace CamTools {

BatchSummary::BatchSummary() : start_(std::chrono::steady_clock::now()) {}

uint32_t BatchSummary::Bits(const std::vector<Reason> &reasons)
{
    uint32_t bits = 0;
    for (Reason reason : reasons)
        bits |= 1U << static_cast<unsigned>(reason);
    return bits;
}

void BatchSummary::Count(uint32_t reasons)
{
    ++inputs_;
    if (reasons != 0)
        ++failed_;
    for (size_t i = 0; i < counts_.size(); ++i) {
        if ((reasons & (1U << i)) != 0)
            ++counts_[i];
    }
}

double BatchSummary::Seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string BatchSummary::Line() const
{
    return Line(Seconds());
}

std::string BatchSummary::Line(double seconds) const
{
    char head[128];
    double rate = seconds > 0 ? static_cast<double>(inputs_) / seconds : 0;
    std::snprintf(head, sizeof(head), "%zu %s in %.2f s, %.0f per second: %zu passed, %zu failed", inputs_,
                  inputs_ == 1 ? "input" : "inputs", seconds, rate, Passed(), failed_);
    std::string line = head;
    std::string reasons;
    for (size_t i = 0; i < counts_.size(); ++i) {
        if (counts_[i] > 0)
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(counts_[i]) + " " +
                       ReasonName(static_cast<Reason>(i));
    }
    return reasons.empty() ? line : line + " (" + reasons + ")";
}

} /* namespace CamTools */
