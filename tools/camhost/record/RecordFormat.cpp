// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The formats a batch writes its records in, behind one interface.
#include "record/RecordFormat.h"

#include "record/CsvWriter.h"
#include "record/JsonLinesWriter.h"
#include "record/TextRecordWriter.h"

namespace CamTools {

std::unique_ptr<RecordFormat> RecordFormat::For(Kind kind)
{
    switch (kind) {
        case Kind::Json:
            return std::make_unique<JsonLinesWriter>();
        case Kind::Csv:
            return std::make_unique<CsvWriter>();
        case Kind::Text:
            break;
    }
    return std::make_unique<TextRecordWriter>();
}

} /* namespace CamTools */
