// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The readable form of an inspection report.
#include "ReportWriter.h"

#include <cstdio>
#include <sstream>

namespace CamTools {

using nlohmann::json;

namespace {

// Renders the JSON form of a report as a headline and labelled rows. Text is the entry point: it
// passes the whole report or one of its parts to a helper per row, and each helper returns a
// single line without its newline. The keys read here must match those that to_json writes in
// Inspection.cpp. Only a judged report may be passed, since an unreadable or error report has none
// of the test and module keys.
std::string Hex16(unsigned int value)
{
    char text[8];
    // The mask caps the text at six characters and the terminator, which fits the buffer.
    std::snprintf(text, sizeof(text), "0x%04x", value & 0xFFFFU);
    return text;
}

std::string Hex8(unsigned int value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02x", value & 0xFFU);
    return text;
}

std::string Headline(const json &report)
{
    std::string verdict = report["verdict"];
    std::string line = report["file"].get<std::string>() + ": ";
    if (verdict == "accepted")
        line += "ACCEPTED";
    else if (verdict == "rejected")
        line += "REJECTED by the checksum test";
    else
        line += "UNDECIDED";
    std::string results;
    // Results 1 and 0 print as "1, then 0", in the order they were stored.
    for (const json &result : report["testResults"])
        results += (results.empty() ? "" : ", then ") + std::to_string(result.get<int>());
    line += " (test result " + results + ")";
    // The fill byte is the first two hex digits of the debug header: "ffffffffff" prints 0xff.
    if (report["blank"].get<bool>())
        line += "; BLANK: never programmed, bytes 0 to 16378 all 0x" +
            report["debugInfo"]["header"].get<std::string>().substr(0, 2);
    return line;
}

std::string ChecksumLine(const json &checksum)
{
    std::string line = "stored " + Hex16(checksum["stored"]) + ", computed " + Hex16(checksum["computed"]);
    int offBy = checksum["offBy"];
    // to_string writes only a minus sign, so the plus is added here: stored 0x0010 and computed
    // 0x000e give "off by +2".
    if (offBy != 0)
        line += ", off by " + std::string(offBy > 0 ? "+" : "") + std::to_string(offBy);
    if (!checksum["tested"].get<bool>())
        line += " (not tested: only module id 0x4e carries a checksum)";
    return line;
}

std::string SerialLine(const json &serial)
{
    // A non-zero result replaces the whole line, so the hex and text are shown only for a
    // successful answer.
    if (serial["result"].get<int>() != 0)
        return "refused (" + std::to_string(serial["result"].get<int>()) + ")";
    std::string line = serial["hex"];
    // Null stands for an absent optional: the serial number was not printable, and the hex stands
    // alone.
    if (!serial["text"].is_null())
        line += "  \"" + serial["text"].get<std::string>() + "\"";
    return line;
}

std::string CodeTableLine(const json &table)
{
    if (table["result"].get<int>() != 0)
        return "refused (" + std::to_string(table["result"].get<int>()) + ")";
    std::string line;
    // Reference 100 with code 0x1234 prints as "100:0x1234"; two spaces separate the points.
    for (const json &point : table["points"])
        line += (line.empty() ? "" : "  ") + std::to_string(point["reference"].get<int>()) + ":" + Hex16(point["code"]);
    return line;
}

std::string MakerLine(const json &report)
{
    int type = report["sensorType"];
    std::string line = std::to_string(type);
    std::string suffixes;
    for (const json &suffix : report["makerSuffixes"])
        suffixes += (suffixes.empty() ? "" : " ") + suffix.get<std::string>();
    line += suffixes.empty() ? " (no known maker suffix)" : " (" + suffixes + ")";
    return line + " from sensor name \"" + report["sensorName"].get<std::string>() + "\"";
}

// Shared by the awb values and the debug words; an empty array gives an empty string.
std::string Words(const json &values)
{
    std::string line;
    for (const json &value : values)
        line += (line.empty() ? "" : " ") + Hex16(value);
    return line;
}

std::string ModuleLine(const json &module)
{
    auto flag = [&module](const char *key, const char *yes, const char *no) {
        return std::string(module[key].get<bool>() ? yes : no);
    };
    // The OTP length is read as unsigned because its field is a uint32_t. The flash setting is
    // left to a row of its own in Text.
    return "OTP length " + std::to_string(module["otpLength"].get<unsigned>()) + ", sensor index " +
        std::to_string(module["sensorIndex"].get<int>()) + ", " +
        flag("independentDevice", "independent device", "not independent") + ", " +
        flag("supportFreqAdapt", "frequency adaptation", "no frequency adaptation") + ", " +
        flag("oisSupport", "OIS", "no OIS") + ", " + flag("oisDownloadFw", "OIS firmware download", "no OIS firmware download") +
        ", " + flag("hasPQSetting", "PQ setting", "no PQ setting");
}

} /* namespace */

std::string ReportWriter::Text(const json &report)
{
    std::ostringstream out;
    auto row = [&out](const char *label, const std::string &value) {
        // Two spaces and a label padded to 15 take 17 characters plus the terminator. A label
        // longer than 15 would push its value out of the column.
        char name[20];
        std::snprintf(name, sizeof(name), "  %-15s", label);
        out << name << value << '\n';
    };
    out << Headline(report) << '\n';
    row("checksum", ChecksumLine(report["checksum"]));
    row("ids", "module id " + Hex8(report["moduleId"]) + ", vendor id " + Hex8(report["vendorId"]));
    row("serial number", SerialLine(report["serialNumber"]));
    row("code table", CodeTableLine(report["codeTable"]));
    row("awb", Words(report["awb"]["values"]));
    row("maker", MakerLine(report));
    row("debug header", report["debugInfo"]["header"].get<std::string>() + ", words " +
                            Words(report["debugInfo"]["words"]));
    row("module", ModuleLine(report["module"]));
    // Null here means that the module gave no flash setting block; otherwise the value is already
    // hex text.
    const json &flash = report["module"]["flashSetting"];
    row("flash setting", flash.is_null() ? "none" : flash.get<std::string>());
    return out.str();
}

} /* namespace CamTools */
