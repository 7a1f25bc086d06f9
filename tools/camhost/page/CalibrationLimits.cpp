// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A line's low and high limits for the code table's codes and the white-balance words.
#include "page/CalibrationLimits.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "record/BoundedJson.h"
#include "support/ToolError.h"

namespace CamTools {

namespace {

using json = nlohmann::json;

/* One list of limits: index i is code point i (or white-balance word i); null for none. */
template <size_t N>
void ReadList(const json &list, const char *key, std::array<std::optional<CalibrationLimits::Limit>, N> &out)
{
    if (!list.is_array())
        throw std::invalid_argument(std::string("\"") + key + "\" is not an array");
    if (list.size() > N)
        throw std::invalid_argument(std::string("\"") + key + "\" has " + std::to_string(list.size()) +
                                    " entries, but there are " + std::to_string(N));
    for (size_t i = 0; i < list.size(); ++i) {
        const json &entry = list[i];
        const std::string where = std::string("\"") + key + "\"[" + std::to_string(i) + "]";
        if (entry.is_null())
            continue;
        if (!entry.is_object())
            throw std::invalid_argument(where + " is neither {\"low\": L, \"high\": H} nor null");
        for (const auto &[name, value] : entry.items()) {
            if (name != "low" && name != "high")
                throw std::invalid_argument(where + " has the unknown key \"" + std::string(name) + "\"");
        }
        if (!entry.contains("low") || !entry.contains("high") || !entry["low"].is_number() ||
            !entry["high"].is_number())
            throw std::invalid_argument(where + " needs a number \"low\" and a number \"high\"");
        CalibrationLimits::Limit limit{ entry["low"].get<double>(), entry["high"].get<double>() };
        if (limit.low > limit.high)
            throw std::invalid_argument(where + ": \"low\" is above \"high\"");
        out[i] = limit;
    }
}

} /* namespace */

/*
 * \brief The limits of a JSON text such as
 * {"codes": [{"low": 390, "high": 410}, null], "awb": [{"low": 1000, "high": 1080}]}
 *
 * Index i of "codes" is the code table's point i, of "awb" the i-th
 * white-balance word; null or a missing entry has no limit. Throws
 * std::invalid_argument with what is wrong.
 */
CalibrationLimits CalibrationLimits::Parse(const std::string &text)
{
    JsonFault fault;
    const json in = ParseBounded(text, fault);
    if (in.is_discarded())
        throw std::invalid_argument(fault.tooDeep ? TooDeepText() : "not JSON");
    if (!in.is_object())
        throw std::invalid_argument("not a JSON object of \"codes\" and \"awb\"");
    CalibrationLimits limits;
    for (const auto &[name, value] : in.items()) {
        if (name == "codes")
            ReadList(value, "codes", limits.codes);
        else if (name == "awb")
            ReadList(value, "awb", limits.awb);
        else
            throw std::invalid_argument("unknown key \"" + name + "\" (a limits file has \"codes\" and \"awb\")");
    }
    for (const auto &limit : limits.codes)
        limits.given_ = limits.given_ || limit.has_value();
    for (const auto &limit : limits.awb)
        limits.given_ = limits.given_ || limit.has_value();
    if (!limits.given_)
        throw std::invalid_argument("no limit in it");
    return limits;
}

CalibrationLimits CalibrationLimits::Read(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ToolError(kExitUsage, "--limits " + path + ": cannot read: " + std::strerror(errno));
    std::ostringstream text;
    text << file.rdbuf();
    try {
        CalibrationLimits limits = Parse(text.str());
        limits.source_ = path;
        return limits;
    } catch (const std::invalid_argument &why) {
        throw ToolError(kExitUsage, "--limits " + path + ": " + why.what());
    }
}

} /* namespace CamTools */
