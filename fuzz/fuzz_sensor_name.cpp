// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// GetSensorType on arbitrary names, against the rule it follows: the first
// suffix of the table, in its byte-wise order, that occurs anywhere in the name.
#include <cstdlib>
#include <string>

#include "hilog_stand_in.h"
#include "sensor/module_type_suffixes.h"
#include "support/plugin_host.h"

namespace {

CamTest::PluginHost *g_host;
std::shared_ptr<HalCamera::ISensorSpec> *g_spec;

int8_t Expected(const std::string &name)
{
    for (const HalCamera::ModuleTypeSuffix &entry : HalCamera::kModuleTypeSuffixes) {
        if (name.find(entry.suffix) != std::string::npos)
            return entry.moduleType;
    }
    return HalCamera::kModuleTypeUnknown;
}

} /* namespace */

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    HiLogStandInSetEcho(0);
    g_host = new CamTest::PluginHost;
    g_spec = new std::shared_ptr<HalCamera::ISensorSpec>(g_host->Spec());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string name(reinterpret_cast<const char *>(data), size);
    (*g_spec)->SetSensorName(name);
    if ((*g_spec)->GetSensorType() != Expected(name))
        std::abort();
    return 0;
}
