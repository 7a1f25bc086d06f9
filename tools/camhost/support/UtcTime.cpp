// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A UTC date or time as the command line gives it, read without backtracking.
#include "support/UtcTime.h"

#include <algorithm>
#include <cctype>

namespace CamTools {

/*
 * \brief The time that \a text names, without its Z: a date, then perhaps T and
 * the hour, :MM, :SS and a fraction of one to three digits, each only after
 * the one before, and a Z at the end perhaps. Anything else is none.
 */
std::optional<std::string> UtcTime(std::string_view text)
{
    auto digits = [&](size_t at, size_t count) {
        return at + count <= text.size() && std::all_of(text.begin() + at, text.begin() + at + count, [](char c) {
                   return std::isdigit(static_cast<unsigned char>(c)) != 0;
               });
    };
    auto is = [&](size_t at, char c) { return at < text.size() && text[at] == c; };
    if (!(digits(0, 4) && is(4, '-') && digits(5, 2) && is(7, '-') && digits(8, 2)))
        return std::nullopt;
    size_t end = 10;
    if (is(end, 'T') && digits(end + 1, 2)) {
        end += 3;
        for (int field = 0; field < 2 && is(end, ':') && digits(end + 1, 2); ++field)
            end += 3;
        if (end == 19 && is(end, '.') && digits(end + 1, 1)) {
            size_t count = 1;
            while (count < 3 && digits(end + 1 + count, 1))
                ++count;
            end += 1 + count;
        }
    }
    const size_t whole = is(end, 'Z') ? end + 1 : end;
    if (whole != text.size())
        return std::nullopt;
    return std::string(text.substr(0, end));
}

} /* namespace CamTools */
