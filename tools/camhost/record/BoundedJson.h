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

struct BoundedJson {
    nlohmann::json value; /* discarded when the input is no JSON value or nests too deep */
    std::string error;    /* why, when it is discarded */
    bool tooDeep = false; /* discarded for its depth */

    bool Malformed() const { return value.is_discarded(); }
};

BoundedJson ParseBounded(std::string_view text);
BoundedJson ParseBounded(std::istream &in);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_BOUNDEDJSON_H */
