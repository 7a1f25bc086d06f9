// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// JSON that camhost did not write itself, read with its nesting bounded.
#ifndef TOOLS_CAMHOST_RECORD_BOUNDEDJSON_H
#define TOOLS_CAMHOST_RECORD_BOUNDEDJSON_H

#include <istream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace CamTools {

/*
 * The most arrays and objects one value of outside input may nest: a record
 * nests three, a dictionary two. A deeper value is malformed, so that no
 * recursive walk over it (writing it out, comparing it) can exhaust the stack.
 */
inline constexpr int kMostJsonDepth = 64;

/* What a value refused for its depth is said to be: "nested deeper than 64 arrays and objects". */
std::string TooDeepText();

/* Why a value was refused. */
struct JsonFault {
    std::string error;    /* nlohmann's message, or TooDeepText() */
    bool tooDeep = false; /* refused for its depth */
};

/* The value, or a discarded one when the input is no JSON value or nests too deep (\a fault says which). */
nlohmann::json ParseBounded(std::string_view text, JsonFault &fault);
nlohmann::json ParseBounded(std::istream &in, JsonFault &fault);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_BOUNDEDJSON_H */
