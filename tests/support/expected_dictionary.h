// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The log dictionary a log reader expects, read from the suite's data rather
// than from the plug-in's own table.
#ifndef TESTS_SUPPORT_EXPECTED_DICTIONARY_H
#define TESTS_SUPPORT_EXPECTED_DICTIONARY_H

#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CamTest {

struct ExpectedDictionary {
    /* Every format, in the order of the _hilog_ section. */
    std::vector<std::string> formats;
    /* The section's bytes: each format and its terminating zero, one after another. */
    std::string bytes;

    /* The format that starts at a section offset, if one does. */
    std::optional<std::string> At(uint32_t offset) const
    {
        uint32_t at = 0;
        for (const std::string &format : formats) {
            if (at == offset)
                return format;
            at += static_cast<uint32_t>(format.size() + 1);
        }
        return std::nullopt;
    }
};

/* tests/data/log_dictionary.txt: one format a line, "\n" written as the two characters. */
inline ExpectedDictionary LoadExpectedDictionary()
{
    const std::string path = std::string(CAM_TEST_DATA_DIR) + "/log_dictionary.txt";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    ExpectedDictionary dictionary;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::string format;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                format += '\n';
                ++i;
            } else {
                format += line[i];
            }
        }
        dictionary.formats.push_back(format);
        dictionary.bytes += format;
        dictionary.bytes += '\0';
    }
    return dictionary;
}

} /* namespace CamTest */

#endif /* TESTS_SUPPORT_EXPECTED_DICTIONARY_H */
