// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The images of a batch: paths given, folders walked, lists of paths read, one at a time.
#ifndef TOOLS_CAMHOST_ENGINE_INPUTLIST_H
#define TOOLS_CAMHOST_ENGINE_INPUTLIST_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CamTools {

/* One input: a path to judge, or a folder that could not be read and why. */
/* Which file a path reaches, and when it was last changed, as stat() says. */
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modified = 0; /* seconds since the epoch */

    static FileIdentity Of(const struct stat &info)
    {
        return { info.st_dev, info.st_ino, static_cast<int64_t>(info.st_mtime) };
    }
};

struct Input {
    std::string path;
    std::string error;                    /* empty: an image to judge */
    std::optional<FileIdentity> identity; /* of the file, when the walk has looked at it already */
};

/*
 * Yields the paths given first, then those of the list file; a folder
 * among them stands for its entries, walked in byte order of their names,
 * sub-folders where they sort. Symbolic links are followed, except one
 * back to a folder the walk is already inside. An entry that is not a
 * regular file (a dangling link, a pipe, a device) is an input that could
 * not be read; a folder given that holds no entry but empty folders, and
 * a list that names no file, are noted. Only the folder being walked and
 * its parents are held, so a long list costs no memory.
 */
class InputList {
public:
    /*
     * Throws ToolError (status 3) when the list file cannot be opened. A
     * list of lines has a CR before each newline taken off; a NUL in one
     * of its names is a usage error (status 2), thrown by Next().
     */
    InputList(std::vector<std::string> paths, const std::optional<std::string> &listFile, bool nullSeparated);
    ~InputList();
    InputList(const InputList &) = delete;
    InputList &operator=(const InputList &) = delete;

    /* The next input, nullopt after the last; throws ToolError when the list file cannot be read. */
    std::optional<Input> Next();

    /* Where a note goes (a link not followed, an empty folder or list); by default a line on standard error. */
    void SetNoteWriter(std::function<void(const std::string &)> writer) { note_ = std::move(writer); }

private:
    /* What stat() said of one entry of a folder; error 0: the rest holds it. */
    struct Entry {
        std::string name;
        int error = 0;
        mode_t mode = 0;
        FileIdentity identity;
    };
    struct Folder {
        std::string path;
        std::vector<Entry> entries;
        size_t next = 0;
        dev_t device = 0;
        ino_t inode = 0;
        size_t inputsBefore = 0; /* inputs yielded before the walk entered it */
    };

    std::optional<std::string> NextGiven();
    std::optional<Input> Enter(const std::string &path, const FileIdentity &folder);
    void Note(const std::string &note) const;
    std::string ListLabel() const;
    Input Yield(Input input);

    std::vector<std::string> paths_;
    size_t nextPath_ = 0;
    std::FILE *list_ = nullptr;
    std::string listName_;
    size_t listLine_ = 0;  /* entries of the list read so far */
    size_t listNames_ = 0; /* names among them */
    bool listEnded_ = false;
    char separator_;
    std::vector<Folder> folders_;
    size_t yielded_ = 0;
    std::function<void(const std::string &)> note_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_INPUTLIST_H */
