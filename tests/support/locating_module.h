// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A module of the tests' own on the shared sensor layer, one that does locate
// its serial number and fuse id. Built from the plug-in's objects.
#ifndef TESTS_SUPPORT_LOCATING_MODULE_H
#define TESTS_SUPPORT_LOCATING_MODULE_H

#include <cstring>
#include <vector>

#include "sensor/SensorSpecification.h"
#include "support/test_image.h"

namespace CamTest {

/* A module that says where its serial number and fuse id lie. */
class LocatingModule : public HalCamera::SensorSpecification {
public:
    int32_t snResult = 0;
    unsigned char snOffset = 0;
    int32_t fuseResult = 0;
    unsigned int fuseOffset = 0;
    unsigned int fuseLength = 0;
    /* When set, GetOTP hands out this instead of the store. */
    const TestImage *shownImage = nullptr;
    /* When set, GetOTP fails and writes nothing. */
    bool failGetOtp = false;

    int32_t GetSnOffset(unsigned char *offset) override
    {
        if (snResult == 0)
            *offset = snOffset;
        return snResult;
    }
    int32_t GetFuseIdInfo(unsigned int *offset, unsigned int *length) override
    {
        if (fuseResult == 0) {
            *offset = fuseOffset;
            *length = fuseLength;
        }
        return fuseResult;
    }
    int32_t SetOTP(const void *otpData) override
    {
        std::memcpy(&otpImage, otpData, sizeof(otpImage));
        return 0;
    }
    int32_t GetOTP(void *otpData) override
    {
        if (failGetOtp)
            return -1;
        std::memcpy(otpData, shownImage ? shownImage->Data() : HalCamera::OtpImageBytes(otpImage), sizeof(otpImage));
        return 0;
    }
    int32_t GetVcmOtpInfo(HalCamera::kda_af_otp *, int) override { return 0; }
    int32_t GetOtpInfo(HalCamera::sensor_otp_e, void *) override { return -1; }
    int32_t GetOTPTestResult() override { return 0; }
    bool GetOtpFlag() override { return true; }
    int32_t GetSensorIndex() override { return 0; }
    void SetSensorIndex(int) override {}
    bool GetOisSupportFlag() override { return false; }
    int32_t GetSN(HalCamera::_CameraSn *) override { return -1; }
    bool GetOisDownloadFwFlag() override { return false; }
    bool IsIndependentDevice() override { return true; }
    bool IsSupportFreqAdapt() override { return true; }

    std::vector<uint8_t> Stored()
    {
        std::vector<uint8_t> bytes(HalCamera::kOtpImageSize);
        const TestImage *shown = shownImage;
        shownImage = nullptr;
        GetOTP(bytes.data());
        shownImage = shown;
        return bytes;
    }
};

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_LOCATING_MODULE_H */
