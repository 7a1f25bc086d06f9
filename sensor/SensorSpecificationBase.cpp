// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Default answers of every sensor-specification entry, and the shared members.
#include "SensorSpecificationBase.h"

#include <new>
#include <utility>

#include "../export/host_codes.h"

namespace HalCamera {

namespace {

/* Vendor ids as a module's OTP stores them, and the vendor each stands for. */
struct VendorIdEntry {
    uint8_t vendorId;
    // The stored id and the enum value are different numberings: id 1 gives CAM_MODULE_SUNNY,
    // which is 3. Ids 13 and 14 share one vendor, so a vendor cannot be turned back into a single
    // id.
    _camModuleName vendor;
};

// clang-format off
constexpr VendorIdEntry kVendorIdTable[] = {
    { 1, CAM_MODULE_SUNNY },
    { 2, CAM_MODULE_FOXCONN },
    { 3, CAM_MODULE_LUXVISIONS },
    { 4, CAM_MODULE_VENDOR_17 },
    { 5, CAM_MODULE_BYD },
    { 6, CAM_MODULE_OFILM },
    { 7, CAM_MODULE_LG },
    { 8, CAM_MODULE_SHARP },
    { 9, CAM_MODULE_QTECH },
    { 13, CAM_MODULE_VENDOR_18 },
    { 14, CAM_MODULE_VENDOR_18 },
};
// clang-format on

constexpr int32_t kNoSubSensorPosition = 0xFFFF;
// As an int32_t this is 65535, a positive number, so a test for a negative result does not catch
// it.
constexpr int32_t kNoChipId = 0xFFFF;
constexpr int32_t kSharedGyroVendor = 15;
constexpr int32_t kSharedGyroPos = 1;
constexpr unsigned char kOtpUseCaseType = 2;

} /* namespace */

/**
 * \brief Sets every shared member to its start value and fills the vendor-id
 * table in its order
 */
SensorSpecificationBase::SensorSpecificationBase()
    : vendorIdMap(), otpLength(0), otpLengthType4(0), torchBrightness(0), factoryVersion(true), version(0),
      fpgaFlag(false), sensorName("default"), otpUseCaseFlag(false), baseSensorIndex(-1)
{
    // Set before the inserts so that it governs them: the eleven entries end up in at least eleven
    // buckets.
    vendorIdMap.max_load_factor(1.0f);
    // insert keeps the entry already present, so if an id were listed twice in the table, the
    // first line would win.
    for (const VendorIdEntry &entry : kVendorIdTable)
        vendorIdMap.insert({ entry.vendorId, entry.vendor });
}

SensorSpecificationBase::~SensorSpecificationBase() = default;

/* The defaults read as a table: one a line. */
/* clang-format off */
int32_t SensorSpecificationBase::SetOTP(const void *) { return 0; }
// The overloads with an index do not forward to the ones without. A module that replaces only one
// form keeps the default answer for the other.
int32_t SensorSpecificationBase::SetOTP(const void *, unsigned int) { return 0; }
// The shared layer takes 0 to mean that the whole buffer was filled, and clears its working copy
// on any other result. A module with an image replaces this entry and has to keep to that meaning.
int32_t SensorSpecificationBase::GetOTP(void *) { return 0; }
int32_t SensorSpecificationBase::GetOTP(void *, unsigned int) { return 0; }
// Refusing entries such as this one leave the caller's record untouched and return -1, so a caller
// can tell that nothing was delivered.
int32_t SensorSpecificationBase::GetVcmOtpInfo(kda_af_otp *, int) { return kCamRefused; }
int32_t SensorSpecificationBase::GetOtpInfo(sensor_otp_e, void *) { return kCamRefused; }
int32_t SensorSpecificationBase::SetOtpInfo(sensor_otp_e, void *, unsigned int) { return kCamRefused; }
// Answers 0 without writing the data, the size or the dimensions. The caller's own start values
// remain, so 0 by itself does not prove that data arrived.
int32_t SensorSpecificationBase::GetPdafOtp(void *, int *, unsigned short *, unsigned short *) { return 0; }
int32_t SensorSpecificationBase::GetPdafSpcOtp(void *) { return 0; }
int32_t SensorSpecificationBase::GetAfCodeOtp4Velmor(AfCodeOtp4Velmor *) { return kCamRefused; }
int32_t SensorSpecificationBase::GetOTPTestResult() { return 0; }
int32_t SensorSpecificationBase::GetOTPTestResult(unsigned int) { return 0; }
bool SensorSpecificationBase::GetOtpFlag() { return true; }
bool SensorSpecificationBase::GetOtpFlag(unsigned int) { return true; }
std::string SensorSpecificationBase::GetSubSensorName() { return std::string(); }
// Gives -1 until SetSensorIndex has been called; the setter stores its argument without a range
// check.
int32_t SensorSpecificationBase::GetSensorIndex() { return baseSensorIndex; }
void SensorSpecificationBase::SetSensorIndex(int nIndex) { baseSensorIndex = nIndex; }
int32_t SensorSpecificationBase::GetSubSensorPosition() { return kNoSubSensorPosition; }
void SensorSpecificationBase::SetOisIcNum() {}
int32_t SensorSpecificationBase::GetOrientation() { return 0; }
bool SensorSpecificationBase::GetOisSupportFlag() { return false; }
// Leaves both the pointer and the count as the caller set them, so a caller has to give them start
// values before the call.
void SensorSpecificationBase::GetDefaultGyroGain(const float **, unsigned int &) {}
int32_t SensorSpecificationBase::GetOisDriverIcType() { return 0; }

/* Only ever raises the flag: a later call with another type leaves it set. */
void SensorSpecificationBase::SetOtpUseCaseType(unsigned char type)
{
    if (type == kOtpUseCaseType)
        otpUseCaseFlag = true;
}

int32_t SensorSpecificationBase::GetPdafSpcmOtp(unsigned char *, int) { return kCamRefused; }
int32_t SensorSpecificationBase::GetPdafDccOtp(unsigned char *, int) { return kCamRefused; }
int32_t SensorSpecificationBase::GetPdafSlopeOtp(unsigned char *, int) { return kCamRefused; }
int32_t SensorSpecificationBase::GetDepthOTP(unsigned char *, int) { return kCamRefused; }
// No setter exists for this value here: it stays 0 unless a derived class writes the protected
// member.
int32_t SensorSpecificationBase::GetTorchBrightness() { return torchBrightness; }
int32_t SensorSpecificationBase::GetSN(_CameraSn *) { return kCamRefused; }
int32_t SensorSpecificationBase::GetSN(_CameraSn *, unsigned int) { return kCamRefused; }
int32_t SensorSpecificationBase::GetVaSN(_CameraSn *) { return kCamRefused; }
bool SensorSpecificationBase::IsFactoryVersion() { return factoryVersion; }
void SensorSpecificationBase::SetFactoryVersion(bool factory) { factoryVersion = factory; }
// This default of 0 is unrelated to GetSensorType, which reports an undetected module as -1.
int32_t SensorSpecificationBase::GetModuleType() { return 0; }
// The parameter is not called version as in the header, because that name would hide the member
// and the assignment would only store the parameter in itself.
void SensorSpecificationBase::SetVersion(int newVersion) { version = newVersion; }
int32_t SensorSpecificationBase::GetSharedGyroVendor() { return kSharedGyroVendor; }
// The mode is dropped and success reported, so the result does not show whether a module acts on
// it.
int32_t SensorSpecificationBase::SetSharedGyroMode(unsigned char) { return 0; }
int32_t SensorSpecificationBase::GetSharedGyroPos() { return kSharedGyroPos; }
bool SensorSpecificationBase::GetOisDownloadFwFlag() { return false; }
void SensorSpecificationBase::SetFPGA(bool fpga) { fpgaFlag = fpga; }
bool SensorSpecificationBase::IsFPGA() { return fpgaFlag; }
// The pointer is never read, so this default accepts a null name too. A replacement that reads the
// name needs its own null check.
bool SensorSpecificationBase::CheckSensorValid(const char *) { return true; }
bool SensorSpecificationBase::IsIndependentDevice() { return false; }
bool SensorSpecificationBase::IsSupportFreqAdapt() { return false; }

/*
 * A string copy allocates before it releases what it replaces, so a failed
 * allocation leaves the destination as it was; the exception stays here.
 */
void SensorSpecificationBase::SetSensorName(std::string name)
{
    try {
        // When this copy fails, the earlier name stays and the caller gets no sign of it;
        // GetSensorType then goes on searching the old name. The parameter itself is built before
        // the body runs, so the try covers this assignment alone.
        sensorName = name;
    } catch (const std::bad_alloc &) {
    }
}

void SensorSpecificationBase::GetSensorName(std::string &name)
{
    try {
        // On failure the caller's string keeps its previous text, which a caller can notice only
        // by passing in a known value such as an empty string.
        name = sensorName;
    } catch (const std::bad_alloc &) {
    }
}

int32_t SensorSpecificationBase::GetChipId() { return kNoChipId; }
bool SensorSpecificationBase::IsPublishedCamera() { return true; }
bool SensorSpecificationBase::IsNeedMipiSwitch(int, int) { return false; }
bool SensorSpecificationBase::IsNeedFpcCheck() { return false; }
bool SensorSpecificationBase::IsNeedChangeSensorName() { return false; }
void SensorSpecificationBase::UpdateSensorName4PQ(std::string &) {}
// Returns false and leaves the name alone, so the text passed in remains valid for the caller.
bool SensorSpecificationBase::UpdateSensorNameByModulecode(std::string &) { return false; }
bool SensorSpecificationBase::NeedCheckSn() { return false; }
// Goes with NeedCheckSn, which answers false by default. A module that switches the check on has
// to replace this entry as well, or every serial number passes.
bool SensorSpecificationBase::CheckSn(_CameraSn &) { return true; }
int32_t SensorSpecificationBase::GetTofLatinErrStatus(const unsigned char *, unsigned int) { return 0; }
float SensorSpecificationBase::GetSensorTemperature(const unsigned char *, unsigned int) { return 0.0f; }
int32_t SensorSpecificationBase::GetCurrent(const unsigned char *, unsigned int) { return 0; }
bool SensorSpecificationBase::NeedSkipMatchId() { return false; }
bool SensorSpecificationBase::IsAgingMod() { return false; }
bool SensorSpecificationBase::OemOtpSupport() { return false; }
// GetFuseidData treats a non-zero answer as no known location and stops before it allocates its
// block or clears the host's record. Neither output is written here.
int32_t SensorSpecificationBase::GetFuseIdInfo(unsigned int *, unsigned int *) { return kCamLocationNotProvided; }
int32_t SensorSpecificationBase::VendorCodeIndex() { return 0; }
int32_t SensorSpecificationBase::GetSnOffset(unsigned char *) { return kCamLocationNotProvided; }
int32_t SensorSpecificationBase::GetE2promStatus() { return 0; }
void SensorSpecificationBase::GetGoldenOtpPath(std::string &) {}
int32_t SensorSpecificationBase::GetDesignOtpSize() { return 0; }
int32_t SensorSpecificationBase::GetOtpMiscInfo(sensor_otp_misc_e, misc_otp_t *) { return kCamRefused; }
int32_t SensorSpecificationBase::GetTofDriverIcType() { return 0; }
bool SensorSpecificationBase::GetVcmUpdateFwFlag() { return false; }
int32_t SensorSpecificationBase::GetVcmFwParams(VcmCfgParams &) { return kCamRefused; }
void SensorSpecificationBase::GetVcmFwPath(std::string &) {}
// SensorSpecification replaces this and the next two entries with working versions. A class
// derived directly from this one would report success while storing nothing and leaving the
// fuse-id record as it was.
int32_t SensorSpecificationBase::SaveOtpRawInfo(unsigned char *, int) { return 0; }
int32_t SensorSpecificationBase::SaveOtpFuseid(unsigned char *, int) { return 0; }
int32_t SensorSpecificationBase::GetFuseidData(const void *, camerafuseid_t &) { return 0; }
/* clang-format on */

} /* namespace HalCamera */
