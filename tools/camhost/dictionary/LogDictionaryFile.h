// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The log dictionary of a plug-in file: its formats and its build-id word.
#ifndef TOOLS_CAMHOST_DICTIONARY_LOGDICTIONARYFILE_H
#define TOOLS_CAMHOST_DICTIONARY_LOGDICTIONARYFILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace CamTools {

struct DictionaryEntry {
    uint32_t offset;
    std::string format;
};

/*
 * What a log reader needs to turn a dictionary-form line back into text, read
 * from a plug-in file or from the JSON file written from one (Json()). Throws
 * ToolError (status 3) for a file that is neither an ELF file with a build id
 * and a _hilog_ section nor such a JSON file.
 */
class LogDictionaryFile {
public:
    explicit LogDictionaryFile(const std::string &path);

    /* The dictionary as a log reader's data file: build id, reference word, formats. */
    nlohmann::json Json() const;

    const std::vector<uint8_t> &BuildId() const { return buildId_; }
    /* The reference's first word: the build id's first four bytes, little-endian. */
    uint32_t BuildIdWord() const { return buildIdWord_; }
    const std::vector<DictionaryEntry> &Entries() const { return entries_; }
    size_t Size() const { return size_; }

    /* The format a reference names, or nothing when it names none of this file's. */
    std::optional<std::string> Decode(uint32_t word, uint32_t offset) const;

private:
    void ReadElf(const std::string &path);
    void ReadJson(const std::string &path);
    void SetBuildId(std::vector<uint8_t> buildId, const std::string &path);

    std::vector<uint8_t> buildId_;
    uint32_t buildIdWord_ = 0;
    std::vector<DictionaryEntry> entries_;
    size_t size_ = 0;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_DICTIONARY_LOGDICTIONARYFILE_H */
