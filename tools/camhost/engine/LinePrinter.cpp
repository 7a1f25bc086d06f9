// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Standard error of a batch, its status line among its other lines, and the records held for standard output.
#include "engine/LinePrinter.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/SafeFile.h"
#include "support/TextBytes.h"
#include "support/ToolLine.h"

namespace CamTools {

namespace {

constexpr char kClearLine[] = "\r\033[K";
/* Records held before they are written anyway. */
constexpr size_t kHeldRecords = size_t{ 64 } << 10;

size_t TerminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

/*
 * Standard output is the very terminal standard error is (the device both
 * name, however each was opened): a record written there lands on the
 * status line.
 */
bool OutputSharesTheTerminal()
{
    struct stat output = {};
    struct stat error = {};
    if (isatty(STDOUT_FILENO) == 0 || fstat(STDOUT_FILENO, &output) != 0 || fstat(STDERR_FILENO, &error) != 0)
        return false;
    return output.st_rdev == error.st_rdev;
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

LinePrinter::LinePrinter()
    : terminal_(isatty(STDERR_FILENO) != 0), recordsOnTerminal_(terminal_ && OutputSharesTheTerminal())
{
}

void LinePrinter::Status(const std::string &status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    if (atLineStart_)
        DrawLocked();
}

void LinePrinter::EndStatus()
{
    std::lock_guard<std::mutex> lock(mutex_);
    FlushLocked();
    ClearLocked();
    status_.clear();
}

void LinePrinter::DrawLocked()
{
    if (!terminal_ || status_.empty())
        return;
    /* One column short of the width, so the cursor never wraps to a new line. */
    std::string text = kClearLine + CutToColumns(status_, TerminalColumns() - 1);
    drawn_ = SafeFile::WriteAll(STDERR_FILENO, text);
}

void LinePrinter::ClearLocked()
{
    if (drawn_)
        SafeFile::WriteAll(STDERR_FILENO, kClearLine);
    drawn_ = false;
}

void LinePrinter::Pass(std::string_view text)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    FlushLocked();
    ClearLocked();
    SafeFile::WriteAll(STDERR_FILENO, text);
    /* A worker's unfinished line is left alone until it ends. */
    atLineStart_ = text.back() == '\n';
    if (atLineStart_)
        DrawLocked();
}

void LinePrinter::Error(const std::string &message)
{
    Line(kToolPrefix + Printable(message));
}

void LinePrinter::Line(const std::string &line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    FlushLocked();
    ClearLocked();
    /* A worker's unfinished line ends first, so the line starts a line of its own. */
    SafeFile::WriteAll(STDERR_FILENO, std::string(atLineStart_ ? "" : "\n") + line + "\n");
    atLineStart_ = true;
    DrawLocked();
}

bool LinePrinter::Record(std::string_view text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (heldError_ == 0)
        held_ += text;
    if (held_.size() >= kHeldRecords)
        return FlushLocked();
    errno = heldError_;
    return heldError_ == 0;
}

bool LinePrinter::Flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return FlushLocked();
}

bool LinePrinter::FlushLocked()
{
    if (!held_.empty() && heldError_ == 0) {
        /* Records to a file or a pipe leave the status line standing. */
        if (recordsOnTerminal_)
            ClearLocked();
        if (!SafeFile::WriteAll(STDOUT_FILENO, held_))
            heldError_ = errno;
    }
    held_.clear();
    errno = heldError_;
    return heldError_ == 0;
}

} /* namespace CamTools */
