// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The module's OTP image: its record layout, big-endian reads and checksum rule.
#ifndef MODULE_OTP_IMAGE_H
#define MODULE_OTP_IMAGE_H

/*
 * Header-only on purpose: the plug-in and the bench tools (camhost) compile
 * the same layout and the same checksum rule, so the two can never disagree.
 */

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace HalCamera {

/* One code-table entry: a big-endian code followed by six opaque bytes. */
struct OtpCodeEntry {
    uint8_t code[2];
    uint8_t opaque[6];
};

/* The raw OTP block, as the module's memory holds it. */
struct OtpRawBlock {
    uint8_t headerLead[3];
    uint8_t moduleId;
    uint8_t vendorId;
    uint8_t word0[2];
    uint8_t awb[6];
    uint8_t opaque0[4682];
    OtpCodeEntry codeTable[5];
    uint8_t opaque1[11644];
    uint8_t checksum[2];
    uint8_t opaque2[40963];
};

/* The image the host hands in: the raw block, then the trailer with the serial number. */
struct OtpImage {
    OtpRawBlock rawOtp;
    uint8_t trailerLead[2];
    uint8_t moduleSn[30];
    uint8_t trailerRest[56];
};

inline constexpr size_t kOtpImageSize = 57432;
inline constexpr size_t kOtpRawSize = 57344;
inline constexpr size_t kOtpHeaderOffset = 0;
inline constexpr size_t kOtpHeaderSize = 5;
inline constexpr size_t kOtpModuleIdOffset = 3;
inline constexpr size_t kOtpVendorIdOffset = 4;
inline constexpr size_t kOtpWordsOffset = 5;
inline constexpr size_t kOtpWordCount = 4;
inline constexpr size_t kOtpAwbOffset = 7;
inline constexpr size_t kOtpAwbSize = 6;
inline constexpr size_t kOtpCodeTableOffset = 4695;
inline constexpr size_t kOtpCodeEntrySize = 8;
inline constexpr size_t kOtpCodeEntryCount = 5;
inline constexpr size_t kOtpChecksumRange = 16379;
inline constexpr size_t kOtpChecksumOffset = 16379;
inline constexpr size_t kOtpModuleSnOffset = 57346;
inline constexpr size_t kOtpModuleSnSize = 30;

/* The module id whose images carry a checksum ('N'). */
inline constexpr uint8_t kOtpChecksummedModuleId = 0x4E;

/* The additive total is reduced modulo 0xFFFF, so a stored 0xFFFF never matches. */
inline constexpr uint32_t kOtpChecksumModulus = 0xFFFF;

static_assert(sizeof(OtpImage) == kOtpImageSize);
static_assert(sizeof(OtpRawBlock) == kOtpRawSize);
static_assert(offsetof(OtpImage, rawOtp) == 0);
static_assert(offsetof(OtpRawBlock, headerLead) == kOtpHeaderOffset);
static_assert(offsetof(OtpRawBlock, moduleId) == kOtpModuleIdOffset);
static_assert(offsetof(OtpRawBlock, vendorId) == kOtpVendorIdOffset);
static_assert(offsetof(OtpRawBlock, word0) == kOtpWordsOffset);
static_assert(offsetof(OtpRawBlock, awb) == kOtpAwbOffset);
static_assert(sizeof(OtpRawBlock::awb) == kOtpAwbSize);
static_assert(offsetof(OtpRawBlock, codeTable) == kOtpCodeTableOffset);
static_assert(sizeof(OtpCodeEntry) == kOtpCodeEntrySize);
static_assert(std::size(OtpRawBlock{}.codeTable) == kOtpCodeEntryCount);
static_assert(offsetof(OtpRawBlock, checksum) == kOtpChecksumOffset);
static_assert(offsetof(OtpRawBlock, opaque2) == kOtpChecksumOffset + 2);
static_assert(offsetof(OtpImage, moduleSn) == kOtpModuleSnOffset);
static_assert(sizeof(OtpImage::moduleSn) == kOtpModuleSnSize);
static_assert(offsetof(OtpImage, trailerRest) == kOtpModuleSnOffset + kOtpModuleSnSize);

/* Numbers in the image are big-endian and may start at any offset. */
constexpr uint16_t ReadBigEndian16(const uint8_t *bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

constexpr void WriteBigEndian16(uint8_t *bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value & 0xFF);
}

/* The image as the flat byte record it is. */
inline const uint8_t *OtpImageBytes(const OtpImage &image)
{
    return reinterpret_cast<const uint8_t *>(&image);
}

inline uint8_t *OtpImageBytes(OtpImage &image)
{
    return reinterpret_cast<uint8_t *>(&image);
}

/*
 * The sum of \a size bytes, exact for any size up to 2^32 / 255 (16843009).
 *
 * Where the processor has vectors, 32 bytes a step into two accumulators,
 * then one last 16-byte block; every path adds the same bytes as whole
 * numbers, so only the order of the additions differs, never the total.
 *  - SSE2: psadbw against zero sums each half of a block into a 64-bit lane,
 *    which cannot overflow.
 *  - NEON: uadalp adds a block's byte pairs into eight 16-bit lanes, at most
 *    2 * 255 to a lane per block, so the lanes are folded into the total
 *    (uaddlv) every 128 steps, before one can overflow.
 * The bytes after the last whole block, and all of them on other processors,
 * are added one by one.
 */
inline uint32_t OtpByteSum(const uint8_t *bytes, size_t size)
{
    constexpr size_t kBlock = 16;
    uint32_t total = 0;
    size_t at = 0;
#if defined(__SSE2__)
    const auto load = [bytes](size_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + offset));
    };
    const __m128i zero = _mm_setzero_si128();
    __m128i first = zero;
    __m128i second = zero;
    for (; size - at >= 2 * kBlock; at += 2 * kBlock) {
        first = _mm_add_epi64(first, _mm_sad_epu8(load(at), zero));
        second = _mm_add_epi64(second, _mm_sad_epu8(load(at + kBlock), zero));
    }
    if (size - at >= kBlock) {
        first = _mm_add_epi64(first, _mm_sad_epu8(load(at), zero));
        at += kBlock;
    }
    const __m128i lanes = _mm_add_epi64(first, second);
    total = static_cast<uint32_t>(_mm_cvtsi128_si32(lanes)) +
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
#elif defined(__ARM_NEON)
    constexpr size_t kStepsPerFold = 128;
    while (size - at >= 2 * kBlock) {
        const size_t steps = std::min((size - at) / (2 * kBlock), kStepsPerFold);
        uint16x8_t first = vdupq_n_u16(0);
        uint16x8_t second = vdupq_n_u16(0);
        for (size_t step = 0; step < steps; ++step, at += 2 * kBlock) {
            first = vpadalq_u8(first, vld1q_u8(bytes + at));
            second = vpadalq_u8(second, vld1q_u8(bytes + at + kBlock));
        }
        total += vaddlvq_u16(first) + vaddlvq_u16(second);
    }
    if (size - at >= kBlock) {
        total += vaddlvq_u16(vpaddlq_u8(vld1q_u8(bytes + at)));
        at += kBlock;
    }
#endif
    for (; at < size; ++at)
        total += bytes[at];
    return total;
}

/* Sum of the bytes the checksum covers; it cannot wrap (at most 16379 * 255). */
inline uint32_t OtpChecksumTotal(const OtpImage &image)
{
    return OtpByteSum(OtpImageBytes(image), kOtpChecksumRange);
}

/* The checksum an image should store: its total reduced modulo 0xFFFF. */
inline uint16_t OtpComputedChecksum(const OtpImage &image)
{
    return static_cast<uint16_t>(OtpChecksumTotal(image) % kOtpChecksumModulus);
}

constexpr uint16_t OtpStoredChecksum(const OtpImage &image)
{
    return ReadBigEndian16(image.rawOtp.checksum);
}

constexpr uint16_t OtpCode(const OtpImage &image, size_t entry)
{
    return ReadBigEndian16(image.rawOtp.codeTable[entry].code);
}

} /* namespace HalCamera */

#endif /* MODULE_OTP_IMAGE_H */
