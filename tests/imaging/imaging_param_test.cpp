// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The imaging parameters as the host meets them: slot order and answers.
#include <dlfcn.h>

#include <array>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/plugin_host.h"
#include "support/slot_call.h"

namespace CamTest {
namespace {

using HalCamera::IImagingParam;

// Checks the plug-in's imaging object by virtual table position, since a host built separately
// depends on the order of the methods. The first test ties each method to its slot number. The
// fixture then loads the plug-in, takes its shared object and clears the log, and the tests of the
// answers use those numbers with CallSlot: 2 for the flash block, and 0, 1, 3 and 4 for the
// defaults.
TEST(ImagingParamSlots, EveryOperationHasItsFixedSlot)
{
    EXPECT_EQ(SlotOf(&IImagingParam::HasPQSetting), 0);
    EXPECT_EQ(SlotOf(&IImagingParam::GetLcdSetting), 1);
    EXPECT_EQ(SlotOf(&IImagingParam::GetFlashSetting), 2);
    EXPECT_EQ(SlotOf(&IImagingParam::GetFlashSoftLightSetting), 3);
    EXPECT_EQ(SlotOf(&IImagingParam::GetFlashIRLedSetting), 4);
    EXPECT_EQ(sizeof(IImagingParam), sizeof(void *)) << "nothing but the table pointer";
}

class ImagingParam : public ::testing::Test {
protected:
    void SetUp() override
    {
        param_ = host_.Param();
        ASSERT_NE(param_, nullptr);
        // Drops the lines logged while the plug-in loaded, so that a test sees only those of its
        // own calls.
        log_.Clear();
    }
    // Lets go of the object while host_ still exists, as its methods are code in the plug-in.
    void TearDown() override { param_.reset(); }

    LogCapture log_;
    PluginHost host_;
    std::shared_ptr<IImagingParam> param_;
};

TEST_F(ImagingParam, GetParamHandsOutTheOneObject)
{
    std::shared_ptr<IImagingParam> again = host_.Param();
    EXPECT_EQ(again.get(), param_.get());

    // Starts empty, so that only an assignment by GetParam can make it match.
    std::shared_ptr<IImagingParam> replaced;
    host_.GetParam()(replaced);
    EXPECT_EQ(replaced.get(), param_.get());
    EXPECT_GE(param_.use_count(), 4) << "the holder and three host references";
}

TEST_F(ImagingParam, FlashSettingIsTheModulesBlockInPlace)
{
    void *first = nullptr;
    void *second = nullptr;
    CallSlot<void, void **>(param_.get(), 2, &first);
    CallSlot<void, void **>(param_.get(), 2, &second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    const std::array<uint8_t, 32> expected = { 0x60, 0x00, 0x7D, 0x01, 0x60, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00,
                                               0x00, 0x74, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xE8, 0x00,
                                               0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x00 };
    std::array<uint8_t, 32> block;
    std::memcpy(block.data(), first, block.size());
    EXPECT_EQ(block, expected);

    // dladdr names the loaded file that holds the address, and answers 0 when none does.
    Dl_info where{};
    ASSERT_NE(dladdr(first, &where), 0);
    EXPECT_STREQ(where.dli_fname, PluginPath()) << "the block lives in the plug-in";
}

TEST_F(ImagingParam, NullFlashSettingDestinationIsIgnored)
{
    CallSlot<void, void **>(param_.get(), 2, nullptr);
    // A second call with a real destination shows that the operation still answers after the null
    // one.
    void *setting = nullptr;
    CallSlot<void, void **>(param_.get(), 2, &setting);
    EXPECT_NE(setting, nullptr);
}

TEST_F(ImagingParam, DefaultsAnswerTrueAndLeaveThePointerAlone)
{
    EXPECT_TRUE(CallSlot<bool>(param_.get(), 0));
    int marker = 0;
    for (int slot : { 1, 3, 4 }) {
        SCOPED_TRACE(slot);
        // Two starting values, because a slot that stored null would go unnoticed with a null
        // start alone.
        for (void *before : { static_cast<void *>(nullptr), static_cast<void *>(&marker) }) {
            void *setting = before;
            CallSlot<void, void **>(param_.get(), slot, &setting);
            EXPECT_EQ(setting, before);
        }
    }
    EXPECT_TRUE(log_.Texts().empty());
}

} /* namespace */
} /* namespace CamTest */
