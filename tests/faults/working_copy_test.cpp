// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The OTP helpers when their working copy cannot be had: this host defines
// the non-throwing array allocator, and the plug-in's calls reach it.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/loaded_spec.h"
#include "support/test_image.h"

namespace {
// Makes the non-throwing array new return null on demand and checks what the OTP readers then
// answer. The fixture sets an image while allocation still works, then raises the global flag, so
// each test body starts with the failure on. A counter records how often it struck, which shows
// that the calls did ask for a block.
std::atomic<bool> g_failNothrowArrays{ false };
std::atomic<int> g_failedNothrowArrays{ 0 };
} /* namespace */

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (g_failNothrowArrays.load()) {
        ++g_failedNothrowArrays;
        return nullptr;
    }
    try {
        // Takes the block from the throwing array form, and turns its exception into null because
        // one leaving a noexcept function would end the process.
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace CamTest {
namespace {

class WorkingCopyFails : public LoadedSpec {
protected:
    void SetUp() override
    {
        LoadedSpec::SetUp();
        ASSERT_EQ(Spec().SetOTP(TestImage::Patterned(5).Data()), 0);
        g_failedNothrowArrays = 0;
        g_failNothrowArrays = true;
    }
    void TearDown() override
    {
        // Lowered first, so that the base class's teardown runs with allocation working again.
        g_failNothrowArrays = false;
        LoadedSpec::TearDown();
    }
};

TEST_F(WorkingCopyFails, DebugInfoAnswersMinusOneAndLeavesTheRecord)
{
    HalCamera::_OtpDebugInfo info;
    // A known fill shows up a write to the record, zeroing included.
    std::memset(&info, 0xA5, sizeof(info));
    EXPECT_EQ(Spec().GetOtpDebugInfo(info), -1);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&info);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(info), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_EQ(g_failedNothrowArrays.load(), 1);
    EXPECT_THAT(log_.Messages(), ::testing::IsEmpty());
}

TEST_F(WorkingCopyFails, OtpValuesComeBackEmpty)
{
    std::vector<unsigned char> serial(10, 1);
    Spec().GetOtpValue(serial, "fuseid");
    EXPECT_THAT(serial, ::testing::IsEmpty());
    std::vector<char> awb(10, 'x');
    Spec().GetOtpValue(awb, "awb");
    EXPECT_THAT(awb, ::testing::IsEmpty());
    EXPECT_EQ(g_failedNothrowArrays.load(), 2);
    EXPECT_THAT(log_.Messages(), ::testing::IsEmpty());

    g_failNothrowArrays = false;
    Spec().GetOtpValue(serial, "fuseid");
    EXPECT_EQ(serial.size(), 30U) << "the next call works again";
}

} /* namespace */
} /* namespace CamTest */
