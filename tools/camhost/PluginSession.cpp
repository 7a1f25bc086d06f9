// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// One load of a plug-in file, as the camera HAL loads it.
#include "PluginSession.h"

#include <dlfcn.h>


#include "ToolError.h"

namespace CamTools {

/**
 * \brief Loads the plug-in at \a path and finds its entry points
 *
 * A library that loads but is not a plug-in is unloaded again before the
 * error naming the missing entry point is thrown.
 */
PluginSession::PluginSession(const std::string &path)
    : path_(path), handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)), getSpec_(nullptr), getParam_(nullptr),
      halLogLevel_(nullptr)
{
    if (handle_ == nullptr) {
        const char *why = dlerror();
        throw ToolError(kExitUnreadable, "cannot load plug-in " + path + ": " + (why ? why : "unknown error"), true);
    }
    try {
        getSpec_ = reinterpret_cast<GetSpecFunction>(Require(kGetSpecSymbol));
        getParam_ = reinterpret_cast<GetParamFunction>(Require(kGetParamSymbol));
        halLogLevel_ = static_cast<int *>(Require(kHalLogLevelSymbol));
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

PluginSession::~PluginSession()
{
    dlclose(handle_);
}

void *PluginSession::Require(const char *symbol) const
{
    void *address = dlsym(handle_, symbol);
    if (address == nullptr)
        throw ToolError(kExitUnreadable, path_ + " is not a camera-module plug-in: no entry point " + symbol, true);
    return address;
}

std::shared_ptr<HalCamera::ISensorSpec> PluginSession::Spec() const
{
    std::shared_ptr<HalCamera::ISensorSpec> spec;
    getSpec_(spec);
    return spec;
}

std::shared_ptr<HalCamera::IImagingParam> PluginSession::Param() const
{
    std::shared_ptr<HalCamera::IImagingParam> param;
    getParam_(param);
    return param;
}

/* The plug-in reads its level with acquire loads; the host writes it the same way. */
void PluginSession::SetLogLevel(int level) const
{
    __atomic_store_n(halLogLevel_, level, __ATOMIC_RELEASE);
}

} /* namespace CamTools */
