// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A line's low and high limits for the code table's codes and the white-balance words.
#ifndef TOOLS_CAMHOST_PAGE_CALIBRATIONLIMITS_H
#define TOOLS_CAMHOST_PAGE_CALIBRATIONLIMITS_H

#include <array>
#include <optional>
#include <string>

#include "record/BatchRecord.h"

namespace CamTools {

class CalibrationLimits {
public:
    struct Limit {
        double low;
        double high;
    };

    /* The limits of \a path (report --limits); throws ToolError (status 2) naming what is wrong. */
    static CalibrationLimits Read(const std::string &path);
    static CalibrationLimits Parse(const std::string &text);

    bool Given() const { return given_; }
    const std::string &Source() const { return source_; }

    std::array<std::optional<Limit>, BatchRecord::kCodePoints> codes;
    std::array<std::optional<Limit>, BatchRecord::kAwbWords> awb;

private:
    bool given_ = false;
    std::string source_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_PAGE_CALIBRATIONLIMITS_H */
