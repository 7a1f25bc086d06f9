// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// What a batch's status line says, redrawn by a thread of its own while the batch runs.
#include "engine/TerminalStatus.h"

#include <cstdio>

#include "engine/LinePrinter.h"
#include "support/TextBytes.h"

namespace CamTools {

namespace {

/* Often enough to look alive, seldom enough to cost nothing. */
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

} /* namespace */

TerminalStatus::TerminalStatus(LinePrinter &printer) : printer_(printer), start_(std::chrono::steady_clock::now()) {}

TerminalStatus::~TerminalStatus()
{
    Stop();
}

void TerminalStatus::Start(size_t total)
{
    std::lock_guard<std::mutex> lock(mutex_);
    total_ = total;
    start_ = std::chrono::steady_clock::now();
    if (!printer_.IsTerminal() || running_)
        return;
    running_ = true;
    redraw_ = std::thread([this] { Redraw(); });
}

void TerminalStatus::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (redraw_.joinable())
        redraw_.join();
    printer_.EndStatus();
}

void TerminalStatus::Update(size_t done, size_t failed, const std::string &next)
{
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = done;
    failed_ = failed;
    next_ = next;
}

/* The redraw thread: the line at a steady rate, whatever the batch is waiting for. */
void TerminalStatus::Redraw()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        printer_.Status(TextLocked());
        wake_.wait_for(lock, kRedrawInterval, [this] { return !running_; });
    }
}

std::string TerminalStatus::Text() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return TextLocked();
}

std::string TerminalStatus::TextLocked() const
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char counts[96];
    std::snprintf(counts, sizeof(counts), "[%zu%s%s] %.0f per second, %zu failed", done_, total_ > 0 ? "/" : "",
                  total_ > 0 ? std::to_string(total_).c_str() : "",
                  seconds > 0 ? static_cast<double>(done_) / seconds : 0.0, failed_);
    return next_.empty() ? std::string(counts) : std::string(counts) + ": " + Printable(next_);
}

} /* namespace CamTools */
