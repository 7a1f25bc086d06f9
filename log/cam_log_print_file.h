// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// CamLogPrintFile: time-stamped records appended to one file per minute.
#ifndef LOG_CAM_LOG_PRINT_FILE_H
#define LOG_CAM_LOG_PRINT_FILE_H

/* Exported under its decorated name, _Z15CamLogPrintFilePKcz. */
__attribute__((visibility("default"))) void CamLogPrintFile(const char *fmt, ...);

#endif /* LOG_CAM_LOG_PRINT_FILE_H */
