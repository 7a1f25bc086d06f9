// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The HiLog entry point the plug-in calls, and the capture hook of the stand-in.
#ifndef PLATFORM_HILOG_STAND_IN_H
#define PLATFORM_HILOG_STAND_IN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Log types and levels as HiLog numbers them. */
enum { LOG_APP = 0, LOG_INIT = 1, LOG_CORE = 3, LOG_KMSG = 4 };
enum { LOG_DEBUG = 3, LOG_INFO = 4, LOG_WARN = 5, LOG_ERROR = 6, LOG_FATAL = 7 };

/*
 * Prints one line in dictionary form: dictRef names the format inside the
 * calling library's format section, fmt is the same format in plain.
 */
int HiLogPrintDict(int type, int level, unsigned int domain, const char *tag, const void *dictRef, const char *fmt,
                   ...);

/* What the stand-in saw of one HiLogPrintDict call. */
typedef struct HiLogCapturedLine {
    int type;
    int level;
    unsigned int domain;
    const char *tag;
    uint32_t dictWords[2]; /* build-id word, format offset */
    const char *fmt;       /* the pointer the caller passed */
    const char *text;      /* the line rendered, {public} dropped */
} HiLogCapturedLine;

typedef void (*HiLogCaptureSink)(const HiLogCapturedLine *line, void *context);

/*
 * Stand-in only: hands every line to sink (null: none) as well as, while
 * echo is on, writing it to standard error. Echo starts on.
 */
void HiLogStandInSetSink(HiLogCaptureSink sink, void *context);
void HiLogStandInSetEcho(int enabled);
/*
 * Stand-in only: while on, the echo writes each line's reference as
 * WORD:OFFSET in hex and decimal ("dd00e26d:150") in place of its text, as
 * a device's dictionary log holds it. Off at start; the sink still gets the text.
 */
void HiLogStandInSetReferences(int enabled);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PLATFORM_HILOG_STAND_IN_H */
