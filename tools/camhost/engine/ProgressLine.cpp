// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Standard error of a batch: the progress line, and every other line around it.
#include "engine/ProgressLine.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "support/SafeFile.h"
#include "support/TextBytes.h"

namespace CamTools {

namespace {

constexpr char kClearLine[] = "\r\033[K";
/* Often enough to look alive, seldom enough to cost nothing. */
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
/* Reports held before they are written anyway. */
constexpr size_t kHeldReports = size_t{ 64 } << 10;

size_t TerminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

/*
 * The line whose redraw thread runs. Workers are forked while it does: the
 * thread does all its work (and every allocation) under the line's mutex, so
 * holding that mutex across a fork keeps the thread out of any lock a child
 * would then find taken for ever (a sanitizer's allocator holds one).
 */
ProgressLine *g_running = nullptr;
std::mutex *g_heldForFork = nullptr;

void BeforeFork()
{
    if (g_running != nullptr) {
        g_heldForFork = &g_running->ForkMutex();
        g_heldForFork->lock();
    }
}

void AfterFork()
{
    if (g_heldForFork != nullptr)
        std::exchange(g_heldForFork, nullptr)->unlock();
}

} /* namespace */

std::string CutToColumns(const std::string &text, size_t columns)
{
    size_t used = 0;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        /* From U+1100 on, a character may take two columns; counting two never wraps. */
        size_t width = lead < 0xE1 ? 1 : 2;
        if (used + width > columns)
            return text.substr(0, at);
        used += width;
        at += length;
    }
    return text;
}

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine()
{
    Stop();
}

void ProgressLine::Start(size_t total)
{
    std::unique_lock<std::mutex> lock(mutex_);
    total_ = total;
    start_ = std::chrono::steady_clock::now();
    if (!enabled_ || running_)
        return;
    running_ = true;
    static const int registered = pthread_atfork(BeforeFork, AfterFork, AfterFork);
    (void)registered;
    g_running = this;
    redraw_ = std::thread([this] { Redraw(); });
    /*
     * Workers may be forked at once: the thread must be in its loop by then,
     * not still starting (a sanitizer's runtime takes its own locks there).
     */
    wake_.wait(lock, [this] { return redrawing_; });
}

void ProgressLine::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        FlushLocked();
        ClearLocked();
    }
    wake_.notify_all();
    if (redraw_.joinable())
        redraw_.join();
    if (g_running == this)
        g_running = nullptr;
}

void ProgressLine::Update(size_t done, size_t failed, const std::string &next)
{
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = done;
    failed_ = failed;
    next_ = next;
}

/* The redraw thread: the line at a steady rate, whatever the batch is waiting for. */
void ProgressLine::Redraw()
{
    std::unique_lock<std::mutex> lock(mutex_);
    redrawing_ = true;
    wake_.notify_all();
    while (running_) {
        if (atLineStart_)
            DrawLocked();
        wake_.wait_for(lock, kRedrawInterval, [this] { return !running_; });
    }
}

std::string ProgressLine::Text() const
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char counts[96];
    std::snprintf(counts, sizeof(counts), "[%zu%s%s] %.0f per second, %zu failed", done_, total_ > 0 ? "/" : "",
                  total_ > 0 ? std::to_string(total_).c_str() : "",
                  seconds > 0 ? static_cast<double>(done_) / seconds : 0.0, failed_);
    return next_.empty() ? std::string(counts) : std::string(counts) + ": " + Printable(next_);
}

void ProgressLine::DrawLocked()
{
    /* One column short of the width, so the cursor never wraps to a new line. */
    std::string text = kClearLine + CutToColumns(Text(), TerminalColumns() - 1);
    drawn_ = SafeFile::WriteAll(STDERR_FILENO, text);
}

void ProgressLine::ClearLocked()
{
    if (drawn_)
        SafeFile::WriteAll(STDERR_FILENO, kClearLine);
    drawn_ = false;
}

void ProgressLine::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ClearLocked();
}

void ProgressLine::Pass(std::string_view text)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    FlushLocked();
    ClearLocked();
    SafeFile::WriteAll(STDERR_FILENO, text);
    /* A child's unfinished line is left alone until it ends. */
    atLineStart_ = text.back() == '\n';
}

void ProgressLine::Error(const std::string &message)
{
    Line("camhost: " + Printable(message));
}

void ProgressLine::Line(const std::string &line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    FlushLocked();
    ClearLocked();
    /* A child's unfinished line ends first, so the message starts a line of its own. */
    SafeFile::WriteAll(STDERR_FILENO, std::string(atLineStart_ ? "" : "\n") + line + "\n");
    atLineStart_ = true;
}

bool ProgressLine::Report(std::string_view text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (heldError_ == 0)
        held_ += text;
    if (held_.size() >= kHeldReports)
        return FlushLocked();
    errno = heldError_;
    return heldError_ == 0;
}

bool ProgressLine::Flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return FlushLocked();
}

bool ProgressLine::FlushLocked()
{
    if (!held_.empty() && heldError_ == 0) {
        ClearLocked();
        if (!SafeFile::WriteAll(STDOUT_FILENO, held_))
            heldError_ = errno;
    }
    held_.clear();
    errno = heldError_;
    return heldError_ == 0;
}

} /* namespace CamTools */
