// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The byte sum behind the OTP checksum against a plain loop: every short
// length at every start within a block, the lengths around a fold, and the
// largest exact sum.
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/otp_image.h"

namespace CamTest {
namespace {

uint32_t PlainSum(const uint8_t *bytes, size_t size)
{
    return std::accumulate(bytes, bytes + size, uint32_t{ 0 });
}

std::vector<uint8_t> Varied(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t &byte : bytes) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

TEST(OtpByteSum, IsThePlainSumForEveryLengthAndStart)
{
    constexpr size_t kLongest = 20000;
    const std::vector<uint8_t> sources[] = { std::vector<uint8_t>(kLongest + 16, 0xFF), Varied(kLongest + 16) };
    std::vector<size_t> sizes(300);
    std::iota(sizes.begin(), sizes.end(), size_t{ 0 });
    sizes.insert(sizes.end(), { 4063, 4064, 4065, 4095, 4096, 4097, 8191, 8192, 8193, 16379, kLongest });
    for (const std::vector<uint8_t> &source : sources) {
        for (size_t start = 0; start < 16; ++start) {
            for (size_t size : sizes) {
                ASSERT_EQ(HalCamera::OtpByteSum(source.data() + start, size), PlainSum(source.data() + start, size))
                    << (source[0] == 0xFF ? "0xFF" : "varied") << " bytes, start " << start << ", size " << size;
            }
        }
    }
}

TEST(OtpByteSum, IsExactUpToTheLargestTotal)
{
    constexpr size_t kLargest = 0xFFFFFFFFU / 255; /* 16843009 bytes of 0xFF sum to 2^32 - 1 */
    const std::vector<uint8_t> bytes(kLargest, 0xFF);
    EXPECT_EQ(HalCamera::OtpByteSum(bytes.data(), kLargest), 0xFFFFFFFFU);
    EXPECT_EQ(HalCamera::OtpByteSum(bytes.data() + 1, kLargest - 1), 0xFFFFFFFFU - 255);
}

} /* namespace */
} /* namespace CamTest */
