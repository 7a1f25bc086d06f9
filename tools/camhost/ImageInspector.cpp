// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Runs a host's exchange with the plug-in on one image and reports what it said.
#include "ImageInspector.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TextBytes.h"
#include "ToolError.h"
#include "export/host_codes.h"
#include "module/otp_image.h"
#include "sensor/module_type_suffixes.h"
#include "tools/loader/plugin_library.h"

namespace CamTools {

using namespace HalCamera;

namespace {

constexpr size_t kFlashSettingSize = 32;

/* How a child ends: its report written, and whether the plug-in could be used at all. */
constexpr int kChildReported = 0;
constexpr int kChildPluginUnusable = 1;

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

/* Writes all of \a text; false when the descriptor would not take it. */
bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

/* The child: its own load of the plug-in, the exchange, the report on \a reportFd. */
[[noreturn]] void RunChild(const InspectOptions &options, const std::vector<uint8_t> &image, const std::string &label,
                           int reportFd)
{
    Inspection report;
    int outcome = kChildReported;
    try {
        PluginLibrary plugin(options.pluginPath);
        report = ImageInspector::RunExchange(plugin, options, image);
    } catch (const PluginLoadError &error) {
        report = Inspection::Failed(label, Verdict::Unreadable, error.what());
        outcome = kChildPluginUnusable;
    } catch (const ToolError &error) {
        report = Inspection::Failed(label, Verdict::Unreadable, error.what());
        outcome = error.AboutThePlugin() ? kChildPluginUnusable : kChildReported;
    } catch (const std::exception &error) {
        report = Inspection::Failed(label, Verdict::Error, Printable(label) + ": internal error: " + error.what());
    }
    report.file = label;
    bool sent = WriteAll(reportFd, JsonLine(report));
    std::fflush(nullptr);
    _exit(sent ? outcome : kExitInternal);
}

int64_t NowMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} /* namespace */

ImageInspector::ImageInspector(InspectOptions options, OutputSink sink)
    : options_(std::move(options)), sink_(std::move(sink))
{
}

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

    Inspection report;
    spec->GetSensorName(report.sensorName);
    if (options.sensorName)
        report.sensorName = *options.sensorName;
    spec->SetSensorName(report.sensorName);
    report.sensorType = spec->GetSensorType();
    report.makerSuffixes = MakerSuffixes(report.sensorName, report.sensorType);

    report.setOtpResult = spec->SetOTP(image.data());
    int32_t result = spec->GetOTPTestResult();
    report.testResults.push_back(result);
    if (result == kOtpNotDecided) {
        result = spec->GetOTPTestResult();
        report.testResults.push_back(result);
    }
    report.verdict = VerdictOf(result);
    report.blank = IsBlank(record);
    report.checksum = ChecksumOf(record);
    report.moduleId = record.rawOtp.moduleId;
    report.vendorId = record.rawOtp.vendorId;

    _CameraSn sn{};
    report.serialNumber.result = spec->GetSN(&sn);
    report.serialNumber.hex = ToHex(sn.sn, kOtpModuleSnSize);
    report.serialNumber.text = PrintableText(sn.sn, kOtpModuleSnSize);

    OtpCodeTable table{};
    report.codeTable.result = spec->GetOtpInfo(SENSOR_OTP_CODE_TABLE, &table);
    report.codeTable.pointCount = table.pointCount;
    for (const OtpCodePoint &point : table.points)
        report.codeTable.points.push_back({ point.reference, point.code });

    _OtpDebugInfo debug{};
    report.debugInfo.result = spec->GetOtpDebugInfo(debug);
    report.debugInfo.header = ToHex(debug.otpHeader, sizeof(debug.otpHeader));
    std::memcpy(report.debugInfo.words.data(), reinterpret_cast<const uint8_t *>(&debug) + offsetof(_OtpDebugInfo, otpWords),
                sizeof(report.debugInfo.words));

    std::vector<unsigned char> fuseid;
    spec->GetOtpValue(fuseid, "fuseid");
    report.fuseid = ToHex(fuseid.data(), fuseid.size());
    std::vector<char> awb;
    spec->GetOtpValue(awb, "awb");
    const auto *awbBytes = reinterpret_cast<const uint8_t *>(awb.data());
    report.awb.hex = ToHex(awbBytes, awb.size());
    for (size_t i = 0; i + 1 < awb.size(); i += 2)
        report.awb.values.push_back(ReadBigEndian16(awbBytes + i));

    void *flash = nullptr;
    param->GetFlashSetting(&flash);
    ModuleFacts &module = report.module;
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
    return report;
}

/**
 * \brief Judges one image in a child process and collects its report
 *
 * The child's standard output and error go to a pipe of their own, read
 * here and handed to the sink, so that a plug-in that prints cannot reach
 * the report stream. A child that crashes, hangs past the time limit or
 * says nothing still yields a report: Unreadable, with the reason.
 */
Inspection ImageInspector::Inspect(const std::vector<uint8_t> &image, const std::string &label)
{
    const std::string name = Printable(label);
    if (!unusableReason_.empty())
        return Inspection::Failed(label, Verdict::Unreadable, unusableReason_);
    int reportPipe[2];
    int outputPipe[2];
    if (pipe2(reportPipe, O_CLOEXEC) != 0)
        return Inspection::Failed(label, Verdict::Error, std::string("cannot start the host: ") + std::strerror(errno));
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        int error = errno;
        close(reportPipe[0]);
        close(reportPipe[1]);
        return Inspection::Failed(label, Verdict::Error, std::string("cannot start the host: ") + std::strerror(error));
    }
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(reportPipe[0]);
        close(outputPipe[0]);
        if (dup2(outputPipe[1], STDOUT_FILENO) < 0 || dup2(outputPipe[1], STDERR_FILENO) < 0)
            _exit(kExitInternal);
        close(outputPipe[1]);
        RunChild(options_, image, label, reportPipe[1]);
    }
    int forkError = errno;
    close(reportPipe[1]);
    close(outputPipe[1]);
    if (child < 0) {
        close(reportPipe[0]);
        close(outputPipe[0]);
        return Inspection::Failed(label, Verdict::Error, std::string("cannot start the host: ") + std::strerror(forkError));
    }

    std::string text;
    bool timedOut = false;
    const int64_t deadline = NowMilliseconds() + 1000 * static_cast<int64_t>(options_.timeoutSeconds);
    pollfd fds[2] = { { reportPipe[0], POLLIN, 0 }, { outputPipe[0], POLLIN, 0 } };
    char buffer[4096];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int wait = -1;
        if (options_.timeoutSeconds > 0)
            wait = static_cast<int>(std::max<int64_t>(0, deadline - NowMilliseconds()));
        int ready = poll(fds, 2, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        for (pollfd &entry : fds) {
            if (entry.fd < 0 || entry.revents == 0)
                continue;
            ssize_t got = read(entry.fd, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                close(entry.fd);
                entry.fd = -1;
            } else if (&entry == &fds[0]) {
                text.append(buffer, static_cast<size_t>(got));
            } else if (sink_) {
                sink_(std::string_view(buffer, static_cast<size_t>(got)));
            }
        }
    }
    for (pollfd &entry : fds) {
        if (entry.fd >= 0)
            close(entry.fd);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    if (timedOut)
        return Inspection::Failed(label, Verdict::Unreadable,
                                  name + ": the plug-in timed out after " + std::to_string(options_.timeoutSeconds) + " s");
    if (WIFSIGNALED(status))
        return Inspection::Failed(label, Verdict::Unreadable,
                                  name + ": the plug-in crashed (" + strsignal(WTERMSIG(status)) + ")");
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (text.empty() || (code != kChildReported && code != kChildPluginUnusable))
        return Inspection::Failed(label, Verdict::Unreadable,
                                  name + ": the host process ended with status " + std::to_string(code) + " and no report");
    Inspection report;
    try {
        nlohmann::json::parse(text).get_to(report);
    } catch (const nlohmann::json::exception &error) {
        return Inspection::Failed(label, Verdict::Error,
                                  name + ": internal error: the host process's report does not read: " + error.what());
    }
    if (code == kChildPluginUnusable)
        unusableReason_ = report.error;
    report.file = label;
    return report;
}

} /* namespace CamTools */
