// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// One field's value in each form a record takes: JSON text, a JSON tree, a CSV cell.
#include "record/FieldValues.h"

#include "support/TextBytes.h"

namespace CamTools::FieldValues {

using nlohmann::json;

void Write(JsonText &out, const CodePoint &point)
{
    out.BeginObject();
    ForEachField(kCodePointFields, [&](const auto &field) {
        out.Key(field.key);
        Write(out, field.of(point));
    });
    out.EndObject();
}

/* Reasons are kept in their order, each once, whatever order the record gives. */
void Read(const json &in, std::vector<Reason> &reasons)
{
    if (!in.is_array())
        throw json::type_error::create(302, "reasons are not an array", &in);
    Inspection record;
    for (const json &reason : in)
        record.AddReason(reason.get<Reason>());
    reasons = std::move(record.reasons);
}

void Read(const json &in, std::vector<CodePoint> &points)
{
    if (!in.is_array())
        throw json::type_error::create(302, "points are not an array", &in);
    points.clear();
    for (const json &object : in) {
        CodePoint &point = points.emplace_back();
        ForEachField(kCodePointFields,
                     [&](const auto &field) { Read(object.at(std::string(field.key)), field.of(point)); });
    }
}

std::string Readable(const std::string &text)
{
    if (IsValidUtf8(text))
        return text;
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

} /* namespace CamTools::FieldValues */
