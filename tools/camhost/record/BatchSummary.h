// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The counts of a batch and its speed, for the line at its end.
#ifndef TOOLS_CAMHOST_RECORD_BATCHSUMMARY_H
#define TOOLS_CAMHOST_RECORD_BATCHSUMMARY_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "record/Inspection.h"
#include "record/ModuleReads.h"

namespace CamTools {

/*
 * Each input (one read of one module) counts once, as passed or failed,
 * whatever the reason: an input not judged is a failed one too. A failed
 * input counts under each of its reasons. The line ends with the modules
 * the reads were of (ModuleReads): their first-pass and final yield.
 */
class BatchSummary {
public:
    BatchSummary();

    /* An input with these reasons (bit N: Reason N); none: passed. */
    void Count(uint32_t reasons);
    size_t Inputs() const { return inputs_; }
    size_t Passed() const { return inputs_ - failed_; }
    size_t Failed() const { return failed_; }
    size_t Of(Reason reason) const { return counts_[static_cast<size_t>(reason)]; }

    /*
     * "3 inputs in 0.25 s, 12 per second: 1 passed, 2 failed (1 rejected, 1 blank); 3 modules: first-pass
     * yield 33.3% (1), final yield 33.3% (1), 0 retests", over the time since construction.
     */
    std::string Line(const ModuleCounts &modules) const;
    std::string Line(double seconds, const ModuleCounts &modules) const;
    double Seconds() const;

    static uint32_t Bits(const std::vector<Reason> &reasons);

private:
    std::chrono::steady_clock::time_point start_;
    std::array<size_t, kReasonCount> counts_{};
    size_t inputs_ = 0;
    size_t failed_ = 0;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_BATCHSUMMARY_H */
