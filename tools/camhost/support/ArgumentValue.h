// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Numbers given on camhost's command line: decimal or 0x-hexadecimal, within a range.
#ifndef TOOLS_CAMHOST_SUPPORT_ARGUMENTVALUE_H
#define TOOLS_CAMHOST_SUPPORT_ARGUMENTVALUE_H

#include <cstdint>
#include <string>

namespace CamTools {

/* The value of text, in decimal or 0x-hexadecimal, from 0 to max; a usage error otherwise. */
uint32_t ParseValue(const std::string &text, uint32_t max, const std::string &what);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_SUPPORT_ARGUMENTVALUE_H */
