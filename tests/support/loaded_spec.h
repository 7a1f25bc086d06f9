// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A test fixture: a fresh load of the plug-in and its sensor specification.
#ifndef TESTS_SUPPORT_LOADED_SPEC_H
#define TESTS_SUPPORT_LOADED_SPEC_H

#include <memory>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "plugin_host.h"

namespace CamTest {

/*
 * Each test gets its own load, so the object starts as a host first sees it;
 * every line is let through (level 5) and captured, the construction's
 * lines already cleared.
 */
class LoadedSpec : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_.HalLogLevel() = HalCamera::kHalLogLevelVerbose;
        spec_ = host_.Spec();
        ASSERT_NE(spec_, nullptr);
        log_.Clear();
    }
    void TearDown() override { spec_.reset(); }

    HalCamera::ISensorSpec &Spec() { return *spec_; }

    LogCapture log_;
    PluginHost host_;
    std::shared_ptr<HalCamera::ISensorSpec> spec_;
};

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_LOADED_SPEC_H */
