// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A test host: the shared plug-in loader, on the plug-in this build made.
#ifndef TESTS_SUPPORT_PLUGIN_HOST_H
#define TESTS_SUPPORT_PLUGIN_HOST_H

#include <string>

#include "tools/loader/plugin_library.h"

namespace CamTest {

/* The plug-in under test, as the build made it. */
const char *PluginPath();

/* One load of the plug-in under test (or of the file at \a path). */
class PluginHost : public CamTools::PluginLibrary {
public:
    explicit PluginHost(const std::string &path = PluginPath()) : PluginLibrary(path) {}
};

/* True while the plug-in is mapped in this process. */
inline bool PluginLoaded(const std::string &path = PluginPath())
{
    return CamTools::PluginLibrary::IsLoaded(path);
}

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_PLUGIN_HOST_H */
