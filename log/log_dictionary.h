// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The plug-in's log dictionary: every format string, and where each one lies.
#ifndef LOG_LOG_DICTIONARY_H
#define LOG_LOG_DICTIONARY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace HalCamera {

/*
 * One entry per log statement. The order is the order of the formats in the
 * library's _hilog_ section: the module file's statements first, then those of
 * the shared sensor layer, each in the order of their line numbers.
 */
enum class LogFormat : uint16_t {
    /* t582kmwra_spec */
    SpecConstructClearFailed,
    // No enumerator is given a value, so they count up from 0 and this one is 1, which is also its
    // row in kLogDictionary. One inserted in the middle shifts every later value and needs its row
    // at the same place in the table.
    SpecConstructed,
    SpecDestroyed,
    SetSensorIndex,
    SetOtpNullInput,
    SetOtpCopyFailed,
    GetOtpNullOutput,
    GetOtpCopyFailed,
    GetOtpInfoEnter,
    GetOtpInfoInvalidBuffer,
    GetOtpInfoNoImage,
    GetOtpInfoUnknownType,
    GetSnNoImage,
    GetSnClearFailed,
    GetSnCopyFailed,
    // Both %x conversions read an unsigned int. A uint8_t argument fits them although it promotes
    // to int, because LogArgumentFits takes an unsigned type narrower than int for either kind.
    OtpTestModuleId,
    OtpChecksumFail,
    OtpChecksumSucc,
    /* SensorSpecification */
    OtpDebugInfoCopyFailed,
    // The task id is the only conversion in this format, so a LogStatement made from it takes no
    // arguments of its own.
    OtpLengthUnknownType,
    SensorTypeDetected,
    SensorTypeNotDetected,
    TimeFormatFailed,
    SaveRawInfoInvalidArgs,
    SaveRawInfoCopyFailed,
    SaveFuseidInvalidArgs,
    SaveFuseidNoSnOffset,
    SaveFuseidShortOtp,
    SaveFuseidCopyFailed,
    FuseidDataInvalidArgs,
    FuseidDataNoFuseIdInfo,
    FuseidDataNoMemory,
    // Its text differs from that of FuseidDataClearRecordFailed only in the number in angle
    // brackets, and both take the same argument types, so the compile-time check cannot tell when
    // one is used in place of the other.
    FuseidDataClearBlockFailed,
    FuseidDataCopyImageFailed,
    FuseidDataClearRecordFailed,
    FuseidDataCopyFuseIdFailed,
};

// Rows are found by position, with the enumerator's value as the index; id is there so that
// LogDictionaryInOrder can prove that position and enumerator agree.
struct LogDictionaryEntry {
    LogFormat id;
    // The view's size leaves out the literal's terminating zero, which is why the size, the
    // builder and the offsets below each add one byte per format.
    std::string_view format;
};

/* The formats as the log reader sees them; the zero bytes come from the builder. */
inline constexpr LogDictionaryEntry kLogDictionary[] = {
    { LogFormat::SpecConstructClearFailed, "T:%{public}u T582KMWRA_Spec<68>: %{public}s memset_s failed\n" },
    { LogFormat::SpecConstructed, "T:%{public}u T582KMWRA_Spec<70>: %{public}s" },
    { LogFormat::SpecDestroyed, "T:%{public}u ~T582KMWRA_Spec<75>: %{public}s" },
    { LogFormat::SetSensorIndex, "T:%{public}u SetSensorIndex<90>: %{public}s nIndex = %{public}d\n" },
    { LogFormat::SetOtpNullInput, "T:%{public}u SetOTP<97>: %{public}s input otpData is nullptr pointer\n" },
    { LogFormat::SetOtpCopyFailed, "T:%{public}u SetOTP<101>: %{public}s memcpy_s failed\n" },
    { LogFormat::GetOtpNullOutput, "T:%{public}u GetOTP<110>: %{public}s input otpData is nullptr pointer\n" },
    { LogFormat::GetOtpCopyFailed, "T:%{public}u GetOTP<114>: %{public}s memcpy_s failed\n" },
    { LogFormat::GetOtpInfoEnter, "T:%{public}u GetOtpInfo<121>: %{public}s enter type=%{public}d" },
    { LogFormat::GetOtpInfoInvalidBuffer, "T:%{public}u GetOtpInfo<123>: %{public}s output buffer is invalid" },
    { LogFormat::GetOtpInfoNoImage, "T:%{public}u GetOtpInfo<127>: %{public}s none OTP saved yet" },
    { LogFormat::GetOtpInfoUnknownType, "T:%{public}u GetOtpInfo<137>: %{public}s no implement type=%{public}d" },
    { LogFormat::GetSnNoImage, "T:%{public}u GetSN<179>: %{public}s otpData is no init\n" },
    { LogFormat::GetSnClearFailed, "T:%{public}u GetSN<188>: %{public}s memset_s failed\n" },
    { LogFormat::GetSnCopyFailed, "T:%{public}u GetSN<192>: %{public}s memcpy_s failed\n" },
    { LogFormat::OtpTestModuleId,
      "T:%{public}u GetOTPTestResult<213>: %{public}s OTP module_id=0x%{public}x,vendor_id=0x%{public}x\n" },
    { LogFormat::OtpChecksumFail, "T:%{public}u GetOTPTestResult<244>: %{public}s OTP checksum is fail\n" },
    { LogFormat::OtpChecksumSucc, "T:%{public}u GetOTPTestResult<249>: %{public}s OTP checksum SUCC\n" },
    { LogFormat::OtpDebugInfoCopyFailed, "T:%{public}u GetOtpDebugInfo<29>: memcpy_s return error(%{public}d)" },
    { LogFormat::OtpLengthUnknownType, "T:%{public}u GetOTPLength<71>: get otp length fail!" },
    { LogFormat::SensorTypeDetected, "T:%{public}u GetSensorType<94>: sensorName:%{public}s, moduleType:%{public}d" },
    { LogFormat::SensorTypeNotDetected,
      "T:%{public}u GetSensorType<98>: sensorName:%{public}s not detected, check if need support arCore" },
    { LogFormat::TimeFormatFailed, "T:%{public}u GetTime<171>: snprintf_s return error(%{public}d)" },
    { LogFormat::SaveRawInfoInvalidArgs, "T:%{public}u SaveOtpRawInfo<600>: %{public}s invaild args" },
    { LogFormat::SaveRawInfoCopyFailed, "T:%{public}u SaveOtpRawInfo<604>: %{public}s, memcpy_s info failed" },
    { LogFormat::SaveFuseidInvalidArgs, "T:%{public}u SaveOtpFuseid<614>: %{public}s invaild args" },
    { LogFormat::SaveFuseidNoSnOffset, "T:%{public}u SaveOtpFuseid<620>: %{public}s, GetSnOffset failed" },
    { LogFormat::SaveFuseidShortOtp, "T:%{public}u SaveOtpFuseid<625>: %{public}s, otpLength error" },
    { LogFormat::SaveFuseidCopyFailed,
      "T:%{public}u SaveOtpFuseid<631>: %{public}s, memcpy_s fuseid module sn failed" },
    { LogFormat::FuseidDataInvalidArgs, "T:%{public}u GetFuseidData<641>: %{public}s invaild args" },
    { LogFormat::FuseidDataNoFuseIdInfo, "T:%{public}u GetFuseidData<647>: %{public}s, GetFuseIdInfo failed" },
    { LogFormat::FuseidDataNoMemory, "T:%{public}u GetFuseidData<653>: %{public}s failed to malloc" },
    { LogFormat::FuseidDataClearBlockFailed,
      "T:%{public}u GetFuseidData<656>: %{public}s(%{public}d):: return error(%{public}d)" },
    { LogFormat::FuseidDataCopyImageFailed, "T:%{public}u GetFuseidData<659>: %{public}s, memcpy otp info fail" },
    { LogFormat::FuseidDataClearRecordFailed,
      "T:%{public}u GetFuseidData<666>: %{public}s(%{public}d):: return error(%{public}d)" },
    { LogFormat::FuseidDataCopyFuseIdFailed,
      "T:%{public}u GetFuseidData<668>: %{public}s memcpy otp fuse id info fail" },
};

// Taken from the table, not from the enum, so adding a row also resizes the offsets, the parsed
// signatures and the compile-time check of every entry.
inline constexpr size_t kLogFormatCount = std::size(kLogDictionary);

constexpr bool LogDictionaryInOrder()
{
    for (size_t i = 0; i < kLogFormatCount; ++i) {
        // With the first two rows swapped, row 0 would hold id 1 and the check would fail at i =
        // 0.
        if (static_cast<size_t>(kLogDictionary[i].id) != i)
            return false;
    }
    return true;
}
// The loop sees rows only. An enumerator added at the end without a row passes here, but a
// LogStatement built from it does not compile, as its index runs past the table in a constant
// expression.
static_assert(LogDictionaryInOrder(), "kLogDictionary must list LogFormat in enum order");

/* Bytes of the section: every format with its terminating zero. */
inline constexpr size_t kLogDictionarySize = [] {
    size_t size = 0;
    // The first format has 60 characters and takes 61 bytes, the second has 43 and takes 44, so
    // the first two fill 105 bytes.
    for (const LogDictionaryEntry &entry : kLogDictionary)
        size += entry.format.size() + 1;
    return size;
}();

using LogDictionaryBytes = std::array<char, kLogDictionarySize>;

// Walks the table in the same order as the offsets do, so the two must change together. The array
// has exactly the size summed above, and a write past its end would stop the compile-time
// evaluation.
constexpr LogDictionaryBytes BuildLogDictionary()
{
    LogDictionaryBytes bytes{};
    size_t at = 0;
    for (const LogDictionaryEntry &entry : kLogDictionary) {
        for (char c : entry.format)
            bytes[at++] = c;
        // Ends each format as a C string; without it, text read from an offset would run on into
        // the next format.
        bytes[at++] = '\0';
    }
    return bytes;
}

/* Offset of every format from the start of the section. */
inline constexpr std::array<uint32_t, kLogFormatCount> kLogFormatOffsets = [] {
    std::array<uint32_t, kLogFormatCount> offsets{};
    uint32_t offset = 0;
    for (size_t i = 0; i < kLogFormatCount; ++i) {
        // Stored before the length is added, so each offset is the sum of the formats before it:
        // 0, then 61, then 105.
        offsets[i] = offset;
        offset += static_cast<uint32_t>(kLogDictionary[i].format.size() + 1);
    }
    return offsets;
}();

// The value must be an enumerator that has a row, as the index is not range-checked at run time.
constexpr uint32_t LogFormatOffset(LogFormat format)
{
    return kLogFormatOffsets[static_cast<size_t>(format)];
}

/* The section itself, defined in log_dictionary.cpp. */
extern const LogDictionaryBytes g_hilogDictionary;

// Points into the section's own bytes, not at the table's literal: SpecConstructed gives the start
// plus 61. The array is constant-initialised and has static lifetime, so the pointer is valid even
// while other objects are being constructed at load, and is not to be freed.
inline const char *LogFormatText(LogFormat format)
{
    return g_hilogDictionary.data() + LogFormatOffset(format);
}

} /* namespace HalCamera */

#endif /* LOG_LOG_DICTIONARY_H */
