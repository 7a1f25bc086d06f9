// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The operations that grow standard containers when the throwing allocator
// fails: every throwing allocation fails during exactly the one call, and
// nothing but the operation's own answer reaches the host.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/host_codes.h"
#include "faults/watched_allocator.h"
#include "support/loaded_spec.h"
#include "support/test_image.h"

namespace CamTest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/* Longer than any short-string buffer, so that copying it allocates. */
const std::string kLongName = "IMX_SUNNY_" + std::string(40, 'w');

class ThrowingAllocationFails : public LoadedSpec {
protected:
    /* Runs one call of the plug-in with every throwing allocation failing. */
    template <typename Call>
    void FailingDuring(Call call)
    {
        AllocatorWatch watch(true);
        call();
        watch.Stop();
        EXPECT_GE(watch.FailedThrowing(), 1U) << "the call allocated nothing that could fail";
        nothrowArrays_ = watch.NothrowArrays();
        arrayDeletes_ = watch.ArrayDeletes();
    }

    uint64_t nothrowArrays_ = 0;
    uint64_t arrayDeletes_ = 0;
};

TEST_F(ThrowingAllocationFails, OtpValuesComeBackEmptyAndTheWorkingCopyIsReleased)
{
    ASSERT_EQ(Spec().SetOTP(TestImage::Patterned(5).Data()), HalCamera::kCamSuccess);
    std::vector<unsigned char> serial(3, 1); /* room for 3 bytes: 30 need more */
    FailingDuring([&] { Spec().GetOtpValue(serial, "fuseid"); });
    EXPECT_THAT(serial, IsEmpty());
    EXPECT_EQ(nothrowArrays_, 1U);
    EXPECT_EQ(arrayDeletes_, 1U) << "the working copy is released";

    std::vector<char> awb;
    FailingDuring([&] { Spec().GetOtpValue(awb, "awb"); });
    EXPECT_THAT(awb, IsEmpty());
    EXPECT_EQ(arrayDeletes_, 1U);
    EXPECT_THAT(log_.Messages(), IsEmpty());

    Spec().GetOtpValue(serial, "fuseid");
    EXPECT_EQ(serial.size(), 30U) << "the next call works again";
}

TEST_F(ThrowingAllocationFails, SensorNamesStayAsTheyWere)
{
    std::string name = kLongName;
    FailingDuring([&] { Spec().SetSensorName(std::move(name)); });
    std::string stored;
    Spec().GetSensorName(stored);
    EXPECT_EQ(stored, "default");

    Spec().SetSensorName(kLongName);
    std::string hosts = "host's";
    FailingDuring([&] { Spec().GetSensorName(hosts); });
    EXPECT_EQ(hosts, "host's");
    EXPECT_THAT(log_.Messages(), IsEmpty());
}

TEST_F(ThrowingAllocationFails, FirstSensorTypeAnswersUnknownAndTheNextBuildsTheTable)
{
    Spec().SetSensorName("IMX_SUNNY");
    int8_t type = 0;
    FailingDuring([&] { type = Spec().GetSensorType(); });
    EXPECT_EQ(type, -1);
    EXPECT_THAT(log_.Messages(), IsEmpty());

    EXPECT_EQ(Spec().GetSensorType(), 3);
    EXPECT_THAT(log_.Messages(), ElementsAre("GetSensorType<94>: sensorName:IMX_SUNNY, moduleType:3"));
}

using ModuleAllocations = LoadedSpec;

TEST_F(ModuleAllocations, FuseIdPathsAllocateNothing)
{
    TestImage image = TestImage::Patterned(4);
    ASSERT_EQ(Spec().SetOTP(image.Data()), HalCamera::kCamSuccess);
    std::vector<uint8_t> raw(256, 0x11);
    camerafuseid_t fuseId{};
    host_.HalLogLevel() = 0; /* no line: the log's own copies are not the module's */

    AllocatorWatch watch;
    EXPECT_EQ(Spec().GetFuseidData(image.Data(), fuseId), HalCamera::kCamTransferFailed);
    EXPECT_EQ(Spec().SaveOtpFuseid(raw.data(), static_cast<int>(raw.size())), HalCamera::kCamTransferFailed);
    watch.Stop();
    EXPECT_EQ(watch.HeapBlocks(), 0U);
}

} /* namespace */
} /* namespace CamTest */
