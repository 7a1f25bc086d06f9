// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A host that defines gHalLogLevel itself steers the plug-in's logging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/plugin_host.h"

/* The host's own definition; the dynamic linker binds the plug-in's reads to it. */
int gHalLogLevel = 0;

namespace CamTest {
namespace {

TEST(HostLogLevel, ThePluginReadsTheHostsDefinition)
{
    LogCapture log;
    gHalLogLevel = 0;
    PluginHost host;
    EXPECT_NE(&host.HalLogLevel(), &gHalLogLevel) << "the plug-in still has a copy of its own";
    std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
    EXPECT_TRUE(log.Texts().empty()) << "no constructor line at the host's level 0";

    host.HalLogLevel() = 5; /* the plug-in's own copy is never read */
    (void)spec->GetSN(nullptr);
    EXPECT_TRUE(log.Texts().empty());

    gHalLogLevel = 1;
    (void)spec->GetSN(nullptr);
    (void)spec->GetSensorType();
    EXPECT_THAT(log.Messages(), ::testing::ElementsAre("GetSN<179>: GetSN otpData is no init"));

    gHalLogLevel = 4;
    spec.reset();
    ASSERT_TRUE(host.Unload());
    EXPECT_EQ(log.Messages().back(), "~T582KMWRA_Spec<75>: ~T582KMWRA_Spec");
}

} /* namespace */
} /* namespace CamTest */
