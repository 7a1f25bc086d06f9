// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The shared sensor layer: the OTP image store and the operations all modules share.
#ifndef SENSOR_SENSORSPECIFICATION_H
#define SENSOR_SENSORSPECIFICATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "../module/otp_image.h"
#include "SensorSpecificationBase.h"

namespace HalCamera {

// Works along two data paths. SaveOtpRawInfo and SaveOtpFuseid write straight into otpImage, while
// the debug record and both GetOtpValue lookups read a fresh copy taken through the virtual
// GetOTP, so saved bytes show up there only when the module's GetOTP hands them out. GetFuseidData
// uses neither and works on the image the host passes in.
class SensorSpecification : public SensorSpecificationBase {
public:
    SensorSpecification();
    ~SensorSpecification() override;

    int32_t GetOtpDebugInfo(_OtpDebugInfo &info) override;
    uint32_t GetOTPLength() override;
    uint32_t GetOTPLength(unsigned int type) override;
    int8_t GetSensorType() override;
    void GetOtpValue(std::vector<char> &value, const std::string &key) override;
    void GetOtpValue(std::vector<unsigned char> &value, const std::string &key) override;
    int32_t SaveOtpRawInfo(unsigned char *info, int length) override;
    int32_t SaveOtpFuseid(unsigned char *otp, int length) override;
    int32_t GetFuseidData(const void *otp, camerafuseid_t &fuseId) override;
    int32_t GetTime(char *buffer, int length) override;

protected:
    OtpImage otpImage;

private:
    // GetOTP runs before the key is compared, so a lookup with an unknown key still calls it.
    template <typename Byte>
    void CopyOtpValue(std::vector<Byte> &value, const std::string &key, const char *knownKey, size_t offset,
                      size_t size);
};

} /* namespace HalCamera */

#endif /* SENSOR_SENSORSPECIFICATION_H */
