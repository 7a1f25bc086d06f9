// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A plug-in that misbehaves at load, as CAMHOST_TEST_PLUGIN says: prints to
// standard output, crashes or hangs. Its entry points are the real plug-in's,
// a library it depends on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void Misbehave()
{
    const char *mode = std::getenv("CAMHOST_TEST_PLUGIN");
    if (mode == nullptr)
        return;
    if (std::strcmp(mode, "print") == 0) {
        std::printf("{\"verdict\": \"accepted\", \"printed by\": \"the plug-in\"}\n");
        static const char kRaw[] = "a line written straight to descriptor 1\n";
        if (write(STDOUT_FILENO, kRaw, sizeof(kRaw) - 1) < 0)
            std::abort();
    } else if (std::strcmp(mode, "crash") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "hang") == 0) {
        for (;;)
            pause();
    }
}

} /* namespace */
