// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The files the batch report page inlines, read into camhost when it is built.
#ifndef TOOLS_CAMHOST_PAGE_REPORTASSETS_H
#define TOOLS_CAMHOST_PAGE_REPORTASSETS_H

#include <string_view>

namespace CamTools {

/* Chart.js as a plain script; empty when the build found none. */
extern const std::string_view kReportChartJs;
/* The page's own script and style sheet (tools/camhost/page/). */
extern const std::string_view kReportPageScript;
extern const std::string_view kReportPageStyle;

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_PAGE_REPORTASSETS_H */
