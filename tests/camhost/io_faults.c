/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright (C) 2026 The T582KMWRA plug-in developers */
/* Preloaded into camhost: fails the calls CAMHOST_FAULT names (write, fsync, rename), as a full or failing disk would.
 * "pwrite" fails positioned writes (a database's) once CAMHOST_FAULT_AFTER bytes have been written through them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

static int Failing(const char *call)
{
    const char *fault = getenv("CAMHOST_FAULT");
    return fault != NULL && strcmp(fault, call) == 0;
}

/* Standard output and error keep working: the failure is the file's alone. */
ssize_t write(int fd, const void *bytes, size_t size)
{
    static ssize_t (*real)(int, const void *, size_t);
    if (fd > STDERR_FILENO && Failing("write")) {
        errno = ENOSPC;
        return -1;
    }
    if (real == NULL)
        *(void **)&real = dlsym(RTLD_NEXT, "write");
    return real(fd, bytes, size);
}

/* C++ streams write large blocks with writev. */
ssize_t writev(int fd, const struct iovec *blocks, int count)
{
    static ssize_t (*real)(int, const struct iovec *, int);
    if (fd > STDERR_FILENO && Failing("write")) {
        errno = ENOSPC;
        return -1;
    }
    if (real == NULL)
        *(void **)&real = dlsym(RTLD_NEXT, "writev");
    return real(fd, blocks, count);
}

int fsync(int fd)
{
    static int (*real)(int);
    if (Failing("fsync")) {
        errno = EIO;
        return -1;
    }
    if (real == NULL)
        *(void **)&real = dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (Failing("rename")) {
        errno = EIO;
        return -1;
    }
    if (real == NULL)
        *(void **)&real = dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static int (*real)(int, const char *, int, const char *, unsigned int);
    if (Failing("rename")) {
        errno = EIO;
        return -1;
    }
    if (real == NULL)
        *(void **)&real = dlsym(RTLD_NEXT, "renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

/* A database writes its pages where they belong: the disk fills up once so many bytes have gone there. */
static int FullAfter(size_t size)
{
    static atomic_size_t written;
    if (!Failing("pwrite"))
        return 0;
    const char *after = getenv("CAMHOST_FAULT_AFTER");
    const size_t room = after != NULL ? strtoull(after, NULL, 10) : 0;
    return atomic_fetch_add(&written, size) + size > room;
}

ssize_t pwrite(int fd, const void *bytes, size_t size, off_t offset)
{
    static ssize_t (*real)(int, const void *, size_t, off_t);
    if (FullAfter(size)) {
        errno = ENOSPC;
        return -1;
    }
    if (real == NULL)
        *(void **)&real = dlsym(RTLD_NEXT, "pwrite");
    return real(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void *bytes, size_t size, off64_t offset)
{
    static ssize_t (*real)(int, const void *, size_t, off64_t);
    if (FullAfter(size)) {
        errno = ENOSPC;
        return -1;
    }
    if (real == NULL)
        *(void **)&real = dlsym(RTLD_NEXT, "pwrite64");
    return real(fd, bytes, size, offset);
}
