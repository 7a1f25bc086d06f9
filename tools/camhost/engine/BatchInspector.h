// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the records written in input order.
#ifndef TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H
#define TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "record/BatchSummary.h"
#include "record/ModuleReads.h"
#include "history/History.h"
#include "engine/HistoryKeeper.h"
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
    double historyTimeout = History::kTimeoutSeconds; /* the longest the history may take to answer */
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
    void Write(const HeldRecord &record);
    void Record(HeldRecord record, const Pending &input, const ImageResult *packed);
    const std::optional<std::string> &PluginBuildId();

    BatchOptions options_;
    std::unique_ptr<RecordFormat> format_;
    ImageJudge judge_;                                        /* used in the workers only */
    std::deque<Pending> labels_;                              /* the inputs between their jobs and their records */
    std::optional<std::optional<std::string>> pluginBuildId_; /* read once, for records the parent writes */
    ModuleReads modules_;
    /* The line's history: opened before the workers start, then the keeper's. */
    std::unique_ptr<History> history_;
    std::string historyFault_; /* why the history could not be opened: the batch stops before any image */
    std::string batchId_;
    std::unique_ptr<RecordFormat> jsonFormat_;
    std::unique_ptr<HistoryKeeper> keeper_;
    /*
     * What the records written add up to. With a history they are written on
     * the keeper's thread, so these are under a lock of their own.
     */
    std::mutex writing_;
    BatchSummary summary_;
    std::string waitingFor_; /* the input whose record comes next */
    int status_ = 0;
    std::atomic<int> writeError_{ 0 };
    ModuleCounts moduleCounts_; /* the end's and the summary line's, set by End */
    LinePrinter printer_;
    TerminalStatus progress_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H */
