// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// One load of a plug-in file with dlopen, as the camera HAL loads it.
#ifndef TOOLS_LOADER_PLUGIN_LIBRARY_H
#define TOOLS_LOADER_PLUGIN_LIBRARY_H

#include <memory>
#include <stdexcept>
#include <string>

#include "export/plugin_entry.h"

namespace CamTools {

/* The file could not be loaded, or it is not a camera-module plug-in. */
class PluginLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/*
 * dlopen on construction, dlclose on destruction. Each load builds fresh
 * singletons, as long as nobody else holds the library open; references
 * handed out must be dropped before the unload.
 */
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string &path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;

    const std::string &Path() const { return path_; }
    void *Symbol(const char *name) const;
    std::shared_ptr<HalCamera::ISensorSpec> Spec() const;
    std::shared_ptr<HalCamera::IImagingParam> Param() const;
    GetSpecFunction GetSpec() const { return getSpec_; }
    GetParamFunction GetParam() const { return getParam_; }
    CamLogPrintFileFunction CamLogPrintFile() const { return camLogPrintFile_; }
    /* gHalLogLevel itself, for a host that writes it directly. */
    int &HalLogLevel() const { return *halLogLevel_; }
    /* Stores gHalLogLevel the way the plug-in reads it. */
    void SetLogLevel(int level) const;

    /* Unloads early; true when the library really left the process. */
    bool Unload();
    /* Unloads early without asking whether the library left. */
    void Close();

    /* True while the file at \a path is mapped in this process. */
    static bool IsLoaded(const std::string &path);
    /*
     * Why a file that dlopen refused cannot run here, when its ELF header
     * tells ("built for AArch64, this host is x86-64"); empty otherwise.
     */
    static std::string ForeignBinary(const std::string &path);

private:
    void *Require(const char *symbol) const;

    std::string path_;
    void *handle_;
    GetSpecFunction getSpec_ = nullptr;
    GetParamFunction getParam_ = nullptr;
    CamLogPrintFileFunction camLogPrintFile_ = nullptr;
    int *halLogLevel_ = nullptr;
};

} /* namespace CamTools */

#endif /* TOOLS_LOADER_PLUGIN_LIBRARY_H */
