// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Numbers given on camhost's command line: decimal or 0x-hexadecimal, within a range.
#include "support/ArgumentValue.h"

#include <charconv>
#include <string_view>

#include "support/ToolError.h"

namespace CamTools {

/**
 * \brief Reads a field value given on the command line
 * \param text The argument as given: decimal, or hexadecimal after 0x or 0X
 * \param max The largest value the field holds
 * \param what The option's name, for the message
 * \return The value; a ToolError with the usage status when text is not such a number
 */
uint32_t ParseValue(const std::string &text, uint32_t max, const std::string &what)
{
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > max)
        throw ToolError(kExitUsage, what + " " + text + ": expected a number from 0 to " + std::to_string(max));
    return static_cast<uint32_t>(value);
}

} /* namespace CamTools */
