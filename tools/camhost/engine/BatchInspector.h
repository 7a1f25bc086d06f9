// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the reports written in input order.
#ifndef TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H
#define TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H

#include <sys/types.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/BatchSummary.h"
#include "record/DuplicateSerials.h"
#include "engine/ImageInspector.h"
#include "engine/InputList.h"
#include "engine/ProgressLine.h"
#include "record/RecordFormat.h"

namespace CamTools {

class FreshPlugin;
class PluginLibrary;
struct JobResult;

struct BatchOptions {
    InspectOptions inspect;
    unsigned jobs = 1; /* worker processes */
    ReportFormat format = ReportFormat::Text;
    bool quiet = false; /* only the reports of images that fail the batch */
    bool allowBlank = false;
    bool markLogs = false; /* a line naming each input before its log lines (engine/LogMarker.h) */
};

/*
 * Each worker loads the plug-in's platform libraries once, then loads the
 * plug-in anew for every image, runs the host's exchange and unloads it
 * again: every image meets objects that have never seen an image. A plug-in
 * that cannot be unloaded is loaded once per worker instead, and each image
 * judged in a child forked from that state. A plug-in that crashes or hangs
 * on an image costs that image only. Reports reach standard
 * output in input order, whatever order the workers finish in; the exit
 * status is the worst of the images', the same for any number of workers.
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
    /* An input on its way to its report: what the parent itself needs for a record it writes. */
    struct Pending {
        std::string path;
        std::string error; /* a folder that could not be read */
        std::vector<std::string> sameFileAs;
        std::optional<int64_t> modified;
    };

    std::vector<Pending> Gather(InputList &inputs);
    std::string Judge(const std::string &job, const std::string &loadOutput) const;
    bool Flush();
    bool Take(JobResult &result);
    void Finish(Inspection &report, const Pending &input);
    void Write(const std::string &text, uint32_t reasons, ExitStatus status, const std::string &error);
    std::optional<std::string> FileBuildId() const;
    const std::optional<std::string> &PluginBuildId();

    BatchOptions options_;
    std::unique_ptr<RecordFormat> format_;
    std::unique_ptr<FreshPlugin> fresh_;                      /* in a worker: the plug-in loaded per image */
    std::unique_ptr<PluginLibrary> plugin_;                   /* in a worker, when it stays loaded: loaded once */
    mutable std::vector<uint8_t> image_;                      /* in a worker: the image being judged */
    std::optional<std::string> loadedBuildId_;                /* in a worker: the loaded plug-in's */
    std::deque<Pending> labels_;                              /* the inputs between their jobs and their reports */
    std::optional<std::optional<std::string>> pluginBuildId_; /* read once, for records the parent writes */
    DuplicateSerials serials_;
    BatchSummary summary_;
    ProgressLine progress_;
    int status_ = 0;
    int writeError_ = 0;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_BATCHINSPECTOR_H */
