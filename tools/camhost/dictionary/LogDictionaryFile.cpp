// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The log dictionary of a plug-in file, read with libelf, or of its JSON file.
#include "dictionary/LogDictionaryFile.h"

#include <algorithm>
#include <fstream>

#include "record/BoundedJson.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "tools/elf/elf_file.h"

namespace CamTools {

namespace {

/* A data file written by Json(): a JSON object where a plug-in file has its ELF header. */
bool IsJsonFile(const std::string &path)
{
    // Formatted extraction skips leading white space, so an indented JSON file still counts. A
    // file that can't be opened or is empty gives false and goes to ReadElf.
    std::ifstream file(path, std::ios::binary);
    char first = 0;
    return file >> first && first == '{';
}

} /* namespace */

LogDictionaryFile::LogDictionaryFile(const std::string &path)
{
    if (IsJsonFile(path))
        ReadJson(path);
    else
        ReadElf(path);
}

// Both readers set the id and its word here, so the two always agree. Bytes 12 34 56 78 (hex) give
// the word 0x78563412. Each byte is widened to uint32_t before its shift, since a promoted int
// would overflow for a top byte of 0x80 or more.
void LogDictionaryFile::SetBuildId(std::vector<uint8_t> buildId, const std::string &path)
{
    buildId_ = std::move(buildId);
    if (buildId_.size() < 4)
        throw ToolError(kExitUnreadable, path + ": no GNU build id");
    buildIdWord_ = static_cast<uint32_t>(buildId_[0]) | static_cast<uint32_t>(buildId_[1]) << 8 |
                   static_cast<uint32_t>(buildId_[2]) << 16 | static_cast<uint32_t>(buildId_[3]) << 24;
}

void LogDictionaryFile::ReadElf(const std::string &path)
{
    // The optional lets the try cover only the opening, while the parsed file stays alive for the
    // steps after it.
    std::optional<ElfFile> elf;
    try {
        elf.emplace(path);
    } catch (const std::exception &error) {
        /* libelf's reader names the file itself. */
        throw ToolError(kExitUnreadable, error.what());
    }
    SetBuildId(elf->BuildId(), path);

    std::optional<ElfSection> section = elf->Section("_hilog_");
    if (!section)
        throw ToolError(kExitUnreadable, path + ": no _hilog_ section");
    const std::vector<uint8_t> &bytes = section->bytes;
    size_ = bytes.size();
    // Each run up to a NUL becomes an entry at its starting offset: "ab\0cd\0" gives "ab" at 0 and
    // "cd" at 3. Neighbouring NULs give empty entries, and a last string without a NUL ends at the
    // section's end. Offsets come out rising, as Decode's binary search needs.
    for (size_t at = 0; at < bytes.size();) {
        auto end = std::find(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end(), uint8_t{ 0 });
        entries_.push_back({ static_cast<uint32_t>(at), std::string(bytes.begin() + static_cast<ptrdiff_t>(at), end) });
        at = static_cast<size_t>(end - bytes.begin()) + 1;
    }
}

/*
 * The file is checked as a whole before anything of it is used: a build id in
 * hex, the reference word that id gives, and formats at rising offsets that
 * fit the stated size. A file that fails any of these decodes nothing.
 */
void LogDictionaryFile::ReadJson(const std::string &path)
{
    auto bad = [&path](const std::string &why) {
        return ToolError(kExitUnreadable, path + ": not a log dictionary: " + why);
    };
    std::ifstream file(path, std::ios::binary);
    JsonFault fault;
    const nlohmann::json data = ParseBounded(file, fault);
    if (data.is_discarded())
        throw bad(fault.error);
    if (!data.is_object())
        throw bad("not a JSON object");
    // A missing key yields null and so fails the type check below. value() throws on anything but
    // an object, hence the check before it.
    const nlohmann::json &id = data.value("buildId", nlohmann::json());
    if (!id.is_string())
        throw bad("no buildId");
    std::string idText = id.get<std::string>();
    // Passing this means stoul below gets exactly two hex digits each time and can't throw.
    if (idText.empty() || idText.size() % 2 != 0 || idText.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw bad("buildId is not lower-case hex");
    std::vector<uint8_t> buildId;
    for (size_t at = 0; at < idText.size(); at += 2)
        buildId.push_back(static_cast<uint8_t>(std::stoul(idText.substr(at, 2), nullptr, 16)));
    if (buildId.size() < 4)
        throw bad("buildId has fewer than four bytes");
    // Must come before the referenceWord check, which compares with the word set here.
    SetBuildId(std::move(buildId), path);

    const nlohmann::json &word = data.value("referenceWord", nlohmann::json());
    // Compared at 64 bits, so a larger number can't match by losing its upper half.
    if (!word.is_number_unsigned() || word.get<uint64_t>() != buildIdWord_)
        throw bad("referenceWord is not the build id's word");
    const nlohmann::json &size = data.value("size", nlohmann::json());
    // With this bound, each offset below size_ fits the 32 bits it is stored in.
    if (!size.is_number_unsigned() || size.get<uint64_t>() > UINT32_MAX)
        throw bad("no size, or one past the offsets a reference can hold");
    size_ = size.get<size_t>();
    const nlohmann::json &formats = data.value("formats", nlohmann::json());
    if (!formats.is_array())
        throw bad("no formats");
    // The lowest offset the next format may start at, one past the previous format's NUL. Gaps are
    // allowed, overlaps are not.
    uint64_t next = 0;
    for (const nlohmann::json &entry : formats) {
        if (!entry.is_object() || !entry.value("offset", nlohmann::json()).is_number_unsigned() ||
            !entry.value("format", nlohmann::json()).is_string())
            throw bad("a format without offset or text");
        uint64_t offset = entry["offset"].get<uint64_t>();
        std::string format = entry["format"].get<std::string>();
        // The offset is tested against size_ first, so the subtraction can't wrap. Equality is
        // refused because the NUL needs a byte too: with size 6, "cd" at 3 fits, "cde" does not.
        if (offset < next || offset >= size_ || format.size() >= size_ - offset ||
            format.find('\0') != std::string::npos)
            throw bad("format at offset " + std::to_string(offset) + " overlaps another or the end");
        next = offset + format.size() + 1;
        entries_.push_back({ static_cast<uint32_t>(offset), std::move(format) });
    }
}

// Writes the same four keys that ReadJson checks, with the formats in offset order.
nlohmann::json LogDictionaryFile::Json() const
{
    nlohmann::json formats = nlohmann::json::array();
    for (const DictionaryEntry &entry : entries_)
        formats.push_back({ { "offset", entry.offset }, { "format", entry.format } });
    return { { "buildId", ToHex(buildId_.data(), buildId_.size()) },
             { "referenceWord", buildIdWord_ },
             { "size", size_ },
             { "formats", std::move(formats) } };
}

std::optional<std::string> LogDictionaryFile::Decode(uint32_t word, uint32_t offset) const
{
    if (word != buildIdWord_)
        return std::nullopt;
    // Only an entry's exact start counts. With entries at 0 and 3, offset 1 lands on the entry at
    // 3 and gives nothing, and offset 7 lands on the end.
    auto entry = std::lower_bound(entries_.begin(), entries_.end(), offset,
                                  [](const DictionaryEntry &e, uint32_t at) { return e.offset < at; });
    if (entry == entries_.end() || entry->offset != offset)
        return std::nullopt;
    return entry->format;
}

} /* namespace CamTools */
