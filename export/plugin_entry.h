// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The plug-in's entry points as a host sees them.
#ifndef EXPORT_PLUGIN_ENTRY_H
#define EXPORT_PLUGIN_ENTRY_H

#include <memory>

#include "../imaging/IImagingParam.h"
#include "../sensor/ISensorSpec.h"

extern "C" {
void GetSpec(std::shared_ptr<HalCamera::ISensorSpec> &spec);
void GetParam(std::shared_ptr<HalCamera::IImagingParam> &param);
}

/* What a host looks up with dlsym. */
using GetSpecFunction = void (*)(std::shared_ptr<HalCamera::ISensorSpec> &);
using GetParamFunction = void (*)(std::shared_ptr<HalCamera::IImagingParam> &);
using CamLogPrintFileFunction = void (*)(const char *, ...);

inline constexpr const char kGetSpecSymbol[] = "GetSpec";
inline constexpr const char kGetParamSymbol[] = "GetParam";
inline constexpr const char kHalLogLevelSymbol[] = "gHalLogLevel";
inline constexpr const char kCamLogPrintFileSymbol[] = "_Z15CamLogPrintFilePKcz";

#endif /* EXPORT_PLUGIN_ENTRY_H */
