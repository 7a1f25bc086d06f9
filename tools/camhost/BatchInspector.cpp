// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the reports written in input order.
#include "BatchInspector.h"

#include <string.h>
#include <unistd.h>

#include <cstring>

#include "CsvWriter.h"
#include "FreshPlugin.h"
#include "ImageBuilder.h"
#include "ReportWriter.h"
#include "SafeFile.h"
#include "TextBytes.h"
#include "ToolError.h"
#include "WorkerMessages.h"
#include "WorkerPool.h"
#include "export/host_codes.h"
#include "module/otp_image.h"
#include "tools/loader/plugin_library.h"

namespace CamTools {

namespace {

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
        case JobResult::Outcome::Refused:
            return result.report;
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
 * \brief One image in a worker: read it, run the host's exchange on a fresh
 * load of the plug-in (or, when it stays loaded, on the never-used plug-in
 * in a child), and pack the result
 */
std::string BatchInspector::Judge(const std::string &packedJob, const std::string &loadOutput) const
{
    const std::optional<ImageJob> job = Messages::Unpack<ImageJob>(packedJob);
    const std::string label = !job ? std::string("?") : job->kind == ImageJob::kSample ? "sample" : job->path;
    Inspection report;
    try {
        if (!job)
            throw std::runtime_error("a job that cannot be read");
        if (job->kind == ImageJob::kFailed)
            throw ToolError(kExitUnreadable, Printable(label) + ": " + job->error);
        std::vector<uint8_t> image = job->kind == ImageJob::kSample ? ImageBuilder::Sample()
                                                                    : ImageBuilder::ReadFile(label);
        if (plugin_) {
            /* What the plug-in said at its load belongs to each exchange, as after a load of its own. */
            SafeFile::WriteAll(STDOUT_FILENO, loadOutput);
            report = ImageInspector::RunExchange(*plugin_, options_.inspect, image);
        } else if (!fresh_->Cycle([&](const PluginLibrary &plugin) {
                       report = ImageInspector::RunExchange(plugin, options_.inspect, image);
                   })) {
            /* This image had a fresh load; the next one would not. */
            WorkerPool::RetireAfterThisJob();
        }
    } catch (const ToolError &error) {
        report = Inspection::Failed(label, Verdict::Unreadable, error.what());
    } catch (const PluginLoadError &error) {
        report = Inspection::Failed(label, Verdict::Unreadable, error.what());
    } catch (const std::exception &error) {
        report = Inspection::Failed(label, Verdict::Error, Printable(label) + ": internal error: " + error.what());
    }
    report.file = label;

    ImageResult result;
    result.status = static_cast<uint8_t>(report.Status(options_.allowBlank));
    result.outcome = static_cast<uint8_t>(OutcomeOf(report));
    if (report.Judged() && report.serialNumber.result == HalCamera::kCamSuccess)
        result.serial = report.serialNumber.hex;
    result.json = JsonLine(report);
    if (options_.format != ReportFormat::Json)
        result.text = Written(report, options_.format);
    result.error = report.error;
    return Messages::Pack(std::move(result));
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

    std::optional<ImageResult> packed;
    if (result.outcome == JobResult::Outcome::Done)
        packed = Messages::Unpack<ImageResult>(result.report);
    if (packed) {
        if (options_.format == ReportFormat::Json)
            packed->text = packed->json;
    } else {
        Inspection failed = Inspection::Failed(label, Verdict::Unreadable,
                                               Why(result, label, options_.inspect.timeoutSeconds));
        packed.emplace();
        packed->status = static_cast<uint8_t>(failed.Status(options_.allowBlank));
        packed->outcome = static_cast<uint8_t>(BatchSummary::Outcome::Unreadable);
        packed->text = Written(failed, options_.format);
        packed->error = failed.error;
    }
    std::string &text = packed->text;
    const std::string &json = packed->json, &error = packed->error;
    auto status = static_cast<ExitStatus>(packed->status);
    const auto outcome = static_cast<BatchSummary::Outcome>(packed->outcome);

    /* A repeated serial number is rare: only then is the report read back, to say so. */
    std::optional<std::string> first;
    if (!packed->serial.empty())
        first = serials_.Check(packed->serial, label);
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
            return Messages::Pack(ImageJob{ ImageJob::kSample, {}, {} });
        }
        std::optional<Input> input = inputs->Next();
        if (!input)
            return std::nullopt;
        labels_.push_back(input->path);
        return Messages::Pack(
            ImageJob{ input->error.empty() ? ImageJob::kFile : ImageJob::kFailed, input->path, input->error });
    };
    auto setup = [this]() -> WorkerPool::SetupAnswer {
        try {
            fresh_ = std::make_unique<FreshPlugin>(options_.inspect.pluginPath);
            if (!fresh_->StaysLoaded())
                return {};
            /* Still loaded, its objects never used: each image gets a child forked from here. */
            plugin_ = std::make_unique<PluginLibrary>(options_.inspect.pluginPath);
        } catch (const PluginLoadError &error) {
            return { error.what(), false };
        }
        return { {}, true };
    };
    WorkerPool workers(
        { options_.jobs, static_cast<double>(options_.inspect.timeoutSeconds) }, setup,
        [this](const std::string &job, const std::string &loadOutput) { return Judge(job, loadOutput); });
    try {
        bool told = false;
        if (writeError_ == 0)
            workers.Run(next, [&](JobResult &result) {
                if (!told && workers.ForksPerJob()) {
                    told = true;
                    progress_.Error(Printable(options_.inspect.pluginPath) + " cannot be unloaded (" +
                                    FreshPlugin::WhyItStays(options_.inspect.pluginPath) +
                                    "): each image is judged in a process forked from one load");
                }
                return Take(result);
            });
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
    } catch (const PoolError &error) {
        throw ToolError(kExitInternal, error.what());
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
