// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Standard error of a batch: the progress line, and every other line around it.
#include "ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "SafeFile.h"
#include "TextBytes.h"

namespace CamTools {

namespace {

constexpr char kClearLine[] = "\r\033[K";

size_t TerminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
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

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled) {}

void ProgressLine::Show(size_t index, size_t count, const std::string &name)
{
    if (!enabled_)
        return;
    line_ = "[" + std::to_string(index + 1) + (count > 0 ? "/" + std::to_string(count) : "") + "] " + Printable(name);
    Draw();
}

void ProgressLine::Draw()
{
    /* One column short of the width, so the cursor never wraps to a new line. */
    std::string text = kClearLine + CutToColumns(line_, TerminalColumns() - 1);
    drawn_ = SafeFile::WriteAll(STDERR_FILENO, text);
}

void ProgressLine::Clear()
{
    if (drawn_)
        SafeFile::WriteAll(STDERR_FILENO, kClearLine);
    drawn_ = false;
}

void ProgressLine::Pass(std::string_view text)
{
    if (text.empty())
        return;
    Clear();
    SafeFile::WriteAll(STDERR_FILENO, text);
    atLineStart_ = text.back() == '\n';
    if (enabled_ && atLineStart_ && !line_.empty())
        Draw();
}

void ProgressLine::Error(const std::string &message)
{
    Clear();
    /* A child's unfinished line ends first, so the message starts a line of its own. */
    SafeFile::WriteAll(STDERR_FILENO, std::string(atLineStart_ ? "" : "\n") + "camhost: " + Printable(message) + "\n");
    atLineStart_ = true;
}

} /* namespace CamTools */
