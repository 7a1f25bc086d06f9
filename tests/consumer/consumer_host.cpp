// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A host of the plug-in built from the installed SDK headers alone.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <t582kmwra_plugin/export/host_codes.h>
#include <t582kmwra_plugin/export/plugin_entry.h>

namespace {

// Loads the plug-in named on the command line, drives the objects that its entry points hand out,
// and turns the outcome into an exit status. Expect counts a mismatch in g_failures and lets the
// run go on, so one run can report several. A step that later ones depend on returns from main at
// once instead. The status is 2 for a wrong command line, 1 for a failed step or any mismatch, 0
// otherwise.
int g_failures = 0;

template <typename T, typename U>
void Expect(const char *what, const T &actual, const U &expected)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "consumer_host: %s: got %lld, expected %lld\n", what, static_cast<long long>(actual),
                 static_cast<long long>(expected));
    ++g_failures;
}

} /* namespace */

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer_host PLUGIN\n");
        return 2;
    }
    // RTLD_NOW resolves the library's undefined functions during the load, so a missing one is
    // reported here and not at its first call.
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "consumer_host: %s\n", dlerror());
        return 1;
    }
    auto getSpec = reinterpret_cast<GetSpecFunction>(dlsym(library, kGetSpecSymbol));
    auto getParam = reinterpret_cast<GetParamFunction>(dlsym(library, kGetParamSymbol));
    auto *level = static_cast<int *>(dlsym(library, kHalLogLevelSymbol));
    if (getSpec == nullptr || getParam == nullptr || level == nullptr) {
        std::fprintf(stderr, "consumer_host: an entry point is missing\n");
        return 1;
    }
    // Read before the next statement overwrites the level, or the value set by loading would be
    // lost.
    Expect("gHalLogLevel at load", *level, HalCamera::kHalLogLevelInitial);
    *level = 0;

    {
        // Both pointers live in this inner block so that they are released before dlclose, while
        // the code that their release may run is still mapped.
        std::shared_ptr<HalCamera::ISensorSpec> spec;
        getSpec(spec);
        std::shared_ptr<HalCamera::IImagingParam> param;
        getParam(param);
        if (!spec || !param) {
            std::fprintf(stderr, "consumer_host: no object from GetSpec or GetParam\n");
            return 1;
        }

        spec->SetSensorName("IMX_M02_SUNNY");
        Expect("GetSensorType of a _M02 name", spec->GetSensorType(), 6);
        Expect("GetOtpInfo into no buffer", spec->GetOtpInfo(HalCamera::SENSOR_OTP_CODE_TABLE, nullptr),
               HalCamera::kCamRefused);

        /* An image of another module than 0x4E is accepted without a checksum test. */
        std::vector<unsigned char> image(spec->GetOTPLength(), 0);
        Expect("SetOTP", spec->SetOTP(image.data()), HalCamera::kCamSuccess);
        Expect("GetOTPTestResult", spec->GetOTPTestResult(), HalCamera::kOtpAccepted);
        HalCamera::_CameraSn sn{};
        Expect("GetSN", spec->GetSN(&sn), HalCamera::kCamSuccess);

        // Starts null so that the check below can tell whether the call stored a pointer.
        void *flash = nullptr;
        param->GetFlashSetting(&flash);
        Expect("a flash setting", flash != nullptr, true);
    }

    dlclose(library);
    return g_failures == 0 ? 0 : 1;
}
