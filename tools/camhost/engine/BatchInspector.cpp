// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the records written in input order.
#include "engine/BatchInspector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include "engine/BuildId.h"
#include "engine/FreshPlugin.h"
#include "engine/LogMarker.h"
#include "engine/StopSignals.h"
#include "record/BatchEnd.h"
#include "support/ContentHash.h"
#include "history/History.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "engine/WorkerMessages.h"
#include "engine/WorkerPool.h"

namespace CamTools {

namespace {

/* serialNumber.text of a JSON record, without reading the whole record: empty when null or absent. */
std::string SerialText(const std::string &json)
{
    /* Keys are in order, so the serial number is near the end: looked for from there. */
    const size_t object = json.rfind("\"serialNumber\":{");
    const size_t key = object == std::string::npos ? object : json.find("\"text\":", object);
    if (key == std::string::npos || json.compare(key + 7, 1, "\"") != 0)
        return "";
    size_t end = key + 8;
    bool escaped = false;
    while (end < json.size() && json[end] != '"') {
        escaped = escaped || json[end] == '\\';
        end += json[end] == '\\' ? 2 : 1;
    }
    if (!escaped && end < json.size())
        return json.substr(key + 8, end - key - 8);
    const nlohmann::json text = nlohmann::json::parse(json.substr(key + 7, end - key - 6), nullptr, false);
    return text.is_string() ? text.get<std::string>() : "";
}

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
    if (!options_.history.empty()) {
        /* A history that cannot be used is a station fault: the batch stops before it judges anything. */
        try {
            history_ = History::Open(options_.history, true, options_.historyTimeout);
        } catch (const ToolError &error) {
            /* A location or limit that is no history's is the command line's fault, before anything is judged. */
            if (error.Status() == kExitUsage)
                throw;
            historyFault_ = error.what();
        }
        if (options_.station.empty())
            options_.station = History::ThisHost();
        batchId_ = History::NewBatchId();
        jsonFormat_ = RecordFormat::For(RecordFormat::Kind::Json);
    }
}

/* A batch ended by an exception before its end: the keeper still writes what it holds, while the printer lives. */
BatchInspector::~BatchInspector()
{
    if (keeper_)
        keeper_->Finish();
}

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
 *
 * With a history this runs on the keeper's thread, once the record's read
 * is kept (or could not be).
 */
void BatchInspector::Write(const HeldRecord &record)
{
    std::lock_guard lock(writing_);
    summary_.Count(record.reasons);
    status_ = std::max(status_, static_cast<int>(record.status));
    if (!record.error.empty())
        printer_.Error(record.error);
    progress_.Update(summary_.Inputs(), summary_.Failed(), waitingFor_);
    if (writeError_ != 0 || (options_.quiet && record.reasons == 0))
        return;
    if (!printer_.Record(record.text))
        writeError_ = errno;
}

/*
 * \brief One record on its way out: written at once, or, with a history,
 * handed to the keeper with its read
 */
void BatchInspector::Record(HeldRecord record, const Pending &input, const ImageResult *packed)
{
    if (!keeper_) {
        Write(record);
        return;
    }
    HistoryRead read;
    read.station = options_.station;
    read.batch = batchId_;
    read.judgedAt = History::Now();
    read.input = input.path;
    if (input.modified)
        read.fileTime = FileTime(*input.modified);
    if (packed != nullptr) {
        read.serial = packed->serial;
        if (packed->hash.size() == ContentHash::kBytes)
            read.contentHash = ToHex(packed->hash);
        record.serial = packed->serial;
        /* The worker's own verdict: the checksum test (and the rest) accepted the dump. */
        read.accepted = packed->reasons == 0;
    }
    read.serialText = SerialText(record.json);
    read.pluginBuildId = PluginBuildId().value_or("");
    read.camhostBuildId = BuildId::OfThisProgram();
    keeper_->Add(std::move(record), std::move(read));
}

/**
 * \brief After the last record written: the format's end, then everything
 * held, written
 *
 * The records written are the first \a inputs' own, in order; the batch is
 * complete when there is one for each, and was not \a interruptedBy a signal
 * or a history that failed.
 */
void BatchInspector::End(size_t inputs, std::optional<std::string> interruptedBy)
{
    if (keeper_)
        keeper_->Finish();
    BatchEnd end;
    if (!historyFault_.empty())
        end.historyFault = historyFault_;
    else if (keeper_ && keeper_->Failed())
        end.historyFault = keeper_->Fault();
    if (end.historyFault)
        interruptedBy = kHistoryInterruption;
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
    /*
     * A module's first and last read may be another batch's, another
     * station's: with a history, its figures (see HistoryKeeper::Counts).
     */
    moduleCounts_ = keeper_ ? keeper_->Counts() : modules_.Counts();
    end.modules = moduleCounts_;
    if (!options_.history.empty()) {
        end.station = options_.station;
        if (keeper_)
            end.batchId = batchId_;
        /* The module figures above are the history's view only when every read was kept. */
        if (keeper_ && !keeper_->Failed())
            end.history = keeper_->Name();
    }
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
    {
        std::lock_guard lock(writing_);
        waitingFor_ = labels_.empty() ? std::string() : labels_.front().path;
    }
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
        if (jsonFormat_)
            packed->json = jsonFormat_->Write(failed);
    }
    std::string &text = packed->text;
    std::string &json = packed->json;
    const std::string &error = packed->error;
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
        if (jsonFormat_)
            json = jsonFormat_->Write(record);
        reasons = BatchSummary::Bits(record.reasons);
        status = std::max(status, record.Status());
    }
    Record(HeldRecord{ std::move(text), std::move(json), error, input.path, reasons, status, answer.Repeated(), {} },
           input, &*packed);
    return writeError_ == 0;
}

/**
 * \brief Judges the batch on up to options.jobs workers
 *
 * A plug-in that cannot be loaded says so once; every input still has its
 * record (not judged, the same reason) in every format. A stop signal ends
 * the batch in order: no further input is handed out, the image each worker
 * is on is judged and those queued behind are dropped, the records before
 * the first dropped input are written, then the end, and the status is 128 +
 * the signal.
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
    if (!historyFault_.empty()) {
        /* No verdict stands without the history: nothing is judged. */
        printer_.Error(historyFault_);
        End(all.size(), std::nullopt);
        printer_.Error(summary_.Line(moduleCounts_) + "; stopped: the history cannot be used: 0 of " +
                       std::to_string(all.size()) + " inputs judged");
        return kExitUnreadable;
    }
    if (history_)
        keeper_ = std::make_unique<HistoryKeeper>(
            std::move(history_), batchId_, options_.format,
            [this](const std::vector<HeldRecord> &records) {
                for (const HeldRecord &record : records)
                    Write(record);
                Flush();
            },
            [this, &stop](const std::string &fault) {
                printer_.Error(fault + ": the batch stops; the reads not kept are not judged");
                stop.Wake();
            });
    /* However the batch ends, its keeper is done with the stop signals before they are. */
    struct KeeperDone {
        HistoryKeeper *keeper;
        ~KeeperDone()
        {
            if (keeper)
                keeper->Finish();
        }
    } keeperDone{ keeper_.get() };
    /* The workers' spawner is forked before the status line's thread starts, or any other. */
    const bool severalWorkers = std::min<size_t>(options_.jobs, all.size()) > 1;
    auto setup = [this, severalWorkers] { return judge_.Load(severalWorkers); };
    WorkerPool workers(
        { options_.jobs, static_cast<double>(options_.inspect.timeoutSeconds), kJobsPerWorker, kWorkerResidentLimit,
          all.size(), stop.Descriptor() },
        setup, [this](const std::string &job, const std::string &loadOutput) { return judge_.Judge(job, loadOutput); });
    if (all.size() > 1)
        progress_.Start(all.size());
    progress_.Update(0, 0, all.front().path);

    size_t nextInput = 0;
    auto next = [&]() -> std::optional<std::string> {
        if (nextInput == all.size() || stop.Signal() != 0 || (keeper_ && keeper_->Failed()))
            return std::nullopt;
        Pending &input = all[nextInput++];
        ImageJob job{ inputs == nullptr     ? ImageJob::kSample
                      : input.error.empty() ? ImageJob::kFile
                                            : ImageJob::kFailed,
                      input.path, input.error, JoinNames(input.sameFileAs) };
        labels_.push_back(std::move(input));
        return Messages::Pack(std::move(job));
    };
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
            Record(HeldRecord{ format_->Write(record),
                               jsonFormat_ ? jsonFormat_->Write(record) : "",
                               refused ? "" : record.error,
                               input.path,
                               BatchSummary::Bits(record.reasons),
                               record.Status(),
                               false,
                               {} },
                   input, nullptr);
        }
    } catch (const PoolError &error) {
        End(all.size(), std::nullopt);
        throw ToolError(kExitInternal, error.what());
    }
    const int stoppedBy = stop.Signal();
    End(all.size(), stoppedBy != 0 ? std::optional(StopSignals::Name(stoppedBy)) : std::nullopt);
    progress_.Stop();
    const bool historyFailed = keeper_ && keeper_->Failed();
    if (writeError_ != 0) {
        /* A reader that left (EPIPE) needs no line; a worse status found before is kept. */
        if (writeError_ != EPIPE)
            printer_.Error(std::string("cannot write the report: ") + std::strerror(writeError_));
        return std::max(status_, static_cast<int>(kExitUnreadable));
    }
    if (historyFailed) {
        printer_.Error(summary_.Line(moduleCounts_) + "; stopped: the history failed: " +
                       std::to_string(summary_.Inputs()) + " of " + std::to_string(all.size()) + " inputs written, " +
                       std::to_string(summary_.Of(Reason::NotJudged)) + " of them not judged");
        return std::max(status_, static_cast<int>(kExitUnreadable));
    }
    if (stoppedBy != 0) {
        printer_.Error(summary_.Line(moduleCounts_) + "; interrupted by " + StopSignals::Name(stoppedBy) + ": " +
                       std::to_string(summary_.Inputs()) + " of " + std::to_string(all.size()) + " inputs written");
        return 128 + stoppedBy;
    }
    if (summary_.Inputs() > 1)
        printer_.Error(summary_.Line(moduleCounts_));
    return status_;
}

} /* namespace CamTools */
