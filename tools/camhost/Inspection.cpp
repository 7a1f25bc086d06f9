// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The report of one image and its JSON form: the one place its keys are named.
#include "Inspection.h"

#include "TextBytes.h"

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

/*
 * A name is bytes. One that is valid UTF-8 is stored as it is; any other
 * is stored readable, its invalid bytes as U+FFFD, with its exact bytes in
 * hex under KEY + "Bytes".
 */
void PutName(json &out, const std::string &key, const std::string &name)
{
    if (IsValidUtf8(name)) {
        out[key] = name;
        return;
    }
    out[key] = json::parse(json(name).dump(-1, ' ', false, json::error_handler_t::replace));
    out[key + "Bytes"] = ToHex(name);
}

std::string GetName(const json &in, const std::string &key)
{
    auto bytes = in.find(key + "Bytes");
    return bytes != in.end() ? FromHex(bytes->get<std::string>()) : in.at(key).get<std::string>();
}

} /* namespace */

Inspection Inspection::Failed(std::string file, Verdict verdict, std::string error)
{
    Inspection report;
    report.file = std::move(file);
    report.verdict = verdict;
    report.error = std::move(error);
    return report;
}

ExitStatus Inspection::Status(bool allowBlank) const
{
    switch (verdict) {
        case Verdict::Accepted:
            return blank && !allowBlank ? kExitRejected : kExitAccepted;
        case Verdict::Rejected:
        case Verdict::Undecided:
            return kExitRejected;
        case Verdict::Unreadable:
            return kExitUnreadable;
        case Verdict::Error:
            break;
    }
    return kExitInternal;
}

void to_json(json &out, const Inspection &report)
{
    out = json::object();
    PutName(out, "file", report.file);
    out["verdict"] = report.verdict;
    if (!report.Judged()) {
        out["error"] = report.error;
        return;
    }
    out["testResults"] = report.testResults;
    out["blank"] = report.blank;
    out["checksum"] = report.checksum;
    out["moduleId"] = report.moduleId;
    out["vendorId"] = report.vendorId;
    PutName(out, "sensorName", report.sensorName);
    out["sensorType"] = report.sensorType;
    out["makerSuffixes"] = report.makerSuffixes;
    out["setOtpResult"] = report.setOtpResult;
    out["serialNumber"] = report.serialNumber;
    out["codeTable"] = report.codeTable;
    out["awb"] = report.awb;
    out["debugInfo"] = report.debugInfo;
    out["fuseid"] = report.fuseid;
    out["module"] = report.module;
    if (report.duplicateOf)
        PutName(out, "duplicateOf", *report.duplicateOf);
    else
        out["duplicateOf"] = nullptr;
}

void from_json(const json &in, Inspection &report)
{
    report = Inspection{};
    report.file = GetName(in, "file");
    /* The enum's conversion maps an unknown name to the first value: refuse it instead. */
    report.verdict = in.at("verdict").get<Verdict>();
    if (json(report.verdict) != in.at("verdict"))
        throw json::other_error::create(501, "unknown verdict " + in.at("verdict").dump(), &in);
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
    return json(report).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

} /* namespace CamTools */
