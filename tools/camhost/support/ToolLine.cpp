// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A line of camhost's own on standard error: its prefix, the message escaped.
#include "support/ToolLine.h"

#include "support/TextBytes.h"

namespace CamTools {

/**
 * \brief The line for \a message: camhost's prefix, the message with every
 * control character and byte that is not UTF-8 escaped, and a newline
 *
 * Messages name files, and a name may hold anything: escaped, none can move
 * the cursor or forge a line of its own.
 */
std::string ToolLine(std::string_view message)
{
    return kToolPrefix + Printable(message) + "\n";
}

} /* namespace CamTools */
