// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Many host threads on the one plug-in, and many loads of it in one process.
#include <malloc.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/plugin_host.h"

namespace CamTest {
namespace {

TEST(Concurrency, HostThreadsShareTheSingletonsAndTheirConstantAnswers)
{
    LogCapture log;
    PluginHost host;
    host.HalLogLevel() = 0;
    std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
    std::shared_ptr<HalCamera::IImagingParam> param = host.Param();
    const long specCount = spec.use_count();
    const long paramCount = param.use_count();
    log.Clear();

    std::atomic<int> wrong{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&host, &wrong, &spec, &param] {
            for (int i = 0; i < 500; ++i) {
                std::shared_ptr<HalCamera::ISensorSpec> mine = host.Spec();
                std::shared_ptr<HalCamera::ISensorSpec> copy = mine;
                std::shared_ptr<HalCamera::IImagingParam> imaging = host.Param();
                void *flash = nullptr;
                imaging->GetFlashSetting(&flash);
                bool right = mine.get() == spec.get() && imaging.get() == param.get() &&
                             copy->GetOTPLength() == 57432U && copy->IsIndependentDevice() &&
                             copy->IsSupportFreqAdapt() && !copy->GetOisSupportFlag() && imaging->HasPQSetting() &&
                             flash != nullptr && copy->GetSensorType() == -1;
                if (!right)
                    ++wrong;
                copy.reset();
                host.GetSpec()(mine); /* assigning the same object keeps it alive */
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(spec.use_count(), specCount);
    EXPECT_EQ(param.use_count(), paramCount);
    EXPECT_TRUE(log.Texts().empty());
}

TEST(Lifecycle, AThousandLoadsLeaveNothingBehind)
{
    LogCapture log; /* keeps the trace lines of each load off the terminal */
    auto cycle = [&log] {
        log.Clear();
        PluginHost host;
        host.HalLogLevel() = 0;
        std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
        std::shared_ptr<HalCamera::IImagingParam> param = host.Param();
        spec->SetSensorName("IMX_SUNNY");
        bool used = spec->GetSensorType() == 3 && param->HasPQSetting();
        spec.reset();
        param.reset();
        return used && host.Unload();
    };
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(cycle());
    const size_t before = mallinfo2().uordblks;
    int unloaded = 0;
    for (int i = 0; i < 1000; ++i)
        unloaded += cycle() ? 1 : 0;
    const size_t after = mallinfo2().uordblks;
    EXPECT_EQ(unloaded, 1000) << "each cycle used the library and really unloaded it";
    /* The allocator's own bookkeeping may move a little; a leak per cycle would not stay this small. */
    EXPECT_LT(after, before + 16 * 1024) << "bytes in use grew from " << before << " to " << after;
}

} /* namespace */
} /* namespace CamTest */
