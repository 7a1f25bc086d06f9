// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Records what the plug-in hands to HiLog, through the stand-in's capture hook.
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H
#define TESTS_SUPPORT_LOG_CAPTURE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace CamTest {

struct LoggedLine {
    int type;
    int level;
    unsigned int domain;
    std::string tag;
    uint32_t buildIdWord;
    uint32_t formatOffset;
    const char *fmt;
    std::string format;
    std::string text;
};

/*
 * Captures every HiLog line while it exists and keeps the stand-in from
 * echoing to standard error. One at a time.
 */
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<LoggedLine> Lines() const;
    std::vector<std::string> Texts() const;
    /* The texts without their leading "T:<task id> ", which varies by thread. */
    std::vector<std::string> Messages() const;
    void Clear();

private:
    static void Sink(const void *line, void *context);

    mutable std::mutex mutex_;
    std::vector<LoggedLine> lines_;
};

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_LOG_CAPTURE_H */
