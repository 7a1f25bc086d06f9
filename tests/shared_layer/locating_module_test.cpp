// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The shared raw-info and fuse-id operations with a module that does locate
// its serial number and fuse id. The module is a test's own subclass of the
// shared layer, compiled from the same objects as the plug-in.
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/host_codes.h"
#include "support/locating_module.h"
#include "support/log_capture.h"
#include "support/test_image.h"

/*
 * This binary links with malloc wrapped, so the shared layer's allocation of
 * its image block can be made to fail.
 */
namespace {
// Drives the shared layer through a LocatingModule whose public fields decide which offset, length
// and result it reports, and whether its GetOTP works. SaveOtpFuseid is judged by the bytes that
// end up in the module's store, GetFuseidData by the record it fills, and both by their result and
// exact log lines. Further tests show that the helper operations read through the module's GetOTP.
// This flag makes the wrapped malloc below fail on demand, and must be on only around the call
// under test.
std::atomic<bool> g_failImageBlocks{ false };
} /* namespace */

// With the linker's --wrap option this name reaches the real allocator; calling malloc here
// instead would come back into the wrapper.
extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size)
{
    // Only requests of exactly one image size fail, so smaller allocations made during the same
    // call still succeed.
    if (g_failImageBlocks.load() && size == HalCamera::kOtpImageSize)
        return nullptr;
    return __real_malloc(size);
}

namespace CamTest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using HalCamera::kCamLocationNotProvided;
using HalCamera::kCamSuccess;
using HalCamera::kCamTransferFailed;

// Copies the whole image into a vector, so that it compares with Stored() by content.
std::vector<uint8_t> Bytes(const TestImage &image)
{
    return { image.Data(), image.Data() + HalCamera::kOtpImageSize };
}

// Each test gets a new module and log. The log is declared first, so it exists before the module
// is built and outlives it.
class SharedLayer : public ::testing::Test {
protected:
    LogCapture log_;
    LocatingModule module_;
};

// Thirty bytes are taken from the reported offset, so offset + 30 must not exceed the given
// length.
TEST_F(SharedLayer, SerialNumberMustLieInsideTheRawBytes)
{
    struct Case {
        unsigned char offset;
        int length;
        bool taken;
    };
    // The limits come in pairs: 10 + 30 = 40 fits in 40 but not in 39. At offset 255 the sum is
    // 285, which would wrap to 29 in a single byte and wrongly pass for 284. The huge length is
    // accepted because only bytes 10 to 39 are read.
    const Case cases[] = {
        { 10, 40, true },   { 10, 39, false },   { 0, 30, true },  { 0, 29, false },
        { 255, 285, true }, { 255, 284, false }, { 0, -1, false }, { 10, 1 << 30, true },
    };
    // Covers the furthest read, which ends at byte 284.
    std::vector<uint8_t> raw(300);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+30 in " + std::to_string(c.length));
        TestImage image = TestImage::Patterned(9);
        module_.SetOTP(image.Data());
        module_.snOffset = c.offset;
        // Cleared after SetOTP, so only messages of the call under test are compared.
        log_.Clear();

        EXPECT_EQ(module_.SaveOtpFuseid(raw.data(), c.length), c.taken ? kCamSuccess : kCamTransferFailed);
        if (c.taken)
            std::memcpy(image.Data() + 57346, raw.data() + c.offset, 30);
        // The whole store is compared, so a refused call must change nothing and an accepted one
        // only bytes 57346 to 57375.
        EXPECT_EQ(module_.Stored(), Bytes(image));
        if (c.taken)
            EXPECT_THAT(log_.Messages(), IsEmpty());
        else
            EXPECT_THAT(log_.Messages(), ElementsAre("SaveOtpFuseid<625>: SaveOtpFuseid, otpLength error"));
    }
}

TEST_F(SharedLayer, AnyLocatingFailureBecomesTheTransferFailure)
{
    std::vector<uint8_t> raw(100, 1);
    // An arbitrary nonzero result; neither it nor the fuse id's code below may reach the caller
    // unchanged.
    module_.snResult = 5;
    module_.fuseResult = kCamLocationNotProvided;
    camerafuseid_t fuseId;
    std::memset(&fuseId, 0xA5, sizeof(fuseId));
    TestImage image = TestImage::Patterned(1);
    EXPECT_EQ(module_.SaveOtpFuseid(raw.data(), 100), kCamTransferFailed);
    EXPECT_EQ(module_.GetFuseidData(image.Data(), fuseId), kCamTransferFailed);
    EXPECT_THAT(fuseId.fuseIdData, ::testing::Each(0xA5));
    EXPECT_THAT(log_.Messages(), ElementsAre("SaveOtpFuseid<620>: SaveOtpFuseid, GetSnOffset failed",
                                             "GetFuseidData<647>: GetFuseidData, GetFuseIdInfo failed"));
}

struct FuseCase {
    const char *name;
    unsigned int offset;
    unsigned int length;
    bool taken;
};

// A range is taken if its length is at most 80 and its end is at most 57432. Otherwise the record
// comes back all zero.
TEST_F(SharedLayer, FuseIdIsCopiedFromTheHostsImageOrTheRecordIsLeftZero)
{
    // Two rows overflow 32 bits: 0xFFFFFFF0 + 0x20 gives 0x10 and 16 + 0xFFFFFFF8 gives 8, so
    // comparing only the wrapped sum would let them through. Length 0 is valid even at offset
    // 57432.
    const FuseCase cases[] = {
        { "the serial number", 57346, 30, true },
        { "the first byte", 0, 1, true },
        { "eighty bytes", 100, 80, true },
        { "nothing", 57346, 0, true },
        { "up to the last byte", 57432 - 80, 80, true },
        { "nothing at the very end", 57432, 0, true },
        { "longer than the record", 57346, 81, false },
        { "past the end of the image", 57400, 40, false },
        { "starting past the end", 57432, 1, false },
        { "an offset that wraps", 0xFFFFFFF0U, 0x20, false },
        { "a length that wraps", 16, 0xFFFFFFF8U, false },
    };
    const TestImage image = TestImage::Patterned(6);
    for (const FuseCase &c : cases) {
        SCOPED_TRACE(c.name);
        module_.fuseOffset = c.offset;
        module_.fuseLength = c.length;
        camerafuseid_t fuseId;
        std::memset(&fuseId, 0xA5, sizeof(fuseId));
        log_.Clear();

        EXPECT_EQ(module_.GetFuseidData(image.Data(), fuseId), c.taken ? kCamSuccess : kCamTransferFailed);
        camerafuseid_t expected{};
        if (c.taken) {
            std::memcpy(expected.fuseIdData, image.Data() + c.offset, c.length);
            expected.fuseIdLen = static_cast<uint8_t>(c.length);
        }
        // Compares the full record, so bytes beyond the copied length must be zero and none of the
        // 0xA5 fill may remain.
        EXPECT_EQ(std::memcmp(&fuseId, &expected, sizeof(fuseId)), 0);
        if (c.taken)
            EXPECT_THAT(log_.Messages(), IsEmpty());
        else
            EXPECT_THAT(log_.Messages(), ElementsAre("GetFuseidData<668>: GetFuseidData memcpy otp fuse id info fail"));
    }
}

// A failed allocation leaves the record as it was, unlike a refused range, which zeroes it.
TEST_F(SharedLayer, FuseIdWithoutItsImageBlockLeavesTheRecord)
{
    module_.fuseOffset = 57346;
    module_.fuseLength = 30;
    camerafuseid_t fuseId;
    std::memset(&fuseId, 0xA5, sizeof(fuseId));
    g_failImageBlocks = true;
    int32_t result = module_.GetFuseidData(TestImage::Patterned(3).Data(), fuseId);
    // Switched off before the checks, so later allocations and tests are not affected.
    g_failImageBlocks = false;
    EXPECT_EQ(result, kCamTransferFailed);
    EXPECT_THAT(fuseId.fuseIdData, ::testing::Each(0xA5));
    EXPECT_EQ(fuseId.fuseIdLen, 0xA5);
    EXPECT_THAT(log_.Messages(), ElementsAre("GetFuseidData<653>: GetFuseidData failed to malloc"));
}

TEST_F(SharedLayer, FuseIdComesFromTheGivenImageNotTheStore)
{
    // Store and argument differ, so reading from the wrong one would show in the comparison.
    module_.SetOTP(TestImage(0x11).Data());
    module_.fuseOffset = 57346;
    module_.fuseLength = 30;
    const TestImage image = TestImage::Patterned(8);
    camerafuseid_t fuseId{};
    ASSERT_EQ(module_.GetFuseidData(image.Data(), fuseId), 0);
    EXPECT_EQ(std::memcmp(fuseId.fuseIdData, image.Data() + 57346, 30), 0);
    EXPECT_EQ(module_.Stored(), Bytes(TestImage(0x11)));
}

TEST_F(SharedLayer, HelpersSeeWhatTheModulesGetOtpHandsOut)
{
    module_.SetOTP(TestImage(0x11).Data());
    const TestImage shown = TestImage::Patterned(12);
    // The module keeps a pointer, so the image must live until the last helper call.
    module_.shownImage = &shown;

    std::vector<unsigned char> serial;
    module_.GetOtpValue(serial, "fuseid");
    EXPECT_EQ(serial, std::vector<unsigned char>(shown.Data() + 57346, shown.Data() + 57376));
    std::vector<char> awb;
    module_.GetOtpValue(awb, "awb");
    EXPECT_EQ(awb, std::vector<char>(shown.Data() + 7, shown.Data() + 13));
    HalCamera::_OtpDebugInfo info{};
    ASSERT_EQ(module_.GetOtpDebugInfo(info), 0);
    EXPECT_EQ(std::memcmp(info.otpHeader, shown.Data(), 5), 0);
}

TEST_F(SharedLayer, HelpersSeeZerosWhenTheModulesGetOtpFails)
{
    module_.SetOTP(TestImage::Patterned(12).Data());
    module_.failGetOtp = true;
    std::vector<unsigned char> serial;
    module_.GetOtpValue(serial, "fuseid");
    EXPECT_EQ(serial, std::vector<unsigned char>(30, 0));
    HalCamera::_OtpDebugInfo info;
    std::memset(&info, 0xA5, sizeof(info));
    // The helper still reports success when GetOTP fails; the zeros replace the 0xA5 fill, so they
    // were written by the call.
    ASSERT_EQ(module_.GetOtpDebugInfo(info), 0);
    EXPECT_THAT(info.otpHeader, ::testing::Each(0));
}

} /* namespace */
} /* namespace CamTest */
