// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Records as CSV rows: a fixed column order, RFC 4180 quoting.
#ifndef TOOLS_CAMHOST_RECORD_CSVWRITER_H
#define TOOLS_CAMHOST_RECORD_CSVWRITER_H

#include <string>
#include <string_view>
#include <vector>

#include "record/Inspection.h"
#include "record/RecordFormat.h"

namespace CamTools {

class CsvWriter : public RecordFormat {
public:
    std::string Begin() const override { return Header(); }
    std::string Write(const Inspection &record) const override { return Row(record); }

    /* The columns: the record's JSON keys, a nested key written parent.child. */
    static const std::vector<std::string> &Columns();

    /* The header line and a record's row, each ended by CR LF. */
    static std::string Header();
    static std::string Row(const Inspection &record);

    /* One field, quoted when it holds a comma, a quote, a CR or an LF. */
    static std::string Field(std::string_view text);
    static std::string Line(const std::vector<std::string> &fields);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_CSVWRITER_H */
