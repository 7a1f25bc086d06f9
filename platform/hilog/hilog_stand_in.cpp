// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// libhilog.so stand-in: renders dictionary-form lines to standard error.
#include "hilog_stand_in.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Formats each log call into fixed stack buffers, offers the line to an optional sink and then,
// while echo is on, writes it to standard error. Privacy flags are removed before formatting
// because vsnprintf does not know them. The sink and the switches are process-wide atomics, so the
// setters may be called while other threads are logging.
std::atomic<HiLogCaptureSink> g_sink{ nullptr };
std::atomic<void *> g_sinkContext{ nullptr };
std::atomic<bool> g_echo{ true };
std::atomic<bool> g_references{ false };

char LevelLetter(int level)
{
    switch (level) {
        case LOG_DEBUG:
            return 'D';
        case LOG_INFO:
            return 'I';
        case LOG_WARN:
            return 'W';
        case LOG_ERROR:
            return 'E';
        case LOG_FATAL:
            return 'F';
        default:
            return '?';
    }
}

/*
 * HiLog's privacy flags mean nothing to printf: "%{public}d" becomes "%d".
 * Into a buffer of the caller's: a line costs no heap, like the real service.
 */
void DropPrivacyFlags(const char *fmt, char *plain, size_t size)
{
    static constexpr std::string_view kFlags[] = { "{public}", "{private}" };
    // size must be at least 1, because the terminator is written even when nothing is copied. The
    // loop keeps one byte back for it, so a 1024-byte buffer holds at most 1023 characters.
    size_t at = 0;
    for (const char *p = fmt; *p != '\0' && at + 1 < size; ++p) {
        plain[at++] = *p;
        if (*p != '%')
            continue;
        for (std::string_view flag : kFlags) {
            // strncmp stops at the terminator, so a format that ends in '%' is not read past its
            // end.
            if (std::strncmp(p + 1, flag.data(), flag.size()) == 0) {
                // Leaves p on the closing brace, and the loop's own step then moves on. In
                // "%{public}d" p goes from 0 to 8, and the next character copied is the 'd' at 9.
                p += flag.size();
                break;
            }
        }
    }
    plain[at] = '\0';
}

} /* namespace */

extern "C" __attribute__((visibility("default"))) int
HiLogPrintDict(int type, int level, unsigned int domain, const char *tag, const void *dictRef, const char *fmt, ...)
{
    if (fmt == nullptr)
        return -1;

    char plain[1024];
    DropPrivacyFlags(fmt, plain, sizeof(plain));
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int written = std::vsnprintf(text, sizeof(text), plain, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    // After a formatting error the buffer's content cannot be relied on, and strlen below needs a
    // terminated string.
    if (written < 0)
        text[0] = '\0';

    size_t length = std::strlen(text);
    // The echo adds its own newline, so "abc\n\n" is cut to "abc" and does not print blank lines.
    while (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';

    HiLogCapturedLine line{};
    line.type = type;
    line.level = level;
    line.domain = domain;
    line.tag = tag;
    // A non-null dictRef must have 8 readable bytes. Without one the words stay zero from the
    // initialisation above.
    if (dictRef != nullptr)
        std::memcpy(line.dictWords, dictRef, sizeof(line.dictWords));
    line.fmt = fmt;
    // Points into this stack frame, so a sink that keeps the text must copy it before returning.
    line.text = text;

    if (HiLogCaptureSink sink = g_sink.load(std::memory_order_acquire))
        sink(&line, g_sinkContext.load(std::memory_order_acquire));
    if (!g_echo.load(std::memory_order_relaxed))
        return 0;
    /* A device's dictionary log keeps the reference, not the text: a log reader decodes it. */
    if (g_references.load(std::memory_order_relaxed) && dictRef != nullptr)
        std::fprintf(stderr, "%c %05X/%s: %08x:%u\n", LevelLetter(level), domain & 0xFFFFFu, tag != nullptr ? tag : "",
                     line.dictWords[0], line.dictWords[1]);
    else
        std::fprintf(stderr, "%c %05X/%s: %s\n", LevelLetter(level), domain & 0xFFFFFu, tag != nullptr ? tag : "",
                     text);
    // A formatting failure also ends in 0; only a null fmt gives -1.
    return 0;
}

extern "C" __attribute__((visibility("default"))) void HiLogStandInSetSink(HiLogCaptureSink sink, void *context)
{
    // Stored before the sink, so a thread whose acquire load sees the new sink also sees this
    // context or a later one.
    g_sinkContext.store(context, std::memory_order_release);
    g_sink.store(sink, std::memory_order_release);
}

extern "C" __attribute__((visibility("default"))) void HiLogStandInSetEcho(int enabled)
{
    g_echo.store(enabled != 0, std::memory_order_relaxed);
}

extern "C" __attribute__((visibility("default"))) void HiLogStandInSetReferences(int enabled)
{
    g_references.store(enabled != 0, std::memory_order_relaxed);
}
