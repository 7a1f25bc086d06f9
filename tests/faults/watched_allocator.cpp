// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// This test host's operator new and delete, and its count of heap blocks.
// The host exports them, so the plug-in's allocations reach them.
#include "watched_allocator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Replaces the global operator new and delete, and in a build without a sanitizer malloc, calloc
// and realloc too, with versions that do the usual work and keep a tally while a watch is on. The
// new forms funnel into Throwing or Nothrow and the delete forms into Release, which append to one
// shared event table. AllocatorWatch holds no state itself: its constructor resets the shared
// counters and raises the flag, Stop lowers it, and the results stay readable until the next watch
// begins.
#define CAM_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CAM_SANITIZED_HEAP 1
#endif
#endif

namespace {

std::atomic<bool> g_watching{ false };
std::atomic<bool> g_failThrowing{ false };
std::atomic<uint64_t> g_heapBlocks{ 0 };
std::atomic<uint64_t> g_failedThrowing{ 0 };
std::atomic<uint64_t> g_nothrowArrays{ 0 };
std::atomic<uint64_t> g_arrayDeletes{ 0 };

/* Fixed storage: recording must not allocate. */
constexpr size_t kMaxEvents = 16384;
CamTest::AllocatorEvent g_events[kMaxEvents];
std::atomic<size_t> g_eventCount{ 0 };

bool Watching()
{
    return g_watching.load(std::memory_order_acquire);
}

void Record(bool allocated, const void *block, size_t size)
{
    if (!Watching())
        return;
    // Claims a slot atomically, so that two threads never write the same one. The count goes on
    // rising past the table's end, where events are dropped, and Events() cuts it back: after
    // 20000 events the first 16384 remain.
    size_t at = g_eventCount.fetch_add(1, std::memory_order_relaxed);
    if (at < kMaxEvents)
        g_events[at] = { allocated, block, size };
}

void CountHeapBlock()
{
    if (Watching())
        g_heapBlocks.fetch_add(1, std::memory_order_relaxed);
}

void *Throwing(size_t size)
{
    if (Watching() && g_failThrowing.load(std::memory_order_relaxed)) {
        g_failedThrowing.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // malloc may answer null for size 0, which would be taken here for exhaustion, while operator
    // new must return a block. The event still records the size asked for, 0.
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    Record(true, block, size);
    return block;
}

void *Nothrow(size_t size, bool array) noexcept
{
    if (array && Watching())
        g_nothrowArrays.fetch_add(1, std::memory_order_relaxed);
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        Record(true, block, size);
    return block;
}

void Release(void *block, bool array) noexcept
{
    if (block == nullptr)
        return;
    if (array && Watching())
        g_arrayDeletes.fetch_add(1, std::memory_order_relaxed);
    // Recorded before the block is freed: afterwards another thread could be given the same
    // address, and its allocation might then stand ahead of this release in the table.
    Record(false, block, 0);
    std::free(block);
}

#ifdef CAM_SANITIZED_HEAP
/* The sanitizer owns malloc; it reports every block through its hook. */
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                                         void (*freeHook)(const volatile void *));
void SanitizerMallocHook(const volatile void *, size_t)
{
    CountHeapBlock();
}
void SanitizerFreeHook(const volatile void *) {}
#endif

} /* namespace */

#ifndef CAM_SANITIZED_HEAP
extern "C" {
// glibc's own entry points, by which the replacements reach the real heap; calling malloc by name
// from them would recurse.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size)
{
    // operator new arrives here too, through std::malloc, so Throwing and Nothrow do not count the
    // block themselves; that would count it twice.
    CountHeapBlock();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    CountHeapBlock();
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    CountHeapBlock();
    return __libc_realloc(block, size);
}
} /* extern "C" */
#endif

void *operator new(std::size_t size)
{
    return Throwing(size);
}

void *operator new[](std::size_t size)
{
    return Throwing(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return Nothrow(size, false);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return Nothrow(size, true);
}

void operator delete(void *block) noexcept
{
    Release(block, false);
}

void operator delete(void *block, std::size_t) noexcept
{
    Release(block, false);
}

void operator delete(void *block, const std::nothrow_t &) noexcept
{
    Release(block, false);
}

void operator delete[](void *block) noexcept
{
    Release(block, true);
}

void operator delete[](void *block, std::size_t) noexcept
{
    Release(block, true);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept
{
    Release(block, true);
}

namespace CamTest {

AllocatorWatch::AllocatorWatch(bool failThrowing)
{
#ifdef CAM_SANITIZED_HEAP
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(SanitizerMallocHook, SanitizerFreeHook) != 0;
    (void)hooked;
#endif
    g_heapBlocks = 0;
    g_failedThrowing = 0;
    g_nothrowArrays = 0;
    g_arrayDeletes = 0;
    g_eventCount = 0;
    g_failThrowing = failThrowing;
    // Raised last, with release order, so that a thread that sees the flag set also sees the
    // zeroed counters.
    g_watching.store(true, std::memory_order_release);
}

AllocatorWatch::~AllocatorWatch()
{
    // The flag is shared, so destroying an older watch also ends one begun after it.
    Stop();
}

void AllocatorWatch::Stop()
{
    g_watching.store(false, std::memory_order_release);
    g_failThrowing = false;
}

uint64_t AllocatorWatch::HeapBlocks() const
{
    return g_heapBlocks.load();
}

uint64_t AllocatorWatch::FailedThrowing() const
{
    return g_failedThrowing.load();
}

uint64_t AllocatorWatch::NothrowArrays() const
{
    return g_nothrowArrays.load();
}

uint64_t AllocatorWatch::ArrayDeletes() const
{
    return g_arrayDeletes.load();
}

std::vector<AllocatorEvent> AllocatorWatch::Events() const
{
    size_t count = std::min(g_eventCount.load(), kMaxEvents);
    // The copy allocates through operator new, which while watching would add to the table being
    // read or, with failThrowing, throw.
    return { g_events, g_events + count };
}

} /* namespace CamTest */
