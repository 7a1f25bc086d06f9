// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Serial numbers seen in a batch, to find a module that repeats an earlier one.
#include "record/DuplicateSerials.h"

#include <algorithm>
#include <cctype>

namespace CamTools {

bool DuplicateSerials::Blank(std::string_view serialHex)
{
    auto all = [serialHex](char digit) {
        return std::all_of(serialHex.begin(), serialHex.end(),
                           [digit](char c) { return std::tolower(static_cast<unsigned char>(c)) == digit; });
    };
    return all('0') || all('f');
}

std::optional<std::string> DuplicateSerials::Check(std::string_view serialHex, const std::string &file)
{
    if (Blank(serialHex))
        return std::nullopt;
    std::string key(serialHex);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    auto [at, added] = first_.try_emplace(std::move(key), file);
    if (added)
        return std::nullopt;
    return at->second;
}

} /* namespace CamTools */
