// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The shared sensor layer: vendor detection, OTP helpers, raw info and fuse id.
#include "SensorSpecification.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>

#include <securec.h>

#include "../export/host_codes.h"
#include "../log/LogChannel.h"
#include "module_type_suffixes.h"

namespace HalCamera {

namespace {

constinit LogChannel g_log{ "SensorSpec" };

constexpr unsigned int kOtpLengthMain = 0;
constexpr unsigned int kOtpLengthType4 = 4;

/* Line numbers that the clearing failures of GetFuseidData report. */
constexpr int kFuseidClearBlockLine = 656;
constexpr int kFuseidClearRecordLine = 666;

struct WorkingCopyDeleter {
    void operator()(uint8_t *block) const { delete[] block; }
};
using WorkingCopy = std::unique_ptr<uint8_t[], WorkingCopyDeleter>;

struct MallocDeleter {
    void operator()(void *block) const { std::free(block); }
};
using MallocBlock = std::unique_ptr<uint8_t, MallocDeleter>;

} /* namespace */

/**
 * \brief Builds the shared layer with an all-zero image store
 */
SensorSpecification::SensorSpecification() : SensorSpecificationBase(), otpImage{} {}

SensorSpecification::~SensorSpecification() = default;

/*
 * The helpers below never read otpImage themselves: they take a private copy
 * through the virtual GetOTP, so a module that replaces GetOTP decides what
 * they see. A copy that GetOTP reports as failed is cleared rather than read
 * as it was left: uninitialised memory never reaches the host.
 */
namespace {

WorkingCopy TakeWorkingCopy(ISensorSpec &spec)
{
    WorkingCopy copy(new (std::nothrow) uint8_t[kOtpImageSize]);
    if (copy && spec.GetOTP(copy.get()) != 0)
        std::memset(copy.get(), 0, kOtpImageSize);
    return copy;
}

} /* namespace */

/**
 * \brief Fills the header and the four 16-bit words of the OTP debug record
 * \param info the host's record; bytes 13 to 44 keep their content
 * \return 0, or -1 when no working copy of the image could be allocated
 */
int32_t SensorSpecification::GetOtpDebugInfo(_OtpDebugInfo &info)
{
    WorkingCopy copy = TakeWorkingCopy(*this);
    if (!copy)
        return kCamRefused;

    errno_t ret = memcpy_s(&info, sizeof(info), copy.get() + kOtpHeaderOffset, kOtpHeaderSize);
    if (ret != EOK)
        g_log.Error(LogFormat::OtpDebugInfoCopyFailed, static_cast<int>(ret));

    /* The record's words sit at odd offsets; the packed record stores them unaligned. */
    for (size_t i = 0; i < kOtpWordCount; ++i)
        info.otpWords[i] = ReadBigEndian16(copy.get() + kOtpWordsOffset + 2 * i);
    return kCamSuccess;
}

uint32_t SensorSpecification::GetOTPLength()
{
    return otpLength;
}

/**
 * \brief Answers the OTP length of one kind of OTP
 * \param type 0 for the module's image, 4 for the type-4 OTP
 * \return the length, or 0 (with an error line) for any other type
 */
uint32_t SensorSpecification::GetOTPLength(unsigned int type)
{
    if (type == kOtpLengthType4)
        return otpLengthType4;
    if (type == kOtpLengthMain)
        return otpLength;
    g_log.Error(LogFormat::OtpLengthUnknownType);
    return 0;
}

/**
 * \brief Derives the module vendor from the suffix in the sensor name
 *
 * The suffixes are tried in the map's (byte-wise) order and the first one
 * found anywhere in the name decides, so a name that carries two suffixes
 * yields the alphabetically smaller one.
 *
 * The table is built on the first call. When memory for it cannot be had,
 * that call answers -1 without a line and the next call builds it again.
 *
 * \return the module-type code, or -1 when the name carries no known suffix
 */
int8_t SensorSpecification::GetSensorType()
{
    try {
        /* Searched in key order, which is byte-wise order. */
        static const std::map<std::string, int8_t> kSensorModuleTypeMap = [] {
            std::map<std::string, int8_t> map;
            for (const ModuleTypeSuffix &entry : kModuleTypeSuffixes)
                map.emplace(entry.suffix, entry.moduleType);
            return map;
        }();

        for (const auto &[suffix, moduleType] : kSensorModuleTypeMap) {
            if (sensorName.find(suffix) != std::string::npos) {
                g_log.Info(LogFormat::SensorTypeDetected, sensorName.c_str(), static_cast<int>(moduleType));
                return moduleType;
            }
        }
    } catch (const std::bad_alloc &) {
        return kModuleTypeUnknown;
    }
    g_log.Warning(LogFormat::SensorTypeNotDetected, sensorName.c_str());
    return kModuleTypeUnknown;
}

/*
 * The host's vector grows through the throwing allocator; a failure there
 * leaves it empty rather than letting the exception into the host.
 */
template <typename Byte>
void SensorSpecification::CopyOtpValue(std::vector<Byte> &value, const std::string &key, const char *knownKey,
                                       size_t offset, size_t size)
{
    value.clear();
    WorkingCopy copy = TakeWorkingCopy(*this);
    if (!copy || key != knownKey)
        return;
    try {
        for (size_t i = 0; i < size; ++i)
            value.push_back(static_cast<Byte>(copy[offset + i]));
    } catch (const std::bad_alloc &) {
        value.clear();
    }
}

/**
 * \brief Hands out the raw "awb" bytes of the image, big-endian as stored
 * \param value replaced by the six bytes; left empty for any other key
 */
void SensorSpecification::GetOtpValue(std::vector<char> &value, const std::string &key)
{
    CopyOtpValue(value, key, "awb", kOtpAwbOffset, kOtpAwbSize);
}

/**
 * \brief Hands out the module serial number under the key "fuseid"
 * \param value replaced by the 30 bytes; left empty for any other key
 */
void SensorSpecification::GetOtpValue(std::vector<unsigned char> &value, const std::string &key)
{
    CopyOtpValue(value, key, "fuseid", kOtpModuleSnOffset, kOtpModuleSnSize);
}

/**
 * \brief Copies raw OTP data into the raw block of the image store
 *
 * Does not mark an image as stored. The count is checked before the copy: a
 * bounds-checked copy that refuses its count clears its whole destination,
 * which would wipe a stored image while it stays marked as stored.
 *
 * \return 0, or 0x80000000 for a null source or a count the block cannot
 * take (the store is then left as it was)
 */
int32_t SensorSpecification::SaveOtpRawInfo(unsigned char *info, int length)
{
    if (info == nullptr) {
        g_log.Error(LogFormat::SaveRawInfoInvalidArgs, "SaveOtpRawInfo");
        return kCamTransferFailed;
    }
    errno_t ret = length >= 0 && static_cast<size_t>(length) <= sizeof(otpImage.rawOtp)
                      ? memcpy_s(&otpImage.rawOtp, sizeof(otpImage.rawOtp), info, static_cast<size_t>(length))
                      : ERANGE;
    if (ret != EOK) {
        g_log.Error(LogFormat::SaveRawInfoCopyFailed, "SaveOtpRawInfo");
        return kCamTransferFailed;
    }
    return kCamSuccess;
}

/**
 * \brief Stores the module serial number found in raw OTP bytes
 * \param otp raw OTP bytes read by the host
 * \param length how many bytes \a otp holds
 * \return 0, or 0x80000000 when the module gives no serial-number offset or
 * the bytes are too short
 */
int32_t SensorSpecification::SaveOtpFuseid(unsigned char *otp, int length)
{
    if (otp == nullptr) {
        g_log.Error(LogFormat::SaveFuseidInvalidArgs, "SaveOtpFuseid");
        return kCamTransferFailed;
    }
    unsigned char offset = 0;
    if (GetSnOffset(&offset) != 0) {
        g_log.Error(LogFormat::SaveFuseidNoSnOffset, "SaveOtpFuseid");
        return kCamTransferFailed;
    }
    if (static_cast<int32_t>(offset) + static_cast<int32_t>(kOtpModuleSnSize) > length) {
        g_log.Error(LogFormat::SaveFuseidShortOtp, "SaveOtpFuseid");
        return kCamTransferFailed;
    }
    errno_t ret = memcpy_s(otpImage.moduleSn, sizeof(otpImage.moduleSn), otp + offset, kOtpModuleSnSize);
    if (ret != EOK) {
        g_log.Error(LogFormat::SaveFuseidCopyFailed, "SaveOtpFuseid");
        return kCamTransferFailed;
    }
    return kCamSuccess;
}

/**
 * \brief Extracts the fuse id from a host's OTP image
 *
 * The module tells where the fuse id lies. A range that leaves the image is
 * refused like a fuse id that does not fit the record: the record is left
 * zero and the result is a failure, so nothing past the image is read.
 *
 * \param otp a complete 57432-byte image owned by the host
 * \param fuseId the host's record, zeroed once the image has been copied
 * \return 0, or 0x80000000 on any failure
 */
int32_t SensorSpecification::GetFuseidData(const void *otp, camerafuseid_t &fuseId)
{
    if (otp == nullptr) {
        g_log.Error(LogFormat::FuseidDataInvalidArgs, "GetFuseidData");
        return kCamTransferFailed;
    }
    unsigned int offset = 0;
    unsigned int length = 0;
    if (GetFuseIdInfo(&offset, &length) != 0) {
        g_log.Error(LogFormat::FuseidDataNoFuseIdInfo, "GetFuseidData");
        return kCamTransferFailed;
    }
    MallocBlock block(static_cast<uint8_t *>(std::malloc(kOtpImageSize)));
    if (!block) {
        g_log.Error(LogFormat::FuseidDataNoMemory, "GetFuseidData");
        return kCamTransferFailed;
    }
    errno_t ret = memset_s(block.get(), kOtpImageSize, 0, kOtpImageSize);
    if (ret != EOK)
        g_log.Error(LogFormat::FuseidDataClearBlockFailed, "GetFuseidData", kFuseidClearBlockLine,
                    static_cast<int>(ret));
    ret = memcpy_s(block.get(), kOtpImageSize, otp, kOtpImageSize);
    if (ret != EOK) {
        g_log.Error(LogFormat::FuseidDataCopyImageFailed, "GetFuseidData");
        return kCamTransferFailed;
    }
    ret = memset_s(&fuseId, sizeof(fuseId), 0, sizeof(fuseId));
    if (ret != EOK)
        g_log.Error(LogFormat::FuseidDataClearRecordFailed, "GetFuseidData", kFuseidClearRecordLine,
                    static_cast<int>(ret));

    bool inImage = offset <= kOtpImageSize && length <= kOtpImageSize - offset;
    ret = inImage ? memcpy_s(fuseId.fuseIdData, sizeof(fuseId.fuseIdData), block.get() + offset, length) : ERANGE;
    if (ret != EOK) {
        g_log.Error(LogFormat::FuseidDataCopyFuseIdFailed, "GetFuseidData");
        return kCamTransferFailed;
    }
    fuseId.fuseIdLen = static_cast<uint8_t>(length);
    return kCamSuccess;
}

/**
 * \brief Writes the local time as "YYYY-MM-DD hh:mm:ss"
 * \param buffer destination; needs 20 bytes for a four-digit year
 * \param length size of \a buffer
 * \return 0, or -1 for a null buffer, an unknown local time or a buffer that
 * is too short
 */
int32_t SensorSpecification::GetTime(char *buffer, int length)
{
    if (buffer == nullptr)
        return kCamRefused;
    time_t now = time(nullptr);
    /* localtime_r: host threads may ask for the time at once. */
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr)
        return kCamRefused;
    int ret = snprintf_s(buffer, static_cast<size_t>(static_cast<int64_t>(length)),
                         static_cast<size_t>(static_cast<int64_t>(length) - 1), "%04d-%02d-%02d %02d:%02d:%02d",
                         local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec);
    if (ret < 0) {
        g_log.Error(LogFormat::TimeFormatFailed, ret);
        return kCamRefused;
    }
    return kCamSuccess;
}

} /* namespace HalCamera */
