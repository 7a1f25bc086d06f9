// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the records written in input order.
#include "engine/BatchInspector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "engine/BuildId.h"
#include "engine/FreshPlugin.h"
#include "engine/LogMarker.h"
#include "engine/StopSignals.h"
#include "record/BatchEnd.h"
#include "support/ContentHash.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "engine/WorkerMessages.h"
#include "engine/WorkerPool.h"

namespace CamTools {

namespace {

/* The other names of the same file travel in one field of the job, each ended by a NUL. */
std::string JoinNames(const std::vector<std::string> &names)
{
    std::string joined;
    for (const std::string &name : names)
        joined += name + '\0';
    return joined;
}

NotJudged WhyNotJudged(const JobResult &result)
{
    switch (result.end) {
        case JobResult::End::TimedOut:
            return NotJudged::TimedOut;
        case JobResult::End::Crashed:
            return NotJudged::Crashed;
        case JobResult::End::Refused:
            return NotJudged::PluginNotLoaded;
        default:
            return NotJudged::NoReport;
    }
}

std::string Why(const JobResult &result, const std::string &label, double timeoutSeconds)
{
    /* Raw, as the record keeps it: whatever shows the line escapes it once. */
    const std::string &name = label;
    switch (result.end) {
        case JobResult::End::TimedOut: {
            char seconds[32];
            std::snprintf(seconds, sizeof(seconds), "%g", timeoutSeconds);
            return name + ": the plug-in timed out after " + seconds + " s";
        }
        case JobResult::End::Crashed:
            return name + ": the plug-in crashed (" + strsignal(result.signal) + ")";
        case JobResult::End::Refused:
            return result.answer;
        default:
            return name + ": the host process gave no report";
    }
}

} /* namespace */

BatchInspector::BatchInspector(BatchOptions options)
    : options_(std::move(options)), format_(RecordFormat::For(options_.format)),
      judge_(options_.inspect, options_.allowBlank, options_.acceptModuleIds, options_.format), progress_(printer_)
{
    /* Read once here, before the workers are forked: none of them reads it again. */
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
    inputs.SetNoteWriter([this](const std::string &note) { printer_.Error(note); });
    while (std::optional<Input> input = inputs.Next()) {
        Pending pending{ std::move(input->path), std::move(input->error), {}, std::nullopt };
        std::optional<FileIdentity> identity = input->identity;
        if (struct stat info{}; !identity && pending.error.empty() && stat(pending.path.c_str(), &info) == 0)
            identity = FileIdentity::Of(info);
        if (pending.error.empty() && identity) {
            auto [first, added] = seen.try_emplace({ identity->device, identity->inode }, all.size());
            if (!added) {
                all[first->second].sameFileAs.push_back(std::move(pending.path));
                continue;
            }
            pending.modified = identity->modified;
        }
        all.push_back(std::move(pending));
    }
    return all;
}

/* The plug-in's build id for the records the parent writes itself, read from its file once. */
const std::optional<std::string> &BatchInspector::PluginBuildId()
{
    if (!pluginBuildId_)
        pluginBuildId_ = ImageJudge::FileBuildId(options_.inspect.pluginPath);
    return *pluginBuildId_;
}

/* The batch's fields of a record the parent writes for an input. */
void BatchInspector::Finish(Inspection &record, const Pending &input)
{
    record.file = input.path;
    record.sameFileAs = input.sameFileAs;
    if (input.modified)
        record.fileTime = FileTime(*input.modified);
    record.pluginBuildId = PluginBuildId();
    record.camhostBuildId = BuildId::OfThisProgram();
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
        printer_.Error(error);
    progress_.Update(summary_.Inputs(), summary_.Failed(), labels_.empty() ? std::string() : labels_.front().path);
    if (writeError_ != 0 || (options_.quiet && reasons == 0))
        return;
    if (!printer_.Record(text))
        writeError_ = errno;
}

/**
 * \brief After the last record written: the format's end, then everything
 * held, written
 *
 * The records written are the first \a inputs' own, in order; the batch is
 * complete when there is one for each, and was not \a interruptedBy a signal.
 */
void BatchInspector::End(size_t inputs, std::optional<std::string> interruptedBy)
{
    BatchEnd end;
    end.complete = summary_.Inputs() == inputs && !interruptedBy;
    end.interruptedBy = std::move(interruptedBy);
    end.inputs = inputs;
    end.records = summary_.Inputs();
    end.passed = summary_.Passed();
    end.failed = summary_.Failed();
    for (const ReasonText &reason : kReasons)
        if (const size_t count = summary_.Of(reason.reason); count > 0)
            end.reasonCounts.emplace_back(reason.id, count);
    end.allowBlank = options_.allowBlank;
    end.acceptModuleIds = options_.acceptModuleIds;
    end.modules = modules_.Counts();
    end.sensorName = options_.inspect.sensorName;
    if (const std::string text = format_->End(end); writeError_ == 0 && !text.empty() && !printer_.Record(text))
        writeError_ = errno;
    Flush();
}

/* Writes the records held; false once they cannot be written. */
bool BatchInspector::Flush()
{
    if (writeError_ == 0 && !printer_.Flush())
        writeError_ = errno;
    return writeError_ == 0;
}

/**
 * \brief The next result, in input order: its log lines, then its record;
 * the batch's status, counts and duplicates
 */
bool BatchInspector::Take(JobResult &result)
{
    const Pending input = std::move(labels_.front());
    labels_.pop_front();
    if (options_.markLogs)
        printer_.Line(std::string(kLogMarker) + Printable(input.path));
    if (!result.output.empty())
        printer_.Pass(result.output);

    std::optional<ImageResult> packed;
    if (result.end == JobResult::End::Done)
        packed = Messages::Unpack<ImageResult>(result.answer);
    if (packed) {
        if (options_.format == RecordFormat::Kind::Json)
            packed->text = packed->json;
    } else {
        Inspection failed = Inspection::Failed(input.path, WhyNotJudged(result),
                                               Why(result, input.path, options_.inspect.timeoutSeconds));
        Finish(failed, input);
        packed.emplace();
        packed->status = static_cast<uint8_t>(failed.Status());
        packed->reasons = static_cast<uint8_t>(BatchSummary::Bits(failed.reasons));
        packed->text = format_->Write(failed);
        packed->error = failed.error;
    }
    std::string &text = packed->text;
    const std::string &json = packed->json, &error = packed->error;
    auto status = static_cast<ExitStatus>(packed->status);
    uint32_t reasons = packed->reasons;

    /*
     * Most reads are the first of their module and repeat nothing, as the
     * worker wrote them; only a later read or a repeat is read back, to say so.
     */
    ModuleRead read;
    read.serialHex = packed->serial;
    if (packed->hash.size() == ContentHash::kBytes) {
        read.hash.emplace();
        std::copy(packed->hash.begin(), packed->hash.end(), read.hash->begin());
    }
    read.accepted = read.passed = reasons == 0;
    read.file = input.path;
    const ModuleReadAnswer answer = modules_.Take(read);
    if (answer.read != 1 || answer.Repeated()) {
        Inspection record;
        nlohmann::json::parse(json).get_to(record);
        record.file = input.path;
        record.duplicateOf = answer.duplicateOf;
        record.moduleRead = answer.read;
        record.firstRead = answer.firstRead;
        if (answer.Repeated())
            record.AddReason(Reason::RepeatedSerial);
        text = format_->Write(record);
        reasons = BatchSummary::Bits(record.reasons);
        status = std::max(status, record.Status());
    }
    Write(text, reasons, status, error);
    return writeError_ == 0;
}

/**
 * \brief Judges the batch on up to options.jobs workers
 *
 * A plug-in that cannot be loaded says so once; every input still has its
 * record (not judged, the same reason) in every format. A stop signal ends
 * the batch in order: no further input is handed out, the ones in hand are
 * judged and written, then the end, and the status is 128 + the signal.
 */
int BatchInspector::Run(InputList *inputs)
{
    StopSignals stop;
    std::vector<Pending> all;
    if (inputs != nullptr)
        all = Gather(*inputs);
    else
        all.push_back(Pending{ "sample", {}, {}, std::nullopt });
    if (all.empty())
        throw ToolError(kExitUsage, "no image to inspect in the folders and lists given");
    if (const std::string begin = format_->Begin(); !begin.empty() && !printer_.Record(begin))
        writeError_ = errno;
    if (all.size() > 1)
        progress_.Start(all.size());
    progress_.Update(0, 0, all.front().path);

    size_t nextInput = 0;
    auto next = [&]() -> std::optional<std::string> {
        if (nextInput == all.size() || stop.Signal() != 0)
            return std::nullopt;
        Pending &input = all[nextInput++];
        ImageJob job{ inputs == nullptr     ? ImageJob::kSample
                      : input.error.empty() ? ImageJob::kFile
                                            : ImageJob::kFailed,
                      input.path, input.error, JoinNames(input.sameFileAs) };
        labels_.push_back(std::move(input));
        return Messages::Pack(std::move(job));
    };
    const bool severalWorkers = std::min<size_t>(options_.jobs, all.size()) > 1;
    auto setup = [this, severalWorkers] { return judge_.Load(severalWorkers); };
    WorkerPool workers(
        { options_.jobs, static_cast<double>(options_.inspect.timeoutSeconds), kJobsPerWorker, kWorkerResidentLimit,
          all.size(), stop.Descriptor() },
        setup, [this](const std::string &job, const std::string &loadOutput) { return judge_.Judge(job, loadOutput); });
    try {
        bool told = false;
        if (writeError_ == 0)
            workers.Run(
                next,
                [&](JobResult &result) {
                    if (!told && workers.ForksPerJob()) {
                        told = true;
                        printer_.Error(options_.inspect.pluginPath + " cannot be unloaded (" +
                                       FreshPlugin::WhyItStays(options_.inspect.pluginPath) +
                                       "): each image is judged in a process forked from one load");
                    }
                    return Take(result);
                },
                [&] { return Flush(); });
    } catch (const SetupFailure &failure) {
        /*
         * The plug-in could not be loaded. A refusal (not a plug-in) is said
         * once; a load that crashed or hung is each input's own failure.
         */
        const JobResult &load = failure.Result();
        printer_.Pass(load.output);
        const bool refused = load.end == JobResult::End::Done;
        if (refused)
            printer_.Error(load.answer);
        while (writeError_ == 0 && next()) {
            const Pending input = std::move(labels_.back());
            labels_.pop_back();
            Inspection record = Inspection::Failed(
                input.path, refused ? NotJudged::PluginNotLoaded : WhyNotJudged(load),
                refused ? load.answer : Why(load, input.path, options_.inspect.timeoutSeconds));
            Finish(record, input);
            record.pluginBuildId.reset();
            /* Not judged, no serial number: a module of its own. */
            modules_.Take(ModuleRead{ {}, std::nullopt, false, false, input.path });
            Write(format_->Write(record), BatchSummary::Bits(record.reasons), record.Status(),
                  refused ? "" : record.error);
        }
    } catch (const PoolError &error) {
        End(all.size(), std::nullopt);
        throw ToolError(kExitInternal, error.what());
    }
    const int stoppedBy = stop.Signal();
    End(all.size(), stoppedBy != 0 ? std::optional(StopSignals::Name(stoppedBy)) : std::nullopt);
    progress_.Stop();
    if (writeError_ != 0) {
        /* A reader that left (EPIPE) needs no line; a worse status found before is kept. */
        if (writeError_ != EPIPE)
            printer_.Error(std::string("cannot write the report: ") + std::strerror(writeError_));
        return std::max(status_, static_cast<int>(kExitUnreadable));
    }
    if (stoppedBy != 0) {
        printer_.Error(summary_.Line(modules_.Counts()) + "; interrupted by " + StopSignals::Name(stoppedBy) + ": " +
                       std::to_string(summary_.Inputs()) + " of " + std::to_string(all.size()) + " inputs written");
        return 128 + stoppedBy;
    }
    if (summary_.Inputs() > 1)
        printer_.Error(summary_.Line(modules_.Counts()));
    return status_;
}

} /* namespace CamTools */
