// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The log dictionaries a reference is decoded with: a file given, or the plug-in and share/'s.
#include "dictionary/LogDictionaries.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "support/TextBytes.h"
#include "support/ToolError.h"

namespace CamTools {

namespace {

std::string Word(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", word);
    return text;
}

/* Why a dictionary does not hold a reference. */
std::string WhyNot(const LogDictionaryFile &dictionary, const std::string &path, uint32_t word, uint32_t offset)
{
    std::string why = word != dictionary.BuildIdWord()
                          ? "the word is not this file's build-id word " + Word(dictionary.BuildIdWord())
                          : "offset " + std::to_string(offset) + " is not the start of an entry";
    return "is not in " + Printable(path) + ": " + why;
}

} /* namespace */

LogDictionaries::LogDictionaries(std::optional<std::string> file, std::string plugin, std::string folder)
    : file_(std::move(file)), plugin_(std::move(plugin)), folder_(std::move(folder))
{
}

/**
 * \brief Decodes one reference
 * \param word The reference's first word, of the build id
 * \param offset The format's offset in that build's _hilog_ section
 * \param miss Set to the reason when no dictionary holds the reference
 * \return The format; nothing when the reference names none
 *
 * A file named on the command line, or a dictionary in the folder, that
 * cannot be read throws its ToolError (status 3): it cannot decode anything.
 * The plug-in that cannot be read only matters when no file of the folder
 * holds the word either: that reference is then not decoded, with status 3,
 * and the references of other words still are.
 */
std::optional<std::string> LogDictionaries::Decode(uint32_t word, uint32_t offset, Miss &miss)
{
    const std::string &path = file_ ? *file_ : plugin_;
    if (!named_ && !pluginError_) {
        try {
            named_ = std::make_unique<LogDictionaryFile>(path);
        } catch (const ToolError &error) {
            if (file_)
                throw;
            pluginError_ = error.what();
        }
    }
    if (named_ && (file_ || named_->BuildIdWord() == word)) {
        std::optional<std::string> format = named_->Decode(word, offset);
        if (!format)
            miss.why = WhyNot(*named_, path, word, offset);
        return format;
    }

    if (const LogDictionaryFile *dictionary = FromFolder(word)) {
        std::optional<std::string> format = dictionary->Decode(word, offset);
        if (!format)
            miss.why = WhyNot(*dictionary, found_[word].first, word, offset);
        return format;
    }
    if (pluginError_) {
        miss.why = "is not decoded: " + Printable(*pluginError_) + ", and " + Printable(folder_) +
                   " holds no dictionary of it";
        miss.status = kExitUnreadable;
        return std::nullopt;
    }
    miss.why = WhyNot(*named_, path, word, offset) + ", and " + Printable(folder_) + " holds no dictionary of it";
    return std::nullopt;
}

/* The folder's dictionary for a word: the first file (by name) of a build id that starts with its bytes. */
const LogDictionaryFile *LogDictionaries::FromFolder(uint32_t word)
{
    auto known = found_.find(word);
    if (known != found_.end())
        return known->second.second.get();

    const uint8_t bytes[4] = { static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                               static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24) };
    const std::string prefix = ToHex(bytes, sizeof(bytes));
    std::set<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder_, error)) {
        std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() + 5 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - 5, 5, ".json") == 0)
            names.insert(entry.path().string());
    }
    auto &slot = found_[word];
    if (!names.empty()) {
        slot.first = *names.begin();
        slot.second = std::make_unique<LogDictionaryFile>(slot.first);
    }
    return slot.second.get();
}

} /* namespace CamTools */
