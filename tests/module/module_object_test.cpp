// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The module object as the host meets it: one object, the image store, the
// sensor index, and its trace lines at load and unload.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hilog_stand_in.h"
#include "support/loaded_spec.h"
#include "support/test_image.h"

/*
 * A reference kept across an unload: once the library is gone its code is
 * too, so it can never be dropped. Global, so that it stays reachable.
 */
std::shared_ptr<HalCamera::ISensorSpec> *g_heldAcrossUnload;

namespace CamTest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ModuleObject = LoadedSpec;

std::vector<uint8_t> Bytes(const TestImage &image)
{
    return { image.Data(), image.Data() + HalCamera::kOtpImageSize };
}

std::vector<uint8_t> Stored(HalCamera::ISensorSpec &spec)
{
    std::vector<uint8_t> bytes(HalCamera::kOtpImageSize, 0x77);
    EXPECT_EQ(spec.GetOTP(bytes.data()), 0);
    return bytes;
}

TEST_F(ModuleObject, GetSpecHandsOutTheOneObject)
{
    std::shared_ptr<HalCamera::ISensorSpec> again = host_.Spec();
    EXPECT_EQ(again.get(), spec_.get());
    EXPECT_EQ(again->GetOTPLength(), 57432U);
}

TEST_F(ModuleObject, FreshObjectHoldsAZeroImageAndNoIndex)
{
    EXPECT_FALSE(Spec().GetOtpFlag());
    EXPECT_EQ(Spec().GetSensorIndex(), -1);
    EXPECT_EQ(Stored(Spec()), std::vector<uint8_t>(HalCamera::kOtpImageSize, 0));
    std::array<uint8_t, 256> vcm;
    vcm.fill(0xA5);
    EXPECT_EQ(Spec().GetVcmOtpInfo(reinterpret_cast<HalCamera::kda_af_otp *>(vcm.data()), 3), 0);
    EXPECT_EQ(Spec().GetVcmOtpInfo(nullptr, -1), 0);
    EXPECT_THAT(vcm, ::testing::Each(0xA5));
    EXPECT_THAT(log_.Messages(), IsEmpty());
}

TEST_F(ModuleObject, StoreReplacesTheWholeImageAndRefusesNull)
{
    EXPECT_EQ(Spec().SetOTP(nullptr), -1);
    EXPECT_FALSE(Spec().GetOtpFlag());

    const TestImage a = TestImage::Patterned(1);
    const TestImage b = TestImage::Patterned(2);
    ASSERT_EQ(Spec().SetOTP(a.Data()), 0);
    EXPECT_TRUE(Spec().GetOtpFlag());
    EXPECT_EQ(Stored(Spec()), Bytes(a));

    EXPECT_EQ(Spec().SetOTP(nullptr), -1);
    EXPECT_TRUE(Spec().GetOtpFlag());
    EXPECT_EQ(Stored(Spec()), Bytes(a));

    ASSERT_EQ(Spec().SetOTP(b.Data()), 0);
    EXPECT_EQ(Stored(Spec()), Bytes(b));
    EXPECT_EQ(Spec().GetOTP(nullptr), -1);

    EXPECT_THAT(log_.Messages(), ElementsAre("SetOTP<97>: SetOTP input otpData is nullptr pointer",
                                             "SetOTP<97>: SetOTP input otpData is nullptr pointer",
                                             "GetOTP<110>: GetOTP input otpData is nullptr pointer"));
    for (const LoggedLine &line : log_.Lines())
        EXPECT_EQ(line.level, LOG_ERROR);
}

TEST_F(ModuleObject, StoringAnImageKeepsTheIndexAndTheVerdict)
{
    Spec().SetSensorIndex(7);
    ASSERT_EQ(Spec().SetOTP(TestImage(0).WithModuleId(0x4E).WithBadChecksum().Data()), 0);
    EXPECT_EQ(Spec().GetSensorIndex(), 7);
}

TEST_F(ModuleObject, SensorIndexTakesAnyValue)
{
    for (int index : { 7, -2, 0, 2147483647 }) {
        log_.Clear();
        Spec().SetSensorIndex(index);
        EXPECT_EQ(Spec().GetSensorIndex(), index);
        EXPECT_THAT(log_.Messages(),
                    ElementsAre("SetSensorIndex<90>: SetSensorIndex nIndex = " + std::to_string(index)));
        EXPECT_EQ(log_.Lines()[0].level, LOG_INFO);
    }
}

TEST(ModuleLifetime, TracesConstructionAtLoadAndDestructionAtUnload)
{
    LogCapture log;
    PluginHost host;
    EXPECT_THAT(log.Messages(), ElementsAre("T582KMWRA_Spec<70>: T582KMWRA_Spec"));
    EXPECT_EQ(log.Lines()[0].level, LOG_DEBUG);
    log.Clear();
    ASSERT_TRUE(host.Unload());
    EXPECT_THAT(log.Messages(), ElementsAre("~T582KMWRA_Spec<75>: ~T582KMWRA_Spec"));
}

TEST(ModuleLifetime, AReferenceTheHostHoldsAtUnloadKeepsTheObject)
{
    LogCapture log;
    PluginHost host;
    g_heldAcrossUnload = new std::shared_ptr<HalCamera::ISensorSpec>(host.Spec());
    log.Clear();
    host.Unload();
    EXPECT_THAT(log.Messages(), IsEmpty()) << "nothing is destroyed at unload";
}

/*
 * At process end the library stays mapped, so a reference the host drops
 * after the library's releases is dropped safely: the object dies then.
 */
std::shared_ptr<HalCamera::ISensorSpec> *g_heldAtExit;
LogCapture *g_logAtExit;

void DropAfterTheLibrarysRelease()
{
    bool aliveUntilNow = g_logAtExit->Messages().empty();
    g_heldAtExit->reset();
    std::vector<std::string> messages = g_logAtExit->Messages();
    bool destroyedNow = messages.size() == 1 && messages[0] == "~T582KMWRA_Spec<75>: ~T582KMWRA_Spec";
    _exit(aliveUntilNow && destroyedNow ? 0 : 1);
}

TEST(ModuleLifetime, AReferenceDroppedAfterTheReleaseAtProcessEndDestroysTheObject)
{
    EXPECT_EXIT(
        {
            g_logAtExit = new LogCapture;
            /* Registered before the load, so it runs after the library's own releases. */
            std::atexit(DropAfterTheLibrarysRelease);
            auto *host = new PluginHost;
            g_heldAtExit = new std::shared_ptr<HalCamera::ISensorSpec>(host->Spec());
            g_logAtExit->Clear();
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
}

} /* namespace */
} /* namespace CamTest */
