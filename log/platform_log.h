// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The platform calls that logging makes: HiLog's dictionary print and FFRT's task id.
#ifndef LOG_PLATFORM_LOG_H
#define LOG_PLATFORM_LOG_H

#include <cstdint>

extern "C" {
int HiLogPrintDict(int type, int level, unsigned int domain, const char *tag, const void *dictRef, const char *fmt,
                   ...);
uint64_t ffrt_this_task_get_id(void);
}

namespace HalCamera {

inline constexpr int kHiLogTypeCore = 3;

} /* namespace HalCamera */

#endif /* LOG_PLATFORM_LOG_H */
