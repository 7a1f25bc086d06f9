// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The line that names the input whose log lines follow, in a batch's dictionary log.
#ifndef TOOLS_CAMHOST_ENGINE_LOGMARKER_H
#define TOOLS_CAMHOST_ENGINE_LOGMARKER_H

#include <string_view>

namespace CamTools {

/*
 * With --log-references, each input's log lines follow one line of
 * camhost's own, "camhost log: NAME" (NAME escaped as every name is shown),
 * so that a device log kept apart from its records still ties each line to
 * its dump. Every other line of camhost's starts "camhost: ", with a name
 * perhaps, so none can be taken for it. camhost dict --decode prints such a
 * line as it is.
 */
inline constexpr std::string_view kLogMarker = "camhost log: ";

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_LOGMARKER_H */
