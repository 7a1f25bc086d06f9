// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A test host: the shared plug-in loader, on the plug-in this build made.
#include "plugin_host.h"

namespace CamTest {

const char *PluginPath()
{
    return CAM_PLUGIN_PATH;
}

} /* namespace CamTest */
