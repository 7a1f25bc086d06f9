// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The module's sensor specification, its holder and GetSpec.
#include "t582kmwra_spec.h"

#include <memory>

#include <securec.h>

#include "../export/host_codes.h"
#include "../export/plugin_entry.h"
#include "../export/singleton_holder.h"
#include "../log/LogChannel.h"

namespace HalCamera {

namespace {

constinit LogChannel g_log{ "CT582KMWRA_Spec" };

constexpr int32_t kNoSensorIndex = -1;

/* The one OTP section this module decodes. */
constexpr sensor_otp_e kCodeTableSection = SENSOR_OTP_CODE_TABLE;

/*
 * Reference value handed out with each code-table entry, in entry order. They
 * are constants of the module, not stored in the image.
 */
constexpr uint16_t kCodeTableReferences[] = { 5000, 350, 150, 60, 25 };
static_assert(std::size(kCodeTableReferences) == kOtpCodeEntryCount);
static_assert(kOtpCodePointCount == kOtpCodeEntryCount);

/* Built second of the library's objects, after the imaging parameters. */
std::shared_ptr<ISensorSpec> g_sensorSpec = MakeSingleton<ISensorSpec, T582KMWRA_Spec>();

} /* namespace */

/**
 * \brief Builds the module's specification with an empty image store
 */
T582KMWRA_Spec::T582KMWRA_Spec()
    : SensorSpecification(), sensorIndex(kNoSensorIndex), otpFlag(false), otpTestResult(kOtpNotDecided),
      otpRetryPermit(true), oisDownloadFwFlag(false), oisSupportFlag(false)
{
    otpLength = kOtpImageSize;
    if (memset_s(&otpImage, sizeof(otpImage), 0, sizeof(otpImage)) != EOK)
        g_log.Error(LogFormat::SpecConstructClearFailed, "T582KMWRA_Spec");
    g_log.Debug(LogFormat::SpecConstructed, "T582KMWRA_Spec");
}

T582KMWRA_Spec::~T582KMWRA_Spec()
{
    g_log.Debug(LogFormat::SpecDestroyed, "~T582KMWRA_Spec");
}

/**
 * \brief Stores the host's OTP image, replacing any earlier one
 * \param otpData the image, 57432 readable bytes
 * \return 0 when the image was taken, -1 for a null pointer (nothing changes)
 */
int32_t T582KMWRA_Spec::SetOTP(const void *otpData)
{
    if (otpData == nullptr) {
        g_log.Error(LogFormat::SetOtpNullInput, "SetOTP");
        return kCamRefused;
    }
    if (memcpy_s(&otpImage, sizeof(otpImage), otpData, kOtpImageSize) != EOK)
        g_log.Error(LogFormat::SetOtpCopyFailed, "SetOTP");
    otpFlag = true;
    return kCamSuccess;
}

/**
 * \brief Copies the image store out, stored image or not
 * \param otpData destination, 57432 writable bytes
 * \return 0, or -1 for a null pointer
 */
int32_t T582KMWRA_Spec::GetOTP(void *otpData)
{
    if (otpData == nullptr) {
        g_log.Error(LogFormat::GetOtpNullOutput, "GetOTP");
        return kCamRefused;
    }
    if (memcpy_s(otpData, kOtpImageSize, &otpImage, sizeof(otpImage)) != EOK)
        g_log.Error(LogFormat::GetOtpCopyFailed, "GetOTP");
    return kCamSuccess;
}

/* The module keeps no VCM OTP; it answers success and leaves the record alone. */
int32_t T582KMWRA_Spec::GetVcmOtpInfo(kda_af_otp *, int)
{
    return kCamSuccess;
}

/**
 * \brief Decodes one OTP section of the stored image
 *
 * Only the code table is known: five points of a fixed reference and the
 * big-endian code of each entry. Bytes 0 to 23 of the record and everything
 * from byte 48 on stay as the caller left them. The checksum verdict is not
 * consulted.
 *
 * \param type the section; only SENSOR_OTP_CODE_TABLE is implemented
 * \param buffer the caller's OtpCodeTable
 * \return 0 when filled, -1 for a null buffer, no stored image or another type
 */
int32_t T582KMWRA_Spec::GetOtpInfo(sensor_otp_e type, void *buffer)
{
    g_log.Verbose(LogFormat::GetOtpInfoEnter, "GetOtpInfo", static_cast<int>(type));
    if (buffer == nullptr) {
        g_log.Error(LogFormat::GetOtpInfoInvalidBuffer, "GetOtpInfo");
        return kCamRefused;
    }
    if (!otpFlag) {
        g_log.Error(LogFormat::GetOtpInfoNoImage, "GetOtpInfo");
        return kCamRefused;
    }
    if (type != kCodeTableSection) {
        g_log.Verbose(LogFormat::GetOtpInfoUnknownType, "GetOtpInfo", static_cast<int>(type));
        return kCamRefused;
    }
    auto *table = static_cast<OtpCodeTable *>(buffer);
    table->pointCount = kOtpCodePointCount;
    for (size_t i = 0; i < kOtpCodeEntryCount; ++i) {
        table->points[i].reference = kCodeTableReferences[i];
        table->points[i].code = OtpCode(otpImage, i);
    }
    return kCamSuccess;
}

/**
 * \brief Tests the stored image once and caches the verdict
 *
 * Images of module id 0x4E carry a checksum: the byte total of the checksum
 * range modulo 0xFFFF against the stored big-endian value. Other modules are
 * accepted untested. The first checksum failure is not final: it drops the
 * sensor index and leaves the verdict open, so that the host may store a
 * corrected image and ask again; a second failure is final. Before any image
 * is stored there is nothing to test: the verdict stays open and nothing
 * changes, so the first image stored is the one tested.
 *
 * \return 0 accepted, -1 not yet decided (no image, or first failure),
 * 4 failed
 */
int32_t T582KMWRA_Spec::GetOTPTestResult()
{
    if (otpTestResult != kOtpNotDecided)
        return otpTestResult;
    if (!otpFlag)
        return kOtpNotDecided;

    const OtpRawBlock &raw = otpImage.rawOtp;
    if (raw.moduleId != kOtpChecksummedModuleId) {
        g_log.Info(LogFormat::OtpTestModuleId, "GetOTPTestResult", static_cast<unsigned int>(raw.moduleId),
                   static_cast<unsigned int>(raw.vendorId));
        otpTestResult = kOtpAccepted;
        return otpTestResult;
    }

    if (OtpComputedChecksum(otpImage) == OtpStoredChecksum(otpImage)) {
        otpTestResult = kOtpAccepted;
        g_log.Info(LogFormat::OtpChecksumSucc, "GetOTPTestResult");
        return otpTestResult;
    }

    otpTestResult = kOtpChecksumFailed;
    if (otpRetryPermit) {
        otpRetryPermit = false;
        sensorIndex = kNoSensorIndex;
        otpTestResult = kOtpNotDecided;
    }
    g_log.Error(LogFormat::OtpChecksumFail, "GetOTPTestResult");
    return otpTestResult;
}

bool T582KMWRA_Spec::GetOtpFlag()
{
    return otpFlag;
}

int32_t T582KMWRA_Spec::GetSensorIndex()
{
    return sensorIndex;
}

/**
 * \brief Stores the sensor index the host assigns; any value is accepted
 */
void T582KMWRA_Spec::SetSensorIndex(int nIndex)
{
    g_log.Info(LogFormat::SetSensorIndex, "SetSensorIndex", nIndex);
    sensorIndex = nIndex;
}

bool T582KMWRA_Spec::GetOisSupportFlag()
{
    return oisSupportFlag;
}

/**
 * \brief Hands out the module serial number as the raw bytes of the image
 * \param sn the host's record: 30 serial bytes, zeros up to 40, length 30
 * \return 0, or -1 without a stored image or for a null record
 */
int32_t T582KMWRA_Spec::GetSN(_CameraSn *sn)
{
    if (!otpFlag) {
        g_log.Error(LogFormat::GetSnNoImage, "GetSN");
        return kCamRefused;
    }
    if (sn == nullptr)
        return kCamRefused;
    if (memset_s(sn, sizeof(*sn), 0, sizeof(*sn)) != EOK)
        g_log.Error(LogFormat::GetSnClearFailed, "GetSN");
    if (memcpy_s(sn->sn, kOtpModuleSnSize, otpImage.moduleSn, kOtpModuleSnSize) != EOK)
        g_log.Error(LogFormat::GetSnCopyFailed, "GetSN");
    sn->snLen = static_cast<uint8_t>(kOtpModuleSnSize);
    return kCamSuccess;
}

bool T582KMWRA_Spec::GetOisDownloadFwFlag()
{
    return oisDownloadFwFlag;
}

bool T582KMWRA_Spec::IsIndependentDevice()
{
    return true;
}

bool T582KMWRA_Spec::IsSupportFreqAdapt()
{
    return true;
}

} /* namespace HalCamera */

extern "C" void GetSpec(std::shared_ptr<HalCamera::ISensorSpec> &spec)
{
    HalCamera::HandOutSingleton(HalCamera::g_sensorSpec, spec);
}
