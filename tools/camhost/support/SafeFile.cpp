// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Writes a file whole or not at all: a temporary file beside it, renamed over it.
#include "support/SafeFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/TextBytes.h"
#include "support/ToolError.h"

namespace CamTools {

namespace {

/* The temporary file; removed unless Keep() was called. */
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &target)
        : path_((target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string())
    {
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!kept_ && fd_ != kNotMade)
            unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool Made() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string &Path() const { return path_; }
    /* Closes the file, reporting what close says (a delayed write error). */
    bool Close()
    {
        int fd = fd_;
        fd_ = kClosed;
        return close(fd) == 0;
    }
    void Keep() { kept_ = true; }

private:
    static constexpr int kNotMade = -1;
    static constexpr int kClosed = -2;
    std::string path_;
    int fd_;
    bool kept_ = false;
};

/* The permission bits a new file gets from the process's umask. */
mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} /* namespace */

bool SafeFile::WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

ssize_t SafeFile::ReadSome(int fd, void *at, size_t size)
{
    ssize_t got;
    while ((got = read(fd, at, size)) < 0 && errno == EINTR) {
    }
    return got;
}

void SafeFile::WriteStandardOutput(std::string_view bytes, const std::string &what)
{
    if (!WriteAll(STDOUT_FILENO, bytes))
        throw ToolError(kExitUnreadable, errno == EPIPE ? "" : "cannot write " + what + ": " + std::strerror(errno));
}

void SafeFile::Write(const std::string &path, const std::vector<uint8_t> &bytes, Existing existing)
{
    auto fail = [&path](int error) {
        return ToolError(kExitUnreadable, path + ": cannot write: " + std::strerror(error));
    };
    namespace fs = std::filesystem;
    /* A link is kept: the file it leads to is the one replaced. */
    std::error_code error;
    fs::path target = path;
    if (fs::is_symlink(target, error)) {
        target = fs::canonical(target, error);
        if (error)
            throw fail(error.value());
    }
    struct stat before {};
    const bool exists = stat(target.c_str(), &before) == 0;
    if (!exists && errno != ENOENT)
        throw fail(errno);
    if (exists && existing == Existing::Refuse)
        throw ToolError(kExitUsage, path + " exists; --force replaces it");
    if (exists && !S_ISREG(before.st_mode))
        throw ToolError(kExitUnreadable, path + ": cannot write: not a regular file");

    TemporaryFile temporary(target);
    if (!temporary.Made())
        throw fail(errno);
    if (exists && fchown(temporary.Fd(), before.st_uid, before.st_gid) != 0) {
        /* Only root may give a file away; anyone else keeps the bits, not the owner. */
    }
    if (fchmod(temporary.Fd(), exists ? before.st_mode & 07777 : NewFileMode()) != 0)
        throw fail(errno);
    if (!WriteAll(temporary.Fd(), std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size())))
        throw fail(errno);
    if (fsync(temporary.Fd()) != 0)
        throw fail(errno);
    if (!temporary.Close())
        throw fail(errno);
    if (existing == Existing::Refuse) {
        /* Refuses, at the moment of the rename, a file made since the check above. */
        if (renameat2(AT_FDCWD, temporary.Path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                throw ToolError(kExitUsage, path + " exists; --force replaces it");
            throw fail(errno);
        }
    } else if (rename(temporary.Path().c_str(), target.c_str()) != 0) {
        throw fail(errno);
    }
    temporary.Keep();
    /* The new name reaches the disk with the folder; the data already has. */
    int folder = open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

} /* namespace CamTools */
