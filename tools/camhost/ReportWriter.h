// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The readable form of an inspection report.
#ifndef TOOLS_CAMHOST_REPORTWRITER_H
#define TOOLS_CAMHOST_REPORTWRITER_H

#include <string>

#include <nlohmann/json.hpp>

namespace CamTools {

class ReportWriter {
public:
    /* A few aligned lines, the verdict first. */
    static std::string Text(const nlohmann::json &report);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_REPORTWRITER_H */
