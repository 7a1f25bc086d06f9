// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// JSON that camhost did not write itself, read with its nesting bounded.
#include "record/BoundedJson.h"

namespace CamTools {

namespace {

using nlohmann::json;

struct TooDeep {};

/*
 * nlohmann's parser keeps its own stack, so the parse itself never recurses;
 * the callback stops it at the first array or object past the bound, before
 * a tree that anything recursive could walk has been built.
 */
template <class Input>
json Parse(Input &&input, JsonFault &fault)
{
    try {
        return json::parse(std::forward<Input>(input), [](int depth, json::parse_event_t event, json &) {
            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                depth >= kMostJsonDepth)
                throw TooDeep{};
            return true;
        });
    } catch (const TooDeep &) {
        fault.error = TooDeepText();
        fault.tooDeep = true;
    } catch (const json::exception &error) {
        fault.error = error.what();
    }
    return json(json::value_t::discarded);
}

} /* namespace */

std::string TooDeepText()
{
    return "nested deeper than " + std::to_string(kMostJsonDepth) + " arrays and objects";
}

/*
 * \brief \a text parsed as json::parse does, a value nested more than
 * kMostJsonDepth deep refused as malformed
 */
json ParseBounded(std::string_view text, JsonFault &fault)
{
    return Parse(text, fault);
}

/* \brief What \a in holds, parsed as ParseBounded(std::string_view) does */
json ParseBounded(std::istream &in, JsonFault &fault)
{
    return Parse(in, fault);
}

} /* namespace CamTools */
