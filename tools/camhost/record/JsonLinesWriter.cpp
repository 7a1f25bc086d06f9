// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Records as JSON lines: one object a line, the record's own JSON form, and the batch's end line.
#include "record/JsonLinesWriter.h"

#include "record/BatchEnd.h"

namespace CamTools {

/**
 * \brief The line after the last record: {"batchEnd":{...},"reportVersion":N}
 *
 * Told apart from a record by its key batchEnd, which no record has. Its keys
 * are sorted, as in a record; a reader ignores those inside batchEnd that it
 * does not know, so later versions may add some.
 */
std::string JsonLinesWriter::End(const BatchEnd &end) const
{
    auto orNull = [](const std::optional<std::string> &text) {
        return text ? nlohmann::json(*text) : nlohmann::json();
    };
    nlohmann::json reasons = nlohmann::json::object();
    for (const auto &[id, count] : end.reasonCounts)
        reasons[id] = count;
    nlohmann::json line = {
        { "batchEnd",
          {
              { "batchId", orNull(end.batchId) },
              { "complete", end.complete },
              { "failed", end.failed },
              { "finalPassed", end.modules.finalPassed },
              { "firstPassPassed", end.modules.firstPassPassed },
              { "history", orNull(end.history) },
              { "historyFault", orNull(end.historyFault) },
              { "inputs", end.inputs },
              { "interruptedBy", orNull(end.interruptedBy) },
              { "modules", end.modules.modules },
              { "options",
                { { "acceptModuleIds", end.acceptModuleIds },
                  { "allowBlank", end.allowBlank },
                  { "sensorName", orNull(end.sensorName) } } },
              { "passed", end.passed },
              { "reasonCounts", reasons },
              { "records", end.records },
              { "retests", end.modules.retests },
              { "station", orNull(end.station) },
          } },
        { "reportVersion", kReportVersion },
    };
    /* A sensor name given in bytes that are not UTF-8 keeps each bad byte as U+FFFD. */
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} /* namespace CamTools */
