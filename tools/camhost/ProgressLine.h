// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Standard error of a batch: the progress line, and every other line around it.
#ifndef TOOLS_CAMHOST_PROGRESSLINE_H
#define TOOLS_CAMHOST_PROGRESSLINE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace CamTools {

/*
 * The progress line "[2/3] NAME" is drawn only when standard error is a
 * terminal, cut to its width, and cleared before anything else reaches
 * standard error or a report reaches standard output.
 */
class ProgressLine {
public:
    explicit ProgressLine(bool enabled);

    /* "[2/3] NAME"; a count of 0 is not known yet: "[2] NAME". */
    void Show(size_t index, size_t count, const std::string &name);
    void Clear();
    /* Output of a child (log lines, a plug-in's prints), passed on as it comes. */
    void Pass(std::string_view text);
    /* One line of camhost's own, "camhost: " and the message, escaped. */
    void Error(const std::string &message);

private:
    void Draw();

    bool enabled_;
    bool drawn_ = false;
    bool atLineStart_ = true;
    std::string line_;
};

/* The first \a columns columns of printable UTF-8 text, wide characters counted as two. */
std::string CutToColumns(const std::string &text, size_t columns);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_PROGRESSLINE_H */
