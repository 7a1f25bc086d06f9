// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Standard error of a batch: the progress line, and every other line around it.
#ifndef TOOLS_CAMHOST_ENGINE_PROGRESSLINE_H
#define TOOLS_CAMHOST_ENGINE_PROGRESSLINE_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace CamTools {

/*
 * The one writer of a batch's terminal lines. Its progress line, "[2/3]
 * 12 per second, 1 failed: NAME" (NAME the input the batch waits for), is
 * drawn only when standard error is a terminal, redrawn at a steady rate
 * by a thread of its own while the batch runs (so a hanging image still
 * shows), cut to the terminal's width, and cleared before anything else
 * reaches standard error or a report reaches standard output.
 */
class ProgressLine {
public:
    explicit ProgressLine(bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    /* Starts the redraws; \a total 0: not known yet. */
    void Start(size_t total);
    /* Ends them and clears the line. */
    void Stop();
    /* \a done inputs written, \a failed of them failed; \a next is the one waited for. */
    void Update(size_t done, size_t failed, const std::string &next);

    void Clear();
    /* Output of a child (log lines, a plug-in's prints), passed on as it comes. */
    void Pass(std::string_view text);
    /* One line of camhost's own, "camhost: " and the message, escaped. */
    void Error(const std::string &message);
    /* One line as it is (escaped already), at the start of a line. */
    void Line(const std::string &line);
    /*
     * A report to standard output. Reports are held, up to a bound, and
     * written together (the line cleared first) by Flush(), or before
     * anything reaches standard error, so both streams keep their order.
     * False (errno set) when they cannot be written.
     */
    bool Report(std::string_view text);
    /* Writes the reports held; false (errno set) when they, or any before, could not be written. */
    bool Flush();

    /* The line as it would be drawn now (for a terminal of any width). */
    std::string Text() const;

    /* Held across a fork of the process, while the redraw thread runs. */
    std::mutex &ForkMutex() { return mutex_; }

private:
    void ClearLocked();
    bool FlushLocked();
    void DrawLocked();
    void Redraw();

    const bool enabled_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread redraw_;
    bool running_ = false;
    bool redrawing_ = false; /* the thread is in its loop */
    bool drawn_ = false;
    bool atLineStart_ = true;
    size_t total_ = 0;
    size_t done_ = 0;
    size_t failed_ = 0;
    std::string next_;
    std::string held_;  /* reports not written yet */
    int heldError_ = 0; /* why held reports could not be written */
    std::chrono::steady_clock::time_point start_;
};

/* The first \a columns columns of printable UTF-8 text, wide characters counted as two. */
std::string CutToColumns(const std::string &text, size_t columns);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_PROGRESSLINE_H */
