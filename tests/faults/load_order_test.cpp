// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The order in which loading builds the library's two objects and unloading
// releases them: as the file's initialiser table lays it down, and as this
// host's allocator sees their blocks come and go.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "faults/watched_allocator.h"
#include "support/log_capture.h"
#include "support/plugin_host.h"
#include "tools/elf/elf_file.h"

namespace CamTest {
namespace {

using namespace CamTools;

using ::testing::ElementsAre;

constexpr const char kParamSource[] = "t582kmwra_param.cpp";
constexpr const char kSpecSource[] = "t582kmwra_spec.cpp";

/* Index of the allocation whose block holds the object, or -1. */
long BlockHolding(const std::vector<AllocatorEvent> &events, const void *object)
{
    auto at = reinterpret_cast<uintptr_t>(object);
    for (size_t i = 0; i < events.size(); ++i) {
        auto start = reinterpret_cast<uintptr_t>(events[i].block);
        if (events[i].allocated && start <= at && at < start + events[i].size)
            return static_cast<long>(i);
    }
    return -1;
}

/* Index of the release of a block, or -1. */
long ReleaseOf(const std::vector<AllocatorEvent> &events, const void *block)
{
    for (size_t i = 0; i < events.size(); ++i) {
        if (!events[i].allocated && events[i].block == block)
            return static_cast<long>(i);
    }
    return -1;
}

TEST(LoadOrder, ImagingParametersAreBuiltFirstAndReleasedLast)
{
    LogCapture log;
    std::optional<PluginHost> host;
    AllocatorWatch loading;
    host.emplace();
    loading.Stop();
    std::vector<AllocatorEvent> built = loading.Events();

    /*
     * The loader runs .init_array front to back. Its entries are relocated
     * only in memory, so the loaded table is read and its entries named from
     * the file's symbol table. A sanitizer adds a constructor per source file
     * ahead of the files' own, so each file's initialiser is its last entry.
     */
    const ElfFile elf(PluginPath());
    std::optional<ElfSection> initArray = elf.Section(".init_array");
    ASSERT_TRUE(initArray);
    uintptr_t base = LoadBaseOf(host->Symbol(kGetSpecSymbol));
    const auto *entries = reinterpret_cast<const uintptr_t *>(base + initArray->address);
    long paramEntry = -1, specEntry = -1;
    for (size_t i = 0; i < initArray->size / sizeof(uintptr_t); ++i) {
        std::string source = std::filesystem::path(elf.SourceFileOfFunction(entries[i] - base)).filename();
        if (source == kParamSource)
            paramEntry = static_cast<long>(i);
        if (source == kSpecSource)
            specEntry = static_cast<long>(i);
    }
    ASSERT_GE(paramEntry, 0);
    ASSERT_GE(specEntry, 0);
    EXPECT_LT(paramEntry, specEntry) << "the imaging parameters' initialiser runs first";

    const void *param = host->Param().get();
    const void *spec = host->Spec().get();
    long paramBlock = BlockHolding(built, param);
    long specBlock = BlockHolding(built, spec);
    ASSERT_GE(paramBlock, 0);
    ASSERT_GE(specBlock, 0);
    EXPECT_LT(paramBlock, specBlock) << "built first";

    AllocatorWatch unloading;
    ASSERT_TRUE(host->Unload());
    unloading.Stop();
    std::vector<AllocatorEvent> released = unloading.Events();
    long paramFreed = ReleaseOf(released, built[static_cast<size_t>(paramBlock)].block);
    long specFreed = ReleaseOf(released, built[static_cast<size_t>(specBlock)].block);
    ASSERT_GE(paramFreed, 0);
    ASSERT_GE(specFreed, 0);
    EXPECT_LT(specFreed, paramFreed) << "released last";
    EXPECT_THAT(log.Messages(),
                ElementsAre("T582KMWRA_Spec<70>: T582KMWRA_Spec", "~T582KMWRA_Spec<75>: ~T582KMWRA_Spec"));
}

} /* namespace */
} /* namespace CamTest */
