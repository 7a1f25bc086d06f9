// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The counts of a batch and its speed, for the line at its end.
#include "record/BatchSummary.h"

#include <cstdio>

namespace CamTools {

// Tallies inputs by failure reason and turns the totals into one line of text. Bits packs an
// input's reasons into the mask layout that Count reads, and Line joins those totals with the
// caller's module figures. The clock starts at construction, so the rate includes any time spent
// before the first Count.
BatchSummary::BatchSummary() : start_(std::chrono::steady_clock::now()) {}

// Reason value n sets bit n, so values 0 and 3 give 9 and a repeated reason still counts once.
// Values must stay below 32, the width of the mask.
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
    // An input with several reasons fails once but raises several counters, so the reason counts
    // can add up to more than failed_.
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

std::string BatchSummary::Line(const ModuleCounts &modules) const
{
    return Line(Seconds(), modules);
}

namespace {

/* "first-pass yield 99.2% (9870)": a share of the modules and its count. */
std::string Yield(const char *name, size_t passed, size_t modules)
{
    char text[96];
    // No modules gives 0.0% instead of a division by zero; 9870 of 9950 gives 99.2%.
    std::snprintf(text, sizeof(text), "%s %.1f%% (%zu)", name,
                  modules == 0 ? 0.0 : 100.0 * static_cast<double>(passed) / static_cast<double>(modules), passed);
    return text;
}

} /* namespace */

std::string BatchSummary::Line(double seconds, const ModuleCounts &modules) const
{
    char head[128];
    double rate = seconds > 0 ? static_cast<double>(inputs_) / seconds : 0;
    std::snprintf(head, sizeof(head), "%zu %s in %.2f s, %.0f per second: %zu passed, %zu failed", inputs_,
                  inputs_ == 1 ? "input" : "inputs", seconds, rate, Passed(), failed_);
    std::string line = head;
    std::string reasons;
    // Reasons appear in enum order, not by frequency, and those with no count are left out.
    for (size_t i = 0; i < counts_.size(); ++i) {
        if (counts_[i] > 0)
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(counts_[i]) + " " +
                       ReasonName(static_cast<Reason>(i));
    }
    if (!reasons.empty())
        line += " (" + reasons + ")";
    line += "; " + std::to_string(modules.modules) + (modules.modules == 1 ? " module: " : " modules: ") +
            Yield("first-pass yield", modules.firstPassPassed, modules.modules) + ", " +
            Yield("final yield", modules.finalPassed, modules.modules) + ", " + std::to_string(modules.retests) +
            (modules.retests == 1 ? " retest" : " retests");
    return line;
}

} /* namespace CamTools */
