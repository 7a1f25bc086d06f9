// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The module's OTP image: its record layout, big-endian reads and checksum rule.
#ifndef MODULE_OTP_IMAGE_H
#define MODULE_OTP_IMAGE_H

/*
 * Header-only on purpose: the plug-in and the bench tools (camhost) compile
 * the same layout and the same checksum rule, so the two can never disagree.
 */

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
 * Sum of the bytes the checksum covers; it cannot wrap (at most 16379 * 255).
 *
 * Eight bytes at a time: the even and the odd bytes of each word are added
 * into four 16-bit lanes. A word adds at most 2 * 255 to a lane, so the lanes
 * are folded into the total every 128 words, before one can overflow. The
 * order of the additions changes, not the sum.
 */
inline uint32_t OtpChecksumTotal(const OtpImage &image)
{
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
    constexpr size_t kWordsPerFold = 128;
    const uint8_t *bytes = OtpImageBytes(image);
    uint32_t total = 0;
    size_t at = 0;
    while (at + sizeof(uint64_t) <= kOtpChecksumRange) {
        uint64_t lanes = 0;
        for (size_t words = 0; words < kWordsPerFold && at + sizeof(uint64_t) <= kOtpChecksumRange;
             ++words, at += sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, bytes + at, sizeof(word));
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        lanes = (lanes & 0x0000FFFF0000FFFFULL) + ((lanes >> 16) & 0x0000FFFF0000FFFFULL);
        total += static_cast<uint32_t>((lanes & 0xFFFFFFFFULL) + (lanes >> 32));
    }
    for (; at < kOtpChecksumRange; ++at)
        total += bytes[at];
    return total;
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
