// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// CamLogPrintFile: time-stamped records appended to one file per minute.
#ifndef LOG_CAM_LOG_PRINT_FILE_H
#define LOG_CAM_LOG_PRINT_FILE_H

#include "../export/host_codes.h"

/* Exported under its decorated name, _Z15CamLogPrintFilePKcz. */
CAM_EXPORT void CamLogPrintFile(const char *fmt, ...);

#endif /* LOG_CAM_LOG_PRINT_FILE_H */
