// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The log dictionaries a reference is decoded with: a file given, or the plug-in and share/'s.
#ifndef TOOLS_CAMHOST_DICTIONARY_LOGDICTIONARIES_H
#define TOOLS_CAMHOST_DICTIONARY_LOGDICTIONARIES_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dictionary/LogDictionaryFile.h"
#include "support/ToolError.h"

namespace CamTools {

/*
 * A log may come from another build than the plug-in at hand, so without a
 * file named the reference's word picks the dictionary: the plug-in's when
 * the word is its build's, otherwise the JSON file of that build in the
 * share folder (named by the build id, whose first four bytes the word is).
 * Each file is read once, when a reference first needs it.
 */
class LogDictionaries {
public:
    /* Decodes with file alone; or, without one, with the plug-in, then with the folder's files. */
    LogDictionaries(std::optional<std::string> file, std::string plugin, std::string folder);

    /* Why a reference was not decoded, and the exit status that means. */
    struct Miss {
        std::string why;
        ExitStatus status = kExitRejected;
    };

    /* The format a reference names; or nothing, and why in miss. */
    std::optional<std::string> Decode(uint32_t word, uint32_t offset, Miss &miss);

private:
    const LogDictionaryFile *FromFolder(uint32_t word);

    std::optional<std::string> file_;
    std::string plugin_;
    std::string folder_;
    std::unique_ptr<LogDictionaryFile> named_; /* the file given, or the plug-in */
    std::optional<std::string> pluginError_;   /* why the plug-in could not be read */
    std::map<uint32_t, std::pair<std::string, std::unique_ptr<LogDictionaryFile>>> found_; /* by word */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_DICTIONARY_LOGDICTIONARIES_H */
