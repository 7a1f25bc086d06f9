// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The readable form of an inspection report.
#include "record/ReportWriter.h"

#include <cstdio>
#include <sstream>

#include "support/TextBytes.h"
#include "export/host_codes.h"
#include "module/otp_image.h"

namespace CamTools {

namespace {

// Turns one Inspection into lines of text for a person to read. ReportWriter::Text drives it: it
// prints the headline and any same-file rows, stops there when the input was not judged, and
// otherwise adds one labelled row per topic. The helpers before it each build one value as a
// string and keep no state between calls. File names and error text go through Printable once, as
// they enter a string; a second pass would double the backslashes of its escapes.
std::string Hex16(unsigned int value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04x", value & 0xFFFFU);
    return text;
}

// The mask limits the text to four characters and a terminator, so it fits the buffer: 0x1A5 comes
// out as 0xa5.
std::string Hex8(unsigned int value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02x", value & 0xFFU);
    return text;
}

/* "PASSED" or "FAILED [rejected, repeated-serial]": what the batch makes of the input, first. */
std::string OutcomeText(const Inspection &report)
{
    if (report.GetOutcome() == Outcome::Passed)
        return "PASSED";
    std::string reasons;
    for (Reason reason : report.reasons) {
        reasons += (reasons.empty() ? "" : ", ") + ReasonName(reason);
        // The optional must hold a value before it is read. The JSON form of the value has to be a
        // string, since get throws for any other JSON type.
        if (reason == Reason::NotJudged && report.notJudged)
            reasons += ": " + nlohmann::json(*report.notJudged).get<std::string>();
    }
    return "FAILED [" + reasons + "]";
}

std::string Headline(const Inspection &report)
{
    std::string line = Printable(report.file) + ": " + OutcomeText(report) + "; ";
    if (!report.Judged()) {
        /* The reason starts with the file's name, said once already. */
        const std::string why = Printable(report.error);
        const std::string name = Printable(report.file) + ": ";
        // Both sides are escaped before they are compared, so a name with control characters still
        // matches. With file a.bin, "a.bin: too short" becomes "too short"; a reason without that
        // prefix is kept whole.
        return line + (why.compare(0, name.size(), name) == 0 ? why.substr(name.size()) : why);
    }
    switch (report.verdict) {
        case Verdict::Accepted:
            line += "ACCEPTED";
            break;
        case Verdict::Rejected:
            line += "REJECTED by the checksum test";
            break;
        // Any verdict other than the two above ends up here, one added to the enum later included.
        default:
            line += "UNDECIDED";
    }
    std::string results;
    // Results keep their stored order, so 0 followed by -1 reads "0, then -1".
    for (int32_t result : report.testResults)
        results += (results.empty() ? "" : ", then ") + std::to_string(result);
    line += " (test result " + results + ")";
    /* The debug header starts with image byte 0, the byte a blank range is made of. */
    if (report.blank)
        line += "; BLANK: never programmed, bytes 0 to " + std::to_string(HalCamera::kOtpChecksumRange - 1) +
                " all 0x" + report.debugInfo.header.substr(0, 2);
    return line;
}

std::string ChecksumLine(const ChecksumCheck &checksum)
{
    std::string line = "stored " + Hex16(checksum.stored) + ", computed " + Hex16(checksum.computed);
    // std::to_string writes a minus sign but no plus, so the plus is added by hand: 3 gives "+3"
    // and -3 gives "-3". A difference of zero adds nothing.
    if (checksum.offBy != 0)
        line += ", off by " + std::string(checksum.offBy > 0 ? "+" : "") + std::to_string(checksum.offBy);
    if (!checksum.tested)
        line += " (not tested: only module id " + Hex8(HalCamera::kOtpChecksummedModuleId) + " carries a checksum)";
    return line;
}

std::string SerialLine(const SerialNumberAnswer &serial)
{
    // The result code is looked at first; on a refusal the code is shown in place of the serial
    // number.
    if (serial.result != HalCamera::kCamSuccess)
        return "refused (" + std::to_string(serial.result) + ")";
    std::string line = serial.hex;
    if (serial.text)
        line += "  \"" + Printable(*serial.text) + "\"";
    return line;
}

std::string CodeTableLine(const CodeTableAnswer &table)
{
    if (table.result != HalCamera::kCamSuccess)
        return "refused (" + std::to_string(table.result) + ")";
    std::string line;
    // Each point is a decimal reference and a hexadecimal code, such as 100:0x01f4, with two
    // spaces between points.
    for (const CodePoint &point : table.points)
        line += (line.empty() ? "" : "  ") + std::to_string(point.reference) + ":" + Hex16(point.code);
    return line;
}

std::string MakerLine(const Inspection &report)
{
    std::string line = std::to_string(report.sensorType);
    std::string suffixes;
    for (const std::string &suffix : report.makerSuffixes)
        suffixes += (suffixes.empty() ? "" : " ") + suffix;
    line += suffixes.empty() ? " (no known maker suffix)" : " (" + suffixes + ")";
    return line + " from sensor name \"" + Printable(report.sensorName) + "\"";
}

// Takes any range whose elements convert to unsigned int; Text uses it for the awb values and the
// debug words. Hex16 keeps the low 16 bits of each, and an empty range gives an empty string.
template <typename Values>
std::string Words(const Values &values)
{
    std::string line;
    for (unsigned int value : values)
        line += (line.empty() ? "" : " ") + Hex16(value);
    return line;
}

std::string ModuleLine(const ModuleFacts &module)
{
    auto flag = [](bool value, const char *yes, const char *no) { return std::string(value ? yes : no); };
    return "OTP length " + std::to_string(module.otpLength) + ", sensor index " + std::to_string(module.sensorIndex) +
           ", " + flag(module.independentDevice, "independent device", "not independent") + ", " +
           flag(module.supportFreqAdapt, "frequency adaptation", "no frequency adaptation") + ", " +
           flag(module.oisSupport, "OIS", "no OIS") + ", " +
           flag(module.oisDownloadFw, "OIS firmware download", "no OIS firmware download") + ", " +
           flag(module.hasPQSetting, "PQ setting", "no PQ setting");
}

} /* namespace */

std::string ReportWriter::Text(const Inspection &report)
{
    std::ostringstream out;
    auto row = [&out](const char *label, const std::string &value) {
        char name[20];
        // Two spaces and a label padded to 15 make 17 characters, so values line up. A label over
        // 15 would push its value right, and one over 17 would be cut by the buffer.
        std::snprintf(name, sizeof(name), "  %-15s", label);
        out << name << value << '\n';
    };
    out << Headline(report) << '\n';
    for (const std::string &name : report.sameFileAs)
        row("same file as", Printable(name));
    // The same-file rows come before this return, so they are shown for an input that was not
    // judged too.
    if (!report.Judged())
        return out.str();
    row("checksum", ChecksumLine(report.checksum));
    row("ids", "module id " + Hex8(report.moduleId) + ", vendor id " + Hex8(report.vendorId));
    row("serial number", SerialLine(report.serialNumber));
    if (report.duplicateOf)
        row("duplicate of", Printable(*report.duplicateOf));
    if (report.firstRead)
        row("module read",
            std::to_string(report.moduleRead) + " of this module, the first " + Printable(*report.firstRead));
    row("code table", CodeTableLine(report.codeTable));
    row("awb", Words(report.awb.values));
    row("maker", MakerLine(report));
    row("debug header", report.debugInfo.header + ", words " + Words(report.debugInfo.words));
    row("module", ModuleLine(report.module));
    row("flash setting", report.module.flashSetting.value_or("none"));
    return out.str();
}

} /* namespace CamTools */
