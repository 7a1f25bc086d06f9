// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// gHalLogLevel, the one setting of the plug-in: how much it logs.
#ifndef LOG_HAL_LOG_LEVEL_H
#define LOG_HAL_LOG_LEVEL_H

#include "../export/host_codes.h"

/*
 * Exported. Every reader goes through the dynamic symbol, so a host that
 * defines its own gHalLogLevel steers the plug-in.
 */
extern "C" CAM_EXPORT int gHalLogLevel;

#endif /* LOG_HAL_LOG_LEVEL_H */
