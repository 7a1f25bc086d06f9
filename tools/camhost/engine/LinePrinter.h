// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Standard error of a batch, its status line among its other lines, and the records held for standard output.
#ifndef TOOLS_CAMHOST_ENGINE_LINEPRINTER_H
#define TOOLS_CAMHOST_ENGINE_LINEPRINTER_H

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace CamTools {

/*
 * The one writer of a batch's standard error. It knows whether that is a
 * terminal; only then does it draw a status line, cut to the terminal's
 * width, cleared before anything else reaches standard error, or a record
 * reaches standard output when that is the same terminal, and drawn again
 * after each other line. Records for standard output are held, up to a
 * bound, and written together, so that both streams keep their order.
 */
class LinePrinter {
public:
    LinePrinter();
    LinePrinter(const LinePrinter &) = delete;
    LinePrinter &operator=(const LinePrinter &) = delete;

    /* Standard error is a terminal: a status line can be drawn. */
    bool IsTerminal() const { return terminal_; }

    /* Draws \a status as the status line (on a terminal, at the start of a line), and again after each line. */
    void Status(const std::string &status);
    /* Clears the status line for good. */
    void EndStatus();

    /* Output of a worker (log lines, a plug-in's prints), passed on as it comes. */
    void Pass(std::string_view text);
    /* One line of camhost's own, "camhost: " and the message, escaped. */
    void Error(const std::string &message);
    /* One line as it is (escaped already), at the start of a line. */
    void Line(const std::string &line);
    /*
     * A record for standard output, held; the records held are written by
     * Flush(), once they pass a bound, or before anything reaches standard
     * error. False (errno set) when they cannot be written.
     */
    bool Record(std::string_view text);
    /* Writes the records held; false (errno set) when they, or any before, could not be written. */
    bool Flush();

private:
    void ClearLocked();
    void DrawLocked();
    bool FlushLocked();

    const bool terminal_;
    const bool recordsOnTerminal_; /* standard output is the terminal of the status line */
    std::mutex mutex_;
    std::string status_;
    bool drawn_ = false;
    bool atLineStart_ = true;
    std::string held_;  /* records not written yet */
    int heldError_ = 0; /* why held records could not be written */
};

/* The first \a columns columns of printable UTF-8 text, wide characters counted as two. */
std::string CutToColumns(const std::string &text, size_t columns);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_LINEPRINTER_H */
