// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The _hilog_ section: the log dictionary's bytes, built at compile time.
#include "log_dictionary.h"

namespace HalCamera {

/*
 * One array holds every format, so the compiler can neither reorder the
 * strings nor pad between them. The explicit byte alignment keeps the
 * compiler from raising it, as it does for large arrays; the linker script
 * places the section right after the build-id note.
 */
[[gnu::section("_hilog_"),
  gnu::used]] alignas(1) constinit const LogDictionaryBytes g_hilogDictionary = BuildLogDictionary();

} /* namespace HalCamera */
