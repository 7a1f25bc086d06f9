// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The formats a batch writes its records in, behind one interface.
#include "record/RecordFormat.h"

#include "record/CsvWriter.h"
#include "record/JsonLinesWriter.h"
#include "record/ReportWriter.h"

namespace CamTools {

std::unique_ptr<RecordFormat> RecordFormat::For(ReportFormat format)
{
    switch (format) {
        case ReportFormat::Json:
            return std::make_unique<JsonLinesWriter>();
        case ReportFormat::Csv:
            return std::make_unique<CsvWriter>();
        case ReportFormat::Text:
            break;
    }
    return std::make_unique<ReportWriter>();
}

} /* namespace CamTools */
