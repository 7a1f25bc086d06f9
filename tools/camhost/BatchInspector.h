// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A batch of images judged on worker processes, the reports written in input order.
#ifndef TOOLS_CAMHOST_BATCHINSPECTOR_H
#define TOOLS_CAMHOST_BATCHINSPECTOR_H

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "BatchSummary.h"
#include "DuplicateSerials.h"
#include "ImageInspector.h"
#include "InputList.h"
#include "ProgressLine.h"

namespace CamTools {

class FreshPlugin;
class PluginLibrary;
struct JobResult;

enum class ReportFormat { Text, Json, Csv };

struct BatchOptions {
    InspectOptions inspect;
    unsigned jobs = 1; /* worker processes */
    ReportFormat format = ReportFormat::Text;
    bool quiet = false; /* only the reports of images that fail the batch */
    bool allowBlank = false;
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

    /* Judges every input (none: the built-in sample) and returns the exit status. */
    int Run(InputList *inputs);

private:
    std::string Judge(const std::string &job, const std::string &loadOutput) const;
    bool Take(JobResult &result);
    void Write(const std::string &text, ExitStatus status, const std::string &error);

    BatchOptions options_;
    std::unique_ptr<FreshPlugin> fresh_;    /* in a worker: the plug-in loaded per image */
    std::unique_ptr<PluginLibrary> plugin_; /* in a worker, when it stays loaded: loaded once, never used */
    std::deque<std::string> labels_;        /* of the images between the inputs and their reports */
    DuplicateSerials serials_;
    BatchSummary summary_;
    ProgressLine progress_;
    size_t written_ = 0;
    int status_ = 0;
    int writeError_ = 0;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_BATCHINSPECTOR_H */
