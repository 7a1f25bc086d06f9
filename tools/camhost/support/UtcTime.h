// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A UTC date or time as the command line gives it, read without backtracking.
#ifndef TOOLS_CAMHOST_SUPPORT_UTCTIME_H
#define TOOLS_CAMHOST_SUPPORT_UTCTIME_H

#include <optional>
#include <string>
#include <string_view>

namespace CamTools {

/* "2026-12-25", "2026-12-25T08", ... "2026-12-25T08:30:00.000Z": the time without its Z, or none. */
std::optional<std::string> UtcTime(std::string_view text);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_SUPPORT_UTCTIME_H */
