// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// OTP images for tests, built on the module's own image record.
#ifndef TESTS_SUPPORT_TEST_IMAGE_H
#define TESTS_SUPPORT_TEST_IMAGE_H

#include <cstdint>
#include <vector>

#include "module/otp_image.h"

namespace CamTest {

/* An image as the host holds it: 57432 bytes of its own. */
class TestImage {
public:
    /* All bytes \a fill. */
    explicit TestImage(uint8_t fill = 0);

    /* Every byte a different function of its offset, so misplaced reads show. */
    static TestImage Patterned(uint32_t seed = 1);

    HalCamera::OtpImage &Record() { return *reinterpret_cast<HalCamera::OtpImage *>(bytes_.data()); }
    const HalCamera::OtpImage &Record() const { return *reinterpret_cast<const HalCamera::OtpImage *>(bytes_.data()); }
    uint8_t *Data() { return bytes_.data(); }
    const uint8_t *Data() const { return bytes_.data(); }
    uint8_t &operator[](size_t offset) { return bytes_.at(offset); }
    uint8_t operator[](size_t offset) const { return bytes_.at(offset); }

    /* Sets the module id and stores the checksum the image should carry (or one off it). */
    TestImage &WithModuleId(uint8_t moduleId);
    TestImage &WithGoodChecksum();
    TestImage &WithBadChecksum();

private:
    std::vector<uint8_t> bytes_;
};

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_TEST_IMAGE_H */
