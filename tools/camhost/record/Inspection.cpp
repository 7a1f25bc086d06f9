// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The report of one image and its JSON form: the one place its keys are named.
#include "record/Inspection.h"

#include <algorithm>
#include <ctime>

#include "record/ModuleReads.h"
#include "record/JsonText.h"
#include "support/TextBytes.h"
#include "export/host_codes.h"
#include "module/otp_image.h"

/* An optional value is null when absent. */
namespace nlohmann {
template <typename T>
struct adl_serializer<std::optional<T>> {
    static void to_json(json &out, const std::optional<T> &value) { out = value ? json(*value) : json(nullptr); }
    static void from_json(const json &in, std::optional<T> &value)
    {
        value = in.is_null() ? std::nullopt : std::optional<T>(in.get<T>());
    }
};
} /* namespace nlohmann */

namespace CamTools {

using nlohmann::json;

/* The parts of a report: each member under its own name. */
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ChecksumCheck, tested, stored, computed, offBy)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SerialNumberAnswer, result, hex, text)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CodePoint, reference, code)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CodeTableAnswer, result, pointCount, points)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AwbAnswer, hex, values)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DebugInfoAnswer, result, header, words)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ModuleFacts, otpLength, otpFlag, sensorIndex, independentDevice, supportFreqAdapt,
                                   oisSupport, oisDownloadFw, hasPQSetting, flashSetting)

namespace {

std::string GetName(const json &in, const std::string &key)
{
    auto bytes = in.find(key + "Bytes");
    return bytes != in.end() ? FromHex(bytes->get<std::string>()) : in.at(key).get<std::string>();
}

/*
 * The enum conversions map an unknown name to the first value: a reader
 * refuses it instead.
 */
template <typename Enum>
Enum GetEnum(const json &in, const char *key)
{
    const json &value = in.at(key);
    auto result = value.get<Enum>();
    if (json(result) != value)
        throw json::other_error::create(501, std::string("unknown ") + key + " " + value.dump(), &in);
    return result;
}

} /* namespace */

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

Inspection Inspection::Failed(std::string file, NotJudged why, std::string error)
{
    Inspection report;
    report.file = std::move(file);
    report.verdict = why == NotJudged::InternalError ? Verdict::Error : Verdict::Unreadable;
    report.error = std::move(error);
    report.reasons = { Reason::NotJudged };
    report.notJudged = why;
    return report;
}

Inspection Inspection::NotAnImage(std::string file, std::string error)
{
    Inspection report;
    report.file = std::move(file);
    report.verdict = Verdict::Unreadable;
    report.error = std::move(error);
    report.reasons = { Reason::NotAnOtpImage };
    return report;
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

/*
 * A name is bytes. One that is valid UTF-8 is stored as it is; any other
 * is stored readable, its invalid bytes as U+FFFD, with its exact bytes in
 * hex under KEY + "Bytes".
 */
void WriteName(JsonText &out, const std::string &key, const std::string &name)
{
    out.Key(key).String(name);
    if (!IsValidUtf8(name))
        out.Key(key + "Bytes").String(ToHex(name));
}

template <typename Enum>
std::string EnumName(Enum value)
{
    return json(value).get<std::string>();
}

/*
 * The record, written directly: a batch writes one for every image. The
 * members of each object come in the order of their keys, as the library
 * keeps them, so the text is what dumping the tree would give.
 */
void WriteRecord(JsonText &out, const Inspection &report)
{
    const bool judged = report.Judged();
    out.BeginObject();
    if (judged) {
        out.Key("awb").BeginObject().Key("hex").String(report.awb.hex).Key("values").Integers(report.awb.values);
        out.EndObject();
        out.Key("blank").Bool(report.blank);
    }
    out.Key("camhostBuildId").String(report.camhostBuildId);
    if (judged) {
        const ChecksumCheck &checksum = report.checksum;
        out.Key("checksum").BeginObject();
        out.Key("computed").Integer(checksum.computed).Key("offBy").Integer(checksum.offBy);
        out.Key("stored").Integer(checksum.stored).Key("tested").Bool(checksum.tested);
        out.EndObject();
        const CodeTableAnswer &table = report.codeTable;
        out.Key("codeTable").BeginObject().Key("pointCount").Integer(table.pointCount).Key("points").BeginArray();
        for (const CodePoint &point : table.points)
            out.BeginObject().Key("code").Integer(point.code).Key("reference").Integer(point.reference).EndObject();
        out.EndArray().Key("result").Integer(table.result).EndObject();
        const DebugInfoAnswer &debug = report.debugInfo;
        out.Key("debugInfo").BeginObject().Key("header").String(debug.header).Key("result").Integer(debug.result);
        out.Key("words").Integers(std::vector<uint16_t>(debug.words.begin(), debug.words.end())).EndObject();
        if (report.duplicateOf)
            WriteName(out, "duplicateOf", *report.duplicateOf);
        else
            out.Key("duplicateOf").Null();
    } else {
        out.Key("error").String(report.error);
    }
    WriteName(out, "file", report.file);
    out.Key("fileTime").OptionalString(report.fileTime);
    if (judged) {
        out.Key("fuseid").String(report.fuseid);
        out.Key("makerSuffixes").Strings(report.makerSuffixes);
        const ModuleFacts &module = report.module;
        out.Key("module").BeginObject().Key("flashSetting").OptionalString(module.flashSetting);
        out.Key("hasPQSetting").Bool(module.hasPQSetting).Key("independentDevice").Bool(module.independentDevice);
        out.Key("oisDownloadFw").Bool(module.oisDownloadFw).Key("oisSupport").Bool(module.oisSupport);
        out.Key("otpFlag").Bool(module.otpFlag).Key("otpLength").Integer(module.otpLength);
        out.Key("sensorIndex").Integer(module.sensorIndex).Key("supportFreqAdapt").Bool(module.supportFreqAdapt);
        out.EndObject();
        out.Key("moduleId").Integer(report.moduleId);
    }
    out.Key("notJudged");
    if (report.notJudged)
        out.String(EnumName(*report.notJudged));
    else
        out.Null();
    out.Key("outcome").String(EnumName(report.GetOutcome()));
    out.Key("pluginBuildId").OptionalString(report.pluginBuildId);
    out.Key("reasons").BeginArray();
    for (Reason reason : report.reasons)
        out.String(ReasonName(reason));
    out.EndArray();
    out.Key("reportVersion").Integer(kReportVersion);
    out.Key("sameFileAs").Strings(report.sameFileAs);
    if (judged) {
        WriteName(out, "sensorName", report.sensorName);
        out.Key("sensorType").Integer(report.sensorType);
        const SerialNumberAnswer &serial = report.serialNumber;
        out.Key("serialNumber").BeginObject().Key("hex").String(serial.hex).Key("result").Integer(serial.result);
        out.Key("text").OptionalString(serial.text).EndObject();
        out.Key("setOtpResult").Integer(report.setOtpResult);
        out.Key("testResults").Integers(report.testResults);
        out.Key("vendorId").Integer(report.vendorId);
    }
    out.Key("verdict").String(EnumName(report.verdict));
    out.EndObject();
}

} /* namespace */

void to_json(json &out, const Inspection &report)
{
    /* One writer of the record: its tree is read back from the text. */
    JsonText text;
    WriteRecord(text, report);
    out = json::parse(text.Take());
}

void from_json(const json &in, Inspection &report)
{
    report = Inspection{};
    if (auto version = in.find("reportVersion"); version == in.end() || *version != kReportVersion)
        throw json::other_error::create(501,
                                        "a record of format version " +
                                            (version == in.end() ? std::string("1") : version->dump()) + ", not " +
                                            std::to_string(kReportVersion),
                                        &in);
    report.file = GetName(in, "file");
    report.verdict = GetEnum<Verdict>(in, "verdict");
    for (const json &reason : in.at("reasons"))
        report.AddReason(GetEnum<Reason>(json{ { "reason", reason } }, "reason"));
    if (auto why = in.find("notJudged"); why != in.end() && !why->is_null())
        report.notJudged = GetEnum<NotJudged>(in, "notJudged");
    if (auto names = in.find("sameFileAs"); names != in.end() && !names->is_null())
        names->get_to(report.sameFileAs);
    in.at("fileTime").get_to(report.fileTime);
    in.at("pluginBuildId").get_to(report.pluginBuildId);
    in.at("camhostBuildId").get_to(report.camhostBuildId);
    if (GetEnum<Outcome>(in, "outcome") != report.GetOutcome())
        throw json::other_error::create(501, "outcome " + in.at("outcome").dump() + " against its reasons", &in);
    if (!report.Judged()) {
        in.at("error").get_to(report.error);
        return;
    }
    in.at("testResults").get_to(report.testResults);
    in.at("blank").get_to(report.blank);
    in.at("checksum").get_to(report.checksum);
    in.at("moduleId").get_to(report.moduleId);
    in.at("vendorId").get_to(report.vendorId);
    report.sensorName = GetName(in, "sensorName");
    in.at("sensorType").get_to(report.sensorType);
    in.at("makerSuffixes").get_to(report.makerSuffixes);
    in.at("setOtpResult").get_to(report.setOtpResult);
    in.at("serialNumber").get_to(report.serialNumber);
    in.at("codeTable").get_to(report.codeTable);
    in.at("awb").get_to(report.awb);
    in.at("debugInfo").get_to(report.debugInfo);
    in.at("fuseid").get_to(report.fuseid);
    in.at("module").get_to(report.module);
    if (auto duplicate = in.find("duplicateOf"); duplicate != in.end() && !duplicate->is_null())
        report.duplicateOf = GetName(in, "duplicateOf");
}

std::string JsonLine(const Inspection &report)
{
    JsonText text;
    WriteRecord(text, report);
    std::string line = text.Take();
    line += '\n';
    return line;
}

} /* namespace CamTools */
