// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Where camhost finds the plug-in and the log dictionaries when none is named: beside its own location.
#ifndef TOOLS_CAMHOST_COMMANDS_PLUGIN_LOCATION_H
#define TOOLS_CAMHOST_COMMANDS_PLUGIN_LOCATION_H

#include <string>

namespace CamTools {

std::string DefaultPluginPath();
std::string DefaultDictionaryFolder();

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_COMMANDS_PLUGIN_LOCATION_H */
