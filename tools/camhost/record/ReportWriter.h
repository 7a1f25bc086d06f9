// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The readable form of an inspection report.
#ifndef TOOLS_CAMHOST_RECORD_REPORTWRITER_H
#define TOOLS_CAMHOST_RECORD_REPORTWRITER_H

#include <string>

#include "record/Inspection.h"
#include "record/RecordFormat.h"

namespace CamTools {

class ReportWriter : public RecordFormat {
public:
    std::string Write(const Inspection &report) const override { return Text(report); }

    /*
     * A few aligned lines, the batch's outcome and the plug-in's verdict
     * first (an input that was not judged: that line alone, with why);
     * names escaped for a terminal.
     */
    static std::string Text(const Inspection &report);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_REPORTWRITER_H */
