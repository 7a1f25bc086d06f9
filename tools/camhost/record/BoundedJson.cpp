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
BoundedJson Parse(Input &&input)
{
    BoundedJson parsed;
    try {
        parsed.value = json::parse(std::forward<Input>(input), [](int depth, json::parse_event_t event, json &) {
            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                depth >= kMostJsonDepth)
                throw TooDeep{};
            return true;
        });
    } catch (const TooDeep &) {
        parsed.value = json(json::value_t::discarded);
        parsed.error = TooDeepText();
        parsed.tooDeep = true;
    } catch (const json::exception &error) {
        parsed.value = json(json::value_t::discarded);
        parsed.error = error.what();
    }
    return parsed;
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
BoundedJson ParseBounded(std::string_view text)
{
    return Parse(text);
}

/* \brief What \a in holds, parsed as ParseBounded(std::string_view) does */
BoundedJson ParseBounded(std::istream &in)
{
    return Parse(in);
}

} /* namespace CamTools */
