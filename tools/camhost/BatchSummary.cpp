// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The counts of a batch and its speed, for the line at its end.
#include "BatchSummary.h"

#include <cstdio>
#include <iterator>

namespace CamTools {

namespace {

/* In the order of BatchSummary::Outcome. */
constexpr const char *kOutcomeNames[] = { "accepted", "rejected", "blank", "undecided", "unreadable" };

} /* namespace */

BatchSummary::BatchSummary() : start_(std::chrono::steady_clock::now())
{
    static_assert(std::size(kOutcomeNames) == std::tuple_size_v<decltype(counts_)>);
}

void BatchSummary::Count(Outcome outcome, bool duplicate)
{
    ++counts_[static_cast<size_t>(outcome)];
    ++images_;
    if (duplicate)
        ++duplicates_;
}

std::string BatchSummary::Line() const
{
    return Line(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
}

std::string BatchSummary::Line(double seconds) const
{
    char head[96];
    double rate = seconds > 0 ? static_cast<double>(images_) / seconds : 0;
    std::snprintf(head, sizeof(head), "%zu images in %.2f s, %.0f per second:", images_, seconds, rate);
    std::string line = head;
    for (size_t i = 0; i < counts_.size(); ++i)
        line += (i == 0 ? " " : ", ") + std::to_string(counts_[i]) + " " + kOutcomeNames[i];
    line += ", " + std::to_string(duplicates_) + (duplicates_ == 1 ? " duplicate" : " duplicates");
    return line;
}

} /* namespace CamTools */
