// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A line of camhost's own on standard error: its prefix, the message escaped.
#ifndef TOOLS_CAMHOST_SUPPORT_TOOLLINE_H
#define TOOLS_CAMHOST_SUPPORT_TOOLLINE_H

#include <string>
#include <string_view>

namespace CamTools {

/* What every line camhost writes of its own on standard error starts with. */
inline constexpr char kToolPrefix[] = "camhost: ";

std::string ToolLine(std::string_view message);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_SUPPORT_TOOLLINE_H */
