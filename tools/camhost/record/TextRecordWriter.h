// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The readable form of an inspection record.
#ifndef TOOLS_CAMHOST_RECORD_TEXTRECORDWRITER_H
#define TOOLS_CAMHOST_RECORD_TEXTRECORDWRITER_H

#include <string>

#include "record/Inspection.h"
#include "record/RecordFormat.h"

namespace CamTools {

class TextRecordWriter : public RecordFormat {
public:
    std::string Write(const Inspection &record) const override { return Text(record); }

    /*
     * A few aligned lines, the batch's outcome and the plug-in's verdict
     * first (an input that was not judged: that line alone, with why);
     * names escaped for a terminal.
     */
    static std::string Text(const Inspection &record);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_TEXTRECORDWRITER_H */
