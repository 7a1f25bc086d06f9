// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A test host: loads the built plug-in with dlopen and hands out its objects.
#ifndef TESTS_SUPPORT_PLUGIN_HOST_H
#define TESTS_SUPPORT_PLUGIN_HOST_H

#include <memory>
#include <string>

#include "export/plugin_entry.h"

namespace CamTest {

/* The plug-in under test, as the build made it. */
const char *PluginPath();

/*
 * One load of the plug-in: dlopen on construction, dlclose on destruction.
 * Each load builds fresh singletons, as long as nobody else holds the
 * library open; references handed out must be dropped before the unload.
 */
class PluginHost {
public:
    explicit PluginHost(const std::string &path = PluginPath());
    ~PluginHost();
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    void *Symbol(const char *name) const;
    std::shared_ptr<HalCamera::ISensorSpec> Spec() const;
    std::shared_ptr<HalCamera::IImagingParam> Param() const;
    int &HalLogLevel() const;
    GetSpecFunction GetSpec() const { return getSpec_; }
    GetParamFunction GetParam() const { return getParam_; }
    CamLogPrintFileFunction CamLogPrintFile() const { return camLogPrintFile_; }

    /* Unloads early; true when the library really left the process. */
    bool Unload();

private:
    std::string path_;
    void *handle_;
    GetSpecFunction getSpec_;
    GetParamFunction getParam_;
    CamLogPrintFileFunction camLogPrintFile_;
    int *halLogLevel_;
};

/* True while the plug-in is mapped in this process. */
bool PluginLoaded(const std::string &path = PluginPath());

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_PLUGIN_HOST_H */
