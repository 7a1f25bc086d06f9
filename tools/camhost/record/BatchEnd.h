// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// What a batch says at its end: whether it ran to the end, its counts and its options.
#ifndef TOOLS_CAMHOST_RECORD_BATCHEND_H
#define TOOLS_CAMHOST_RECORD_BATCHEND_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/ModuleReads.h"

namespace CamTools {

/* What a batch's end names as having stopped it when its history failed. */
inline constexpr const char *kHistoryInterruption = "history";

/*
 * The end of a batch's records. The counts are over the records written,
 * which are a gapless prefix of the inputs: all of them when complete.
 */
struct BatchEnd {
    bool complete = true; /* every input has its record */
    std::optional<std::string>
        interruptedBy; /* "SIGINT", "SIGTERM" or "SIGHUP": the signal that stopped it; or "history" */
    std::optional<std::string> historyFault; /* why the history failed, when it stopped the batch */
    size_t inputs = 0;                       /* the inputs the batch knew of */
    size_t records = 0;                      /* records written */
    size_t passed = 0;
    size_t failed = 0;
    std::vector<std::pair<std::string, size_t>> reasonCounts; /* reason id, count: only reasons counted */
    ModuleCounts modules;                                     /* of the records written (ModuleReads) */
    std::optional<std::string> history; /* the history whose view the module figures are; none: the batch's own */
    std::optional<std::string> station; /* with a history: this station's name in it */
    std::optional<std::string> batchId; /* with a history that was opened: this batch's id in it */
    bool allowBlank = false;
    std::vector<uint8_t> acceptModuleIds;  /* --accept-module-id */
    std::optional<std::string> sensorName; /* the name given; none: the plug-in's own */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_BATCHEND_H */
