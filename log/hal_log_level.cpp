// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Definition of gHalLogLevel.
#include "hal_log_level.h"

/*
 * Kept in a file of its own: no reader is compiled next to the definition, so
 * every read stays an access through the symbol's GOT entry and the dynamic
 * linker decides which definition wins.
 */
extern "C" {
int gHalLogLevel = HalCamera::kHalLogLevelInitial;
}
