// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Records what the plug-in hands to HiLog, through the stand-in's capture hook.
#include "log_capture.h"

#include "hilog_stand_in.h"

namespace CamTest {

LogCapture::LogCapture()
{
    HiLogStandInSetEcho(0);
    HiLogStandInSetSink([](const HiLogCapturedLine *line, void *context) { Sink(line, context); }, this);
}

LogCapture::~LogCapture()
{
    // Detaches the hook first, since its context is this object, whose members are about to go.
    HiLogStandInSetSink(nullptr, nullptr);
    HiLogStandInSetEcho(1);
}

void LogCapture::Sink(const void *raw, void *context)
{
    const auto *line = static_cast<const HiLogCapturedLine *>(raw);
    auto *self = static_cast<LogCapture *>(context);
    // Null strings become empty ones; fmt also keeps the raw pointer, so a null format stays
    // distinguishable from an empty one.
    LoggedLine copy{ line->type,
                     line->level,
                     line->domain,
                     line->tag ? line->tag : "",
                     line->dictWords[0],
                     line->dictWords[1],
                     line->fmt,
                     line->fmt ? line->fmt : "",
                     line->text ? line->text : "" };
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(std::move(copy));
}

std::vector<LoggedLine> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::Texts() const
{
    std::vector<std::string> texts;
    // Lines() returns a copy, so the loop runs without the lock.
    for (const LoggedLine &line : Lines())
        texts.push_back(line.text);
    return texts;
}

std::vector<std::string> LogCapture::Messages() const
{
    std::vector<std::string> messages;
    for (const std::string &text : Texts()) {
        // "T:12 open" has its space at 4, giving "open"; a text without the prefix or a space
        // stays whole.
        size_t body = text.rfind("T:", 0) == 0 ? text.find(' ') : std::string::npos;
        messages.push_back(body == std::string::npos ? text : text.substr(body + 1));
    }
    return messages;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

} /* namespace CamTest */
