// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// CamLogPrintFile: time-stamped records appended to one file per minute.
#include "cam_log_print_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "securec.h"

namespace {

constexpr size_t kRecordSize = 512;
constexpr size_t kPathSize = 512;

} /* namespace */

/**
 * \brief Appends one record to /data/vendor/camera/camera_MM_DD_hh_mm.log
 * \param fmt printf-style format of the caller's text
 *
 * The record is a line break, "MM-DD hh:mm:ss.uuuuuu", two spaces, the process
 * id, the thread id and the caller's text; it never exceeds 511 characters.
 * Each call opens the file for appending, hands the whole record to the
 * stream in one write and closes it, so records of concurrent callers never
 * interleave. Nothing is reported: a record that cannot be formatted or a
 * file that cannot be opened drops the record. The directory is never
 * created.
 */
void CamLogPrintFile(const char *fmt, ...)
{
    char record[kRecordSize] = {};

    struct timeval now = {};
    bool clockRead = gettimeofday(&now, nullptr) == 0;
    /* Converted even when the clock failed: the record then goes to time zero's file. */
    time_t seconds = now.tv_sec;
    struct tm local = {};
    (void)localtime_r(&seconds, &local);

    if (clockRead) {
        auto threadId = static_cast<int>(syscall(SYS_gettid));
        if (snprintf_s(record, kRecordSize, kRecordSize - 1, "\n%02d-%02d %02d:%02d:%02d.%06ld  %d %d ",
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       static_cast<long>(now.tv_usec), static_cast<int>(getpid()), threadId) < 0)
            return;
    }

    size_t used = std::strlen(record);
    va_list args;
    va_start(args, fmt);
    int appended = vsnprintf_truncated_s(record + used, kRecordSize - used, fmt, args);
    va_end(args);
    if (appended < 0)
        return;

    char path[kPathSize] = {};
    (void)snprintf_s(path, kPathSize, kPathSize - 1, "/data/vendor/camera/camera_%02d_%02d_%02d_%02d.log",
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);

    FILE *file = std::fopen(path, "ab+");
    if (file == nullptr)
        return;
    (void)std::fwrite(record, 1, std::strlen(record), file);
    (void)std::fclose(file);
}
