// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A C++ library with nothing in it but one function and a static object: the
// floor of loading and unloading a library like the plug-in. Built twice,
// alone and needing the platform libraries the plug-in needs.
#include <string>

namespace {
std::string g_name = "empty";
} /* namespace */

extern "C" __attribute__((visibility("default"))) const char *EmptyLibraryName()
{
    return g_name.c_str();
}
