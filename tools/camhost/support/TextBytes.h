// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Names are bytes: checking them for UTF-8 and showing them safely in a terminal.
#ifndef TOOLS_CAMHOST_SUPPORT_TEXTBYTES_H
#define TOOLS_CAMHOST_SUPPORT_TEXTBYTES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CamTools {

bool IsValidUtf8(std::string_view bytes);

/*
 * The text with every control character (C0, DEL, C1) and every byte that is
 * not part of valid UTF-8 written as an escape (\n, \r, \t, \e, \xNN), and a
 * backslash as \\, so that no name can move the cursor or start a line of its
 * own, and every name can be read back from what is shown.
 */
std::string Printable(std::string_view bytes);

/* Lower-case hex of the bytes, and back; FromHex throws std::invalid_argument. */
std::string ToHex(const uint8_t *bytes, size_t size);
std::string ToHex(std::string_view bytes);
std::string FromHex(std::string_view hex);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_SUPPORT_TEXTBYTES_H */
