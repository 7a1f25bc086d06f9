// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost dict: lists a plug-in's log dictionary and decodes its references.
#include "DictCommand.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "ArgumentValue.h"
#include "LogDictionaryFile.h"
#include "TextBytes.h"
#include "ToolError.h"

namespace CamTools {

namespace {

// Puts a format on one output line by turning each newline into a backslash and an n. Other
// characters, backslashes included, pass through unchanged.
std::string Escaped(const std::string &format)
{
    std::string text;
    for (char c : format)
        text += c == '\n' ? std::string("\\n") : std::string(1, c);
    return text;
}

} /* namespace */

// CLI11 keeps references to these members and fills them while parsing, so the object must outlive
// the parse and Run must come after it.
void DictCommand::AddOptions(CLI::App &app)
{
    app.add_option("plugin", path_, "The plug-in file or its dictionary's JSON file (default: --plugin)");
    CLI::Option *decode = app.add_option("--decode", reference_, "Print the format a WORD:OFFSET reference names");
    // The exclusion makes --json with --decode a usage error, so Run can test json_ first without
    // silently dropping a reference.
    app.add_flag("--json", json_, "Write the dictionary as JSON, the file a log reader decodes with")->excludes(decode);
}

int DictCommand::Run(const CommandContext &context)
{
    const std::string &path = path_.empty() ? context.plugin : path_;
    LogDictionaryFile dictionary(path);
    if (json_) {
        std::printf("%s\n", dictionary.Json().dump(2).c_str());
        return kExitAccepted;
    }
    if (reference_.empty()) {
        std::string id = ToHex(dictionary.BuildId().data(), dictionary.BuildId().size());
        std::printf("%s: build id %s, reference word 0x%08x, %zu formats in %zu bytes\n", Printable(path).c_str(),
                    id.c_str(), dictionary.BuildIdWord(), dictionary.Entries().size(), dictionary.Size());
        std::printf("offset  format\n");
        for (const DictionaryEntry &entry : dictionary.Entries())
            std::printf("%6u  %s\n", entry.offset, Escaped(entry.format).c_str());
        return kExitAccepted;
    }

    // Splits at the first colon: "12:34" has it at index 2, giving word "12" and offset "34". Any
    // further colon stays in the offset text.
    size_t colon = reference_.find(':');
    if (colon == std::string::npos)
        throw ToolError(kExitUsage, "--decode " + reference_ + ": expected WORD:OFFSET");
    uint32_t word = ParseValue(reference_.substr(0, colon), 0xFFFFFFFFU, "--decode word");
    uint32_t offset = ParseValue(reference_.substr(colon + 1), 0xFFFFFFFFU, "--decode offset");
    std::optional<std::string> format = dictionary.Decode(word, offset);
    if (format) {
        std::printf("%s\n", Escaped(*format).c_str());
        return kExitAccepted;
    }
    // The word is compared first, so when both parts are wrong only the word is blamed. The offset
    // is named only once the word matches.
    std::string why = word != dictionary.BuildIdWord()
                          ? "the word is not this file's build-id word " +
                                [&] {
                                    char text[16];
                                    std::snprintf(text, sizeof(text), "0x%08x", dictionary.BuildIdWord());
                                    return std::string(text);
                                }()
                          : "offset " + std::to_string(offset) + " is not the start of an entry";
    // The longest text is 10 characters of hex word, a colon and 10 decimal digits: 22 bytes with
    // the terminator.
    char raw[40];
    std::snprintf(raw, sizeof(raw), "0x%08x:%u", word, offset);
    // The miss goes to standard error, leaving standard output empty for a caller that captures
    // the decoded format.
    std::cerr << "camhost: reference " << raw << " is not in " << Printable(path) << ": " << why << std::endl;
    return kExitRejected;
}

} /* namespace CamTools */
