// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Bounded copies and clears that fail on demand: the test host defines
// memcpy_s and memset_s, so that the plug-in's calls reach them first.
#ifndef TESTS_FAULTS_BOUNDS_CHECK_FAULTS_H
#define TESTS_FAULTS_BOUNDS_CHECK_FAULTS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum BoundsCheckFunction { BOUNDS_CHECK_MEMCPY_S = 0, BOUNDS_CHECK_MEMSET_S = 1 } BoundsCheckFunction;

/*
 * The nth call of the function from now on (1: the next one) answers result
 * instead of doing its work, and leaves its destination as the library does
 * when it gives that answer: a *_AND_RESET result first sets the whole
 * destination (destMax bytes) to 0 for memcpy_s, to the fill value for
 * memset_s; any other result writes nothing. Every other call goes through
 * to the library. Arming a function again replaces its earlier fault.
 */
void FailBoundsCheckCall(BoundsCheckFunction function, int nth, int result);

/* Disarms both functions. */
void ClearBoundsCheckFaults(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TESTS_FAULTS_BOUNDS_CHECK_FAULTS_H */
