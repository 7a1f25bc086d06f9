// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads the JSON lines of camhost inspect --json, one record at a time.
#ifndef TOOLS_CAMHOST_RECORD_RECORDREADER_H
#define TOOLS_CAMHOST_RECORD_RECORDREADER_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "record/BatchRecord.h"

namespace CamTools {

class RecordReader {
public:
    /* Reads from \a stream, named \a name in messages ("-" is standard input). */
    RecordReader(std::FILE *stream, std::string name);
    ~RecordReader();
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    /* The next record into \a record; false at the end of the input. Throws ToolError (status 3). */
    bool Next(BatchRecord &record);

    /* The stream's end line (its "batchEnd" object); null until one was read. */
    const nlohmann::json &End() const { return end_; }

    /* One line's record, whole, and what the page takes of it; throw std::invalid_argument with the reason. */
    static void Read(std::string_view line, Inspection &record);
    static void Parse(std::string_view line, BatchRecord &record);

private:
    std::FILE *stream_;
    std::string name_;
    char *line_ = nullptr;
    size_t capacity_ = 0;
    size_t lineNumber_ = 0;
    nlohmann::json end_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_RECORDREADER_H */
