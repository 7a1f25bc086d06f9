// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads a built ELF file with libelf: sections, segments, dynamic table, notes.
#ifndef TOOLS_ELF_ELF_FILE_H
#define TOOLS_ELF_ELF_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CamTools {

struct ElfSection {
    std::string name;
    uint32_t type;
    uint64_t flags;
    uint64_t address;
    uint64_t fileOffset;
    uint64_t size;
    uint64_t alignment;
    std::vector<uint8_t> bytes;
};

struct ElfSegment {
    uint32_t type;
    uint32_t flags;
    uint64_t fileOffset;
    uint64_t address;
    uint64_t fileSize;
    uint64_t memorySize;
};

struct ElfDynamicSymbol {
    std::string name;
    unsigned char binding;
    unsigned char type;
    unsigned char visibility;
    bool defined;
    uint64_t size;
    uint64_t value; /* the address, for a defined symbol of a library */
};

struct ElfDynamicTag {
    int64_t tag;
    uint64_t value;
};

/* A 64-bit ELF file, read whole on construction; throws when it cannot be read. */
class ElfFile {
public:
    explicit ElfFile(const std::string &path);

    uint16_t Machine() const { return machine_; }
    const std::vector<ElfSection> &Sections() const { return sections_; }
    const std::vector<ElfSegment> &Segments() const { return segments_; }
    const std::vector<ElfDynamicSymbol> &DynamicSymbols() const { return dynamicSymbols_; }
    const std::vector<ElfDynamicTag> &DynamicTags() const { return dynamicTags_; }

    std::optional<ElfSection> Section(const std::string &name) const;
    /* Index of a section in Sections(), or -1. */
    int SectionIndex(const std::string &name) const;
    /* A string of the dynamic string table (for DT_SONAME, DT_NEEDED). */
    std::string DynamicString(uint64_t offset) const;
    /* Descriptor of the GNU build-id note; empty when there is none. */
    std::vector<uint8_t> BuildId() const;
    /*
     * The source file of the local function that starts at an address, as
     * the symbol table names it; empty when there is none (or no table).
     */
    std::string SourceFileOfFunction(uint64_t address) const;

private:
    uint16_t machine_ = 0;
    std::vector<ElfSection> sections_;
    std::vector<ElfSegment> segments_;
    std::vector<ElfDynamicSymbol> dynamicSymbols_;
    std::vector<ElfDynamicTag> dynamicTags_;
    struct LocalFunction {
        uint64_t address;
        std::string sourceFile;
    };
    std::vector<LocalFunction> localFunctions_;
};

/* The address at which a loaded library starts, found from one of its symbols. */
uintptr_t LoadBaseOf(const void *symbolInLibrary);

} /* namespace CamTools */

#endif /* TOOLS_ELF_ELF_FILE_H */
