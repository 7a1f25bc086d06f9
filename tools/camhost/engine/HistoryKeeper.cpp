// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch's reads kept in the line's history on a thread of their own, and their records written once kept.
#include "engine/HistoryKeeper.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "record/BatchSummary.h"
#include "record/Inspection.h"
#include "support/ToolError.h"

namespace CamTools {

namespace {

/* While the thread is this far behind, the batch waits before it adds another record. */
constexpr size_t kMostWaiting = 2 * HistoryKeeper::kReadsPerTransaction;

} /* namespace */

HistoryKeeper::HistoryKeeper(std::unique_ptr<History> history, std::string batchId, RecordFormat::Kind format,
                             Writer write, Stopper stop)
    : history_(std::move(history)), name_(history_->Name()), batchId_(std::move(batchId)),
      format_(RecordFormat::For(format)), json_(RecordFormat::For(RecordFormat::Kind::Json)), write_(std::move(write)),
      stop_(std::move(stop))
{
    records_.reserve(kReadsPerTransaction);
    reads_.reserve(kReadsPerTransaction);
}

/* A batch ended by an exception before its end: what was added is still kept and written. */
HistoryKeeper::~HistoryKeeper()
{
    try {
        Finish();
    } catch (...) {
        /* Nothing more can be said of a batch that is being unwound. */
    }
}

/**
 * \brief Hands one record and its read to the keeping thread
 *
 * The thread starts with the first record: the workers are forked before
 * it. It takes what was added as one transaction once kReadsPerTransaction
 * have come or the first of them has waited kLongestHold, whether or not
 * anything else arrives meanwhile, so a fast image's record is not held
 * behind a slow one's.
 */
void HistoryKeeper::Add(HeldRecord record, HistoryRead read)
{
    std::unique_lock lock(mutex_);
    /* The memory stays flat however fast the workers judge. */
    changed_.wait(lock, [&] { return records_.size() < kMostWaiting; });
    if (records_.empty())
        heldSince_ = std::chrono::steady_clock::now();
    records_.push_back(std::move(record));
    reads_.push_back(std::move(read));
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
    if (records_.size() == 1 || records_.size() >= kReadsPerTransaction)
        changed_.notify_all();
}

/* \brief Keeps and writes everything added, then ends the keeping thread */
void HistoryKeeper::Finish()
{
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::string HistoryKeeper::Fault() const
{
    std::lock_guard lock(mutex_);
    return fault_;
}

ModuleCounts HistoryKeeper::Counts() const
{
    ModuleCounts counts{ keptModules_.size() + unnumbered_, 0, 0, 0 };
    for (const auto &[key, module] : keptModules_) {
        counts.firstPassPassed += module.firstPassed;
        counts.finalPassed += module.lastPassed;
        counts.retests += !module.firstPassed && module.lastPassed;
    }
    return counts;
}

/*
 * \brief The keeping thread: takes what was added as one transaction when it
 * is large enough, has waited long enough, or the batch is finishing; keeps
 * it and writes its records
 */
void HistoryKeeper::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (records_.empty()) {
            if (finishing_)
                return;
            changed_.wait(lock);
            continue;
        }
        const auto due = heldSince_ + kLongestHold;
        if (!finishing_ && records_.size() < kReadsPerTransaction && std::chrono::steady_clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        std::vector<HeldRecord> records = std::exchange(records_, {});
        std::vector<HistoryRead> reads = std::exchange(reads_, {});
        records_.reserve(kReadsPerTransaction);
        reads_.reserve(kReadsPerTransaction);
        changed_.notify_all();
        lock.unlock();
        Keep(records, reads);
        /* The reads are spent: freed here, where the transaction used them. */
        std::vector<HistoryRead>().swap(reads);
        write_(records);
        lock.lock();
    }
}

/*
 * \brief Keeps one transaction of reads; their records take the history's
 * decisions, or become not kept when the history fails
 *
 * A history that fails is said once: it is dropped, the batch is asked to
 * stop, and this transaction's reads and every later one's are not kept.
 */
void HistoryKeeper::Keep(std::vector<HeldRecord> &records, std::vector<HistoryRead> &reads)
{
    if (history_) {
        std::vector<std::pair<size_t, HeldRecord>> redecided;
        std::string fault;
        try {
            const std::vector<ModuleOutcome> outcomes = history_->Keep(
                reads, [&](std::vector<HistoryRead> &kept, const std::vector<SerialAnswer> &answers) {
                    redecided.clear();
                    Decide(records, redecided, kept, answers);
                });
            for (auto &[index, record] : redecided)
                records[index] = std::move(record);
            /* A module read in several transactions counts once, as the last of them left it. */
            for (const ModuleOutcome &outcome : outcomes)
                keptModules_[outcome.module] = KeptModule{ outcome.firstPassed, outcome.lastPassed };
            return;
        } catch (const ToolError &error) {
            fault = error.what();
        } catch (const std::exception &error) {
            /* Not the history's own words: named as the history names itself, never as it was given. */
            fault = "history " + name_ + ": " + error.what();
        }
        history_.reset();
        {
            std::lock_guard lock(mutex_);
            fault_ = fault;
        }
        failed_.store(true, std::memory_order_release);
        stop_(fault);
    }
    for (HeldRecord &record : records)
        record = NotKept(record);
}

/*
 * \brief Each read's final outcome, reasons and record, from the history's
 * answers, inside the transaction that keeps them
 *
 * The history decides a repeat: the batch's own answer stands only where the
 * history holds the number for a read of this batch. The records the answers
 * change go to \a redecided, by their place in \a records: they replace the
 * batch's own once the transaction is committed.
 */
void HistoryKeeper::Decide(const std::vector<HeldRecord> &records,
                           std::vector<std::pair<size_t, HeldRecord>> &redecided, std::vector<HistoryRead> &reads,
                           const std::vector<SerialAnswer> &answers) const
{
    for (size_t i = 0; i < reads.size(); ++i) {
        const HeldRecord *decided = &records[i];
        const SerialAnswer &answer = answers[i];
        const bool repeated = answer.claim == SerialAnswer::Claim::OtherModule;
        const bool elsewhere = repeated && answer.first.batch != batchId_;
        const bool notARepeat = decided->repeatedInBatch && answer.claim != SerialAnswer::Claim::None && !repeated;
        if ((repeated && !decided->repeatedInBatch) || elsewhere || notARepeat) {
            redecided.emplace_back(i, Rewritten(*decided, [&](Inspection &record) {
                                       std::erase(record.reasons, Reason::RepeatedSerial);
                                       record.duplicateOf.reset();
                                       if (!repeated)
                                           return;
                                       record.duplicateOf = answer.first.input;
                                       if (elsewhere) {
                                           record.duplicateStation = answer.first.station;
                                           record.duplicateBatch = answer.first.batch;
                                           record.duplicateTime = answer.first.judgedAt;
                                       }
                                       record.AddReason(Reason::RepeatedSerial);
                                   }));
            decided = &redecided.back().second;
        }
        reads[i].outcome = decided->reasons == 0 ? "passed" : "failed";
        reads[i].reasons.clear();
        for (const ReasonText &reason : kReasons) {
            if ((decided->reasons & (1U << static_cast<unsigned>(reason.reason))) != 0)
                reads[i].reasons += (reads[i].reasons.empty() ? "" : ",") + std::string(reason.id);
        }
        reads[i].record = decided->json.substr(0, decided->json.find_last_not_of('\n') + 1);
    }
}

/*
 * \brief The record of a read that the history did not keep: not judged,
 * whatever the batch made of it, with its other fields as they were
 *
 * A record not judged for another reason stays as it is. The history's
 * fault is said once, on standard error, not for each record.
 */
HeldRecord HistoryKeeper::NotKept(const HeldRecord &held)
{
    /* Its module, as the history keys it, failed last; a number's other module cannot be told apart here. */
    if (History::Programmed(held.serial))
        keptModules_[held.serial].lastPassed = false;
    else
        ++unnumbered_;
    if ((held.reasons & (1U << static_cast<unsigned>(Reason::NotJudged))) != 0)
        return held;
    HeldRecord kept = Rewritten(held, [&](Inspection &record) {
        record.AddReason(Reason::NotJudged);
        record.notJudged = NotJudged::NotKept;
        record.error = held.path + ": not kept in the history " + name_ + ", which failed: no outcome without it";
    });
    kept.error.clear();
    return kept;
}

/* \brief \a held with its record read back, changed by \a change, and written again in both formats */
HeldRecord HistoryKeeper::Rewritten(const HeldRecord &held, const std::function<void(Inspection &)> &change) const
{
    Inspection record;
    nlohmann::json::parse(held.json).get_to(record);
    record.file = held.path;
    change(record);
    HeldRecord rewritten = held;
    rewritten.text = format_->Write(record);
    rewritten.json = json_->Write(record);
    rewritten.reasons = BatchSummary::Bits(record.reasons);
    rewritten.status = record.Status();
    return rewritten;
}

} /* namespace CamTools */
