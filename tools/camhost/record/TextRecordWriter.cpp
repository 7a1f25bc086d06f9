// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The readable form of an inspection record.
#include "record/TextRecordWriter.h"

#include <cstdio>
#include <sstream>

#include "support/TextBytes.h"
#include "export/host_codes.h"
#include "module/otp_image.h"

namespace CamTools {

namespace {

// Renders one Inspection as text, a headline followed by aligned rows. TextRecordWriter::Text sets
// the order and decides which rows appear, while the helpers above it turn single parts of the
// record into strings. An input that was not judged ends after the headline and its same-file
// rows, so the later helpers run on judged records only. The helpers share no state and live in an
// unnamed namespace, which lets another source file define functions of the same names without a
// clash at link time.
std::string Hex16(unsigned int value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04x", value & 0xFFFFU);
    return text;
}

// Two digits at least and, through the mask, two at most: 5 gives 0x05, and 0x105 gives 0x05 as
// well.
std::string Hex8(unsigned int value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02x", value & 0xFFU);
    return text;
}

/* "PASSED" or "FAILED [rejected, repeated-serial]": what the batch makes of the input, first. */
std::string OutcomeText(const Inspection &record)
{
    // A pass returns before the reasons are looked at, so any held by a passed record would not
    // show.
    if (record.GetOutcome() == Outcome::Passed)
        return "PASSED";
    std::string reasons;
    for (Reason reason : record.reasons) {
        // The separator depends on the text built so far, so the first reason gets none and each
        // later one starts with a comma.
        reasons += (reasons.empty() ? "" : ", ") + ReasonName(reason);
        if (reason == Reason::NotJudged && record.notJudged)
            reasons += ": " + nlohmann::json(*record.notJudged).get<std::string>();
    }
    return "FAILED [" + reasons + "]";
}

std::string Headline(const Inspection &record)
{
    std::string line = Printable(record.file) + ": " + OutcomeText(record) + "; ";
    // Without a judgement the line ends with the error text; the verdict, the test results and the
    // blank note below are left out.
    if (!record.Judged()) {
        /* The reason starts with the file's name, said once already. */
        const std::string why = Printable(record.error);
        const std::string name = Printable(record.file) + ": ";
        // The prefix is cut only on an exact match. A reason shorter than the name compares
        // unequal, so substr is not reached with a position past the end.
        return line + (why.compare(0, name.size(), name) == 0 ? why.substr(name.size()) : why);
    }
    switch (record.verdict) {
        case Verdict::Accepted:
            line += "ACCEPTED";
            break;
        case Verdict::Rejected:
            line += "REJECTED by the checksum test";
            break;
        default:
            line += "UNDECIDED";
    }
    std::string results;
    for (int32_t result : record.testResults)
        results += (results.empty() ? "" : ", then ") + std::to_string(result);
    line += " (test result " + results + ")";
    /* The debug header starts with image byte 0, the byte a blank range is made of. */
    if (record.blank)
        line += "; BLANK: never programmed, bytes 0 to " + std::to_string(HalCamera::kOtpChecksumRange - 1) +
                " all 0x" + record.debugInfo.header.substr(0, 2);
    return line;
}

std::string ChecksumLine(const ChecksumCheck &checksum)
{
    std::string line = "stored " + Hex16(checksum.stored) + ", computed " + Hex16(checksum.computed);
    // The sign tells the direction of the difference: 16 prints as "off by +16", -16 as "off by
    // -16", and 0 leaves the phrase out.
    if (checksum.offBy != 0)
        line += ", off by " + std::string(checksum.offBy > 0 ? "+" : "") + std::to_string(checksum.offBy);
    if (!checksum.tested)
        line += " (not tested: only module id " + Hex8(HalCamera::kOtpChecksummedModuleId) + " carries a checksum)";
    return line;
}

std::string SerialLine(const SerialNumberAnswer &serial)
{
    if (serial.result != HalCamera::kCamSuccess)
        return "refused (" + std::to_string(serial.result) + ")";
    std::string line = serial.hex;
    // The quoted text follows the hex only when the record holds one, and is escaped because it
    // may carry control characters.
    if (serial.text)
        line += "  \"" + Printable(*serial.text) + "\"";
    return line;
}

std::string CodeTableLine(const CodeTableAnswer &table)
{
    // A refused table shows its result code, and its points are not read.
    if (table.result != HalCamera::kCamSuccess)
        return "refused (" + std::to_string(table.result) + ")";
    std::string line;
    for (const CodePoint &point : table.points)
        line += (line.empty() ? "" : "  ") + std::to_string(point.reference) + ":" + Hex16(point.code);
    return line;
}

std::string MakerLine(const Inspection &record)
{
    std::string line = std::to_string(record.sensorType);
    std::string suffixes;
    for (const std::string &suffix : record.makerSuffixes)
        suffixes += (suffixes.empty() ? "" : " ") + suffix;
    // The suffixes are gathered in a string of their own, so that an empty one can select the
    // other wording.
    line += suffixes.empty() ? " (no known maker suffix)" : " (" + suffixes + ")";
    return line + " from sensor name \"" + Printable(record.sensorName) + "\"";
}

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
    // Returns std::string and not a pointer, so that each call can be joined with + to the
    // literals around it.
    auto flag = [](bool value, const char *yes, const char *no) { return std::string(value ? yes : no); };
    return "OTP length " + std::to_string(module.otpLength) + ", sensor index " + std::to_string(module.sensorIndex) +
           ", " + flag(module.independentDevice, "independent device", "not independent") + ", " +
           flag(module.supportFreqAdapt, "frequency adaptation", "no frequency adaptation") + ", " +
           flag(module.oisSupport, "OIS", "no OIS") + ", " +
           flag(module.oisDownloadFw, "OIS firmware download", "no OIS firmware download") + ", " +
           flag(module.hasPQSetting, "PQ setting", "no PQ setting");
}

} /* namespace */

std::string TextRecordWriter::Text(const Inspection &record)
{
    std::ostringstream out;
    auto row = [&out](const char *label, const std::string &value) {
        char name[20];
        // The label takes 17 characters with its indent, plus a terminator, within the 20 bytes.
        // Labels of up to 15 characters keep the values in one column.
        std::snprintf(name, sizeof(name), "  %-15s", label);
        out << name << value << '\n';
    };
    out << Headline(record) << '\n';
    for (const std::string &name : record.sameFileAs)
        row("same file as", Printable(name));
    if (!record.Judged())
        return out.str();
    row("checksum", ChecksumLine(record.checksum));
    row("ids", "module id " + Hex8(record.moduleId) + ", vendor id " + Hex8(record.vendorId));
    row("serial number", SerialLine(record.serialNumber));
    if (record.duplicateOf) {
        /* A first read of another batch, from the history: where and when it was made too. */
        std::string where;
        // Each of the three parts is optional and added on its own. With all of them the row ends
        // ", read on station S in batch B at T"; with none, where stays empty and the name stands
        // alone.
        if (record.duplicateStation)
            where = ", read on station " + Printable(*record.duplicateStation);
        if (record.duplicateBatch)
            where += " in batch " + Printable(*record.duplicateBatch);
        if (record.duplicateTime)
            where += " at " + *record.duplicateTime;
        row("duplicate of", Printable(*record.duplicateOf) + where);
    }
    // Shown only when a first read is known, for example "2 of this module, the first a.bin".
    if (record.firstRead)
        row("module read",
            std::to_string(record.moduleRead) + " of this module, the first " + Printable(*record.firstRead));
    row("code table", CodeTableLine(record.codeTable));
    row("awb", Words(record.awb.values));
    row("maker", MakerLine(record));
    row("debug header", record.debugInfo.header + ", words " + Words(record.debugInfo.words));
    row("module", ModuleLine(record.module));
    // An absent flash setting is written as "none", so a judged record still has this row.
    row("flash setting", record.module.flashSetting.value_or("none"));
    return out.str();
}

} /* namespace CamTools */
