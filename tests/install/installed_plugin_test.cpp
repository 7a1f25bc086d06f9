// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The staging tree `cmake --install` fills: the shipped plug-in as a loader and
// a debugger see it, and what the other components hold.
#include <elf.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/plugin_host.h"
#include "support/temp_folder.h"
#include "tools/elf/elf_file.h"

namespace CamTest {
namespace {

using namespace CamTools;

// Checks the installed tree by reading its files, without loading the shipped plug-in. The fixture
// parses that plug-in afresh for each test, and its tests compare it with the separate debug file
// and with the plug-in as built. The remaining tests walk the tree for headers, the log dictionary
// and leaked folder names. The build ID, written in hex, is the key that ties plug-in, debug file
// and dictionary together.
const std::filesystem::path kTree = CAM_STAGING_TREE;
const std::filesystem::path kInstalledPlugin = kTree / "lib" / "cam.KVO.t582kmwra.so";

std::vector<uint8_t> ReadAll(const std::filesystem::path &path)
{
    const std::string text = FileContents(path);
    return { text.begin(), text.end() };
}

std::string Hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        // High half first, two lower-case digits a byte, so 0x0A becomes 0a; the file names built
        // from the result need the leading zero.
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

/* The CRC that .gnu_debuglink carries: CRC-32 with the reflected polynomial 0xEDB88320. */
uint32_t DebugLinkCrc(const std::vector<uint8_t> &bytes)
{
    uint32_t crc = 0xFFFFFFFFU;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        // Eight shifts a byte, lowest bit first. 0U - (crc & 1U) is all ones when the bit going
        // out is 1 and 0 otherwise, so the polynomial is mixed in only for a 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    // The closing inversion is part of the checksum; with no bytes at all it turns the starting
    // value into 0.
    return ~crc;
}

class InstalledPlugin : public ::testing::Test {
protected:
    ElfFile elf_{ kInstalledPlugin.string() };

    std::vector<std::string> DynamicStrings(int64_t tag) const
    {
        std::vector<std::string> values;
        for (const ElfDynamicTag &entry : elf_.DynamicTags()) {
            // A tag may occur several times, as DT_NEEDED does once per library; its value is an
            // offset into the dynamic string table.
            if (entry.tag == tag)
                values.push_back(elf_.DynamicString(entry.value));
        }
        return values;
    }
    std::filesystem::path DebugFile() const
    {
        // The first two digits name a folder and the rest the file, the layout debuggers search:
        // an ID of abcdef12 gives ab/cdef12.debug.
        std::string id = Hex(elf_.BuildId());
        return kTree / "lib" / "debug" / ".build-id" / id.substr(0, 2) / (id.substr(2) + ".debug");
    }
};

TEST_F(InstalledPlugin, CarriesNoSearchPathAndNeedsOnlyThePlatformAndTheRuntimes)
{
    EXPECT_THAT(DynamicStrings(DT_RUNPATH), ::testing::IsEmpty());
    EXPECT_THAT(DynamicStrings(DT_RPATH), ::testing::IsEmpty());

    /* The C and C++ runtimes of the build's toolchain, and a sanitizer's runtime where one is built in. */
    const std::regex runtime(
        R"(lib(c|m|gcc_s|stdc\+\+|c\+\+|c\+\+abi|unwind|asan|ubsan|tsan)\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+)");
    std::set<std::string> platform;
    for (const std::string &library : DynamicStrings(DT_NEEDED)) {
        // The pattern must match the whole name: libc.so.6 passes as a runtime, libcurl.so.4 does
        // not.
        if (library == "libboundscheck.so" || library == "libhilog.so" || library == "libffrt.so")
            platform.insert(library);
        else
            EXPECT_TRUE(std::regex_match(library, runtime))
                << library << " is neither a platform library nor a runtime";
    }
    // The set is sorted, so the expected names stand in alphabetical order whatever the order of
    // the file's entries.
    EXPECT_THAT(platform, ::testing::ElementsAre("libboundscheck.so", "libffrt.so", "libhilog.so"));
}

TEST_F(InstalledPlugin, ShipsWithoutDebugInformationAndLinksItsDebugFile)
{
    EXPECT_FALSE(elf_.Section(".debug_info"));
    EXPECT_FALSE(elf_.Section(".symtab"));

    std::optional<ElfSection> link = elf_.Section(".gnu_debuglink");
    ASSERT_TRUE(link);
    /* The file name, NUL-padded to four bytes, then the CRC of the debug file. */
    std::string name(reinterpret_cast<const char *>(link->bytes.data()));
    // Adding 4 before rounding down leaves room for at least one NUL: a name of 5 characters takes
    // 8 bytes and one of 8 takes 12, each followed by the 4 of the CRC.
    ASSERT_EQ(link->bytes.size(), (name.size() + 4) / 4 * 4 + 4);
    const uint8_t *crc = link->bytes.data() + link->bytes.size() - 4;
    // Read low byte first. The top byte is made unsigned before its shift, as a set high bit would
    // not fit a signed int.
    uint32_t stored = crc[0] | crc[1] << 8 | crc[2] << 16 | static_cast<uint32_t>(crc[3]) << 24;

    std::filesystem::path debugFile = DebugFile();
    ASSERT_TRUE(std::filesystem::exists(debugFile)) << debugFile;
    EXPECT_EQ(name, debugFile.filename().string());
    EXPECT_EQ(stored, DebugLinkCrc(ReadAll(debugFile)));

    ElfFile debug(debugFile.string());
    EXPECT_EQ(debug.BuildId(), elf_.BuildId());
    EXPECT_TRUE(debug.Section(".debug_info"));
    /* One debug file: that of this build. */
    size_t count = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(kTree / "lib" / "debug"))
        count += entry.is_regular_file();
    EXPECT_EQ(count, 1U);
}

TEST_F(InstalledPlugin, KeepsTheBuildIdAndLogDictionaryOfTheBuiltFile)
{
    ElfFile built(PluginPath());
    EXPECT_EQ(elf_.BuildId(), built.BuildId());
    std::optional<ElfSection> shipped = elf_.Section("_hilog_");
    std::optional<ElfSection> linked = built.Section("_hilog_");
    ASSERT_TRUE(shipped);
    ASSERT_TRUE(linked);
    EXPECT_EQ(shipped->bytes, linked->bytes);
    EXPECT_EQ(shipped->address, linked->address);
}

TEST(StagingTree, TheSdkHoldsTheHostHeadersAndNothingElseOfTheSources)
{
    std::set<std::string> headers;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(kTree / "include")) {
        if (entry.is_regular_file())
            headers.insert(std::filesystem::relative(entry.path(), kTree / "include").string());
    }
    // ElementsAre wants the exact sorted list, so a header added to the install fails here just as
    // a missing one does.
    EXPECT_THAT(headers, ::testing::ElementsAre(
                             "t582kmwra_plugin/export/host_codes.h", "t582kmwra_plugin/export/plugin_entry.h",
                             "t582kmwra_plugin/imaging/IImagingParam.h", "t582kmwra_plugin/log/cam_log_print_file.h",
                             "t582kmwra_plugin/log/hal_log_level.h", "t582kmwra_plugin/sensor/ISensorSpec.h",
                             "t582kmwra_plugin/sensor/sensor_host_types.h"));
    EXPECT_TRUE(std::filesystem::exists(kTree / "lib/cmake/t582kmwra_plugin/t582kmwra_pluginConfig.cmake"));
    EXPECT_TRUE(std::filesystem::exists(kTree / "lib/pkgconfig/t582kmwra_plugin.pc"));
}

TEST(StagingTree, TheLogDictionaryFileIsNamedByTheBuildId)
{
    std::string id = Hex(ElfFile(kInstalledPlugin.string()).BuildId());
    std::filesystem::path json = kTree / "share/t582kmwra_plugin/log-dictionary" / (id + ".json");
    ASSERT_TRUE(std::filesystem::exists(json)) << json;
    std::vector<uint8_t> bytes = ReadAll(json);
    EXPECT_THAT(std::string(bytes.begin(), bytes.end()), ::testing::HasSubstr("\"buildId\": \"" + id + "\""));
}

TEST(StagingTree, NoFileNamesTheSourceOrBuildFolder)
{
    /* An instrumented build is never shipped, and GCC's sanitizers record file names unmapped. */
    if (CAM_SANITIZED)
        GTEST_SKIP() << "a sanitizer build names its sources in the instrumentation";
    const std::string folders[] = { CAM_SOURCE_FOLDER, CAM_BUILD_FOLDER };
    size_t files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(kTree)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::vector<uint8_t> bytes = ReadAll(entry.path());
        // The view carries its length, so the search goes on past NUL bytes in binary files.
        std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        for (const std::string &folder : folders)
            EXPECT_EQ(text.find(folder), std::string_view::npos) << entry.path() << " names " << folder;
    }
    // Guards against a pass over an empty or nearly empty tree, where the search has nothing to
    // find.
    EXPECT_GT(files, 10U);
}

} /* namespace */
} /* namespace CamTest */
