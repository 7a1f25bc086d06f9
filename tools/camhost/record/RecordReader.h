// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads the JSON lines of camhost inspect --json, one record at a time.
#ifndef TOOLS_CAMHOST_RECORD_RECORDREADER_H
#define TOOLS_CAMHOST_RECORD_RECORDREADER_H

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/BatchRecord.h"
#include "record/ModuleReads.h"

namespace CamTools {

class RecordReader {
public:
    /* What a batchEnd line, the end of one batch's records, said of its batch. */
    struct BatchEndLine {
        bool complete = false;
        std::optional<std::string> interruptedBy; /* the signal's name, or "history" */
        std::optional<std::string> historyFault;  /* why the history failed, when it stopped the batch */
        size_t records = 0;
        size_t inputs = 0;
        std::string options; /* the judging options' JSON object as the line gives it; empty when it has none */
        std::optional<std::string> station; /* where the batch was judged, when the line says */
        std::optional<std::string> batchId;
        std::optional<std::string> history;  /* the history whose view the module figures are, when the line says */
        std::optional<ModuleCounts> modules; /* the batch's module figures, when the line gives them */
    };

    /* Reads from \a stream, named \a name in messages ("-" is standard input). */
    RecordReader(std::FILE *stream, std::string name);
    ~RecordReader();
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    /*
     * The next record into \a record; false at the end of the input, or at a
     * last line without its newline that is no record (PartialLine()).
     * Throws ToolError (status 3).
     */
    bool Next(BatchRecord &record);

    /* One line's record, whole, and what the page takes of it; throw std::invalid_argument with the reason. */
    static void Read(std::string_view line, Inspection &record);
    static void Parse(std::string_view line, BatchRecord &record);

    /* The end lines read so far, in order. */
    const std::vector<BatchEndLine> &EndLines() const { return endLines_; }
    /* The last line read was an end line: the stream was not cut short after its last batch. */
    bool Ended() const { return ended_; }
    /* The number of the stream's last line, left out: it lacked its newline and was no whole line. */
    std::optional<size_t> PartialLine() const { return partialLine_; }

private:
    std::FILE *stream_;
    std::string name_;
    char *line_ = nullptr;
    size_t capacity_ = 0;
    size_t lineNumber_ = 0;
    std::vector<BatchEndLine> endLines_;
    bool ended_ = false;
    std::optional<size_t> partialLine_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_RECORDREADER_H */
