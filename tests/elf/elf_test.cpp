// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The built file as a loader and a log reader see it.
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/elf/elf_file.h"
#include "support/expected_dictionary.h"
#include "support/plugin_host.h"

namespace CamTest {
namespace {

using namespace CamTools;

using ::testing::UnorderedElementsAre;

// Reads the plug-in from disk with ElfFile, without loading it, and checks its dynamic table,
// symbols, sections and segments against what its users rely on. Each test gets a fresh fixture
// with its own elf_, so no state passes between tests and their order is free. Tags feeds the
// checks of names and binding flags, InstructionAt turns a symbol's address into the code found
// there, and FirstLoadSegment gives the range that the log dictionary must fall in.
class BuiltLibrary : public ::testing::Test {
protected:
    ElfFile elf_{ PluginPath() };

    // Keeps table order and repeats, since a tag such as DT_NEEDED occurs once per library; an
    // empty result means that the tag is absent. Values come back raw: for a name they are string
    // table offsets, which the caller passes to DynamicString.
    std::vector<uint64_t> Tags(int64_t tag) const
    {
        std::vector<uint64_t> values;
        for (const ElfDynamicTag &entry : elf_.DynamicTags()) {
            if (entry.tag == tag)
                values.push_back(entry.value);
        }
        return values;
    }
    /* The instruction word at an address of the code, or nothing when no
       executable section holds it. AArch64 code is little-endian. */
    std::optional<uint32_t> InstructionAt(uint64_t address) const
    {
        for (const ElfSection &section : elf_.Sections()) {
            // All four bytes must lie in the section. With 16 bytes at 0x1000, address 0x100c is
            // accepted, as it ends at 0x1010, while 0x100d would run one byte over and is passed
            // by.
            if ((section.flags & SHF_EXECINSTR) == 0 || address < section.address ||
                address + 4 > section.address + section.bytes.size())
                continue;
            const uint8_t *at = section.bytes.data() + (address - section.address);
            // The top byte is widened to unsigned before its shift: a uint8_t promotes to int,
            // where 0xd5 << 24 does not fit. The bytes 5f 24 03 d5 give 0xd503245f.
            return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24);
        }
        return std::nullopt;
    }
    const ElfSegment &FirstLoadSegment() const
    {
        // ELF lists loadable segments by ascending address, so the first one found is also the
        // lowest in memory.
        auto it = std::find_if(elf_.Segments().begin(), elf_.Segments().end(),
                               [](const ElfSegment &s) { return s.type == PT_LOAD; });
        EXPECT_NE(it, elf_.Segments().end());
        return *it;
    }
};

TEST_F(BuiltLibrary, NamesItselfAndItsPlatformLibraries)
{
    std::vector<uint64_t> soname = Tags(DT_SONAME);
    ASSERT_EQ(soname.size(), 1U);
    EXPECT_EQ(elf_.DynamicString(soname[0]), "cam.KVO.t582kmwra.so");

    std::set<std::string> needed;
    for (uint64_t offset : Tags(DT_NEEDED))
        needed.insert(elf_.DynamicString(offset));
    // Only these three are required; further entries in the needed list do not fail the test.
    for (const char *library : { "libboundscheck.so", "libhilog.so", "libffrt.so" })
        EXPECT_EQ(needed.count(library), 1U) << library;
}

TEST_F(BuiltLibrary, ExportsExactlyItsFourSymbols)
{
    std::vector<std::string> exported;
    for (const ElfDynamicSymbol &symbol : elf_.DynamicSymbols()) {
        // Imports are in the same table but undefined, and local or hidden symbols cannot be bound
        // from outside, so none of them counts as an export.
        if (symbol.defined && symbol.binding != STB_LOCAL && symbol.visibility == STV_DEFAULT)
            exported.push_back(symbol.name);
    }
    // The match is exact apart from order, so one extra symbol leaking out fails it as surely as a
    // missing one. The last name is the mangled CamLogPrintFile(const char *, ...).
    EXPECT_THAT(exported, UnorderedElementsAre("GetSpec", "GetParam", "gHalLogLevel", "_Z15CamLogPrintFilePKcz"));

    for (const ElfDynamicSymbol &symbol : elf_.DynamicSymbols()) {
        if (symbol.name == "gHalLogLevel") {
            EXPECT_EQ(symbol.type, STT_OBJECT);
            EXPECT_EQ(symbol.size, 4U);
        }
        if (symbol.name == "GetSpec" || symbol.name == "GetParam" || symbol.name == "_Z15CamLogPrintFilePKcz") {
            EXPECT_EQ(symbol.type, STT_FUNC) << symbol.name;
        }
    }
}

TEST_F(BuiltLibrary, CarriesASixteenByteBuildId)
{
    EXPECT_EQ(elf_.BuildId().size(), 16U);
}

TEST_F(BuiltLibrary, LogDictionaryFollowsTheNoteInTheFirstReadOnlySegment)
{
    int noteIndex = elf_.SectionIndex(".note.gnu.build-id");
    int dictionaryIndex = elf_.SectionIndex("_hilog_");
    // A negative index means no such section. This must be ruled out first: with the note missing
    // at -1, a dictionary at index 0 would satisfy the next check.
    ASSERT_GE(noteIndex, 0);
    ASSERT_EQ(dictionaryIndex, noteIndex + 1);
    const ElfSection &note = elf_.Sections()[static_cast<size_t>(noteIndex)];
    const ElfSection &dictionary = elf_.Sections()[static_cast<size_t>(dictionaryIndex)];

    EXPECT_EQ(dictionary.type, static_cast<uint32_t>(SHT_PROGBITS));
    EXPECT_EQ(dictionary.flags, static_cast<uint64_t>(SHF_ALLOC));
    // Alignment 1 lets the section start at the very byte where the note ends, with no padding, as
    // the next two checks demand of both address and file offset.
    EXPECT_EQ(dictionary.alignment, 1U);
    EXPECT_EQ(dictionary.address, note.address + note.size);
    EXPECT_EQ(dictionary.fileOffset, note.fileOffset + note.size);

    const ElfSegment &first = FirstLoadSegment();
    EXPECT_EQ(first.flags, static_cast<uint32_t>(PF_R));
    EXPECT_GE(dictionary.address, first.address);
    // Measured against the segment's size in the file, not in memory, so the whole dictionary is
    // backed by file bytes.
    EXPECT_LE(dictionary.address + dictionary.size, first.address + first.fileSize);
}

TEST_F(BuiltLibrary, LogDictionaryHoldsEveryFormatAndNothingElse)
{
    std::optional<ElfSection> dictionary = elf_.Section("_hilog_");
    ASSERT_TRUE(dictionary);
    /* Byte for byte what a log reader expects, kept as data apart from the plug-in's table. */
    const ExpectedDictionary expected = LoadExpectedDictionary();
    EXPECT_EQ(std::string(dictionary->bytes.begin(), dictionary->bytes.end()), expected.bytes);

    /* And its shape: the module's formats first, each file's by line number. */
    std::vector<std::string> formats;
    // The section is a run of NUL-terminated strings, and each step skips one string and its
    // terminator. For "ab\0c\0" the offsets are 0, 3 and then 5, the end. Padding would show up as
    // an empty string, which the pattern below rejects.
    for (size_t at = 0; at < dictionary->bytes.size();) {
        std::string format(reinterpret_cast<const char *>(dictionary->bytes.data() + at));
        formats.push_back(format);
        at += format.size() + 1;
    }
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.front(), "T:%{public}u T582KMWRA_Spec<68>: %{public}s memset_s failed\n");
    EXPECT_EQ(formats.back(), "T:%{public}u GetFuseidData<668>: %{public}s memcpy otp fuse id info fail");
    // The group captures the source line number. The optional ~ admits destructors, and [\s\S]* is
    // used because a dot would stop at the newline that some formats end with.
    const std::regex shape(R"(T:%\{public\}u ~?[A-Za-z0-9_]+<([0-9]+)>: [\s\S]*)");
    std::vector<int> lines;
    for (const std::string &format : formats) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(format, match, shape)) << format;
        lines.push_back(std::stoi(match[1]));
        // Matches a % followed by neither { nor %, so "%d" is caught and "%{public}d" is not.
        std::regex bare("%[^{%]");
        EXPECT_FALSE(std::regex_search(format, bare)) << "conversion without {public}: " << format;
    }
    int descents = 0;
    for (size_t i = 1; i < lines.size(); ++i)
        descents += lines[i] < lines[i - 1] ? 1 : 0;
    EXPECT_EQ(descents, 1) << "two files, each in line order";
    auto debugInfo = std::find_if(formats.begin(), formats.end(),
                                  [](const std::string &f) { return f.find("GetOtpDebugInfo<29>") != f.npos; });
    auto sensorType = std::find_if(formats.begin(), formats.end(),
                                   [](const std::string &f) { return f.find("GetSensorType<94>") != f.npos; });
    EXPECT_LT(debugInfo, sensorType);
}

TEST_F(BuiltLibrary, IsHardenedAsAPlatformLibrary)
{
    bool relro = false, stack = false;
    for (const ElfSegment &segment : elf_.Segments()) {
        relro = relro || segment.type == PT_GNU_RELRO;
        if (segment.type == PT_GNU_STACK) {
            // The header has to be present as well as non-executable, because without it a loader
            // may fall back to an executable stack.
            stack = true;
            EXPECT_EQ(segment.flags & PF_X, 0U) << "executable stack";
        }
    }
    EXPECT_TRUE(relro);
    EXPECT_TRUE(stack);

    // Immediate binding can be recorded in three ways: a tag of its own, a bit in DT_FLAGS or a
    // bit in DT_FLAGS_1. Any one suffices. Together with RELRO it lets the loader make the
    // function address table read-only once relocation is done.
    bool bindNow = !Tags(DT_BIND_NOW).empty();
    for (uint64_t flags : Tags(DT_FLAGS)) {
        bindNow = bindNow || (flags & DF_BIND_NOW) != 0;
        EXPECT_EQ(flags & DF_TEXTREL, 0U);
    }
    for (uint64_t flags : Tags(DT_FLAGS_1))
        bindNow = bindNow || (flags & DF_1_NOW) != 0;
    EXPECT_TRUE(bindNow);
    // Text relocations can likewise be announced by a flag or by a tag, so both forms must be
    // absent.
    EXPECT_TRUE(Tags(DT_TEXTREL).empty());
}

/* Built with -mbranch-protection=standard, a function that the host calls
   through a pointer opens on a landing pad: BTI c, or PACIASP, which signs the
   return address and is a landing pad too. The GNU property note would say so
   only if every object linked in were marked, and Debian's start files are not,
   so the code itself is read. */
TEST_F(BuiltLibrary, OnAArch64TheExportedFunctionsOpenOnALandingPad)
{
    if (elf_.Machine() != EM_AARCH64)
        GTEST_SKIP() << "branch protection is checked in the AArch64 builds";
    constexpr uint32_t btiC = 0xd503245f;
    constexpr uint32_t paciasp = 0xd503233f;

    std::set<std::string> checked;
    for (const ElfDynamicSymbol &symbol : elf_.DynamicSymbols()) {
        if (!symbol.defined || symbol.type != STT_FUNC || symbol.visibility != STV_DEFAULT)
            continue;
        // In a shared library a function symbol's value is its virtual address, the same scale as
        // the section addresses searched here.
        std::optional<uint32_t> first = InstructionAt(symbol.value);
        ASSERT_TRUE(first) << symbol.name << " is not in the code";
        EXPECT_TRUE(*first == btiC || *first == paciasp) << symbol.name << " begins with 0x" << std::hex << *first;
        checked.insert(symbol.name);
    }
    // Guards against a loop that found nothing to check and so passed: both entry points must have
    // been among the functions read.
    EXPECT_EQ(checked.count("GetSpec"), 1U);
    EXPECT_EQ(checked.count("GetParam"), 1U);
}

} /* namespace */
} /* namespace CamTest */
