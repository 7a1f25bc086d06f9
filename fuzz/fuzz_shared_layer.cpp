// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// SaveOtpRawInfo, SaveOtpFuseid and GetFuseidData with arbitrary data,
// lengths and locations, on a module that locates its serial number and fuse
// id (built from the plug-in's objects).
//
// Input: the serial-number offset, the fuse-id offset and length, the length
// handed with the raw bytes, then the raw bytes. Lengths that would claim
// more bytes than the host holds are the host's own fault and are clamped.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "export/host_codes.h"
#include "fuzz_input.h"
#include "support/locating_module.h"

using namespace HalCamera;
using CamFuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CamFuzz::FuzzInput input(data, size);
    CamTest::LocatingModule module;
    module.snOffset = input.Take<uint8_t>();
    module.fuseOffset = input.Take<uint32_t>();
    module.fuseLength = input.Take<uint32_t>();
    int32_t length = input.Take<int32_t>();
    std::vector<uint8_t> raw(input.Rest(), input.Rest() + input.RestSize());
    if (length > 0 && static_cast<size_t>(length) > raw.size() && length <= static_cast<int32_t>(kOtpRawSize) + 1)
        length = static_cast<int32_t>(raw.size());
    raw.resize(raw.size() + 1); /* a valid pointer even for no bytes */

    static const CamTest::TestImage before = CamTest::TestImage::Patterned(1);
    module.SetOTP(before.Data());
    int32_t saved = module.SaveOtpRawInfo(raw.data(), length);
    std::vector<uint8_t> stored = module.Stored();
    if (saved == 0) {
        Check(length >= 0 && static_cast<size_t>(length) <= kOtpRawSize);
        Check(std::equal(raw.begin(), raw.begin() + length, stored.begin()));
        Check(std::equal(stored.begin() + length, stored.end(), before.Data() + length));
    } else {
        /* A refused length leaves the whole store as it was. */
        Check(saved == kCamTransferFailed);
        Check(std::equal(stored.begin(), stored.end(), before.Data()));
    }

    int32_t fuseLength = std::min<int32_t>(length, static_cast<int32_t>(raw.size() - 1));
    int32_t fuseSaved = module.SaveOtpFuseid(raw.data(), fuseLength);
    Check(fuseSaved == (module.snOffset + 30 <= fuseLength ? kCamSuccess : kCamTransferFailed));

    static const CamTest::TestImage image = CamTest::TestImage::Patterned(2);
    camerafuseid_t fuseId;
    std::memset(&fuseId, 0xA5, sizeof(fuseId));
    int32_t got = module.GetFuseidData(image.Data(), fuseId);
    bool fits = module.fuseOffset <= kOtpImageSize && module.fuseLength <= kOtpImageSize - module.fuseOffset &&
                module.fuseLength <= sizeof(fuseId.fuseIdData);
    Check(got == (fits ? kCamSuccess : kCamTransferFailed));
    camerafuseid_t expected{};
    if (fits) {
        std::memcpy(expected.fuseIdData, image.Data() + module.fuseOffset, module.fuseLength);
        expected.fuseIdLen = static_cast<uint8_t>(module.fuseLength);
    }
    Check(std::memcmp(&fuseId, &expected, sizeof(fuseId)) == 0);
    return 0;
}
