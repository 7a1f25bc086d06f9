// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Writes a file whole or not at all: a temporary file beside it, renamed over it.
#ifndef TOOLS_CAMHOST_SUPPORT_SAFEFILE_H
#define TOOLS_CAMHOST_SUPPORT_SAFEFILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CamTools {

class SafeFile {
public:
    enum class Existing { Replace, Refuse };

    /*
     * Writes \a bytes to \a path through a temporary file in the same folder,
     * flushed to disk and renamed over the target, which keeps its permission
     * bits. On any failure the temporary file is gone and the target is as it
     * was. Throws ToolError: status 3 for a failed write, status 2 when the
     * target exists and \a existing is Refuse.
     */
    static void Write(const std::string &path, const std::vector<uint8_t> &bytes, Existing existing);

    /* Writes all of \a bytes to a descriptor; false with errno set when it would not take them. */
    static bool WriteAll(int fd, std::string_view bytes);
    /* One read of up to \a size bytes into \a at, again when a signal interrupts it; read's answer. */
    static ssize_t ReadSome(int fd, void *at, size_t size);

    /*
     * Writes all of \a bytes, \a what (an image, a page), to standard output
     * for -o -. Throws ToolError, status 3, when it cannot: a reader gone
     * away needs no line, any other failure says why.
     */
    static void WriteStandardOutput(std::string_view bytes, const std::string &what);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_SUPPORT_SAFEFILE_H */
