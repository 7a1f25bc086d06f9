// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Counts the heap allocations of the whole process: the benchmark host
// defines malloc and its kin, so the plug-in's (and operator new's) calls reach them.
#ifndef BENCH_ALLOC_COUNTER_H
#define BENCH_ALLOC_COUNTER_H

#include <cstdint>

namespace CamBench {

/* Allocations (malloc, calloc, realloc) since the process started. */
uint64_t AllocationCount();

} /* namespace CamBench */

#endif /* BENCH_ALLOC_COUNTER_H */
