// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// One load of a plug-in file, as the camera HAL loads it.
#ifndef TOOLS_CAMHOST_PLUGINSESSION_H
#define TOOLS_CAMHOST_PLUGINSESSION_H

#include <memory>
#include <string>

#include "export/plugin_entry.h"

namespace CamTools {

/*
 * dlopen on construction, dlclose on destruction. Throws ToolError (status 3)
 * when the file cannot be loaded or lacks an entry point of a plug-in.
 */
class PluginSession {
public:
    explicit PluginSession(const std::string &path);
    ~PluginSession();
    PluginSession(const PluginSession &) = delete;
    PluginSession &operator=(const PluginSession &) = delete;

    std::shared_ptr<HalCamera::ISensorSpec> Spec() const;
    std::shared_ptr<HalCamera::IImagingParam> Param() const;
    void SetLogLevel(int level) const;

private:
    void *Require(const char *symbol) const;

    std::string path_;
    void *handle_;
    GetSpecFunction getSpec_;
    GetParamFunction getParam_;
    int *halLogLevel_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_PLUGINSESSION_H */
