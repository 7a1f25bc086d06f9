// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A plug-in loaded anew for each use, beside its platform libraries loaded once.
#include "engine/FreshPlugin.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "support/SafeFile.h"
#include "tools/elf/elf_file.h"
#include "tools/loader/plugin_library.h"

namespace CamTools {

namespace {

/* The C and C++ runtimes, and the loader: the host's own, never the platform's. */
constexpr std::array<std::string_view, 12> kRuntimes = {
    "libc.so",   "libm.so",      "libdl.so",    "libpthread.so", "librt.so", "libstdc++.so",
    "libc++.so", "libc++abi.so", "libgcc_s.so", "libunwind.so",  "ld-linux", "libatomic.so",
};

bool IsRuntime(std::string_view name)
{
    return std::any_of(kRuntimes.begin(), kRuntimes.end(),
                       [&](std::string_view runtime) { return name.substr(0, runtime.size()) == runtime; });
}

/* The load addresses of every object loaded in this process, sorted. */
std::vector<uintptr_t> LoadedObjects()
{
    std::vector<uintptr_t> objects;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            static_cast<std::vector<uintptr_t> *>(data)->push_back(info->dlpi_addr);
            return 0;
        },
        &objects);
    std::sort(objects.begin(), objects.end());
    return objects;
}

/* A private in-memory copy of the file at \a path, open; -1 when it cannot be made. */
int PrivateCopy(const std::string &path)
{
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = from >= 0 ? memfd_create("plug-in", MFD_CLOEXEC) : -1;
    bool copied = to >= 0;
    for (char buffer[65536]; copied;) {
        ssize_t got = SafeFile::ReadSome(from, buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (got < 0 || !SafeFile::WriteAll(to, std::string_view(buffer, static_cast<size_t>(got))))
            copied = false;
    }
    if (from >= 0)
        close(from);
    if (!copied && to >= 0)
        close(to);
    return copied ? to : -1;
}

} /* namespace */

std::vector<std::string> FreshPlugin::PlatformLibraries(const std::string &path)
{
    std::vector<std::string> libraries;
    try {
        ElfFile file(path);
        for (const ElfDynamicTag &tag : file.DynamicTags()) {
            if (tag.tag != DT_NEEDED)
                continue;
            std::string name = file.DynamicString(tag.value);
            if (!IsRuntime(name))
                libraries.push_back(std::move(name));
        }
    } catch (const std::exception &) {
        /* Not a library this reader knows: dlopen says what is wrong with it. */
    }
    return libraries;
}

std::string FreshPlugin::WhyItStays(const std::string &path)
{
    try {
        ElfFile file(path);
        for (const ElfDynamicTag &tag : file.DynamicTags())
            if (tag.tag == DT_FLAGS_1 && (tag.value & DF_1_NODELETE) != 0)
                return "it is marked not to be unloaded";
        for (const ElfDynamicSymbol &symbol : file.DynamicSymbols())
            if (symbol.defined && symbol.binding == STB_GNU_UNIQUE)
                return "it defines the unique symbol " + symbol.name;
    } catch (const std::exception &) {
    }
    return "it stays loaded after dlclose";
}

FreshPlugin::FreshPlugin(std::string path, bool privateCopy) : path_(std::move(path))
{
    for (const std::string &name : PlatformLibraries(path_)) {
        /* As the plug-in's own load would find it; one that is a plug-in itself comes and goes with it. */
        void *library = dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (library == nullptr)
            continue;
        if (dlsym(library, kGetSpecSymbol) != nullptr)
            dlclose(library);
        else
            platform_.push_back(library);
    }
    before_ = LoadedObjects();
    {
        PluginLibrary trial(path_);
    }
    staysLoaded_ = LoadedObjects() != before_;
    loadPath_ = path_;
    if (staysLoaded_ || !privateCopy)
        return;
    copy_ = PrivateCopy(path_);
    if (copy_ < 0)
        return;
    try {
        const std::string copy = "/proc/self/fd/" + std::to_string(copy_);
        {
            PluginLibrary trial(copy);
        }
        if (LoadedObjects() == before_)
            loadPath_ = copy;
    } catch (const PluginLoadError &) {
        /* Where the copy cannot be loaded (its dependencies found beside the file, say), the file is. */
    }
    before_ = LoadedObjects();
}

FreshPlugin::~FreshPlugin()
{
    if (copy_ >= 0)
        close(copy_);
}

bool FreshPlugin::Cycle(const std::function<void(const PluginLibrary &)> &use)
{
    std::vector<uintptr_t> loaded;
    std::optional<PluginLibrary> plugin;
    try {
        plugin.emplace(loadPath_);
    } catch (const PluginLoadError &error) {
        /* Said of the file, not of this process's copy of it. */
        std::string why = error.what();
        if (const size_t at = why.find(loadPath_); loadPath_ != path_ && at != std::string::npos)
            why.replace(at, loadPath_.size(), path_);
        throw PluginLoadError(why);
    }
    loaded = LoadedObjects();
    use(*plugin);
    plugin.reset();
    /* What this load brought in, by address: every one of them must be gone. */
    std::vector<uintptr_t> brought, left = LoadedObjects();
    std::set_difference(loaded.begin(), loaded.end(), before_.begin(), before_.end(), std::back_inserter(brought));
    const bool gone = std::none_of(brought.begin(), brought.end(), [&](uintptr_t object) {
        return std::binary_search(left.begin(), left.end(), object);
    });
    before_ = std::move(left);
    return gone;
}

} /* namespace CamTools */
