// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The FFRT task-id query the plug-in calls, and the stand-in's test controls.
#ifndef PLATFORM_FFRT_STAND_IN_H
#define PLATFORM_FFRT_STAND_IN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Id of the task the caller runs in. */
uint64_t ffrt_this_task_get_id(void);

/*
 * Stand-in only. Each thread is its own task, numbered from 1 in the order
 * threads first ask; a nonzero override makes every query answer it instead.
 * The query count tells a test how often the id was fetched.
 */
void FfrtStandInSetTaskId(uint64_t id);
uint64_t FfrtStandInQueryCount(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PLATFORM_FFRT_STAND_IN_H */
