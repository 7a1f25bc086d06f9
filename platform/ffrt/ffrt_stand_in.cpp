// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// libffrt.so stand-in: every thread is a task with an id of its own.
#include "ffrt_stand_in.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_nextId{ 1 };
std::atomic<uint64_t> g_override{ 0 };
std::atomic<uint64_t> g_queries{ 0 };

} /* namespace */

extern "C" __attribute__((visibility("default"))) uint64_t ffrt_this_task_get_id(void)
{
    g_queries.fetch_add(1, std::memory_order_relaxed);
    if (uint64_t id = g_override.load(std::memory_order_relaxed))
        return id;
    thread_local uint64_t ownId = g_nextId.fetch_add(1, std::memory_order_relaxed);
    return ownId;
}

extern "C" __attribute__((visibility("default"))) void FfrtStandInSetTaskId(uint64_t id)
{
    g_override.store(id, std::memory_order_relaxed);
}

extern "C" __attribute__((visibility("default"))) uint64_t FfrtStandInQueryCount(void)
{
    return g_queries.load(std::memory_order_relaxed);
}
