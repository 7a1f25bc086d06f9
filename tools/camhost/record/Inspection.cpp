// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The record of one image, and its JSON form written and read through its field list.
#include "record/Inspection.h"

#include <algorithm>
#include <ctime>

#include "record/FieldValues.h"
#include "record/ModuleReads.h"
#include "record/JsonText.h"
#include "record/RecordFields.h"
#include "support/TextBytes.h"
#include "export/host_codes.h"
#include "module/otp_image.h"

namespace CamTools {

using nlohmann::json;

std::string ReasonName(Reason reason)
{
    return kReasons[static_cast<size_t>(reason)].id;
}

void to_json(json &out, Reason reason)
{
    out = ReasonName(reason);
}

void from_json(const json &in, Reason &reason)
{
    for (const ReasonText &known : kReasons) {
        if (in.is_string() && in.get_ref<const std::string &>() == known.id) {
            reason = known.reason;
            return;
        }
    }
    throw json::other_error::create(501, "unknown reason " + in.dump(), &in);
}

std::string FileTime(int64_t secondsSinceEpoch)
{
    const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    char text[32];
    if (gmtime_r(&seconds, &utc) == nullptr || std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return {};
    return text;
}

namespace {

/* What the verdict of an input not judged says happened. */
Verdict VerdictOf(NotJudged why)
{
    switch (why) {
        case NotJudged::Unreadable:
            return Verdict::Unreadable;
        case NotJudged::PluginNotLoaded:
            return Verdict::PluginNotLoaded;
        case NotJudged::Crashed:
            return Verdict::Crashed;
        case NotJudged::TimedOut:
            return Verdict::TimedOut;
        case NotJudged::NoReport:
            return Verdict::NoReport;
        case NotJudged::InternalError:
        case NotJudged::NotKept:
            break;
    }
    return Verdict::Error;
}

} /* namespace */

Inspection Inspection::Failed(std::string file, NotJudged why, std::string error)
{
    Inspection record;
    record.file = std::move(file);
    record.verdict = VerdictOf(why);
    record.error = std::move(error);
    record.reasons = { Reason::NotJudged };
    record.notJudged = why;
    return record;
}

Inspection Inspection::NotAnImage(std::string file, std::string error)
{
    Inspection record;
    record.file = std::move(file);
    record.verdict = Verdict::NotAnOtpImage;
    record.error = std::move(error);
    record.reasons = { Reason::NotAnOtpImage };
    return record;
}

bool Inspection::Has(Reason reason) const
{
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

void Inspection::AddReason(Reason reason)
{
    auto at = std::lower_bound(reasons.begin(), reasons.end(), reason);
    if (at == reasons.end() || *at != reason)
        reasons.insert(at, reason);
}

void Inspection::Assess(bool allowBlank, const std::vector<uint8_t> &acceptModuleIds)
{
    if (verdict == Verdict::Rejected)
        AddReason(Reason::Rejected);
    if (verdict == Verdict::Undecided)
        AddReason(Reason::Undecided);
    /*
     * The plug-in accepts any other module id untested: on this line that is
     * a wrong part or a corrupt id byte, and no one verified the dump. A
     * blank image's id is no id; being blank is its one fault.
     */
    if (!blank && moduleId != HalCamera::kOtpChecksummedModuleId &&
        std::find(acceptModuleIds.begin(), acceptModuleIds.end(), moduleId) == acceptModuleIds.end())
        AddReason(Reason::UntestedModuleId);
    if (blank && !allowBlank)
        AddReason(Reason::Blank);
    /* A blank image has no serial number either; that is the one fault it has. */
    if (!blank && serialNumber.result == HalCamera::kCamSuccess && ModuleReads::Blank(serialNumber.hex))
        AddReason(Reason::SerialNotProgrammed);
}

ExitStatus Inspection::Status() const
{
    if (Has(Reason::NotJudged))
        return notJudged == NotJudged::InternalError ? kExitInternal : kExitUnreadable;
    return reasons.empty() ? kExitAccepted : kExitRejected;
}

namespace {

/* The text of a name that is not valid UTF-8 holds U+FFFD for its bad bytes: its key + "Bytes" holds them. */
template <typename Field>
std::string BytesKey(const Field &field)
{
    return std::string(field.Leaf()) + "Bytes";
}

template <typename Field, typename Value>
void WriteField(JsonText &out, const Field &field, const Value &value)
{
    out.Key(field.Leaf());
    FieldValues::Write(out, value);
    if (std::optional<std::string> bytes = FieldValues::NameBytes(field, value))
        out.Key(BytesKey(field)).String(*bytes);
}

/*
 * The record, written directly: a batch writes one for every image. The
 * fields come in the order of their keys, as the library keeps them, so the
 * text is what dumping the tree would give.
 */
void WriteRecord(JsonText &out, const Inspection &record)
{
    out.BeginObject();
    std::string_view open; /* the object of the fields being written, "" for the record's own */
    ForEachField(kRecordFields, [&](const auto &field) {
        if (!field.In(record))
            return;
        if (field.Parent() != open) {
            if (!open.empty())
                out.EndObject();
            open = field.Parent();
            if (!open.empty())
                out.Key(open).BeginObject();
        }
        WriteField(out, field, field.of(record));
    });
    if (!open.empty())
        out.EndObject();
    out.EndObject();
}

/* The object that holds \a field in \a in; throws for a missing one. */
template <typename Field>
const json &Holder(const json &in, const Field &field)
{
    return field.Parent().empty() ? in : in.at(std::string(field.Parent()));
}

/* A field that holds a member, read from the tree; an optional one may be missing. */
template <typename Field>
void ReadMember(const json &in, const Field &field, Inspection &record)
{
    auto &member = field.of(record);
    using Member = std::remove_cvref_t<decltype(member)>;
    const json &holder = Holder(in, field);
    const std::string leaf(field.Leaf());
    if (auto value = holder.find(leaf); FieldValues::kIsOptional<Member> && value == holder.end())
        member = Member{};
    else
        FieldValues::Read(holder.at(leaf), member);
    auto bytes = holder.find(BytesKey(field));
    if constexpr (std::is_assignable_v<Member &, std::string>) {
        if (field.spelling == Spelling::Name && FieldValues::TextOf(member) != nullptr && bytes != holder.end())
            member = FromHex(bytes->template get<std::string>());
    }
}

template <typename Field>
constexpr bool Derived =
    !std::is_lvalue_reference_v<decltype(std::declval<const Field &>().of(std::declval<Inspection &>()))>;

} /* namespace */

void to_json(json &out, const Inspection &record)
{
    /* One writer of the record: its tree is read back from the text. */
    JsonText text;
    WriteRecord(text, record);
    out = json::parse(text.Take());
}

void from_json(const json &in, Inspection &record)
{
    record = Inspection{};
    /* The format first: a record of another one may lack any other key. */
    ForEachField(kRecordFields, [&](const auto &field) {
        if constexpr (std::is_same_v<decltype(field.of(record)), FormatVersion>) {
            const json &holder = Holder(in, field);
            auto version = holder.find(std::string(field.Leaf()));
            const int known = field.of(record).value;
            if (version == holder.end() || *version != known)
                throw json::other_error::create(501,
                                                "a record of format version " +
                                                    (version == holder.end() ? std::string("1") : version->dump()) +
                                                    ", not " + std::to_string(known),
                                                &in);
        }
    });
    /* Every record's fields, then (as the verdict says whether it was judged) the others. */
    for (bool every : { true, false }) {
        ForEachField(kRecordFields, [&](const auto &field) {
            if constexpr (!Derived<decltype(field)>) {
                if ((field.presence == Presence::Always) == every && field.In(record))
                    ReadMember(in, field, record);
            }
        });
    }
    /* What the record derives from its other fields must agree with them. */
    ForEachField(kRecordFields, [&](const auto &field) {
        using Value = decltype(field.of(record));
        if constexpr (Derived<decltype(field)> && !std::is_same_v<Value, FormatVersion>) {
            const json &given = Holder(in, field).at(std::string(field.Leaf()));
            Value value{};
            FieldValues::Read(given, value);
            if (value != field.of(record))
                throw json::other_error::create(
                    501, std::string(field.key) + " " + given.dump() + " against the record's other fields", &in);
        }
    });
}

std::string JsonLine(const Inspection &record)
{
    JsonText text;
    WriteRecord(text, record);
    std::string line = text.Take();
    line += '\n';
    return line;
}

} /* namespace CamTools */
