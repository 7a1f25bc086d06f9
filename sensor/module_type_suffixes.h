// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The maker suffixes of sensor names and the module-type code each stands for.
#ifndef SENSOR_MODULE_TYPE_SUFFIXES_H
#define SENSOR_MODULE_TYPE_SUFFIXES_H

/*
 * Header-only so that the bench tools can name the suffix behind a code the
 * plug-in reports, from the same table the plug-in searches.
 */

#include <cstdint>
#include <string_view>

namespace HalCamera {

struct ModuleTypeSuffix {
    std::string_view suffix;
    int8_t moduleType;
};

/* Each maker by name and by its numeric alias, in byte-wise order of the suffixes. */
inline constexpr ModuleTypeSuffix kModuleTypeSuffixes[] = {
    { "_BYD", 10 }, { "_FOXCONN", 6 }, { "_LG", 5 },    { "_LUXVISIONS", 12 }, { "_M01", 3 },    { "_M02", 6 },
    { "_M03", 12 }, { "_M04", 9 },     { "_M05", 10 },  { "_M06", 2 },         { "_M07", 5 },    { "_M08", 11 },
    { "_M09", 8 },  { "_OFILM", 2 },   { "_QTECH", 8 }, { "_SAMSUNG", 9 },     { "_SHARP", 11 }, { "_SUNNY", 3 },
};

/* The module-type code when no suffix is found in the name. */
inline constexpr int8_t kModuleTypeUnknown = -1;

} /* namespace HalCamera */

#endif /* SENSOR_MODULE_TYPE_SUFFIXES_H */
