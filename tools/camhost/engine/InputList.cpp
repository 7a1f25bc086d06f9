// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The images of a batch: paths given, folders walked, lists of paths read, one at a time.
#include "engine/InputList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#include "support/TextBytes.h"

#include "support/ToolError.h"
#include "support/ToolLine.h"

namespace CamTools {

namespace {

/* A folder with at least this many entries has them looked at by several threads at once. */
constexpr size_t kEntriesForThreads = 256;
constexpr unsigned kMostThreads = 8;

std::string Join(const std::string &folder, const std::string &name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

/*
 * stat() of every entry, relative to the open folder. A large folder's
 * entries are split among a few threads: on a folder share each answer
 * is a round trip, and a batch waits for all of them before it starts.
 */
template <typename Entry>
void StatEntries(int folder, std::vector<Entry> &entries)
{
    auto statRange = [folder, &entries](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Entry &entry = entries[i];
            struct stat info {};
            entry.error = fstatat(folder, entry.name.c_str(), &info, 0) == 0 ? 0 : errno;
            entry.mode = info.st_mode;
            entry.identity = FileIdentity::Of(info);
        }
    };
    const unsigned threads = entries.size() < kEntriesForThreads
                                 ? 1U
                                 : std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads);
    std::vector<std::thread> helpers;
    const size_t share = (entries.size() + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(statRange, std::min(entries.size(), t * share),
                                 std::min(entries.size(), (t + 1) * share));
        } catch (const std::system_error &) {
            /* No thread to spare: this one does that share too. */
            statRange(std::min(entries.size(), t * share), std::min(entries.size(), (t + 1) * share));
        }
    }
    statRange(0, std::min(entries.size(), share));
    for (std::thread &helper : helpers)
        helper.join();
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

/* How a line names the list file. */
std::string InputList::ListLabel() const
{
    return listName_ == "-" ? std::string("standard input") : listName_;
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
            if (listNames_ == 0 && !listEnded_)
                Note(ListLabel() + ": a list that names no file");
            listEnded_ = true;
            return std::nullopt;
        }
        std::string path(line, static_cast<size_t>(got));
        ++listLine_;
        if (!path.empty() && path.back() == separator_)
            path.pop_back();
        if (separator_ == '\n') {
            /* A list written on a system that ends its lines with CR LF. */
            if (!path.empty() && path.back() == '\r')
                path.pop_back();
            /* No file name holds a NUL: this is a NUL-separated list read line by line. */
            if (path.find('\0') != std::string::npos) {
                std::free(line);
                throw ToolError(kExitUsage, ListLabel() + ": line " + std::to_string(listLine_) +
                                                " holds a NUL byte, which no file name can: a list of names "
                                                "ended by NUL (find -print0) needs --null");
            }
        }
        if (path.empty())
            continue;
        ++listNames_;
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
std::optional<Input> InputList::Enter(const std::string &path, const FileIdentity &identity)
{
    for (const Folder &folder : folders_) {
        if (folder.device == identity.device && folder.inode == identity.inode) {
            Note(path + ": a link back to " + folder.path + ", not followed");
            return std::nullopt;
        }
    }
    DIR *directory = opendir(path.c_str());
    if (directory == nullptr)
        return Input{ path, std::string("cannot read folder: ") + std::strerror(errno), std::nullopt };
    Folder folder{ path, {}, 0, identity.device, identity.inode, yielded_ };
    errno = 0;
    while (const dirent *entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            folder.entries.push_back(Entry{ entry->d_name, 0, 0, {} });
    }
    int error = errno;
    if (error == 0) {
        std::sort(folder.entries.begin(), folder.entries.end(),
                  [](const Entry &a, const Entry &b) { return a.name < b.name; });
        StatEntries(dirfd(directory), folder.entries);
    }
    closedir(directory);
    if (error != 0)
        return Input{ path, std::string("cannot read folder: ") + std::strerror(error), std::nullopt };
    folders_.push_back(std::move(folder));
    return std::nullopt;
}

void InputList::Note(const std::string &note) const
{
    if (note_)
        note_(note);
    else
        std::cerr << ToolLine(note);
}

Input InputList::Yield(Input input)
{
    ++yielded_;
    return input;
}

std::optional<Input> InputList::Next()
{
    for (;;) {
        if (!folders_.empty()) {
            Folder &folder = folders_.back();
            if (folder.next == folder.entries.size()) {
                if (folders_.size() == 1 && yielded_ == folder.inputsBefore)
                    Note(folder.path + ": a folder that holds no file");
                folders_.pop_back();
                continue;
            }
            Entry &entry = folder.entries[folder.next++];
            std::string path = Join(folder.path, entry.name);
            /*
             * Every entry but a folder is an input, as its name on the command
             * line would be: a dangling link or a pipe is a record that says why
             * it was not judged, never left out unseen. It is not opened: a
             * device is not read for the sake of a walk.
             */
            if (entry.error != 0)
                return Yield(Input{ path, std::string("cannot read: ") + std::strerror(entry.error), std::nullopt });
            const FileIdentity identity = entry.identity;
            if (S_ISDIR(entry.mode)) {
                if (std::optional<Input> failed = Enter(path, identity))
                    return Yield(std::move(*failed));
                continue;
            }
            if (S_ISREG(entry.mode))
                return Yield(Input{ path, {}, identity });
            return Yield(Input{ path, "cannot read: not a regular file", std::nullopt });
        }
        std::optional<std::string> given = NextGiven();
        if (!given)
            return std::nullopt;
        struct stat info {};
        const bool stated = stat(given->c_str(), &info) == 0;
        if (stated && S_ISDIR(info.st_mode)) {
            if (std::optional<Input> failed = Enter(*given, FileIdentity::Of(info)))
                return Yield(std::move(*failed));
            continue;
        }
        /* Anything else named is judged as given, and a name that cannot be read says so then. */
        return Yield(Input{ std::move(*given), {}, stated ? std::optional(FileIdentity::Of(info)) : std::nullopt });
    }
}

} /* namespace CamTools */
