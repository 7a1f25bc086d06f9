// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Inspection reports as CSV rows: a fixed column order, RFC 4180 quoting.
#include "record/CsvWriter.h"

namespace CamTools {

using nlohmann::json;

/**
 * \brief The columns of --csv, in their order
 *
 * A name that is not UTF-8 has its bytes in hex in the column beside it, as
 * in JSON. New keys go at the end, so that a reader that takes columns by
 * position keeps working.
 */
const std::vector<std::string_view> &CsvWriter::Columns()
{
    static const std::vector<std::string_view> columns = {
        "file",
        "fileBytes",
        "verdict",
        "error",
        "duplicateOf",
        "duplicateOfBytes",
        "testResults",
        "blank",
        "checksum.tested",
        "checksum.stored",
        "checksum.computed",
        "checksum.offBy",
        "moduleId",
        "vendorId",
        "sensorName",
        "sensorNameBytes",
        "sensorType",
        "makerSuffixes",
        "setOtpResult",
        "serialNumber.result",
        "serialNumber.hex",
        "serialNumber.text",
        "codeTable.result",
        "codeTable.pointCount",
        "codeTable.points",
        "awb.hex",
        "awb.values",
        "debugInfo.result",
        "debugInfo.header",
        "debugInfo.words",
        "fuseid",
        "module.otpLength",
        "module.otpFlag",
        "module.sensorIndex",
        "module.independentDevice",
        "module.supportFreqAdapt",
        "module.oisSupport",
        "module.oisDownloadFw",
        "module.hasPQSetting",
        "module.flashSetting",
        "reportVersion",
        "outcome",
        "reasons",
        "notJudged",
        "sameFileAs",
        "fileTime",
        "pluginBuildId",
        "camhostBuildId",
    };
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
 * \brief A report's row: strings as they are, numbers and booleans in JSON's
 * spelling, arrays as compact JSON, a key the report lacks (or null) empty
 */
std::string CsvWriter::Row(const json &report)
{
    std::vector<std::string> fields;
    fields.reserve(Columns().size());
    for (std::string_view column : Columns()) {
        const json *value = &report;
        for (size_t start = 0; value != nullptr && start <= column.size();) {
            size_t dot = std::min(column.find('.', start), column.size());
            auto key = column.substr(start, dot - start);
            auto found = value->is_object() ? value->find(std::string(key)) : value->end();
            value = value->is_object() && found != value->end() ? &*found : nullptr;
            start = dot + 1;
        }
        if (value == nullptr || value->is_null())
            fields.emplace_back();
        else if (value->is_string())
            fields.push_back(value->get<std::string>());
        else
            fields.push_back(value->dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return Line(fields);
}

} /* namespace CamTools */
