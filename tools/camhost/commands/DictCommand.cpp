// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost dict: lists a plug-in's log dictionary and decodes its references.
#include "commands/DictCommand.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "support/ArgumentValue.h"
#include "dictionary/LogDictionaries.h"
#include "dictionary/LogDictionaryFile.h"
#include "engine/LogMarker.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "support/ToolLine.h"
#include "commands/plugin_location.h"

namespace CamTools {

namespace {

/* A reference found in a line: where it stands and what it says. */
struct Reference {
    size_t at;
    size_t length;
    uint32_t word;
    uint32_t offset;
};

bool InWord(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
}

/*
 * The reference that starts at line[at], as a log holds it: the word in
 * eight hex digits (0x before them or not), a colon and the offset in
 * decimal, standing apart from the text around it.
 */
std::optional<Reference> ReferenceAt(std::string_view line, size_t at)
{
    if (at > 0 && InWord(line[at - 1]))
        return std::nullopt;
    size_t start = at;
    if (line.substr(at, 2) == "0x" || line.substr(at, 2) == "0X")
        at += 2;
    constexpr size_t kWordDigits = 8;
    Reference reference{ start, 0, 0, 0 };
    const char *end = line.data() + line.size();
    auto word = std::from_chars(line.data() + at, end, reference.word, 16);
    if (word.ec != std::errc() || word.ptr != line.data() + at + kWordDigits || word.ptr == end || *word.ptr != ':')
        return std::nullopt;
    const char *digits = word.ptr + 1;
    if (digits == end || *digits < '0' || *digits > '9')
        return std::nullopt;
    auto offset = std::from_chars(digits, end, reference.offset, 10);
    if (offset.ec != std::errc() || (offset.ptr != end && InWord(*offset.ptr)))
        return std::nullopt;
    reference.length = static_cast<size_t>(offset.ptr - line.data()) - start;
    return reference;
}

std::vector<Reference> ReferencesIn(std::string_view line)
{
    std::vector<Reference> references;
    for (size_t at = 0; at < line.size(); ++at) {
        if (std::optional<Reference> reference = ReferenceAt(line, at)) {
            references.push_back(*reference);
            at += reference->length - 1;
        }
    }
    return references;
}

/* One reference as an argument: WORD:OFFSET, the word in hex (0x before it or not), the offset in either. */
Reference BareReference(const std::string &text)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw ToolError(kExitUsage, "--decode " + text + ": expected WORD:OFFSET");
    std::string word = text.substr(0, colon);
    if (word.size() <= 2 || (word[1] != 'x' && word[1] != 'X'))
        word = "0x" + word;
    return { 0, text.size(), ParseValue(word, 0xFFFFFFFFU, "--decode word"),
             ParseValue(text.substr(colon + 1), 0xFFFFFFFFU, "--decode offset") };
}

bool IsOneWord(const std::string &text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

} /* namespace */

void DictCommand::AddOptions(CLI::App &app)
{
    app.add_option("plugin", path_, "The plug-in file or its dictionary's JSON file (default: --plugin)");
    CLI::Option *decode = app.add_option(
                                 "--decode", decode_,
                                 "Print the format a WORD:OFFSET reference names, or a log line with each reference "
                                 "decoded (-: every line of standard input); may be given more than once")
                              ->expected(1)
                              ->allow_extra_args(false)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--json", json_, "Write the dictionary as JSON, the file a log reader decodes with")->excludes(decode);
}

int DictCommand::Run(const CommandContext &context)
{
    if (!decode_.empty())
        return Decode(context);
    const std::string &path = path_.empty() ? context.plugin : path_;
    if (json_) {
        std::printf("%s\n", LogDictionaryFile(path).Json().dump(2).c_str());
        return kExitAccepted;
    }
    return List(path);
}

int DictCommand::List(const std::string &path) const
{
    LogDictionaryFile dictionary(path);
    std::string id = ToHex(dictionary.BuildId().data(), dictionary.BuildId().size());
    std::printf("%s: build id %s, reference word 0x%08x, %zu formats in %zu bytes\n", Printable(path).c_str(),
                id.c_str(), dictionary.BuildIdWord(), dictionary.Entries().size(), dictionary.Size());
    std::printf("offset  format\n");
    for (const DictionaryEntry &entry : dictionary.Entries())
        std::printf("%6u  %s\n", entry.offset, Printable(entry.format).c_str());
    return kExitAccepted;
}

/**
 * \brief Decodes each --decode argument, in order
 *
 * An argument of one word is one reference: its format is printed, or
 * nothing when no dictionary holds it. Any other argument, and each line
 * of standard input for -, is a line of log text: it is printed with each
 * reference it holds replaced by its format; a reference that no dictionary
 * holds stays as it stands. Each reference not found is named on standard
 * error, and makes the status 1 (3 when the plug-in, the only dictionary
 * that could have held it, cannot be read). An argument that holds no reference at all
 * is a usage error, found before anything is printed.
 */
int DictCommand::Decode(const CommandContext &context) const
{
    /* What each argument holds, read before anything is printed. */
    struct Argument {
        bool alone = false; /* one reference, not a line */
        std::vector<Reference> references;
    };
    std::vector<Argument> arguments;
    for (const std::string &argument : decode_) {
        if (argument == "-")
            arguments.push_back({});
        else if (IsOneWord(argument))
            arguments.push_back({ true, { BareReference(argument) } });
        else if (arguments.push_back({ false, ReferencesIn(argument) }); arguments.back().references.empty())
            throw ToolError(kExitUsage, "--decode " + argument + ": no WORD:OFFSET reference in it");
    }

    LogDictionaries dictionaries(path_.empty() ? std::nullopt : std::optional(path_), context.plugin,
                                 DefaultDictionaryFolder());
    int status = kExitAccepted;
    /* The line with its references decoded, and whether every one was found. */
    auto decodeLine = [&](const std::string &line, const std::vector<Reference> &references) {
        std::string text;
        size_t copied = 0;
        bool all = true;
        for (const Reference &reference : references) {
            text.append(line, copied, reference.at - copied);
            copied = reference.at + reference.length;
            LogDictionaries::Miss miss;
            std::optional<std::string> format = dictionaries.Decode(reference.word, reference.offset, miss);
            if (format) {
                text += Printable(*format);
                continue;
            }
            all = false;
            text.append(line, reference.at, reference.length);
            char raw[40];
            std::snprintf(raw, sizeof(raw), "0x%08x:%u", reference.word, reference.offset);
            std::cout.flush();
            std::cerr << ToolLine("reference " + std::string(raw) + " " + miss.why);
            status = std::max(status, static_cast<int>(miss.status));
        }
        text.append(line, copied);
        return std::make_pair(text, all);
    };

    for (size_t i = 0; i < decode_.size(); ++i) {
        if (decode_[i] == "-") {
            std::string line;
            while (std::getline(std::cin, line)) {
                /* The line naming an input, whose name may look like a reference, stays as it is. */
                if (line.starts_with(kLogMarker))
                    std::cout << line << '\n';
                else
                    std::cout << decodeLine(line, ReferencesIn(line)).first << '\n';
            }
            if (std::cin.bad())
                throw ToolError(kExitUnreadable, "cannot read standard input");
            continue;
        }
        auto [text, all] = decodeLine(decode_[i], arguments[i].references);
        /* A reference alone that is not found has no line to show. */
        if (all || !arguments[i].alone)
            std::cout << text << '\n';
    }
    return status;
}

} /* namespace CamTools */
