// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The plug-in's entry points as a host sees them.
#ifndef EXPORT_PLUGIN_ENTRY_H
#define EXPORT_PLUGIN_ENTRY_H

#include <memory>

#include "../imaging/IImagingParam.h"
#include "../log/cam_log_print_file.h"
#include "../log/hal_log_level.h"
#include "../sensor/ISensorSpec.h"
#include "host_codes.h"

/* Plain names: the host looks them up with dlsym. */
extern "C" {
CAM_EXPORT void GetSpec(std::shared_ptr<HalCamera::ISensorSpec> &spec);
CAM_EXPORT void GetParam(std::shared_ptr<HalCamera::IImagingParam> &param);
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
