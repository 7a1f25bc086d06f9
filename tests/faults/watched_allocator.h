// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// This test host's own allocator: it counts the plug-in's allocations, keeps
// the order of its blocks, and fails the throwing ones on request.
#ifndef TESTS_FAULTS_WATCHED_ALLOCATOR_H
#define TESTS_FAULTS_WATCHED_ALLOCATOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CamTest {

/* One operator new or operator delete seen while watching. */
struct AllocatorEvent {
    bool allocated; /* true: new, false: delete */
    const void *block;
    size_t size; /* of a new; 0 for a delete */
};

/*
 * Watches the process's heap from construction until Stop() or destruction.
 * Every heap block obtained meanwhile is counted (malloc and its kin, and
 * operator new, which takes its blocks from malloc). With failThrowing, every
 * throwing operator new fails with std::bad_alloc; the non-throwing forms
 * still succeed. One watch at a time.
 */
class AllocatorWatch {
public:
    explicit AllocatorWatch(bool failThrowing = false);
    ~AllocatorWatch();
    AllocatorWatch(const AllocatorWatch &) = delete;
    AllocatorWatch &operator=(const AllocatorWatch &) = delete;

    void Stop();

    uint64_t HeapBlocks() const;
    uint64_t FailedThrowing() const;
    /* Non-throwing array allocations, and array deletes, seen. */
    uint64_t NothrowArrays() const;
    uint64_t ArrayDeletes() const;
    /* The operator new and delete calls, in order. Call after Stop(). */
    std::vector<AllocatorEvent> Events() const;
};

} /* namespace CamTest */

#endif /* TESTS_FAULTS_WATCHED_ALLOCATOR_H */
