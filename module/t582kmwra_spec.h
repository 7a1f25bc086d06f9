// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The sensor specification of the camera module T582KMWRA.
#ifndef MODULE_T582KMWRA_SPEC_H
#define MODULE_T582KMWRA_SPEC_H

#include <cstdint>

#include "../sensor/SensorSpecification.h"

namespace HalCamera {

// Keeps the OTP image the host hands to SetOTP in an inherited store and answers the host's
// queries from it. GetOtpInfo and GetSN refuse until an image is stored, while GetOTP copies the
// store out regardless. GetOTPTestResult can change state: it caches a verdict and may reset the
// sensor index.
class T582KMWRA_Spec : public SensorSpecification {
public:
    T582KMWRA_Spec();
    ~T582KMWRA_Spec() override;

    int32_t SetOTP(const void *otpData) override;
    int32_t GetOTP(void *otpData) override;
    int32_t GetVcmOtpInfo(kda_af_otp *otp, int index) override;
    int32_t GetOtpInfo(sensor_otp_e type, void *buffer) override;
    int32_t GetOTPTestResult() override;
    bool GetOtpFlag() override;
    int32_t GetSensorIndex() override;
    void SetSensorIndex(int nIndex) override;
    bool GetOisSupportFlag() override;
    int32_t GetSN(_CameraSn *sn) override;
    bool GetOisDownloadFwFlag() override;
    bool IsIndependentDevice() override;
    bool IsSupportFreqAdapt() override;

private:
    int32_t sensorIndex;
    bool otpFlag;
    // Once this differs from kOtpNotDecided it is never recomputed, so a later SetOTP does not
    // reopen the test.
    int32_t otpTestResult;
    bool otpRetryPermit;
    // Like oisSupportFlag, private and set only in the constructor, so its getter answers false
    // for the object's whole life.
    bool oisDownloadFwFlag;
    bool oisSupportFlag;
};

} /* namespace HalCamera */

#endif /* MODULE_T582KMWRA_SPEC_H */
