// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Records as JSON lines: one object a line, the record's own JSON form, and the batch's end line.
#ifndef TOOLS_CAMHOST_RECORD_JSONLINESWRITER_H
#define TOOLS_CAMHOST_RECORD_JSONLINESWRITER_H

#include "record/Inspection.h"
#include "record/RecordFormat.h"

namespace CamTools {

class JsonLinesWriter : public RecordFormat {
public:
    std::string Write(const Inspection &record) const override { return JsonLine(record); }
    std::string End(const BatchEnd &end) const override;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_JSONLINESWRITER_H */
