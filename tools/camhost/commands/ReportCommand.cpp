// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost report: one self-contained HTML page of a batch's inspect --json records.
#include "commands/ReportCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include <CLI/CLI.hpp>

#include "history/History.h"
#include "history/HistoryLocation.h"
#include "page/BatchAggregate.h"
#include "page/CalibrationLimits.h"
#include "page/ReportPage.h"
#include "record/FieldValues.h"
#include "record/ModuleReads.h"
#include "record/RecordReader.h"
#include "support/ContentHash.h"
#include "support/SafeFile.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "support/ToolLine.h"

namespace CamTools {

namespace {

/* The page replaces its target whole: never a file of the batch's own records. */
void RefuseAnInputAsOutput(const std::string &output, const std::vector<std::string> &inputs)
{
    struct stat target {};
    if (stat(output.c_str(), &target) != 0)
        return;
    for (const std::string &input : inputs) {
        struct stat source {};
        if (input != "-" && stat(input.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
            source.st_ino == target.st_ino) {
            std::string message = "-o " + output;
            message += " is the input " + input + ": the page would replace it";
            throw ToolError(kExitUsage, message);
        }
    }
}

/*
 * Each run is read once: the same file named twice (or under two names, or
 * as standard input too) would count every read of it twice.
 */
void RefuseARunNamedTwice(const std::vector<std::string> &inputs)
{
    std::map<std::pair<dev_t, ino_t>, const std::string *> seen;
    for (const std::string &input : inputs) {
        struct stat info {};
        if ((input == "-" ? fstat(STDIN_FILENO, &info) : stat(input.c_str(), &info)) != 0)
            continue; /* said when it is opened */
        auto [first, added] = seen.try_emplace({ info.st_dev, info.st_ino }, &input);
        if (!added) {
            auto name = [](const std::string &run) { return run == "-" ? std::string("standard input") : run; };
            throw ToolError(kExitUsage, Printable(name(input)) + " is the same file as " +
                                            Printable(name(*first->second)) +
                                            ": a run is read once, or each of its reads would count twice");
        }
    }
}

/*
 * The module rules across every run read, as one inspect of them all would
 * apply them: whether a read repeats a serial number is decided anew,
 * against the reads of every earlier record of the report. A repeat that
 * the line's history decided (the number held by another batch's read,
 * which need not be among the runs read) stands as the record says.
 */
void ApplyModuleRules(ModuleReads &modules, ModuleReads &batch, BatchRecord &record)
{
    constexpr auto repeated = static_cast<size_t>(Reason::RepeatedSerial);
    if (!record.serialHex || record.serialHex->empty() || record.repeatOfAnotherBatch) {
        /* No serial number to judge anew (a record cut short by hand), or the history's repeat: its answer stands. */
        const ModuleRead alone{ {}, std::nullopt, false, record.passed, record.fileExact };
        record.firstPassedRead = modules.Take(alone).firstPassed;
        batch.Take(alone);
        return;
    }
    std::erase(record.reasons, repeated);
    ModuleRead read;
    if (record.serialResult == 0 && record.serialHex)
        read.serialHex = *record.serialHex;
    if (record.contentHash)
        read.hash = ContentHash::FromHex(*record.contentHash);
    read.accepted = read.passed = record.reasons.empty();
    read.file = record.fileExact; /* so that a repeat names its first read's exact bytes */
    ModuleReadAnswer answer = modules.Take(read);
    batch.Take(read);
    record.firstPassedRead = answer.firstPassed;
    record.duplicateOfExact = std::move(answer.duplicateOf);
    record.duplicateOf.reset();
    if (record.duplicateOfExact)
        record.duplicateOf = FieldValues::Readable(*record.duplicateOfExact);
    if (record.duplicateOf)
        record.reasons.insert(std::upper_bound(record.reasons.begin(), record.reasons.end(), repeated), repeated);
    record.passed = record.reasons.empty();
}

/* The records of one batch of a run: those before its end line, or after a run's last end line. */
struct BatchPart {
    ModuleReads modules; /* of this batch's records alone */
    size_t records = 0;
    bool joinable = false; /* a read that the page counts as a module of its own, and the history may not */
    std::optional<RecordReader::BatchEndLine> end;
};

/*
 * Whether a record's read is one that the page counts as a module of its
 * own, where the history may count it with others: a repeat of another
 * batch's number (two such reads of the same bytes are one module there), or
 * a read whose number or bytes the record does not give.
 */
bool Joinable(const BatchRecord &record)
{
    return record.repeatOfAnotherBatch || !record.serialHex || record.serialResult.value_or(-1) != 0 ||
           !record.contentHash;
}

/*
 * \brief Whether an end line's module figures can be those of the records it ends
 *
 * The end line is written at the batch's end, so each module's last read in
 * the history is its last read in the batch: a module whose last read here
 * passed is finally passed, one whose last read failed finally failed. The
 * history counts modules as the page does, except that it may join reads
 * that the page keeps apart (\a joinable), never the reverse: then it can
 * have no more modules, final passes or final failures than the page finds;
 * otherwise it has exactly as many. And its own figures must fit together:
 * a retest is a final pass, and every other final pass a first pass.
 */
bool Consistent(const ModuleCounts &end, const ModuleCounts &own, bool joinable)
{
    if (end.retests > end.finalPassed || end.finalPassed - end.retests > end.firstPassPassed ||
        end.firstPassPassed + end.retests > end.modules || (end.modules == 0) != (own.modules == 0))
        return false;
    if (!joinable)
        return end.modules == own.modules && end.finalPassed == own.finalPassed;
    return end.modules <= own.modules && end.finalPassed <= own.finalPassed &&
           end.modules - end.finalPassed <= own.modules - own.finalPassed;
}

/* The modules the page counts, and whose view they are. */
struct ModuleView {
    ModuleCounts counts;
    nlohmann::json histories;   /* the histories whose view they are; null: the page's own count */
    nlohmann::json ownCountWhy; /* why the page counts them itself, when some batch had a history's view */
};

/*
 * \brief The page's module figures
 *
 * A batch kept in a line's history ends with the history's view of its
 * modules: a module's first read may be another batch's, on another station,
 * so a retest there is a retest here. Those figures stand for the page when
 * every batch read gives them, each of its records is here, they agree with
 * those records, and no module is read in two of the batches, so that their
 * sum counts each module once.
 * Otherwise the page counts the modules of the reads it has (\a own), and
 * says why when some batch had the history's view.
 */
ModuleView PageModules(const std::vector<BatchPart> &parts, const ModuleCounts &own)
{
    ModuleCounts summed;
    size_t spread = 0; /* each batch's own modules: more than the page's when a module is read in two */
    std::set<std::string> histories;
    std::string ownWhy;
    bool viewed = false;
    for (const BatchPart &part : parts) {
        spread += part.modules.Counts().modules;
        if (part.end && part.end->history)
            viewed = true;
        if (!ownWhy.empty())
            continue;
        if (!part.end)
            ownWhy = "a batch's stream has no end line";
        else if (!part.end->history || !part.end->modules)
            ownWhy = "a batch was not kept in a history";
        else if (part.end->records != part.records)
            ownWhy = "a batch's stream holds fewer records than the batch wrote (inspect -q)";
        else if (!Consistent(*part.end->modules, part.modules.Counts(), part.joinable))
            ownWhy = "a batch's end line gives module figures that its own records contradict";
        else {
            histories.insert(*part.end->history);
            summed.modules += part.end->modules->modules;
            summed.firstPassPassed += part.end->modules->firstPassPassed;
            summed.finalPassed += part.end->modules->finalPassed;
            summed.retests += part.end->modules->retests;
        }
    }
    if (ownWhy.empty() && spread != own.modules)
        ownWhy = "a module is read in more than one of the batches";
    if (viewed && ownWhy.empty())
        return ModuleView{ summed, nlohmann::json(histories), nullptr };
    return ModuleView{ own, nullptr, viewed ? nlohmann::json(ownWhy) : nlohmann::json() };
}

/* What the page and standard error say of a stream that does not hold its whole batch; nothing when it does. */
std::vector<std::string> Notices(const RecordReader &reader, const std::string &name)
{
    std::vector<std::string> notices;
    for (const RecordReader::BatchEndLine &end : reader.EndLines()) {
        if (end.complete)
            continue;
        const std::string how = end.historyFault ? "was stopped by its history, which failed (" + *end.historyFault +
                                                       "); no read it did not keep is a verdict"
                                : end.interruptedBy ? "was interrupted by " + *end.interruptedBy
                                                    : "ended early";
        std::string notice = name;
        notice.append(": the batch ").append(how).append(": ").append(std::to_string(end.records));
        notice.append(" of ").append(std::to_string(end.inputs)).append(" inputs have records");
        notices.push_back(std::move(notice));
    }
    if (const std::optional<size_t> partial = reader.PartialLine())
        notices.push_back(name + ":" + std::to_string(*partial) +
                          ": the last line is partial and was left out: the batch was cut short, its inputs may "
                          "have more records than these");
    else if (!reader.Ended())
        notices.push_back(name + ": no end line: the batch was cut short, its inputs may have more records than these");
    return notices;
}

/* The history's yield by day and by station, from the history's own yield queries. */
nlohmann::json HistoryFigures(History &history, const std::string &since)
{
    const TimeRange range = History::Range(since, "");
    nlohmann::json figures = { { "name", history.Name() },
                               { "since", since.empty() ? nlohmann::json(nullptr) : nlohmann::json(since) } };
    for (auto [by, key] : { std::pair{ YieldBy::Day, "days" }, std::pair{ YieldBy::Station, "stations" } }) {
        nlohmann::json &rows = figures[key] = nlohmann::json::array();
        history.Yield(by, range, [&](const YieldRow &row) { rows.push_back(History::YieldJson(row, "group")); });
    }
    return figures;
}

} /* namespace */

void ReportCommand::AddOptions(CLI::App &app)
{
    app.add_option("reports", inputs_, "JSON lines of camhost inspect --json (none or -: standard input)");
    app.add_option("-o,--output", output_,
                   "The HTML page to write (replaced whole, or left as it was; -: standard output)")
        ->required();
    app.add_option("--limits", limits_,
                   "JSON of a low and high limit per code point and white-balance word, drawn on the spreads");
    app.add_option("--csv-dir", csvDir_, "A folder to write failing.csv (every failing input) and lots.csv into");
    app.add_option("--history", history_,
                   "Add the line's yield by day and by station from this history: a SQLite file, or a "
                   "postgresql:// URL or libpq connection string (default: $CAMHOST_HISTORY)")
        ->check(HistoryLocation::Named);
    app.add_option("--since", since_,
                   "The history's reads from this UTC date or time on (2026-12-25, 2026-12-25T08:00Z)");
}

/*
 * \brief Reads every record of every input, then writes the page in one step
 *
 * Any bad line refuses the whole report before anything is written, so a page
 * never stands for part of a batch. A history that cannot be used is a
 * station fault (3), and the page is not written either.
 */
int ReportCommand::Run(const CommandContext &)
{
    if (inputs_.empty())
        inputs_.emplace_back("-");
    const bool toStandardOutput = output_ == "-";
    if (!toStandardOutput)
        RefuseAnInputAsOutput(output_, inputs_);
    RefuseARunNamedTwice(inputs_);
    const CalibrationLimits limits = limits_.empty() ? CalibrationLimits{} : CalibrationLimits::Read(limits_);
    if (!csvDir_.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(csvDir_, error))
            throw ToolError(kExitUsage, "--csv-dir " + csvDir_ + ": not a folder");
    }
    if (history_.empty()) {
        const char *variable = std::getenv("CAMHOST_HISTORY");
        history_ = variable ? variable : "";
    }
    if (history_.empty() && !since_.empty())
        throw ToolError(kExitUsage, "--since needs a history: give --history LOCATION or set CAMHOST_HISTORY");
    History::Range(since_, ""); /* a bad time is a usage error before the history is opened */
    std::unique_ptr<History> history = history_.empty() ? nullptr : History::OpenToAsk(history_);
    BatchAggregate aggregate;
    if (!csvDir_.empty())
        aggregate.KeepFailingCsv();
    ModuleReads modules;
    std::vector<BatchPart> parts;
    BatchRecord record;
    std::vector<PageSource> sources;
    std::vector<std::string> notices;
    for (const std::string &input : inputs_) {
        const bool standardInput = input == "-";
        std::unique_ptr<std::FILE, int (*)(std::FILE *)> opened(
            standardInput ? nullptr : std::fopen(input.c_str(), "re"), std::fclose);
        if (!standardInput && !opened)
            throw ToolError(kExitUnreadable, input + ": cannot read: " + std::strerror(errno));
        RecordReader reader(standardInput ? stdin : opened.get(), standardInput ? "standard input" : input);
        PageSource source{ standardInput ? "standard input" : input, 0, {} };
        const size_t firstPart = parts.size();
        while (reader.Next(record)) {
            /* A record after a run's k-th end line is of its (k+1)-th batch. */
            const size_t part = firstPart + reader.EndLines().size();
            parts.resize(std::max(parts.size(), part + 1));
            parts[part].joinable = parts[part].joinable || Joinable(record);
            ApplyModuleRules(modules, parts[part].modules, record);
            aggregate.Add(record);
            ++source.records;
            ++parts[part].records;
        }
        source.ends = reader.EndLines();
        parts.resize(std::max(parts.size(), firstPart + source.ends.size()));
        for (size_t k = 0; k < source.ends.size(); ++k)
            parts[firstPart + k].end = source.ends[k];
        sources.push_back(std::move(source));
        for (std::string &notice : Notices(reader, standardInput ? "standard input" : input))
            notices.push_back(std::move(notice));
    }
    if (aggregate.Inputs() == 0)
        throw ToolError(kExitUsage, "no records to report: the input holds no line of camhost inspect --json");
    ModuleView view = PageModules(parts, modules.Counts());
    aggregate.SetModules(view.counts);
    nlohmann::json figures = aggregate.Figures(limits);
    figures["modules"]["histories"] = std::move(view.histories);
    figures["modules"]["ownCountWhy"] = std::move(view.ownCountWhy);
    if (history)
        figures["history"] = HistoryFigures(*history, since_);
    figures["runs"] = nlohmann::json::array();
    for (const PageSource &source : sources)
        figures["runs"].push_back({ { "source", source.name }, { "records", source.records } });
    for (const std::string &notice : notices) {
        std::cerr << ToolLine(notice);
        figures["notices"].push_back(notice);
    }
    if (!csvDir_.empty()) {
        auto write = [&](const char *name, const std::string &text) {
            SafeFile::Write((std::filesystem::path(csvDir_) / name).string(),
                            std::vector<uint8_t>(text.begin(), text.end()), SafeFile::Existing::Replace);
        };
        write("failing.csv", aggregate.FailingCsv());
        write("lots.csv", BatchAggregate::FolderCsv(figures));
    }
    std::string page = ReportPage::Render(figures, sources, std::time(nullptr));
    if (toStandardOutput)
        SafeFile::WriteStandardOutput(page, "the page");
    else
        SafeFile::Write(output_, std::vector<uint8_t>(page.begin(), page.end()), SafeFile::Existing::Replace);
    return kExitAccepted;
}

} /* namespace CamTools */
