// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads and modules: which module each read is of, which read of it, and whether it repeats a serial number.
#ifndef TOOLS_CAMHOST_RECORD_MODULEREADS_H
#define TOOLS_CAMHOST_RECORD_MODULEREADS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/ContentHash.h"

namespace CamTools {

/* One read of one input, as the module rules see it. */
struct ModuleRead {
    std::string_view serialHex;              /* the serial number GetSN gave, hex; empty when there is none */
    std::optional<ContentHash::Digest> hash; /* of the dump's bytes; none when they were not read */
    bool accepted = false;                   /* the checksum test accepted it, and the line takes its module id */
    bool passed = false;                     /* its outcome, apart from a repeat of the serial number */
    std::string_view file;
};

/*
 * What the rules make of a read. Its module is named by the module's first
 * read: firstRead for a later read, the read's own file for a first one.
 */
struct ModuleReadAnswer {
    uint32_t read = 1;                      /* which read of its module: 1 for the first */
    std::optional<std::string> firstRead;   /* the file of the module's first read, when this is a later one */
    std::optional<std::string> duplicateOf; /* another module's first accepted read of this serial number */
    bool firstPassed = false;               /* it passed, and no earlier read of its module did */

    bool Repeated() const { return duplicateOf.has_value(); }
};

/* The modules of the reads taken so far. */
struct ModuleCounts {
    size_t modules = 0;
    size_t firstPassPassed = 0; /* modules whose first read passed */
    size_t finalPassed = 0;     /* modules whose last read passed */
    size_t retests = 0;         /* modules whose first read failed and whose last read passed */
};

/*
 * A read's module is the serial number it shows, when one is programmed;
 * a read without one is a module of its own. Only an accepted read holds
 * its number: a later accepted read of other bytes is another module with
 * the same number (a repeat), one of the same bytes another read of the
 * same module. A module's final outcome is its last read's.
 *
 * Reads are taken in order; per serial number this keeps its module's first
 * read, the first accepted read and its hash, and the modules that repeat
 * the number, never every read.
 */
class ModuleReads {
public:
    /* Which read of which module \a read is, and whether it repeats another module's serial number. */
    ModuleReadAnswer Take(const ModuleRead &read);
    const ModuleCounts &Counts() const { return counts_; }

    /* A serial number all 0x00 or all 0xFF (given as hex) was never programmed: it is no number. */
    static bool Blank(std::string_view serialHex);

private:
    struct Module {
        std::string firstFile;
        uint32_t reads = 0;
        bool firstPassed = false;
        bool lastPassed = false;
        bool passedOnce = false; /* some read of it passed */
    };
    struct Serial {
        Module module;     /* the module of this number, from its first read on, failed or accepted */
        bool held = false; /* an accepted read holds the number */
        std::optional<ContentHash::Digest> holderHash; /* the first accepted read's */
        std::string holderFile;                        /* that read's file, when it is not the module's first read */
        std::vector<std::pair<ContentHash::Digest, Module>> repeats; /* other bytes under the same number */
    };

    ModuleReadAnswer Begin(Module &module, std::string_view file, bool passed);
    ModuleReadAnswer Again(Module &module, bool passed);

    std::unordered_map<std::string, Serial> serials_; /* by the serial number's bytes */
    ModuleCounts counts_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_MODULEREADS_H */
