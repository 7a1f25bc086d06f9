// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A test host: loads the built plug-in with dlopen and hands out its objects.
#include "plugin_host.h"

#include <dlfcn.h>

#include <stdexcept>

namespace CamTest {

const char *PluginPath()
{
    return CAM_PLUGIN_PATH;
}

namespace {

void *Resolve(void *handle, const char *name)
{
    void *symbol = dlsym(handle, name);
    if (symbol == nullptr)
        throw std::runtime_error(std::string("plug-in lacks ") + name);
    return symbol;
}

} /* namespace */

PluginHost::PluginHost(const std::string &path) : path_(path), handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle_ == nullptr)
        throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
    getSpec_ = reinterpret_cast<GetSpecFunction>(Resolve(handle_, kGetSpecSymbol));
    getParam_ = reinterpret_cast<GetParamFunction>(Resolve(handle_, kGetParamSymbol));
    camLogPrintFile_ = reinterpret_cast<CamLogPrintFileFunction>(Resolve(handle_, kCamLogPrintFileSymbol));
    halLogLevel_ = static_cast<int *>(Resolve(handle_, kHalLogLevelSymbol));
}

PluginHost::~PluginHost()
{
    Unload();
}

bool PluginHost::Unload()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    return !PluginLoaded(path_);
}

void *PluginHost::Symbol(const char *name) const
{
    return dlsym(handle_, name);
}

std::shared_ptr<HalCamera::ISensorSpec> PluginHost::Spec() const
{
    std::shared_ptr<HalCamera::ISensorSpec> spec;
    getSpec_(spec);
    return spec;
}

std::shared_ptr<HalCamera::IImagingParam> PluginHost::Param() const
{
    std::shared_ptr<HalCamera::IImagingParam> param;
    getParam_(param);
    return param;
}

int &PluginHost::HalLogLevel() const
{
    return *halLogLevel_;
}

bool PluginLoaded(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

} /* namespace CamTest */
