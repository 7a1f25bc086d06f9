// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The numbers a host and the plug-in agree on: results, verdicts, log levels, the export mark.
#ifndef EXPORT_HOST_CODES_H
#define EXPORT_HOST_CODES_H

#include <cstddef>
#include <cstdint>

/*
 * How the plug-in marks what it exports, on the declarations below and in
 * the headers of its entry points; the version script hides everything else.
 */
#define CAM_EXPORT __attribute__((visibility("default")))

namespace HalCamera {

/* Results of the module's operations. */
inline constexpr int32_t kCamSuccess = 0;
/* A refusal, or a query the module does not provide. */
inline constexpr int32_t kCamRefused = -1;
/* Failure of the raw-info and fuse-id transfers (the 32-bit pattern 0x80000000). */
inline constexpr int32_t kCamTransferFailed = static_cast<int32_t>(0x80000000U);
/* The base's answer for a location the module does not provide (0x8000000A). */
inline constexpr int32_t kCamLocationNotProvided = static_cast<int32_t>(0x8000000AU);

/* Bytes of the flash-setting block that GetFlashSetting hands out by address. */
inline constexpr size_t kFlashSettingSize = 32;

/* Verdicts of GetOTPTestResult. */
inline constexpr int32_t kOtpNotDecided = -1;
inline constexpr int32_t kOtpAccepted = 0;
inline constexpr int32_t kOtpChecksumFailed = 4;

/* gHalLogLevel: the least value that lets each category of line through. */
inline constexpr int32_t kHalLogLevelError = 1;
inline constexpr int32_t kHalLogLevelWarning = 2;
inline constexpr int32_t kHalLogLevelInfo = 3;
inline constexpr int32_t kHalLogLevelDebug = 4;
inline constexpr int32_t kHalLogLevelVerbose = 5;
/* The value gHalLogLevel holds from load. */
inline constexpr int32_t kHalLogLevelInitial = 4;

/* HiLog's levels, as the lines arrive at HiLogPrintDict. */
inline constexpr int kHiLogLevelDebug = 3;
inline constexpr int kHiLogLevelInfo = 4;
inline constexpr int kHiLogLevelWarn = 5;
inline constexpr int kHiLogLevelError = 6;
inline constexpr int kHiLogLevelFatal = 7;

} /* namespace HalCamera */

#endif /* EXPORT_HOST_CODES_H */
