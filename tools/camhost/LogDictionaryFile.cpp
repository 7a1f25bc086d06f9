// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The log dictionary of a plug-in file, read with libelf.
#include "LogDictionaryFile.h"

#include <algorithm>

#include "ToolError.h"
#include "tools/elf/elf_file.h"

namespace CamTools {

// Turns the _hilog_ section of an ELF file into a table of format strings keyed by their byte
// offset. The constructor does all the file reading and throws kExitUnreadable when the file, its
// build id or the section is unusable; Decode then only searches the table.
LogDictionaryFile::LogDictionaryFile(const std::string &path)
{
    std::optional<ElfFile> elf;
    try {
        elf.emplace(path);
    } catch (const std::exception &error) {
        throw ToolError(kExitUnreadable, path + ": " + error.what());
    }
    buildId_ = elf->BuildId();
    if (buildId_.size() < 4)
        throw ToolError(kExitUnreadable, path + ": no GNU build id");
    // Little-endian: build id bytes 78 56 34 12 give 0x12345678.
    buildIdWord_ = static_cast<uint32_t>(buildId_[0]) | static_cast<uint32_t>(buildId_[1]) << 8 |
                   static_cast<uint32_t>(buildId_[2]) << 16 | static_cast<uint32_t>(buildId_[3]) << 24;

    std::optional<ElfSection> section = elf->Section("_hilog_");
    if (!section)
        throw ToolError(kExitUnreadable, path + ": no _hilog_ section");
    const std::vector<uint8_t> &bytes = section->bytes;
    size_ = bytes.size();
    // Entries are added in rising offset order, which Decode's binary search needs: "ab\0cd\0"
    // gives entries at 0 and 3.
    for (size_t at = 0; at < bytes.size();) {
        auto end = std::find(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end(), uint8_t{ 0 });
        entries_.push_back({ static_cast<uint32_t>(at), std::string(bytes.begin() + static_cast<ptrdiff_t>(at), end) });
        at = static_cast<size_t>(end - bytes.begin()) + 1;
    }
}

std::optional<std::string> LogDictionaryFile::Decode(uint32_t word, uint32_t offset) const
{
    if (word != buildIdWord_)
        return std::nullopt;
    auto entry = std::lower_bound(entries_.begin(), entries_.end(), offset,
                                  [](const DictionaryEntry &e, uint32_t at) { return e.offset < at; });
    // An offset inside a string, such as 1 in "ab", lands on the next entry, so only an exact
    // start matches.
    if (entry == entries_.end() || entry->offset != offset)
        return std::nullopt;
    return entry->format;
}

} /* namespace CamTools */
