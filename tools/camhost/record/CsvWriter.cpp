// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Records as CSV rows: a fixed column order, RFC 4180 quoting.
#include "record/CsvWriter.h"

#include "record/FieldValues.h"
#include "record/RecordFields.h"
#include "support/TextBytes.h"

namespace CamTools {

namespace {

/* The key of a name's bytes, in JSON and in CSV. */
template <typename Field>
std::string BytesColumn(const Field &field)
{
    return std::string(field.key) + "Bytes";
}

} /* namespace */

/**
 * \brief The columns of --csv, in their order
 *
 * Each field's column, as the field list places it; a name that is not UTF-8
 * has its bytes in hex in the column beside it, as in JSON. New fields take
 * columns at the end, so that a reader that takes columns by position keeps
 * working.
 */
const std::vector<std::string> &CsvWriter::Columns()
{
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names(CsvColumnCount());
        ForEachRecordField([&](const auto &field, size_t) {
            names[field.column] = field.key;
            if (field.spelling == Spelling::Name)
                names[field.column + 1] = BytesColumn(field);
        });
        return names;
    }();
    return columns;
}

std::string CsvWriter::Field(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string CsvWriter::Line(const std::vector<std::string> &fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : ",") + Field(fields[i]);
    return line + "\r\n";
}

std::string CsvWriter::Header()
{
    return Line({ Columns().begin(), Columns().end() });
}

/**
 * \brief A record's row: strings as they are, numbers and booleans in JSON's
 * spelling, arrays as compact JSON, a field the record lacks (or null) empty
 */
std::string CsvWriter::Row(const Inspection &record)
{
    std::vector<std::string> fields(CsvColumnCount());
    ForEachRecordField([&](const auto &field, size_t) {
        if (!field.In(record))
            return;
        const auto &value = field.of(record);
        fields[field.column] = FieldValues::Cell(value);
        if (std::optional<std::string> bytes = FieldValues::NameBytes(field, value))
            fields[field.column + 1] = std::move(*bytes);
    });
    return Line(fields);
}

} /* namespace CamTools */
