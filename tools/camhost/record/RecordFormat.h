// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The formats a batch writes its records in, behind one interface.
#ifndef TOOLS_CAMHOST_RECORD_RECORDFORMAT_H
#define TOOLS_CAMHOST_RECORD_RECORDFORMAT_H

#include <memory>
#include <string>

namespace CamTools {

struct BatchEnd;
struct Inspection;

/*
 * One way of writing a batch's records: what comes before the first, each
 * record, and what comes after the last. Every format writes the same record, so each answers the
 * same question; a new format is one more sibling and one more case in For().
 */
class RecordFormat {
public:
    /* The formats: text for a person, JSON lines, CSV. */
    enum class Kind { Text, Json, Csv };

    RecordFormat() = default;
    virtual ~RecordFormat() = default;
    RecordFormat(const RecordFormat &) = delete;
    RecordFormat &operator=(const RecordFormat &) = delete;

    /* What stands before the first record (a header line), if anything. */
    virtual std::string Begin() const { return {}; }
    virtual std::string Write(const Inspection &record) const = 0;
    /* What stands after the last record written, complete or not (an end line), if anything. */
    virtual std::string End(const BatchEnd &) const { return {}; }

    /* The one place a format is chosen. */
    static std::unique_ptr<RecordFormat> For(Kind kind);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_RECORDFORMAT_H */
