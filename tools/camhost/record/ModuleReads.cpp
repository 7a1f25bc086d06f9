// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads and modules: which module each read is of, which read of it, and whether it repeats a serial number.
#include "record/ModuleReads.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "support/TextBytes.h"

namespace CamTools {

namespace {

/* The number's bytes (half the hex); hex that is not hex stays itself, in lower case. */
std::string SerialKey(std::string_view serialHex)
{
    try {
        return FromHex(serialHex);
    } catch (const std::invalid_argument &) {
        std::string key(serialHex);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        return key;
    }
}

} /* namespace */

bool ModuleReads::Blank(std::string_view serialHex)
{
    auto all = [serialHex](char digit) {
        return std::all_of(serialHex.begin(), serialHex.end(),
                           [digit](char c) { return std::tolower(static_cast<unsigned char>(c)) == digit; });
    };
    return all('0') || all('f');
}

/* The first read of a new module. */
ModuleReadAnswer ModuleReads::Begin(Module &module, std::string_view file, bool passed)
{
    module.firstFile = file;
    module.reads = 1;
    module.firstPassed = module.lastPassed = passed;
    ++counts_.modules;
    counts_.firstPassPassed += passed ? 1 : 0;
    counts_.finalPassed += passed ? 1 : 0;
    module.passedOnce = passed;
    ModuleReadAnswer answer;
    answer.firstPassed = passed;
    return answer;
}

/* A later read of a module: its outcome is now the module's final one. */
ModuleReadAnswer ModuleReads::Again(Module &module, bool passed)
{
    const bool wasRetest = !module.firstPassed && module.lastPassed;
    counts_.finalPassed -= module.lastPassed ? 1 : 0;
    module.lastPassed = passed;
    counts_.finalPassed += passed ? 1 : 0;
    const bool isRetest = !module.firstPassed && module.lastPassed;
    counts_.retests = counts_.retests - (wasRetest ? 1 : 0) + (isRetest ? 1 : 0);
    ModuleReadAnswer answer;
    answer.read = ++module.reads;
    answer.firstRead = module.firstFile;
    answer.firstPassed = passed && !module.passedOnce;
    module.passedOnce = module.passedOnce || passed;
    return answer;
}

/**
 * \brief Which read of which module \a read is
 *
 * A read without a programmed serial number is a module of its own, its
 * first read. A read of a number met before is a later read of that
 * number's module, unless it is accepted and an earlier accepted read of
 * the number had other bytes: then it is a module that repeats the number
 * (duplicateOf names that first accepted read), and it fails. Reads of the
 * same bytes as such a repeat are later reads of the repeat. A read whose
 * bytes are unknown (no hash) is never taken for the same bytes.
 */
ModuleReadAnswer ModuleReads::Take(const ModuleRead &read)
{
    if (read.serialHex.empty() || Blank(read.serialHex)) {
        Module alone;
        return Begin(alone, read.file, read.passed);
    }
    auto [at, added] = serials_.try_emplace(SerialKey(read.serialHex));
    Serial &serial = at->second;
    if (added) {
        serial.held = read.accepted;
        serial.holderHash = read.hash;
        return Begin(serial.module, read.file, read.passed);
    }
    if (!read.accepted)
        return Again(serial.module, read.passed);
    if (!serial.held) {
        /* The first accepted read of a number whose earlier reads failed: a retest. */
        serial.held = true;
        serial.holderHash = read.hash;
        serial.holderFile = read.file;
        return Again(serial.module, read.passed);
    }
    if (read.hash && serial.holderHash && *read.hash == *serial.holderHash)
        return Again(serial.module, read.passed);

    const std::string &holder = serial.holderFile.empty() ? serial.module.firstFile : serial.holderFile;
    auto repeat = std::find_if(serial.repeats.begin(), serial.repeats.end(),
                               [&](const auto &entry) { return read.hash && entry.first == *read.hash; });
    ModuleReadAnswer answer;
    if (repeat != serial.repeats.end()) {
        answer = Again(repeat->second, false);
    } else if (read.hash) {
        answer = Begin(serial.repeats.emplace_back(*read.hash, Module{}).second, read.file, false);
    } else {
        Module alone;
        answer = Begin(alone, read.file, false);
    }
    answer.duplicateOf = holder;
    return answer;
}

} /* namespace CamTools */
