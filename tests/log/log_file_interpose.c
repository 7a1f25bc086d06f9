// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Interposed libc functions of the log-file test host.
#define _GNU_SOURCE
#include "log_file_interpose.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// Puts the test host's own gettimeofday, time, getpid, syscall and fopen in front of the C
// library's: while its switch is on, each gives a faked answer or, for fopen, another folder, and
// otherwise the call is passed on. The switches and faked values are plain statics read without a
// lock, so they must be set while no other thread makes such calls. Only fopen's record of the
// count, last path and last mode is written under a lock.
static const char kCameraFolder[] = "/data/vendor/camera/";

static int g_fakeClock;
static struct timeval g_now;
static int g_clockResult;
static int g_fakeIds;
static int g_pid;
static int g_tid;
static char g_folder[512];
static int g_redirect;
/* The plug-in may open from many threads at once. */
static pthread_mutex_t g_openLock = PTHREAD_MUTEX_INITIALIZER;
static int g_openCount;
static char g_lastPath[512];
static char g_lastMode[16];

/* The next definition of a libc function, past this test host's own. */
#define NEXT(function, name)                      \
    do {                                          \
        void *next = dlsym(RTLD_NEXT, name);      \
        memcpy(&(function), &next, sizeof(next)); \
    } while (0)

void FakeClock(int enabled, struct timeval now, int result)
{
    g_fakeClock = enabled;
    g_now = now;
    g_clockResult = result;
}

void FakeIds(int enabled, int pid, int tid)
{
    g_fakeIds = enabled;
    g_pid = pid;
    g_tid = tid;
}

void RedirectCameraFolder(const char *folder)
{
    g_redirect = folder != NULL;
    snprintf(g_folder, sizeof(g_folder), "%s", folder ? folder : "");
    // Each call starts the record afresh, so a test counts only its own opens.
    g_openCount = 0;
    g_lastPath[0] = '\0';
    g_lastMode[0] = '\0';
}

int CameraFolderOpenCount(void)
{
    return g_openCount;
}
const char *LastCameraPath(void)
{
    // Points into the static buffer that the next redirected fopen overwrites.
    return g_lastPath;
}
const char *LastCameraMode(void)
{
    return g_lastMode;
}

int gettimeofday(struct timeval *tv, void *tz)
{
    if (g_fakeClock) {
        if (g_clockResult == 0)
            *tv = g_now;
        return g_clockResult;
    }
    int (*real)(struct timeval *, void *);
    NEXT(real, "gettimeofday");
    return real(tv, tz);
}

time_t time(time_t *result)
{
    if (g_fakeClock) {
        time_t now = g_clockResult == 0 ? g_now.tv_sec : (time_t)-1;
        if (result != NULL)
            *result = now;
        return now;
    }
    time_t (*real)(time_t *);
    NEXT(real, "time");
    return real(result);
}

pid_t getpid(void)
{
    if (g_fakeIds)
        return g_pid;
    // Ends in the syscall below, which fakes only SYS_gettid, so this is the kernel's own answer.
    return (pid_t)syscall(SYS_getpid);
}

long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    long args[6];
    // Six is the most arguments a Linux system call takes; number does not tell how many were
    // given.
    for (int i = 0; i < 6; ++i)
        args[i] = va_arg(ap, long);
    va_end(ap);
    if (g_fakeIds && number == SYS_gettid)
        return g_tid;
    long (*real)(long, ...);
    NEXT(real, "syscall");
    return real(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

FILE *fopen(const char *path, const char *mode)
{
    FILE *(*real)(const char *, const char *);
    NEXT(real, "fopen");
    if (!g_redirect || path == NULL || strncmp(path, kCameraFolder, sizeof(kCameraFolder) - 1) != 0)
        return real(path, mode);
    pthread_mutex_lock(&g_openLock);
    // Counted before the real open, so an open that fails counts too.
    ++g_openCount;
    snprintf(g_lastPath, sizeof(g_lastPath), "%s", path);
    snprintf(g_lastMode, sizeof(g_lastMode), "%s", mode);
    pthread_mutex_unlock(&g_openLock);
    char redirected[1024];
    // With folder /tmp/t, /data/vendor/camera/a.log is opened as /tmp/t/a.log, while g_lastPath
    // keeps the path asked for.
    snprintf(redirected, sizeof(redirected), "%s/%s", g_folder, path + sizeof(kCameraFolder) - 1);
    return real(redirected, mode);
}
