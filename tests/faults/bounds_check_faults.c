// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// memcpy_s and memset_s of a test host: a chosen call fails, the rest go on to
// whichever libboundscheck the process loaded.
#define _GNU_SOURCE
#include "bounds_check_faults.h"

#include <dlfcn.h>
#include <stdatomic.h>
#include <string.h>

#include <securec.h>

/* Calls until the armed one (0: none armed), and what it answers. */
static atomic_int g_countdown[2];
static atomic_int g_result[2];

/* The largest destination size libboundscheck accepts. */
static const size_t kDestMaxLimit = 0x7fffffff;

typedef errno_t (*MemcpyS)(void *, size_t, const void *, size_t);
typedef errno_t (*MemsetS)(void *, size_t, int, size_t);

void FailBoundsCheckCall(BoundsCheckFunction function, int nth, int result)
{
    atomic_store(&g_result[function], result);
    atomic_store(&g_countdown[function], nth > 0 ? nth : 0);
}

void ClearBoundsCheckFaults(void)
{
    atomic_store(&g_countdown[BOUNDS_CHECK_MEMCPY_S], 0);
    atomic_store(&g_countdown[BOUNDS_CHECK_MEMSET_S], 0);
}

/* True when this call is the armed one. */
static int ThisCallFails(BoundsCheckFunction function)
{
    int left = atomic_load(&g_countdown[function]);
    while (left > 0) {
        if (atomic_compare_exchange_weak(&g_countdown[function], &left, left - 1))
            return left == 1;
    }
    return 0;
}

static int ClearsDestination(int result)
{
    return result == EINVAL_AND_RESET || result == ERANGE_AND_RESET || result == EOVERLAP_AND_RESET;
}

/* The next definition, past this host's own: the library's. */
static void *Next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    if (ThisCallFails(BOUNDS_CHECK_MEMCPY_S)) {
        int result = atomic_load(&g_result[BOUNDS_CHECK_MEMCPY_S]);
        if (ClearsDestination(result) && dest != NULL && destMax > 0 && destMax <= kDestMaxLimit)
            memset(dest, 0, destMax);
        return result;
    }
    MemcpyS next;
    void *symbol = Next("memcpy_s");
    memcpy(&next, &symbol, sizeof(symbol));
    return next(dest, destMax, src, count);
}

errno_t memset_s(void *dest, size_t destMax, int c, size_t count)
{
    if (ThisCallFails(BOUNDS_CHECK_MEMSET_S)) {
        int result = atomic_load(&g_result[BOUNDS_CHECK_MEMSET_S]);
        if (ClearsDestination(result) && dest != NULL && destMax > 0 && destMax <= kDestMaxLimit)
            memset(dest, c, destMax);
        return result;
    }
    MemsetS next;
    void *symbol = Next("memset_s");
    memcpy(&next, &symbol, sizeof(symbol));
    return next(dest, destMax, c, count);
}
