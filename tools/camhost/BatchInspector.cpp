// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the reports written in input order.
#include "BatchInspector.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "BuildId.h"
#include "CsvWriter.h"
#include "ImageBuilder.h"
#include "ReportWriter.h"
#include "SafeFile.h"
#include "TextBytes.h"
#include "ToolError.h"
#include "WorkerPool.h"
#include "export/host_codes.h"
#include "module/otp_image.h"
#include "tools/elf/elf_file.h"
#include "tools/loader/plugin_library.h"

namespace CamTools {

namespace {

/* What a job's input starts with; the fields after it are separated by NUL. */
constexpr char kSampleJob = 'S'; /* the built-in sample */
constexpr char kFileJob = 'F';   /* then the path, an empty field, the other names of the same file */
constexpr char kFailedJob = 'E'; /* then the path, why it cannot be read, the other names */

/*
 * What a child hands back ahead of its report: all the parent needs for the
 * batch's status, counts and duplicates, so that it never parses a report
 * on its way to standard output.
 */
struct Digest {
    uint8_t status;
    uint8_t reasons;                              /* bit N: Reason N */
    uint8_t serialSize;                           /* hex digits below; 0: no number to compare */
    char serial[2 * HalCamera::kOtpModuleSnSize]; /* the serial number GetSN gave, hex */
    uint32_t jsonSize;                            /* the JSON line, then the report as written, */
    uint32_t textSize;                            /* then why the image was not judged, as bytes */
};
static_assert(kReasonCount <= 8, "the digest holds the reasons in one byte");

std::string EncodeJob(char kind, const std::string &path, const std::string &error,
                      const std::vector<std::string> &sameFileAs)
{
    std::string job = kind + path + '\0' + error;
    for (const std::string &name : sameFileAs)
        job += '\0' + name;
    return job;
}

std::vector<std::string> JobFields(std::string_view job)
{
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        size_t end = std::min(job.find('\0', start), job.size());
        fields.emplace_back(job.substr(start, end - start));
        if (end == job.size())
            return fields;
        start = end + 1;
    }
}

NotJudged WhyNotJudged(const JobResult &result)
{
    switch (result.outcome) {
        case JobResult::Outcome::TimedOut:
            return NotJudged::TimedOut;
        case JobResult::Outcome::Crashed:
            return NotJudged::Crashed;
        default:
            return NotJudged::NoReport;
    }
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
    : options_(std::move(options)), format_(RecordFormat::For(options_.format)), progress_(isatty(STDERR_FILENO) != 0)
{
    /* Read once here, so that no child of a worker reads it again. */
    BuildId::OfThisProgram();
}

BatchInspector::~BatchInspector() = default;

/**
 * \brief Every input of the list, each file once: a file reached again
 * (named twice, or through a link) adds its name to the first one's record
 *
 * The whole list is read before the first image is judged, so that the
 * first record already holds every name, and the total is known.
 */
std::vector<BatchInspector::Pending> BatchInspector::Gather(InputList &inputs)
{
    std::vector<Pending> all;
    std::map<std::pair<dev_t, ino_t>, size_t> seen;
    inputs.SetNoteWriter([this](const std::string &note) { progress_.Error(note); });
    while (std::optional<Input> input = inputs.Next()) {
        Pending pending{ std::move(input->path), std::move(input->error), {}, std::nullopt };
        struct stat info {};
        if (pending.error.empty() && stat(pending.path.c_str(), &info) == 0) {
            auto [first, added] = seen.try_emplace({ info.st_dev, info.st_ino }, all.size());
            if (!added) {
                all[first->second].sameFileAs.push_back(std::move(pending.path));
                continue;
            }
            pending.modified = static_cast<int64_t>(info.st_mtime);
        }
        all.push_back(std::move(pending));
    }
    return all;
}

/* The plug-in's build id for the records the parent writes itself, read from its file once. */
const std::optional<std::string> &BatchInspector::PluginBuildId()
{
    if (!pluginBuildId_) {
        try {
            std::vector<uint8_t> id = ElfFile(options_.inspect.pluginPath).BuildId();
            pluginBuildId_ = id.empty() ? std::nullopt : std::optional<std::string>(ToHex(id.data(), id.size()));
        } catch (const std::exception &) {
            pluginBuildId_ = std::optional<std::string>();
        }
    }
    return *pluginBuildId_;
}

/* The batch's fields of a record the parent writes for an input. */
void BatchInspector::Finish(Inspection &report, const Pending &input)
{
    report.file = input.path;
    report.sameFileAs = input.sameFileAs;
    if (input.modified)
        report.fileTime = FileTime(*input.modified);
    report.pluginBuildId = PluginBuildId();
    report.camhostBuildId = BuildId::OfThisProgram();
}

/**
 * \brief One image in a child of a worker: read it, run the host's exchange
 * on the never-used plug-in, and pack the report
 */
std::string BatchInspector::Judge(const std::string &job, const std::string &loadOutput) const
{
    const char kind = job.empty() ? kFailedJob : job[0];
    std::vector<std::string> fields = JobFields(std::string_view(job).substr(job.empty() ? 0 : 1));
    fields.resize(std::max<size_t>(fields.size(), 2));
    std::string label = kind == kSampleJob ? "sample" : fields[0];
    Inspection report;
    std::optional<int64_t> modified;
    try {
        if (kind == kFailedJob)
            throw ToolError(kExitUnreadable, Printable(label) + ": " + fields[1]);
        std::vector<uint8_t> image = kind == kSampleJob ? ImageBuilder::Sample()
                                                        : ImageBuilder::ReadFile(label, &modified);
        /* What the plug-in said at its load belongs to each exchange, as after a load of its own. */
        SafeFile::WriteAll(STDOUT_FILENO, loadOutput);
        report = ImageInspector::RunExchange(*plugin_, options_.inspect, image);
        report.Assess(options_.allowBlank);
    } catch (const NotAnOtpImage &error) {
        report = Inspection::NotAnImage(label, error.what());
    } catch (const ToolError &error) {
        report = Inspection::Failed(label, error.AboutThePlugin() ? NotJudged::PluginNotLoaded : NotJudged::Unreadable,
                                    error.what());
    } catch (const std::exception &error) {
        report = Inspection::Failed(label, NotJudged::InternalError,
                                    Printable(label) + ": internal error: " + error.what());
    }
    report.file = label;
    report.sameFileAs.assign(fields.begin() + 2, fields.end());
    if (modified)
        report.fileTime = FileTime(*modified);
    report.pluginBuildId = loadedBuildId_;
    report.camhostBuildId = BuildId::OfThisProgram();

    Digest digest{};
    digest.status = static_cast<uint8_t>(report.Status());
    digest.reasons = static_cast<uint8_t>(BatchSummary::Bits(report.reasons));
    const std::string &serial = report.serialNumber.hex;
    if (report.Judged() && report.serialNumber.result == HalCamera::kCamSuccess &&
        serial.size() <= sizeof(digest.serial)) {
        digest.serialSize = static_cast<uint8_t>(serial.size());
        std::memcpy(digest.serial, serial.data(), serial.size());
    }
    std::string json = JsonLine(report);
    /* JSON goes along anyway, for the parent to read back in the rare case of a repeated serial number. */
    std::string text = options_.format == ReportFormat::Json ? std::string() : format_->Write(report);
    digest.jsonSize = static_cast<uint32_t>(json.size());
    digest.textSize = static_cast<uint32_t>(text.size());
    std::string packed(reinterpret_cast<const char *>(&digest), sizeof(digest));
    return packed + json + text + report.error;
}

/**
 * \brief Writes one record, after the error line of an input that was not
 * judged; --quiet leaves out an input that passed
 */
void BatchInspector::Write(const std::string &text, uint32_t reasons, ExitStatus status, const std::string &error)
{
    summary_.Count(reasons);
    status_ = std::max(status_, static_cast<int>(status));
    if (!error.empty())
        progress_.Error(error);
    progress_.Update(summary_.Inputs(), summary_.Failed(), labels_.empty() ? std::string() : labels_.front().path);
    if (writeError_ != 0 || (options_.quiet && reasons == 0))
        return;
    if (!progress_.Report(text))
        writeError_ = errno;
}

/**
 * \brief The next result, in input order: its log lines, then its report;
 * the batch's status, counts and duplicates
 */
bool BatchInspector::Take(JobResult &result)
{
    const Pending input = std::move(labels_.front());
    labels_.pop_front();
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
        Inspection failed = Inspection::Failed(input.path, WhyNotJudged(result),
                                               Why(result, input.path, options_.inspect.timeoutSeconds));
        Finish(failed, input);
        digest.status = static_cast<uint8_t>(failed.Status());
        digest.reasons = static_cast<uint8_t>(BatchSummary::Bits(failed.reasons));
        text = format_->Write(failed);
        error = failed.error;
    }
    auto status = static_cast<ExitStatus>(digest.status);
    uint32_t reasons = digest.reasons;

    /* A repeated serial number is rare: only then is the report read back, to say so. */
    std::optional<std::string> first;
    if (digest.serialSize > 0)
        first = serials_.Check(std::string_view(digest.serial, digest.serialSize), input.path);
    if (first) {
        Inspection report;
        nlohmann::json::parse(json).get_to(report);
        report.file = input.path;
        report.duplicateOf = *first;
        report.AddReason(Reason::RepeatedSerial);
        text = format_->Write(report);
        reasons = BatchSummary::Bits(report.reasons);
        status = std::max(status, report.Status());
    }
    Write(text, reasons, status, error);
    return writeError_ == 0;
}

/**
 * \brief Judges the batch on up to options.jobs workers
 *
 * A plug-in that cannot be loaded says so once; every input still has its
 * record (not judged, the same reason) in every format.
 */
int BatchInspector::Run(InputList *inputs)
{
    std::vector<Pending> all;
    if (inputs != nullptr)
        all = Gather(*inputs);
    else
        all.push_back(Pending{ "sample", {}, {}, std::nullopt });
    if (all.empty())
        throw ToolError(kExitUsage, "no image to inspect in the folders and lists given");
    if (const std::string begin = format_->Begin(); !begin.empty() && !progress_.Report(begin))
        writeError_ = errno;
    if (all.size() > 1)
        progress_.Start(all.size());
    progress_.Update(0, 0, all.front().path);

    size_t nextInput = 0;
    auto next = [&]() -> std::optional<std::string> {
        if (nextInput == all.size())
            return std::nullopt;
        Pending &input = all[nextInput++];
        std::string job = inputs == nullptr ? std::string(1, kSampleJob)
                                            : EncodeJob(input.error.empty() ? kFileJob : kFailedJob, input.path,
                                                        input.error, input.sameFileAs);
        labels_.push_back(std::move(input));
        return job;
    };
    auto setup = [this] {
        try {
            plugin_ = std::make_unique<PluginLibrary>(options_.inspect.pluginPath);
            loadedBuildId_ = BuildId::OfObjectAt(reinterpret_cast<const void *>(plugin_->GetSpec()));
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
         * once; a load that crashed or hung is each input's own failure.
         */
        const JobResult &load = failure.Result();
        progress_.Pass(load.output);
        const bool refused = load.outcome == JobResult::Outcome::Done;
        if (refused)
            progress_.Error(load.report);
        while (writeError_ == 0 && next()) {
            const Pending input = std::move(labels_.back());
            labels_.pop_back();
            Inspection report = Inspection::Failed(
                input.path, refused ? NotJudged::PluginNotLoaded : WhyNotJudged(load),
                refused ? load.report : Why(load, input.path, options_.inspect.timeoutSeconds));
            Finish(report, input);
            report.pluginBuildId.reset();
            Write(format_->Write(report), BatchSummary::Bits(report.reasons), report.Status(),
                  refused ? "" : report.error);
        }
    }
    progress_.Stop();
    if (writeError_ != 0) {
        /* A reader that left (EPIPE) needs no line; a worse status found before is kept. */
        if (writeError_ != EPIPE)
            progress_.Error(std::string("cannot write the report: ") + std::strerror(writeError_));
        return std::max(status_, static_cast<int>(kExitUnreadable));
    }
    if (summary_.Inputs() > 1)
        progress_.Error(summary_.Line());
    return status_;
}

} /* namespace CamTools */
