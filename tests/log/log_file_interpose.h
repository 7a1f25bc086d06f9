// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Stand-ins for the clock, fopen and the process and thread ids, which the
// test host defines so that the plug-in's calls reach them.
#ifndef TESTS_LOG_LOG_FILE_INTERPOSE_H
#define TESTS_LOG_LOG_FILE_INTERPOSE_H

#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The clock: while faked, gettimeofday answers result and, on success, now;
 * time answers the seconds of now, or -1 when result is not 0.
 */
void FakeClock(int enabled, struct timeval now, int result);

/* The ids: while faked, getpid answers pid and the gettid system call tid. */
void FakeIds(int enabled, int pid, int tid);

/*
 * Files under the device's camera folder are opened under folder instead
 * (null: not redirected). Every such fopen is counted and its last path and
 * mode kept.
 */
void RedirectCameraFolder(const char *folder);
int CameraFolderOpenCount(void);
const char *LastCameraPath(void);
const char *LastCameraMode(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TESTS_LOG_LOG_FILE_INTERPOSE_H */
