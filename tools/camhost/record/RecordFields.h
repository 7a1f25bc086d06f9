// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The fields of a record, each once: its key, its member, which records have it, its CSV column.
#ifndef TOOLS_CAMHOST_RECORD_RECORDFIELDS_H
#define TOOLS_CAMHOST_RECORD_RECORDFIELDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "record/Inspection.h"

namespace CamTools {

/* Which records have a field. */
enum class Presence : uint8_t {
    Always,    /* every record */
    Judged,    /* the record of an image the plug-in judged */
    NotJudged, /* the record of an input it could not judge */
};

/*
 * How a field's text is kept. A name is bytes: one that is valid UTF-8 is
 * written as it is; any other is written readable, its invalid bytes as
 * U+FFFD, with its exact bytes in hex under the key + "Bytes" (and in the
 * CSV column after its own).
 */
enum class Spelling : uint8_t { Plain, Name };

/* The value of the reportVersion field: the record's format, the same for every record. */
struct FormatVersion {
    int value = kReportVersion;
};

/*
 * One field. \a of(record) is the member the field holds, or, for a field
 * the record derives from others, its value: readers check such a field
 * against the record instead of storing it.
 */
template <typename Access>
struct RecordField {
    std::string_view key; /* the JSON key, a nested one "parent.child" */
    Presence presence = Presence::Always;
    size_t column = 0; /* the CSV column, from 0; a name's bytes take the next */
    Access of;
    Spelling spelling = Spelling::Plain;
    /* Readers refuse a record without it: a line that lacks it is no record. */
    bool core = false;

    /* The object it is in ("" for the record itself), and its key there. */
    constexpr std::string_view Parent() const
    {
        const size_t dot = key.find('.');
        return dot == std::string_view::npos ? std::string_view() : key.substr(0, dot);
    }
    constexpr std::string_view Leaf() const { return key.substr(key.find('.') + 1); }
    bool In(const Inspection &record) const
    {
        return presence == Presence::Always || (presence == Presence::Judged) == record.Judged();
    }
};

template <typename Access>
RecordField(std::string_view, Presence, size_t, Access, Spelling = Spelling::Plain, bool = false)
    -> RecordField<Access>;

/* The member of a record (or of a part of one) that a field holds. */
#define CAMHOST_MEMBER(path) ([](auto &record) -> auto & { return record.path; })

/*
 * The record's fields, in the order of their keys (as JSON objects keep
 * them, so that the text written is what a JSON library writes), checked
 * below. Adding a field is one row here and its line in the README; its
 * column goes after the last.
 */
inline constexpr std::tuple kRecordFields{
    RecordField{ "awb.hex", Presence::Judged, 25, CAMHOST_MEMBER(awb.hex) },
    RecordField{ "awb.values", Presence::Judged, 26, CAMHOST_MEMBER(awb.values) },
    RecordField{ "blank", Presence::Judged, 7, CAMHOST_MEMBER(blank) },
    RecordField{ "camhostBuildId", Presence::Always, 47, CAMHOST_MEMBER(camhostBuildId) },
    RecordField{ "checksum.computed", Presence::Judged, 10, CAMHOST_MEMBER(checksum.computed) },
    RecordField{ "checksum.offBy", Presence::Judged, 11, CAMHOST_MEMBER(checksum.offBy) },
    RecordField{ "checksum.stored", Presence::Judged, 9, CAMHOST_MEMBER(checksum.stored) },
    RecordField{ "checksum.tested", Presence::Judged, 8, CAMHOST_MEMBER(checksum.tested) },
    RecordField{ "codeTable.pointCount", Presence::Judged, 23, CAMHOST_MEMBER(codeTable.pointCount) },
    RecordField{ "codeTable.points", Presence::Judged, 24, CAMHOST_MEMBER(codeTable.points) },
    RecordField{ "codeTable.result", Presence::Judged, 22, CAMHOST_MEMBER(codeTable.result) },
    RecordField{ "contentHash", Presence::Always, 48, CAMHOST_MEMBER(contentHash) },
    RecordField{ "debugInfo.header", Presence::Judged, 28, CAMHOST_MEMBER(debugInfo.header) },
    RecordField{ "debugInfo.result", Presence::Judged, 27, CAMHOST_MEMBER(debugInfo.result) },
    RecordField{ "debugInfo.words", Presence::Judged, 29, CAMHOST_MEMBER(debugInfo.words) },
    RecordField{ "duplicateOf", Presence::Judged, 4, CAMHOST_MEMBER(duplicateOf), Spelling::Name },
    RecordField{ "error", Presence::NotJudged, 3, CAMHOST_MEMBER(error) },
    RecordField{ "file", Presence::Always, 0, CAMHOST_MEMBER(file), Spelling::Name, true },
    RecordField{ "fileTime", Presence::Always, 45, CAMHOST_MEMBER(fileTime) },
    RecordField{ "firstRead", Presence::Always, 50, CAMHOST_MEMBER(firstRead), Spelling::Name },
    RecordField{ "fuseid", Presence::Judged, 30, CAMHOST_MEMBER(fuseid) },
    RecordField{ "makerSuffixes", Presence::Judged, 17, CAMHOST_MEMBER(makerSuffixes) },
    RecordField{ "module.flashSetting", Presence::Judged, 39, CAMHOST_MEMBER(module.flashSetting) },
    RecordField{ "module.hasPQSetting", Presence::Judged, 38, CAMHOST_MEMBER(module.hasPQSetting) },
    RecordField{ "module.independentDevice", Presence::Judged, 34, CAMHOST_MEMBER(module.independentDevice) },
    RecordField{ "module.oisDownloadFw", Presence::Judged, 37, CAMHOST_MEMBER(module.oisDownloadFw) },
    RecordField{ "module.oisSupport", Presence::Judged, 36, CAMHOST_MEMBER(module.oisSupport) },
    RecordField{ "module.otpFlag", Presence::Judged, 32, CAMHOST_MEMBER(module.otpFlag) },
    RecordField{ "module.otpLength", Presence::Judged, 31, CAMHOST_MEMBER(module.otpLength) },
    RecordField{ "module.sensorIndex", Presence::Judged, 33, CAMHOST_MEMBER(module.sensorIndex) },
    RecordField{ "module.supportFreqAdapt", Presence::Judged, 35, CAMHOST_MEMBER(module.supportFreqAdapt) },
    RecordField{ "moduleId", Presence::Judged, 12, CAMHOST_MEMBER(moduleId) },
    RecordField{ "moduleRead", Presence::Always, 49, CAMHOST_MEMBER(moduleRead) },
    RecordField{ "notJudged", Presence::Always, 43, CAMHOST_MEMBER(notJudged) },
    RecordField{ "outcome", Presence::Always, 41, [](const Inspection &record) { return record.GetOutcome(); },
                 Spelling::Plain, true },
    RecordField{ "pluginBuildId", Presence::Always, 46, CAMHOST_MEMBER(pluginBuildId) },
    RecordField{ "reasons", Presence::Always, 42, CAMHOST_MEMBER(reasons), Spelling::Plain, true },
    RecordField{ "reportVersion", Presence::Always, 40, [](const Inspection &) { return FormatVersion{}; },
                 Spelling::Plain, true },
    RecordField{ "sameFileAs", Presence::Always, 44, CAMHOST_MEMBER(sameFileAs) },
    RecordField{ "sensorName", Presence::Judged, 14, CAMHOST_MEMBER(sensorName), Spelling::Name },
    RecordField{ "sensorType", Presence::Judged, 16, CAMHOST_MEMBER(sensorType) },
    RecordField{ "serialNumber.hex", Presence::Judged, 20, CAMHOST_MEMBER(serialNumber.hex) },
    RecordField{ "serialNumber.result", Presence::Judged, 19, CAMHOST_MEMBER(serialNumber.result) },
    RecordField{ "serialNumber.text", Presence::Judged, 21, CAMHOST_MEMBER(serialNumber.text) },
    RecordField{ "setOtpResult", Presence::Judged, 18, CAMHOST_MEMBER(setOtpResult) },
    RecordField{ "testResults", Presence::Judged, 6, CAMHOST_MEMBER(testResults) },
    RecordField{ "vendorId", Presence::Judged, 13, CAMHOST_MEMBER(vendorId) },
    RecordField{ "verdict", Presence::Always, 2, CAMHOST_MEMBER(verdict) },
};

/* The members of each object of codeTable.points, in the order of their keys. */
inline constexpr std::tuple kCodePointFields{
    RecordField{ "code", Presence::Always, 0, CAMHOST_MEMBER(code) },
    RecordField{ "reference", Presence::Always, 1, CAMHOST_MEMBER(reference) },
};

#undef CAMHOST_MEMBER

inline constexpr size_t kRecordFieldCount = std::tuple_size_v<decltype(kRecordFields)>;

/* Calls \a visit(field) for every field of \a fields, in their order. */
template <typename Fields, typename Visit>
constexpr void ForEachField(const Fields &fields, Visit &&visit)
{
    std::apply([&](const auto &...field) { (visit(field), ...); }, fields);
}

/* Calls \a visit(field, index) for every field of the record, in key order. */
template <typename Visit>
constexpr void ForEachRecordField(Visit &&visit)
{
    size_t index = 0;
    ForEachField(kRecordFields, [&](const auto &field) { visit(field, index++); });
}

/* The number of CSV columns: a name takes two. */
constexpr size_t CsvColumnCount()
{
    size_t count = 0;
    ForEachRecordField([&](const auto &field, size_t) { count += field.spelling == Spelling::Name ? 2 : 1; });
    return count;
}

namespace RecordFieldChecks {

/* One key as a JSON object holds it: the object it is in, and its own key (+ "Bytes" for a name's bytes). */
struct Path {
    std::string_view parent, leaf, suffix;
};

/* (a.leaf + a.suffix) against b.leaf, as std::string orders them. */
constexpr int CompareLeaves(const Path &a, const Path &b)
{
    const size_t size = a.leaf.size() + a.suffix.size();
    for (size_t i = 0;; ++i) {
        if (i >= size || i >= b.leaf.size() + b.suffix.size())
            return i >= size && i >= b.leaf.size() + b.suffix.size() ? 0 : i >= size ? -1 : 1;
        const auto x = static_cast<unsigned char>(i < a.leaf.size() ? a.leaf[i] : a.suffix[i - a.leaf.size()]);
        const auto y = static_cast<unsigned char>(i < b.leaf.size() ? b.leaf[i] : b.suffix[i - b.leaf.size()]);
        if (x != y)
            return x < y ? -1 : 1;
    }
}

/* The key of the record itself under which a path lies. */
constexpr Path Top(const Path &path)
{
    return path.parent.empty() ? path : Path{ {}, path.parent, {} };
}

/* \a a comes before \a b in a record's text; a key is never both a value and an object. */
constexpr bool Before(const Path &a, const Path &b)
{
    const int top = CompareLeaves(Top(a), Top(b));
    if (top != 0)
        return top < 0;
    return !a.parent.empty() && !b.parent.empty() && CompareLeaves(a, b) < 0;
}

template <typename Fields>
constexpr bool KeysInOrder(const Fields &fields)
{
    std::array<Path, 2 * std::tuple_size_v<Fields>> paths{};
    size_t count = 0;
    ForEachField(fields, [&](const auto &field) {
        paths[count++] = { field.Parent(), field.Leaf(), {} };
        if (field.spelling == Spelling::Name)
            paths[count++] = { field.Parent(), field.Leaf(), "Bytes" };
    });
    for (size_t i = 1; i < count; ++i) {
        if (!Before(paths[i - 1], paths[i]))
            return false;
    }
    return true;
}

constexpr bool ColumnsEachOnce()
{
    std::array<int, CsvColumnCount()> taken{};
    bool fits = true;
    auto take = [&](size_t column) { fits = fits && column < taken.size() && taken[column]++ == 0; };
    ForEachRecordField([&](const auto &field, size_t) {
        take(field.column);
        if (field.spelling == Spelling::Name)
            take(field.column + 1);
    });
    return fits;
}

} /* namespace RecordFieldChecks */

static_assert(RecordFieldChecks::KeysInOrder(kRecordFields),
              "kRecordFields lists the keys in the order a JSON object keeps them");
static_assert(RecordFieldChecks::KeysInOrder(kCodePointFields), "kCodePointFields lists the keys in their order");
static_assert(RecordFieldChecks::ColumnsEachOnce(), "every CSV column is one field's, from 0 without a gap");

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_RECORDFIELDS_H */
