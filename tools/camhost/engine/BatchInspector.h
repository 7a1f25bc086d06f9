// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the records written in input order.
#ifndef TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H
#define TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include "record/BatchSummary.h"
#include "record/ModuleReads.h"
#include "history/History.h"
#include "engine/ImageInspector.h"
#include "engine/InputList.h"
#include "engine/ImageJudge.h"
#include "engine/LinePrinter.h"
#include "engine/TerminalStatus.h"
#include "record/RecordFormat.h"

namespace CamTools {

struct JobResult;
struct ImageResult;

struct BatchOptions {
    InspectOptions inspect;
    unsigned jobs = 1; /* worker processes */
    RecordFormat::Kind format = RecordFormat::Kind::Text;
    bool quiet = false; /* only the records of images that fail the batch */
    bool allowBlank = false;
    std::vector<uint8_t> acceptModuleIds; /* module ids without a checksum test that this line takes */
    bool markLogs = false;                /* a line naming each input before its log lines (engine/LogMarker.h) */
    std::string history;                  /* the line's history (history/History.h); empty: none */
    std::string station;                  /* this station's name in it */
};

/*
 * camhost's side of a batch: the inputs handed to the workers (each judges
 * its images with an ImageJudge: the plug-in loaded anew for every image),
 * and their records written in input order, whatever order the workers
 * finish in. A plug-in that crashes or hangs on an image costs that image
 * only. The exit status is the worst of the images', the same for any
 * number of workers.
 */
class BatchInspector {
public:
    explicit BatchInspector(BatchOptions options);
    ~BatchInspector();
    BatchInspector(const BatchInspector &) = delete;
    BatchInspector &operator=(const BatchInspector &) = delete;

    /*
     * Judges every input (nullptr: the built-in sample alone) and returns the
     * exit status. A file reached by several names is judged once, under
     * its first name.
     */
    int Run(InputList *inputs);

private:
    /* An input on its way to its record: what the parent itself needs for a record it writes. */
    struct Pending {
        std::string path;
        std::string error; /* a folder that could not be read */
        std::vector<std::string> sameFileAs;
        std::optional<int64_t> modified;
    };

    std::vector<Pending> Gather(InputList &inputs);
    bool Flush();
    void End(size_t inputs, std::optional<std::string> interruptedBy);
    bool Take(JobResult &result);
    void Finish(Inspection &record, const Pending &input);
    void Write(const std::string &text, uint32_t reasons, ExitStatus status, const std::string &error);
    void Record(std::string text, uint32_t reasons, ExitStatus status, const std::string &error, const Pending &input,
                const std::string &json, const ImageResult *packed, bool repeatedInBatch);
    struct Held;
    struct Transaction;
    void KeepInHistory(bool all);
    void WriteKept(std::unique_lock<std::mutex> &lock, const std::function<bool()> &enough);
    void Keeper();
    void Decide(const std::vector<Held> &judged, std::vector<std::pair<size_t, Held>> &redecided,
                std::vector<HistoryRead> &reads, const std::vector<SerialAnswer> &answers, const RecordFormat &format,
                const RecordFormat &json) const;
    const std::optional<std::string> &PluginBuildId();

    BatchOptions options_;
    std::unique_ptr<RecordFormat> format_;
    ImageJudge judge_;                                        /* used in the workers only */
    std::deque<Pending> labels_;                              /* the inputs between their jobs and their records */
    std::optional<std::optional<std::string>> pluginBuildId_; /* read once, for records the parent writes */
    ModuleReads modules_;
    /* The history, and the records held until their batch of reads is kept in it. */
    struct Held {
        std::string text;
        uint32_t reasons = 0;
        ExitStatus status = kExitAccepted;
        std::string error;
        std::string json;
        std::string path;
        bool repeatedInBatch = false;
    };
    std::unique_ptr<History> history_; /* the keeper's alone, once it runs */
    bool keeps_ = false;               /* the batch keeps its reads: a history opened */
    std::string historyFault_;         /* why the history could not be used: the batch's status is 3 */
    std::string batchId_;
    std::unique_ptr<RecordFormat> jsonFormat_;
    std::vector<Held> held_;
    std::vector<HistoryRead> heldReads_;
    /* The reads handed to the keeper's thread, in order, and their records once kept. */
    struct Transaction {
        std::vector<Held> held;
        std::vector<HistoryRead> reads;
        bool kept = false; /* by the keeper: its records may be written */
        std::string fault; /* why the history failed on it */
    };
    std::mutex keeping_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Transaction>> transactions_;
    bool stopping_ = false;
    std::thread keeper_;
    std::chrono::steady_clock::time_point heldSince_; /* when the first record held was taken */
    /* The batch's modules as the history holds them, by its key of a module: the keeper's alone while it runs. */
    struct KeptModule {
        bool firstPassed = false;
        bool lastPassed = false;
    };
    std::unordered_map<std::string, KeptModule> keptModules_;
    ModuleCounts moduleCounts_; /* the end's and the summary line's, set by End */
    BatchSummary summary_;
    LinePrinter printer_;
    TerminalStatus progress_;
    int status_ = 0;
    int writeError_ = 0;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H */
