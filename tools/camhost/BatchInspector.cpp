// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the reports written in input order.
#include "BatchInspector.h"

#include <string.h>
#include <unistd.h>

#include <cstring>

#include "CsvWriter.h"
#include "ImageBuilder.h"
#include "ReportWriter.h"
#include "SafeFile.h"
#include "TextBytes.h"
#include "ToolError.h"
#include "WorkerPool.h"
#include "export/host_codes.h"
#include "module/otp_image.h"
#include "tools/loader/plugin_library.h"

namespace CamTools {

namespace {

/* What a job's input starts with. */
constexpr char kSampleJob = 'S'; /* the built-in sample */
constexpr char kFileJob = 'F';   /* then the path */
constexpr char kFailedJob = 'E'; /* then the path, a NUL and why it cannot be read */

/*
 * What a child hands back ahead of its report: all the parent needs for the
 * batch's status, counts and duplicates, so that it never parses a report
 * on its way to standard output.
 */
struct Digest {
    uint8_t status;
    uint8_t outcome;                              /* a BatchSummary::Outcome */
    uint8_t serialSize;                           /* hex digits below; 0: no number to compare */
    char serial[2 * HalCamera::kOtpModuleSnSize]; /* the serial number GetSN gave, hex */
    uint32_t jsonSize;                            /* the JSON line, then the report as written, */
    uint32_t textSize;                            /* then why the image was not judged, as bytes */
};

BatchSummary::Outcome OutcomeOf(const Inspection &report)
{
    if (!report.Judged())
        return BatchSummary::Outcome::Unreadable;
    if (report.blank)
        return BatchSummary::Outcome::Blank;
    switch (report.verdict) {
        case Verdict::Accepted:
            return BatchSummary::Outcome::Accepted;
        case Verdict::Rejected:
            return BatchSummary::Outcome::Rejected;
        default:
            return BatchSummary::Outcome::Undecided;
    }
}

/* The report as the batch writes it; an image that was not judged has no text report, only its error line. */
std::string Written(const Inspection &report, ReportFormat format)
{
    switch (format) {
        case ReportFormat::Json:
            return JsonLine(report);
        case ReportFormat::Csv:
            return CsvWriter::Row(nlohmann::json(report));
        case ReportFormat::Text:
            break;
    }
    return report.Judged() ? ReportWriter::Text(report) : std::string();
}

std::string Why(const JobResult &result, const std::string &label, double timeoutSeconds)
{
    const std::string name = Printable(label);
    switch (result.outcome) {
        case JobResult::Outcome::TimedOut: {
            char seconds[32];
            std::snprintf(seconds, sizeof(seconds), "%g", timeoutSeconds);
            return name + ": the plug-in timed out after " + seconds + " s";
        }
        case JobResult::Outcome::Crashed:
            return name + ": the plug-in crashed (" + strsignal(result.signal) + ")";
        default:
            return name + ": the host process gave no report";
    }
}

} /* namespace */

BatchInspector::BatchInspector(BatchOptions options)
    : options_(std::move(options)), progress_(isatty(STDERR_FILENO) != 0)
{
}

BatchInspector::~BatchInspector() = default;

/**
 * \brief One image in a child of a worker: read it, run the host's exchange
 * on the never-used plug-in, and pack the report
 */
std::string BatchInspector::Judge(const std::string &job, const std::string &loadOutput) const
{
    const char kind = job.empty() ? kFailedJob : job[0];
    std::string label = kind == kSampleJob ? "sample" : job.substr(1, job.find('\0', 1) - 1);
    Inspection report;
    try {
        if (kind == kFailedJob)
            throw ToolError(kExitUnreadable, Printable(label) + ": " + job.substr(job.find('\0', 1) + 1));
        std::vector<uint8_t> image = kind == kSampleJob ? ImageBuilder::Sample() : ImageBuilder::ReadFile(label);
        /* What the plug-in said at its load belongs to each exchange, as after a load of its own. */
        SafeFile::WriteAll(STDOUT_FILENO, loadOutput);
        report = ImageInspector::RunExchange(*plugin_, options_.inspect, image);
    } catch (const ToolError &error) {
        report = Inspection::Failed(label, Verdict::Unreadable, error.what());
    } catch (const std::exception &error) {
        report = Inspection::Failed(label, Verdict::Error, Printable(label) + ": internal error: " + error.what());
    }
    report.file = label;

    Digest digest{};
    digest.status = static_cast<uint8_t>(report.Status(options_.allowBlank));
    digest.outcome = static_cast<uint8_t>(OutcomeOf(report));
    const std::string &serial = report.serialNumber.hex;
    if (report.Judged() && report.serialNumber.result == HalCamera::kCamSuccess &&
        serial.size() <= sizeof(digest.serial)) {
        digest.serialSize = static_cast<uint8_t>(serial.size());
        std::memcpy(digest.serial, serial.data(), serial.size());
    }
    std::string json = JsonLine(report);
    std::string text = options_.format == ReportFormat::Json ? std::string() : Written(report, options_.format);
    digest.jsonSize = static_cast<uint32_t>(json.size());
    digest.textSize = static_cast<uint32_t>(text.size());
    std::string packed(reinterpret_cast<const char *>(&digest), sizeof(digest));
    return packed + json + text + report.error;
}

/**
 * \brief Writes one report, after the error line of an image that was not
 * judged; --quiet leaves out an image that passes
 */
void BatchInspector::Write(const std::string &text, ExitStatus status, const std::string &error)
{
    progress_.Clear();
    if (!error.empty())
        progress_.Error(error);
    if (writeError_ != 0 || (options_.quiet && status == kExitAccepted))
        return;
    if (!SafeFile::WriteAll(STDOUT_FILENO, text))
        writeError_ = errno;
}

/**
 * \brief The next result, in input order: its log lines, then its report;
 * the batch's status, counts and duplicates
 */
bool BatchInspector::Take(JobResult &result)
{
    const std::string label = std::move(labels_.front());
    labels_.pop_front();
    progress_.Show(written_++, 0, label);
    if (!result.output.empty())
        progress_.Pass(result.output);

    Digest digest{};
    std::string json, text, error;
    const bool packed = result.outcome == JobResult::Outcome::Done && result.report.size() >= sizeof(digest) &&
                        (std::memcpy(&digest, result.report.data(), sizeof(digest)),
                         result.report.size() - sizeof(digest) >= size_t{ digest.jsonSize } + digest.textSize);
    if (packed) {
        json = result.report.substr(sizeof(digest), digest.jsonSize);
        text = options_.format == ReportFormat::Json
                   ? json
                   : result.report.substr(sizeof(digest) + digest.jsonSize, digest.textSize);
        error = result.report.substr(sizeof(digest) + digest.jsonSize + digest.textSize);
    } else {
        Inspection failed = Inspection::Failed(label, Verdict::Unreadable,
                                               Why(result, label, options_.inspect.timeoutSeconds));
        digest.status = static_cast<uint8_t>(failed.Status(options_.allowBlank));
        digest.outcome = static_cast<uint8_t>(BatchSummary::Outcome::Unreadable);
        text = Written(failed, options_.format);
        error = failed.error;
    }
    auto status = static_cast<ExitStatus>(digest.status);
    const auto outcome = static_cast<BatchSummary::Outcome>(digest.outcome);

    /* A repeated serial number is rare: only then is the report read back, to say so. */
    std::optional<std::string> first;
    if (digest.serialSize > 0)
        first = serials_.Check(std::string_view(digest.serial, digest.serialSize), label);
    if (first) {
        Inspection report;
        nlohmann::json::parse(json).get_to(report);
        report.file = label;
        report.duplicateOf = *first;
        text = Written(report, options_.format);
        status = std::max(status, kExitRejected);
    }
    summary_.Count(outcome, first.has_value());
    status_ = std::max(status_, static_cast<int>(status));
    Write(text, status, error);
    return writeError_ == 0;
}

/**
 * \brief Judges the batch on up to options.jobs workers
 *
 * A plug-in that cannot be loaded says so once; every image still has its
 * record (Unreadable, the same reason) in JSON and CSV.
 */
int BatchInspector::Run(InputList *inputs)
{
    if (options_.format == ReportFormat::Csv && !SafeFile::WriteAll(STDOUT_FILENO, CsvWriter::Header()))
        writeError_ = errno;
    bool sampleTaken = false;
    auto next = [&]() -> std::optional<std::string> {
        if (inputs == nullptr) {
            if (sampleTaken)
                return std::nullopt;
            sampleTaken = true;
            labels_.emplace_back("sample");
            return std::string(1, kSampleJob);
        }
        std::optional<Input> input = inputs->Next();
        if (!input)
            return std::nullopt;
        labels_.push_back(input->path);
        return input->error.empty() ? kFileJob + input->path : kFailedJob + input->path + '\0' + input->error;
    };
    auto setup = [this] {
        try {
            plugin_ = std::make_unique<PluginLibrary>(options_.inspect.pluginPath);
        } catch (const PluginLoadError &error) {
            return std::string(error.what());
        }
        return std::string();
    };
    WorkerPool workers(
        { options_.jobs, static_cast<double>(options_.inspect.timeoutSeconds) }, setup,
        [this](const std::string &job, const std::string &loadOutput) { return Judge(job, loadOutput); });
    try {
        if (writeError_ == 0)
            workers.Run(next, [this](JobResult &result) { return Take(result); });
    } catch (const SetupFailure &failure) {
        /*
         * The plug-in could not be loaded. A refusal (not a plug-in) is said
         * once; a load that crashed or hung is each image's own failure.
         */
        const JobResult &load = failure.Result();
        progress_.Pass(load.output);
        const bool refused = load.outcome == JobResult::Outcome::Done;
        if (refused)
            progress_.Error(load.report);
        while (writeError_ == 0 && next()) {
            const std::string label = labels_.back();
            labels_.pop_back();
            Inspection report = Inspection::Failed(
                label, Verdict::Unreadable, refused ? load.report : Why(load, label, options_.inspect.timeoutSeconds));
            summary_.Count(BatchSummary::Outcome::Unreadable, false);
            status_ = std::max(status_, static_cast<int>(kExitUnreadable));
            Write(Written(report, options_.format), kExitUnreadable, refused ? "" : report.error);
        }
    }
    progress_.Clear();
    if (writeError_ != 0) {
        /* A reader that left (EPIPE) needs no line; a worse status found before is kept. */
        if (writeError_ != EPIPE)
            progress_.Error(std::string("cannot write the report: ") + std::strerror(writeError_));
        return std::max(status_, static_cast<int>(kExitUnreadable));
    }
    if (inputs != nullptr && summary_.Images() == 0)
        throw ToolError(kExitUsage, "no image to inspect in the folders and lists given");
    if (summary_.Images() > 1)
        progress_.Error(summary_.Line());
    return status_;
}

} /* namespace CamTools */
