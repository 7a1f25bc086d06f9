// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The images of a batch: paths given, folders walked, lists of paths read, one at a time.
#include "InputList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "TextBytes.h"

#include "ToolError.h"

namespace CamTools {

namespace {

std::string Join(const std::string &folder, const std::string &name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

} /* namespace */

InputList::InputList(std::vector<std::string> paths, const std::optional<std::string> &listFile, bool nullSeparated)
    : paths_(std::move(paths)), separator_(nullSeparated ? '\0' : '\n')
{
    if (!listFile)
        return;
    listName_ = *listFile;
    list_ = listName_ == "-" ? stdin : std::fopen(listName_.c_str(), "r");
    if (list_ == nullptr)
        throw ToolError(kExitUnreadable, listName_ + ": cannot read: " + std::strerror(errno));
}

InputList::~InputList()
{
    if (list_ != nullptr && list_ != stdin)
        std::fclose(list_);
}

/* The next path of the command line or, after those, of the list file; empty entries skipped. */
std::optional<std::string> InputList::NextGiven()
{
    if (nextPath_ < paths_.size())
        return std::move(paths_[nextPath_++]);
    if (list_ == nullptr)
        return std::nullopt;
    char *line = nullptr;
    size_t capacity = 0;
    for (;;) {
        errno = 0;
        ssize_t got = getdelim(&line, &capacity, separator_, list_);
        if (got < 0) {
            bool failed = std::ferror(list_) != 0;
            int error = errno;
            std::free(line);
            if (failed)
                throw ToolError(kExitUnreadable, listName_ + ": cannot read: " + std::strerror(error));
            return std::nullopt;
        }
        std::string path(line, static_cast<size_t>(got));
        if (!path.empty() && path.back() == separator_)
            path.pop_back();
        if (path.empty())
            continue;
        std::free(line);
        return path;
    }
}

/**
 * \brief Starts walking the folder \a path, unless the walk is inside it
 * already (a link back up the tree)
 *
 * \return an input when the folder cannot be read, so the batch reports it
 */
std::optional<Input> InputList::Enter(const std::string &path, const struct stat &info)
{
    for (const Folder &folder : folders_) {
        if (folder.device == info.st_dev && folder.inode == info.st_ino) {
            std::string note = path + ": a link back to " + folder.path + ", not followed";
            if (note_)
                note_(note);
            else
                std::cerr << "camhost: " << Printable(note) << std::endl;
            return std::nullopt;
        }
    }
    DIR *directory = opendir(path.c_str());
    if (directory == nullptr)
        return Input{ path, std::string("cannot read folder: ") + std::strerror(errno) };
    Folder folder{ path, {}, 0, info.st_dev, info.st_ino };
    errno = 0;
    while (const dirent *entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            folder.names.emplace_back(entry->d_name);
    }
    int error = errno;
    closedir(directory);
    if (error != 0)
        return Input{ path, std::string("cannot read folder: ") + std::strerror(error) };
    std::sort(folder.names.begin(), folder.names.end());
    folders_.push_back(std::move(folder));
    return std::nullopt;
}

std::optional<Input> InputList::Next()
{
    for (;;) {
        if (!folders_.empty()) {
            Folder &folder = folders_.back();
            if (folder.next == folder.names.size()) {
                folders_.pop_back();
                continue;
            }
            std::string path = Join(folder.path, folder.names[folder.next++]);
            struct stat info {};
            if (stat(path.c_str(), &info) != 0) {
                /* A dangling link or a file gone since the listing is not an image of the folder. */
                if (errno == ENOENT || errno == ELOOP)
                    continue;
                return Input{ path, {} };
            }
            if (S_ISDIR(info.st_mode)) {
                if (std::optional<Input> failed = Enter(path, info))
                    return failed;
                continue;
            }
            if (S_ISREG(info.st_mode))
                return Input{ path, {} };
            continue;
        }
        std::optional<std::string> given = NextGiven();
        if (!given)
            return std::nullopt;
        struct stat info {};
        if (stat(given->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            if (std::optional<Input> failed = Enter(*given, info))
                return failed;
            continue;
        }
        /* Anything else named is judged as given, and a name that cannot be read says so then. */
        return Input{ std::move(*given), {} };
    }
}

} /* namespace CamTools */
