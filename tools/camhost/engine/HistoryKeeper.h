// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch's reads kept in the line's history on a thread of their own, and their records written once kept.
#ifndef TOOLS_CAMHOST_ENGINE_HISTORYKEEPER_H
#define TOOLS_CAMHOST_ENGINE_HISTORYKEEPER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "history/History.h"
#include "record/Inspection.h"
#include "record/ModuleReads.h"
#include "record/RecordFormat.h"
#include "support/ToolError.h"

namespace CamTools {

/* One record on its way out, as the batch judged it. */
struct HeldRecord {
    std::string text;  /* in the batch's format */
    std::string json;  /* the same record as a JSON line */
    std::string error; /* the line for standard error, when the image was not judged */
    std::string path;
    uint32_t reasons = 0; /* bit N: Reason N */
    ExitStatus status = kExitAccepted;
    bool repeatedInBatch = false; /* the batch itself took it for a repeat */
    std::string serial;           /* its serial number's hex: its module, should the history not keep it */
};

/*
 * The one part of a batch that keeps its reads in the line's history. It
 * alone owns the keeping thread, the transactions, the longest a read may
 * wait for its transaction, and what a failing history means for a record:
 *
 * - a record is written only once its read is committed, so that every
 *   record on standard output that says passed is in the history;
 * - the history decides repeats across stations and batches, and the
 *   records follow it;
 * - once the history fails (an error, a server gone, no answer within its
 *   time limit), no record passes any more: the reads it did not keep are
 *   not judged, "not-kept", keeping their checksum and serial fields for
 *   the reader; the batch is asked to stop, once, as a signal stops it.
 *
 * Records are written on the keeping thread, in the order they were added,
 * through the writer the batch gives; the batch adds them on its own thread.
 */
class HistoryKeeper {
public:
    /* Writes records, in order; called on the keeping thread only. */
    using Writer = std::function<void(const std::vector<HeldRecord> &records)>;
    /* Asks the batch to stop taking inputs, saying why; called once, on the keeping thread, when the history fails. */
    using Stopper = std::function<void(const std::string &fault)>;

    HistoryKeeper(std::unique_ptr<History> history, std::string batchId, RecordFormat::Kind format, Writer write,
                  Stopper stop);
    ~HistoryKeeper();
    HistoryKeeper(const HistoryKeeper &) = delete;
    HistoryKeeper &operator=(const HistoryKeeper &) = delete;

    /* Hands over one record and its read; waits while the thread is that far behind. */
    void Add(HeldRecord record, HistoryRead read);
    /* Keeps and writes everything added, then ends the thread. */
    void Finish();

    /* The history failed: no record passes from then on. */
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    /* Why it failed; empty while it has not. */
    std::string Fault() const;
    /* The history, as messages name it. */
    const std::string &Name() const { return name_; }
    /*
     * After Finish: the batch's modules, each once, as the history holds
     * them; a module read again after the history failed ends failed, as
     * the record of that read says.
     */
    ModuleCounts Counts() const;

    /* Reads kept in one transaction at the most, and the longest the first of them waits for it. */
    static constexpr size_t kReadsPerTransaction = 2000;
    static constexpr std::chrono::milliseconds kLongestHold{ 500 };

private:
    void Run();
    void Keep(std::vector<HeldRecord> &records, std::vector<HistoryRead> &reads);
    void Decide(const std::vector<HeldRecord> &records, std::vector<std::pair<size_t, HeldRecord>> &redecided,
                std::vector<HistoryRead> &reads, const std::vector<SerialAnswer> &answers) const;
    HeldRecord NotKept(const HeldRecord &record);
    HeldRecord Rewritten(const HeldRecord &held, const std::function<void(Inspection &)> &change) const;

    std::unique_ptr<History> history_; /* the thread's alone once it runs; gone once it failed */
    const std::string name_;
    const std::string batchId_;
    std::unique_ptr<RecordFormat> format_;
    std::unique_ptr<RecordFormat> json_;
    Writer write_;
    Stopper stop_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HeldRecord> records_; /* added, not yet taken by the thread */
    std::vector<HistoryRead> reads_;
    std::chrono::steady_clock::time_point heldSince_; /* when the first of them was added */
    bool finishing_ = false;
    std::thread thread_;
    std::string fault_;
    std::atomic<bool> failed_{ false };

    /* The batch's modules as the history holds them, by the history's key of a module: the thread's alone. */
    struct KeptModule {
        bool firstPassed = false;
        bool lastPassed = false;
    };
    std::unordered_map<std::string, KeptModule> keptModules_;
    size_t unnumbered_ = 0; /* reads not kept without a serial number: each a module of its own */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_HISTORYKEEPER_H */
