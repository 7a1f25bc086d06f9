// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Every load of the library leaks 8 MiB, touched, and says so on standard
// error with the process it is loaded in and that process's resident size.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLeak = size_t{ 8 } << 20;

/* The last leak only, so that no compiler can see the memory is never used. */
void *volatile g_lastLeak = nullptr;

__attribute__((constructor)) void Leak()
{
    void *leaked = std::malloc(kLeak);
    if (leaked == nullptr)
        std::abort();
    std::memset(leaked, 0x5a, kLeak);
    /* Never freed: what a plug-in that leaks per load does. */
    g_lastLeak = leaked;
    unsigned long size = 0, resident = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    std::fprintf(stderr, "leaking load: process %ld, %lu bytes resident\n", static_cast<long>(getpid()),
                 resident * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)));
}

} /* namespace */
