// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Names are bytes: checking them for UTF-8 and showing them safely in a terminal.
#include "support/TextBytes.h"

#include <cstdio>
#include <stdexcept>

namespace CamTools {

namespace {

/*
 * The length of the well-formed UTF-8 sequence at the start of \a bytes
 * (overlong forms, surrogates and values past U+10FFFF are not), or 0; its
 * code point in \a point.
 */
size_t SequenceAt(std::string_view bytes, uint32_t &point)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > bytes.size())
        return 0;
    point = length == 1 ? lead : lead & (0x7FU >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        point = point << 6 | (next & 0x3FU);
    }
    static constexpr uint32_t kLeast[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

} /* namespace */

bool IsValidUtf8(std::string_view bytes)
{
    uint32_t point = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t length = SequenceAt(bytes.substr(at), point);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

/**
 * \brief The text as a terminal may show it, every byte recoverable
 *
 * A backslash is written as two, so that every escape reads back as the
 * bytes it stands for: the result is shown once, never escaped again.
 */
std::string Printable(std::string_view bytes)
{
    std::string text;
    char escape[8];
    uint32_t point = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t length = SequenceAt(bytes.substr(at), point);
        if (length != 0 && point >= 0x20 && point != '\\' && point != 0x7F && !(point >= 0x80 && point < 0xA0)) {
            text.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        /* A control character of one byte, or one byte that is not UTF-8. */
        if (length > 1) {
            for (size_t i = 0; i < length; ++i) {
                std::snprintf(escape, sizeof(escape), "\\x%02x", static_cast<unsigned char>(bytes[at + i]));
                text += escape;
            }
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        switch (byte) {
            case '\\':
                text += "\\\\";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            case 0x1B:
                text += "\\e";
                break;
            default:
                std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
                text += escape;
        }
    }
    return text;
}

std::string ToHex(const uint8_t *bytes, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

std::string ToHex(std::string_view bytes)
{
    return ToHex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::string FromHex(std::string_view hex)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("an odd number of hex digits");
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1]));
    return bytes;
}

} /* namespace CamTools */
