// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// One field's value in each form a record takes: JSON text, a JSON tree, a CSV cell.
#ifndef TOOLS_CAMHOST_RECORD_FIELDVALUES_H
#define TOOLS_CAMHOST_RECORD_FIELDVALUES_H

#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/Inspection.h"
#include "record/JsonText.h"
#include "record/RecordFields.h"
#include "support/TextBytes.h"

namespace CamTools::FieldValues {

template <typename T>
concept Integral = std::is_integral_v<T> && !std::is_same_v<T, bool>;
template <typename T>
concept Enum = std::is_enum_v<T>;

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

/* The text a value holds: a string, or an optional one that is set; else none. */
template <typename T>
const std::string *TextOf(const T &value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return &value;
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return value ? &*value : nullptr;
    else
        return nullptr;
}

/* A name's bytes in hex, when \a field is a name and its text is not UTF-8. */
template <typename Field, typename T>
std::optional<std::string> NameBytes(const Field &field, const T &value)
{
    const std::string *text = TextOf(value);
    if (field.spelling != Spelling::Name || text == nullptr || IsValidUtf8(*text))
        return std::nullopt;
    return ToHex(*text);
}

/* The name of a value of one of the record's enums, as the records spell it. */
template <Enum E>
std::string Name(E value)
{
    if constexpr (std::is_same_v<E, Reason>)
        return ReasonName(value);
    else
        return nlohmann::json(value).get<std::string>();
}

/* Writing: each value as nlohmann's dump() writes it. */
inline void Write(JsonText &out, const std::string &value)
{
    out.String(value);
}
inline void Write(JsonText &out, bool value)
{
    out.Bool(value);
}
template <Integral T>
void Write(JsonText &out, T value)
{
    out.Integer(static_cast<int64_t>(value));
}
inline void Write(JsonText &out, FormatVersion version)
{
    out.Integer(version.value);
}
template <Enum E>
void Write(JsonText &out, E value)
{
    out.String(Name(value));
}
template <typename T>
void Write(JsonText &out, const std::optional<T> &value)
{
    if (value)
        Write(out, *value);
    else
        out.Null();
}
void Write(JsonText &out, const CodePoint &point);
template <typename Items>
requires requires(const Items &items)
{
    items.begin();
}
void Write(JsonText &out, const Items &items)
{
    out.BeginArray();
    for (const auto &item : items)
        Write(out, item);
    out.EndArray();
}

/* Reading a tree: throws nlohmann::json::exception for a value of the wrong type. */
template <typename T>
requires(!Enum<T>) void Read(const nlohmann::json &in, T &value)
{
    in.get_to(value);
}
template <Enum E>
void Read(const nlohmann::json &in, E &value)
{
    value = in.get<E>();
    /* The library maps a name it does not know to the first value: refuse it instead. */
    if (nlohmann::json(value) != in)
        throw nlohmann::json::other_error::create(501, "unknown value " + in.dump(), &in);
}
template <typename T>
void Read(const nlohmann::json &in, std::optional<T> &value)
{
    if (in.is_null()) {
        value.reset();
        return;
    }
    T known;
    Read(in, known);
    value = std::move(known);
}
void Read(const nlohmann::json &in, std::vector<Reason> &reasons);
void Read(const nlohmann::json &in, std::vector<CodePoint> &points);

/* Text as a record's JSON holds it: as it is, but each invalid UTF-8 byte as U+FFFD. */
std::string Readable(const std::string &text);

/* A CSV cell: text as JSON holds it, null empty, anything else as JSON. */
inline std::string Cell(const std::string &text)
{
    return Readable(text);
}
template <Enum E>
std::string Cell(E value)
{
    return Name(value);
}
template <typename T>
std::string Cell(const std::optional<T> &value)
{
    return value ? Cell(*value) : std::string();
}
template <typename T>
requires(!Enum<T>) std::string Cell(const T &value)
{
    JsonText out;
    Write(out, value);
    return out.Take();
}

} /* namespace CamTools::FieldValues */

#endif /* TOOLS_CAMHOST_RECORD_FIELDVALUES_H */
