// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Records and enumerations of the host that cross the ISensorSpec boundary.
#ifndef SENSOR_SENSOR_HOST_TYPES_H
#define SENSOR_SENSOR_HOST_TYPES_H

#include <cstddef>
#include <cstdint>

/* The fuse-id record: the host declares it outside the HalCamera namespace. */
struct camerafuseid_t {
    uint8_t fuseIdData[80];
    uint8_t fuseIdLen;
};
static_assert(sizeof(camerafuseid_t) == 81);
static_assert(offsetof(camerafuseid_t, fuseIdLen) == 80);

namespace HalCamera {

/* Kinds of OTP information; this module knows only the code table. */
enum sensor_otp_e : int32_t {
    SENSOR_OTP_CODE_TABLE = 33,
};

/* Host enumeration handed to GetOtpMiscInfo; no value is used here. */
enum sensor_otp_misc_e : int32_t {};

/* Module vendors by the numbers the vendor-id table stores. */
enum _camModuleName : uint32_t {
    CAM_MODULE_OFILM = 2,
    CAM_MODULE_SUNNY = 3,
    CAM_MODULE_LG = 5,
    CAM_MODULE_FOXCONN = 6,
    CAM_MODULE_QTECH = 8,
    CAM_MODULE_SAMSUNG = 9,
    CAM_MODULE_BYD = 10,
    CAM_MODULE_SHARP = 11,
    CAM_MODULE_LUXVISIONS = 12,
    /* Vendors the OTP knows by number only; no sensor-name suffix names them. */
    CAM_MODULE_VENDOR_17 = 17,
    CAM_MODULE_VENDOR_18 = 18,
};

/* Host records that this plug-in takes and hands back untouched. */
struct kda_af_otp;
struct AfCodeOtp4Velmor;
struct misc_otp_t;
struct VcmCfgParams;

/*
 * Serial-number record: 30 bytes of serial number, zero padding up to 40
 * bytes, then the count.
 */
struct _CameraSn {
    uint8_t sn[40];
    uint8_t snLen;
};
static_assert(sizeof(_CameraSn) == 41);
static_assert(offsetof(_CameraSn, snLen) == 40);

/*
 * OTP debug record. Its 16-bit words stand at odd offsets, so the record is
 * packed; the 32 trailing bytes belong to the host.
 */
struct __attribute__((packed)) _OtpDebugInfo {
    uint8_t otpHeader[5];
    uint16_t otpWords[4];
    uint8_t reserved[32];
};
static_assert(sizeof(_OtpDebugInfo) == 45);
static_assert(offsetof(_OtpDebugInfo, otpWords) == 5);
static_assert(offsetof(_OtpDebugInfo, reserved) == 13);

/* One point of the code table: the fixed reference and the module's code. */
struct OtpCodePoint {
    uint16_t reference;
    uint16_t code;
};
static_assert(sizeof(OtpCodePoint) == 4);

inline constexpr int kOtpCodePointCount = 5;

/* The code-table record; the 24 leading bytes belong to the host. */
struct OtpCodeTable {
    uint8_t reserved[24];
    int32_t pointCount;
    OtpCodePoint points[kOtpCodePointCount];
};
static_assert(sizeof(OtpCodeTable) == 48);
static_assert(offsetof(OtpCodeTable, pointCount) == 24);
static_assert(offsetof(OtpCodeTable, points) == 28);

} /* namespace HalCamera */

#endif /* SENSOR_SENSOR_HOST_TYPES_H */
