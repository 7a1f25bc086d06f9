// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// OTP images for tests, built on the module's own image record.
#include "test_image.h"

namespace CamTest {

TestImage::TestImage(uint8_t fill) : bytes_(HalCamera::kOtpImageSize, fill) {}

TestImage TestImage::Patterned(uint32_t seed)
{
    TestImage image;
    uint32_t state = seed * 2654435761U + 12345U;
    for (size_t i = 0; i < HalCamera::kOtpImageSize; ++i) {
        state = state * 1103515245U + 12345U;
        image.bytes_[i] = static_cast<uint8_t>(state >> 16);
    }
    return image;
}

TestImage &TestImage::WithModuleId(uint8_t moduleId)
{
    Record().rawOtp.moduleId = moduleId;
    return *this;
}

TestImage &TestImage::WithGoodChecksum()
{
    HalCamera::WriteBigEndian16(Record().rawOtp.checksum, HalCamera::OtpComputedChecksum(Record()));
    return *this;
}

TestImage &TestImage::WithBadChecksum()
{
    HalCamera::WriteBigEndian16(Record().rawOtp.checksum,
                                static_cast<uint16_t>(HalCamera::OtpComputedChecksum(Record()) + 1));
    return *this;
}

} /* namespace CamTest */
