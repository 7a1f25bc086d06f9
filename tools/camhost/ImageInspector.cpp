// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Runs a host's exchange with the plug-in on one image and reports what it said.
#include "ImageInspector.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "ToolError.h"
#include "module/otp_image.h"
#include "sensor/module_type_suffixes.h"
#include "tools/loader/plugin_library.h"

namespace CamTools {

using nlohmann::json;
using namespace HalCamera;

namespace {

constexpr size_t kFlashSettingSize = 32;

std::string Hex(const uint8_t *bytes, size_t size)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

/* The serial number as text when it is printable, its zero padding dropped. */
json PrintableText(const uint8_t *bytes, size_t size)
{
    size_t length = size;
    while (length > 0 && bytes[length - 1] == 0)
        --length;
    if (length == 0)
        return nullptr;
    for (size_t i = 0; i < length; ++i) {
        if (!std::isprint(bytes[i]))
            return nullptr;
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
json MakerSuffixes(const std::string &name, int sensorType)
{
    json suffixes = json::array();
    for (const ModuleTypeSuffix &entry : kModuleTypeSuffixes) {
        if (entry.moduleType == sensorType && name.find(entry.suffix) != std::string::npos)
            suffixes.push_back(std::string(entry.suffix));
    }
    return suffixes;
}

const char *VerdictName(int result)
{
    switch (result) {
        case 0:
            return "accepted";
        case 4:
            return "rejected";
        default:
            return "undecided";
    }
}

/* What the tool itself makes of the image, beside the plug-in's verdict. */
json ChecksumOf(const OtpImage &image)
{
    uint16_t stored = OtpStoredChecksum(image);
    uint16_t computed = OtpComputedChecksum(image);
    return { { "tested", image.rawOtp.moduleId == kOtpChecksummedModuleId },
             { "stored", stored },
             { "computed", computed },
             { "offBy", static_cast<int>(stored) - static_cast<int>(computed) } };
}

} /* namespace */

ImageInspector::ImageInspector(InspectOptions options) : options_(std::move(options)) {}

/**
 * \brief The exchange of a camera HAL with a freshly loaded plug-in
 *
 * Name the sensor, ask its maker, store the image, ask for the verdict (once
 * more after a first failure, as a host does), then read back everything the
 * image is decoded into and the module's fixed answers.
 */
json ImageInspector::RunExchange(const InspectOptions &options, const std::vector<uint8_t> &image)
{
    const auto &record = *reinterpret_cast<const OtpImage *>(image.data());
    json report;
    {
        std::optional<PluginLibrary> loaded;
        try {
            loaded.emplace(options.pluginPath);
        } catch (const PluginLoadError &error) {
            throw ToolError(kExitUnreadable, error.what(), true);
        }
        const PluginLibrary &session = *loaded;
        if (options.logLevel)
            session.SetLogLevel(*options.logLevel);
        std::shared_ptr<ISensorSpec> spec = session.Spec();
        std::shared_ptr<IImagingParam> param = session.Param();
        if (!spec || !param)
            throw ToolError(kExitUnreadable, options.pluginPath + ": an entry point handed out no object", true);

        std::string name;
        spec->GetSensorName(name);
        if (options.sensorName)
            name = *options.sensorName;
        spec->SetSensorName(name);
        int sensorType = spec->GetSensorType();

        int stored = spec->SetOTP(image.data());
        json results = json::array();
        int result = spec->GetOTPTestResult();
        results.push_back(result);
        if (result == -1) {
            result = spec->GetOTPTestResult();
            results.push_back(result);
        }

        _CameraSn sn{};
        int snResult = spec->GetSN(&sn);
        OtpCodeTable table{};
        int tableResult = spec->GetOtpInfo(SENSOR_OTP_CODE_TABLE, &table);
        json points = json::array();
        for (const OtpCodePoint &point : table.points)
            points.push_back({ { "reference", point.reference }, { "code", point.code } });
        _OtpDebugInfo debug{};
        int debugResult = spec->GetOtpDebugInfo(debug);
        uint16_t words[4];
        std::memcpy(words, reinterpret_cast<const uint8_t *>(&debug) + offsetof(_OtpDebugInfo, otpWords), sizeof(words));
        std::vector<unsigned char> fuseid;
        spec->GetOtpValue(fuseid, "fuseid");
        std::vector<char> awb;
        spec->GetOtpValue(awb, "awb");
        json awbValues = json::array();
        for (size_t i = 0; i + 1 < awb.size(); i += 2)
            awbValues.push_back(ReadBigEndian16(reinterpret_cast<const uint8_t *>(awb.data()) + i));

        void *flash = nullptr;
        param->GetFlashSetting(&flash);

        report = {
            { "verdict", VerdictName(result) },
            { "testResults", results },
            { "blank", IsBlank(record) },
            { "checksum", ChecksumOf(record) },
            { "moduleId", record.rawOtp.moduleId },
            { "vendorId", record.rawOtp.vendorId },
            { "sensorName", name },
            { "sensorType", sensorType },
            { "makerSuffixes", MakerSuffixes(name, sensorType) },
            { "setOtpResult", stored },
            { "serialNumber",
              { { "result", snResult }, { "hex", Hex(sn.sn, kOtpModuleSnSize) }, { "text", PrintableText(sn.sn, kOtpModuleSnSize) } } },
            { "codeTable", { { "result", tableResult }, { "pointCount", table.pointCount }, { "points", points } } },
            { "awb", { { "hex", Hex(reinterpret_cast<const uint8_t *>(awb.data()), awb.size()) }, { "values", awbValues } } },
            { "debugInfo",
              { { "result", debugResult }, { "header", Hex(debug.otpHeader, sizeof(debug.otpHeader)) }, { "words", words } } },
            { "fuseid", Hex(fuseid.data(), fuseid.size()) },
            { "module",
              { { "otpLength", spec->GetOTPLength() },
                { "otpFlag", spec->GetOtpFlag() },
                { "sensorIndex", spec->GetSensorIndex() },
                { "independentDevice", spec->IsIndependentDevice() },
                { "supportFreqAdapt", spec->IsSupportFreqAdapt() },
                { "oisSupport", spec->GetOisSupportFlag() },
                { "oisDownloadFw", spec->GetOisDownloadFwFlag() },
                { "hasPQSetting", param->HasPQSetting() },
                { "flashSetting", flash ? json(Hex(static_cast<const uint8_t *>(flash), kFlashSettingSize)) : json(nullptr) } } },
        };
    }
    return report;
}

/**
 * \brief Judges one image in a child process and collects its report
 */
json ImageInspector::Inspect(const std::vector<uint8_t> &image, const std::string &label) const
{
    int channel[2];
    if (pipe(channel) != 0)
        throw ToolError(kExitUnreadable, std::string("cannot start the host: ") + std::strerror(errno));
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        throw ToolError(kExitUnreadable, std::string("cannot start the host: ") + std::strerror(errno));
    }
    if (child == 0) {
        close(channel[0]);
        json answer;
        try {
            answer = RunExchange(options_, image);
        } catch (const ToolError &error) {
            answer = { { "error", error.what() },
                       { "status", static_cast<int>(error.Status()) },
                       { "aboutThePlugin", error.AboutThePlugin() } };
        } catch (const std::exception &error) {
            answer = { { "error", error.what() }, { "status", static_cast<int>(kExitUnreadable) } };
        }
        std::string text = answer.dump();
        const char *at = text.data();
        size_t left = text.size();
        while (left > 0) {
            ssize_t written = write(channel[1], at, left);
            if (written <= 0)
                _exit(1);
            at += written;
            left -= static_cast<size_t>(written);
        }
        std::fflush(nullptr);
        _exit(0);
    }

    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof(buffer))) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        throw ToolError(kExitUnreadable, label + ": the plug-in crashed (" + strsignal(WTERMSIG(status)) + ")");
    json answer = json::parse(text, nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.is_discarded())
        throw ToolError(kExitUnreadable, label + ": the host process gave no report");
    if (answer.contains("error"))
        throw ToolError(static_cast<ExitStatus>(answer.value("status", 3)), answer.value("error", "unknown error"),
                        answer.value("aboutThePlugin", false));
    answer["file"] = label;
    return answer;
}

} /* namespace CamTools */
