// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Serial numbers seen in a batch, to find a module that repeats an earlier one.
#ifndef TOOLS_CAMHOST_RECORD_DUPLICATESERIALS_H
#define TOOLS_CAMHOST_RECORD_DUPLICATESERIALS_H

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace CamTools {

/*
 * Two modules with the same serial number are a production fault. A blank
 * serial number (all 0x00 or all 0xFF: never programmed) is no number and
 * repeats nothing. Each distinct number costs its bytes and the name of the
 * first file that had it.
 */
class DuplicateSerials {
public:
    /* The first earlier file with this serial number (given as hex), or nullopt; remembers it otherwise. */
    std::optional<std::string> Check(std::string_view serialHex, const std::string &file);

    static bool Blank(std::string_view serialHex);

private:
    std::unordered_map<std::string, std::string> first_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_DUPLICATESERIALS_H */
