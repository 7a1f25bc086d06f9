// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Runs a host's exchange with the plug-in on one image and reports what it said.
#include "engine/ImageInspector.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "support/SafeFile.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "export/host_codes.h"
#include "module/otp_image.h"
#include "sensor/module_type_suffixes.h"
#include "tools/loader/plugin_library.h"

namespace CamTools {

using namespace HalCamera;

namespace {

/* The serial number as text when it is printable, its zero padding dropped. */
std::optional<std::string> PrintableText(const uint8_t *bytes, size_t size)
{
    size_t length = size;
    while (length > 0 && bytes[length - 1] == 0)
        --length;
    if (length == 0)
        return std::nullopt;
    for (size_t i = 0; i < length; ++i) {
        if (!std::isprint(bytes[i]))
            return std::nullopt;
    }
    return std::string(reinterpret_cast<const char *>(bytes), length);
}

/* Never programmed: the checksummed range all 0x00 or all 0xFF. */
bool IsBlank(const OtpImage &image)
{
    const uint8_t *bytes = OtpImageBytes(image);
    const uint8_t first = bytes[0];
    return (first == 0x00 || first == 0xFF) &&
           std::all_of(bytes, bytes + kOtpChecksumRange, [first](uint8_t b) { return b == first; });
}

/* The suffixes in the name that stand for the code the plug-in gave. */
std::vector<std::string> MakerSuffixes(const std::string &name, int sensorType)
{
    std::vector<std::string> suffixes;
    for (const ModuleTypeSuffix &entry : kModuleTypeSuffixes) {
        if (entry.moduleType == sensorType && name.find(entry.suffix) != std::string::npos)
            suffixes.emplace_back(entry.suffix);
    }
    return suffixes;
}

Verdict VerdictOf(int32_t result)
{
    switch (result) {
        case kOtpAccepted:
            return Verdict::Accepted;
        case kOtpChecksumFailed:
            return Verdict::Rejected;
        default:
            return Verdict::Undecided;
    }
}

/* What the tool itself makes of the image, beside the plug-in's verdict. */
ChecksumCheck ChecksumOf(const OtpImage &image)
{
    ChecksumCheck check;
    check.tested = image.rawOtp.moduleId == kOtpChecksummedModuleId;
    check.stored = OtpStoredChecksum(image);
    check.computed = OtpComputedChecksum(image);
    check.offBy = static_cast<int>(check.stored) - static_cast<int>(check.computed);
    return check;
}

} /* namespace */

/**
 * \brief The exchange of a camera HAL with a freshly loaded plug-in
 *
 * Name the sensor, ask its maker, store the image, ask for the verdict (once
 * more after a first failure, as a host does), then read back everything the
 * image is decoded into and the module's fixed answers.
 */
Inspection ImageInspector::RunExchange(const PluginLibrary &plugin, const InspectOptions &options,
                                       const std::vector<uint8_t> &image)
{
    const auto &record = *reinterpret_cast<const OtpImage *>(image.data());
    if (options.logLevel)
        plugin.SetLogLevel(*options.logLevel);
    std::shared_ptr<ISensorSpec> spec = plugin.Spec();
    std::shared_ptr<IImagingParam> param = plugin.Param();
    if (!spec || !param)
        throw ToolError(kExitUnreadable, plugin.Path() + ": an entry point handed out no object", true);

    Inspection inspection;
    spec->GetSensorName(inspection.sensorName);
    if (options.sensorName)
        inspection.sensorName = *options.sensorName;
    spec->SetSensorName(inspection.sensorName);
    inspection.sensorType = spec->GetSensorType();
    inspection.makerSuffixes = MakerSuffixes(inspection.sensorName, inspection.sensorType);

    inspection.setOtpResult = spec->SetOTP(image.data());
    int32_t result = spec->GetOTPTestResult();
    inspection.testResults.push_back(result);
    if (result == kOtpNotDecided) {
        result = spec->GetOTPTestResult();
        inspection.testResults.push_back(result);
    }
    inspection.verdict = VerdictOf(result);
    inspection.blank = IsBlank(record);
    inspection.checksum = ChecksumOf(record);
    inspection.moduleId = record.rawOtp.moduleId;
    inspection.vendorId = record.rawOtp.vendorId;

    _CameraSn sn{};
    inspection.serialNumber.result = spec->GetSN(&sn);
    inspection.serialNumber.hex = ToHex(sn.sn, kOtpModuleSnSize);
    inspection.serialNumber.text = PrintableText(sn.sn, kOtpModuleSnSize);

    OtpCodeTable table{};
    inspection.codeTable.result = spec->GetOtpInfo(SENSOR_OTP_CODE_TABLE, &table);
    inspection.codeTable.pointCount = table.pointCount;
    for (const OtpCodePoint &point : table.points)
        inspection.codeTable.points.push_back({ point.reference, point.code });

    _OtpDebugInfo debug{};
    inspection.debugInfo.result = spec->GetOtpDebugInfo(debug);
    inspection.debugInfo.header = ToHex(debug.otpHeader, sizeof(debug.otpHeader));
    std::memcpy(inspection.debugInfo.words.data(),
                reinterpret_cast<const uint8_t *>(&debug) + offsetof(_OtpDebugInfo, otpWords),
                sizeof(inspection.debugInfo.words));

    std::vector<unsigned char> fuseid;
    spec->GetOtpValue(fuseid, "fuseid");
    inspection.fuseid = ToHex(fuseid.data(), fuseid.size());
    std::vector<char> awb;
    spec->GetOtpValue(awb, "awb");
    const auto *awbBytes = reinterpret_cast<const uint8_t *>(awb.data());
    inspection.awb.hex = ToHex(awbBytes, awb.size());
    for (size_t i = 0; i + 1 < awb.size(); i += 2)
        inspection.awb.values.push_back(ReadBigEndian16(awbBytes + i));

    void *flash = nullptr;
    param->GetFlashSetting(&flash);
    ModuleFacts &module = inspection.module;
    module.otpLength = spec->GetOTPLength();
    module.otpFlag = spec->GetOtpFlag();
    module.sensorIndex = spec->GetSensorIndex();
    module.independentDevice = spec->IsIndependentDevice();
    module.supportFreqAdapt = spec->IsSupportFreqAdapt();
    module.oisSupport = spec->GetOisSupportFlag();
    module.oisDownloadFw = spec->GetOisDownloadFwFlag();
    module.hasPQSetting = param->HasPQSetting();
    if (flash != nullptr)
        module.flashSetting = ToHex(static_cast<const uint8_t *>(flash), kFlashSettingSize);
    return inspection;
}

} /* namespace CamTools */
