// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The fields of one inspect --json record that a batch report is made from.
#ifndef TOOLS_CAMHOST_RECORD_BATCHRECORD_H
#define TOOLS_CAMHOST_RECORD_BATCHRECORD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/Inspection.h"
#include "module/otp_image.h"

namespace CamTools {

/*
 * What the report reads of a record, by its JSON keys: a key the record
 * lacks (or holds null) is an empty optional. Reasons are indices into
 * kReasons, in the record's order.
 */
struct BatchRecord {
    static constexpr size_t kCodePoints = HalCamera::kOtpCodeEntryCount;
    static constexpr size_t kAwbWords = HalCamera::kOtpAwbSize / 2;

    std::string file;
    std::string fileExact; /* the name's bytes, which need not be UTF-8 */
    bool passed = false;
    std::vector<size_t> reasons;
    std::optional<std::string> notJudged;
    std::optional<std::string> fileTime;
    std::optional<std::string> pluginBuildId;
    std::optional<std::string> camhostBuildId;
    std::optional<std::string> serialText;
    std::optional<std::string> serialHex;
    std::optional<int64_t> serialResult; /* GetSN's answer: a number was read only when it is 0 */
    std::optional<std::string> contentHash;
    std::optional<std::string> duplicateOf;
    std::optional<std::string> duplicateOfExact;
    bool repeatOfAnotherBatch = false; /* the history held the number for another batch's read */
    std::array<std::optional<int64_t>, kCodePoints> codes;
    std::array<std::optional<int64_t>, kCodePoints> references;
    std::array<std::optional<int64_t>, kAwbWords> awb;
    bool checksumTested = false;
    std::optional<int64_t> offBy;
    size_t sameFileAs = 0;
    /* The module's first passed read, of every run the report reads; a record read alone is its own. */
    bool firstPassedRead = true;
};

/* Reasons are indices into kReasons; this one's record says why it was not judged. */
inline constexpr size_t kNotJudgedReason = static_cast<size_t>(Reason::NotJudged);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_BATCHRECORD_H */
