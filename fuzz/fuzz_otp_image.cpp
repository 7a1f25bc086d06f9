// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// An arbitrary image through SetOTP and every decoder, as a host drives the
// module object through ISensorSpec; the checksum verdicts and the total
// behind them are compared with a plain byte loop. The verdict is cached for
// the life of the object, so each input gets a new one; it is built from the
// plug-in's own objects because libFuzzer cannot unload an instrumented library.
//
// Input: the image (zero-padded to 57432 bytes); after it, when present, the
// OTP section type, the two value keys, a sensor name and a second image's
// checksum bytes for the re-evaluation.
#include <algorithm>
#include <memory>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "module/otp_image.h"
#include "log/hal_log_level.h"
#include "module/t582kmwra_spec.h"

using namespace HalCamera;
using CamFuzz::Check;

namespace {

/* The model of the checksum: a plain byte loop over the range it covers. */
uint32_t PlainTotal(const std::vector<uint8_t> &image)
{
    uint32_t total = 0;
    for (size_t i = 0; i < kOtpChecksumRange; ++i)
        total += image[i];
    return total;
}

bool ChecksumMatches(const std::vector<uint8_t> &image)
{
    return PlainTotal(image) % kOtpChecksumModulus == ReadBigEndian16(image.data() + kOtpChecksumOffset);
}

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> image(kOtpImageSize, 0);
    std::copy_n(data, std::min(size, kOtpImageSize), image.begin());
    CamFuzz::FuzzInput tail(data + std::min(size, kOtpImageSize), size - std::min(size, kOtpImageSize));
    auto type = static_cast<sensor_otp_e>(tail.Take<int32_t>());
    std::string charKey = tail.TakeString(16);
    std::string byteKey = tail.TakeString(16);
    std::string name = tail.TakeString(64);
    uint16_t retryChecksum = tail.Take<uint16_t>();

    gHalLogLevel = kHalLogLevelVerbose;
    {
        std::shared_ptr<ISensorSpec> spec = std::make_shared<T582KMWRA_Spec>();
        spec->SetSensorName(name);
        int8_t sensorType = spec->GetSensorType();
        Check(sensorType == -1 || (sensorType >= 2 && sensorType <= 12));

        /* Nothing stored, nothing decided: the permitted retry is kept for the image. */
        Check(spec->GetOTPTestResult() == kOtpNotDecided);
        Check(spec->SetOTP(image.data()) == kCamSuccess);
        std::vector<uint8_t> back(kOtpImageSize);
        Check(spec->GetOTP(back.data()) == kCamSuccess && back == image);

        Check(OtpChecksumTotal(*reinterpret_cast<const OtpImage *>(image.data())) == PlainTotal(image));
        const bool tested = image[kOtpModuleIdOffset] == kOtpChecksummedModuleId;
        int32_t first = spec->GetOTPTestResult();
        Check(first == (!tested || ChecksumMatches(image) ? kOtpAccepted : kOtpNotDecided));
        if (first == kOtpNotDecided) {
            Check(spec->GetSensorIndex() == -1);
            WriteBigEndian16(image.data() + kOtpChecksumOffset, retryChecksum);
            Check(spec->SetOTP(image.data()) == kCamSuccess);
        }
        int32_t second = spec->GetOTPTestResult();
        Check(second == (first == kOtpAccepted || ChecksumMatches(image) ? kOtpAccepted : kOtpChecksumFailed));
        Check(spec->GetOTPTestResult() == second);

        _CameraSn sn{};
        Check(spec->GetSN(&sn) == kCamSuccess && sn.snLen == 30 &&
              std::equal(sn.sn, sn.sn + 30, image.data() + kOtpModuleSnOffset));
        std::vector<uint8_t> table(64, 0xA5);
        int32_t tableResult = spec->GetOtpInfo(type, table.data());
        Check(tableResult == (type == SENSOR_OTP_CODE_TABLE ? kCamSuccess : kCamRefused));
        Check(std::all_of(table.begin(), table.begin() + 24, [](uint8_t b) { return b == 0xA5; }));
        Check(std::all_of(table.begin() + 48, table.end(), [](uint8_t b) { return b == 0xA5; }));

        _OtpDebugInfo debug{};
        Check(spec->GetOtpDebugInfo(debug) == kCamSuccess);
        std::vector<char> chars(3, 'x');
        spec->GetOtpValue(chars, charKey);
        Check(chars.size() == (charKey == "awb" ? 6U : 0U));
        std::vector<unsigned char> bytes(3, 1);
        spec->GetOtpValue(bytes, byteKey);
        Check(bytes.size() == (byteKey == "fuseid" ? 30U : 0U));
    }
    return 0;
}
