// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Default answers of every sensor-specification entry, and the shared members.
#ifndef SENSOR_SENSORSPECIFICATIONBASE_H
#define SENSOR_SENSORSPECIFICATIONBASE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ISensorSpec.h"

namespace HalCamera {

/*
 * Fixed answers for what a module does not provide. Seven entries stay
 * abstract: the OTP debug info, both OTP lengths, the sensor type, both OTP
 * value lookups and the time stamp.
 */
class SensorSpecificationBase : public ISensorSpec {
public:
    // Needs no arguments; the lengths, the torch value and the index get placeholders that a
    // derived constructor or a setter replaces later.
    SensorSpecificationBase();
    ~SensorSpecificationBase() override;

    int32_t SetOTP(const void *otpData) override;
    int32_t SetOTP(const void *otpData, unsigned int index) override;
    int32_t GetOTP(void *otpData) override;
    int32_t GetOTP(void *otpData, unsigned int index) override;
    int32_t GetVcmOtpInfo(kda_af_otp *otp, int index) override;
    int32_t GetOtpInfo(sensor_otp_e type, void *buffer) override;
    int32_t SetOtpInfo(sensor_otp_e type, void *buffer, unsigned int size) override;
    int32_t GetPdafOtp(void *pdaf, int *size, unsigned short *width, unsigned short *height) override;
    int32_t GetPdafSpcOtp(void *spc) override;
    int32_t GetAfCodeOtp4Velmor(AfCodeOtp4Velmor *otp) override;
    int32_t GetOTPTestResult() override;
    int32_t GetOTPTestResult(unsigned int index) override;
    bool GetOtpFlag() override;
    bool GetOtpFlag(unsigned int index) override;
    std::string GetSubSensorName() override;
    int32_t GetSensorIndex() override;
    void SetSensorIndex(int nIndex) override;
    int32_t GetSubSensorPosition() override;
    void SetOisIcNum() override;
    int32_t GetOrientation() override;
    bool GetOisSupportFlag() override;
    void GetDefaultGyroGain(const float **gain, unsigned int &count) override;
    int32_t GetOisDriverIcType() override;
    void SetOtpUseCaseType(unsigned char type) override;
    int32_t GetPdafSpcmOtp(unsigned char *buffer, int length) override;
    int32_t GetPdafDccOtp(unsigned char *buffer, int length) override;
    int32_t GetPdafSlopeOtp(unsigned char *buffer, int length) override;
    int32_t GetDepthOTP(unsigned char *buffer, int length) override;
    int32_t GetTorchBrightness() override;
    int32_t GetSN(_CameraSn *sn) override;
    int32_t GetSN(_CameraSn *sn, unsigned int index) override;
    int32_t GetVaSN(_CameraSn *sn) override;
    bool IsFactoryVersion() override;
    void SetFactoryVersion(bool factory) override;
    int32_t GetModuleType() override;
    // Stores the number for derived classes; no entry of this class reads it back.
    void SetVersion(int version) override;
    int32_t GetSharedGyroVendor() override;
    int32_t SetSharedGyroMode(unsigned char mode) override;
    int32_t GetSharedGyroPos() override;
    bool GetOisDownloadFwFlag() override;
    void SetFPGA(bool fpga) override;
    bool IsFPGA() override;
    bool CheckSensorValid(const char *name) override;
    bool IsIndependentDevice() override;
    bool IsSupportFreqAdapt() override;
    // Takes the name by value, so the caller's string is never changed and need not outlive the
    // call.
    void SetSensorName(std::string name) override;
    void GetSensorName(std::string &name) override;
    int32_t GetChipId() override;
    bool IsPublishedCamera() override;
    bool IsNeedMipiSwitch(int cameraId, int mode) override;
    bool IsNeedFpcCheck() override;
    bool IsNeedChangeSensorName() override;
    void UpdateSensorName4PQ(std::string &name) override;
    bool UpdateSensorNameByModulecode(std::string &name) override;
    bool NeedCheckSn() override;
    bool CheckSn(_CameraSn &sn) override;
    int32_t GetTofLatinErrStatus(const unsigned char *data, unsigned int size) override;
    float GetSensorTemperature(const unsigned char *data, unsigned int size) override;
    int32_t GetCurrent(const unsigned char *data, unsigned int size) override;
    bool NeedSkipMatchId() override;
    bool IsAgingMod() override;
    bool OemOtpSupport() override;
    // On 0 both outputs must be set. GetFuseidData accepts the range only if it ends inside the
    // 57432-byte image and fits the 80-byte record: offset 57400 with length 32 ends exactly at
    // the limit and passes, while length 33 is refused.
    int32_t GetFuseIdInfo(unsigned int *offset, unsigned int *length) override;
    int32_t VendorCodeIndex() override;
    // The offset is a single byte, so a serial number can start at 255 at most. SaveOtpFuseid adds
    // the 30 bytes of the number, so that extreme case needs at least 285 bytes of input.
    int32_t GetSnOffset(unsigned char *offset) override;
    int32_t GetE2promStatus() override;
    void GetGoldenOtpPath(std::string &path) override;
    int32_t GetDesignOtpSize() override;
    int32_t GetOtpMiscInfo(sensor_otp_misc_e type, misc_otp_t *info) override;
    int32_t GetTofDriverIcType() override;
    bool GetVcmUpdateFwFlag() override;
    int32_t GetVcmFwParams(VcmCfgParams &params) override;
    void GetVcmFwPath(std::string &path) override;
    int32_t SaveOtpRawInfo(unsigned char *info, int length) override;
    int32_t SaveOtpFuseid(unsigned char *otp, int length) override;
    int32_t GetFuseidData(const void *otp, camerafuseid_t &fuseId) override;

protected:
    // Look ids up with find: operator[] on an id that is not in the table, such as 10, would
    // insert an entry with value 0, which is no listed vendor.
    std::unordered_map<uint8_t, _camModuleName> vendorIdMap;
    // Returned by GetOTPLength() and by GetOTPLength(0). It stays 0 until a derived class sets it,
    // so both forms report an empty image before that.
    uint32_t otpLength;
    // Returned only for type 4, where 0 means that no length was set. An unknown type gives 0 as
    // well, but with an error line.
    uint32_t otpLengthType4;
    int32_t torchBrightness;
    bool factoryVersion;
    int32_t version;
    bool fpgaFlag;
    // GetSensorType searches this text for maker suffixes, with case mattering. The start value
    // "default" contains none, so the answer is -1 until a real name is set. A name ending in
    // "_M02_BYD" gives 10, not 6, because "_BYD" sorts first.
    std::string sensorName;
    bool otpUseCaseFlag;
    // The start value -1 marks an index not yet assigned, which keeps it apart from a valid index
    // 0.
    int32_t baseSensorIndex;
};

} /* namespace HalCamera */

#endif /* SENSOR_SENSORSPECIFICATIONBASE_H */
