// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A plug-in loaded anew for each use, beside its platform libraries loaded once.
#ifndef TOOLS_CAMHOST_ENGINE_FRESHPLUGIN_H
#define TOOLS_CAMHOST_ENGINE_FRESHPLUGIN_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CamTools {

class PluginLibrary;

/*
 * The platform libraries a plug-in needs (its DT_NEEDED entries but the C
 * and C++ runtimes and any other plug-in) are loaded once and never
 * unloaded, as on a device. The plug-in itself is loaded, used and unloaded
 * for each image, and every unload is proved: nothing that its load brought
 * in is left among the loaded objects.
 *
 * Where several processes do this at once, each loads its own private
 * copy of the plug-in file, byte for byte the same: workers that map and
 * unmap one file thousands of times a second each would otherwise wait on
 * the kernel's lock of that one file. A process alone loads the file (a
 * copy is reached through /proc, a longer way to the same bytes).
 */
class FreshPlugin {
public:
    /*
     * Loads the platform libraries, then loads and unloads the plug-in once,
     * from a \a privateCopy or the file; throws PluginLoadError.
     */
    FreshPlugin(std::string path, bool privateCopy);
    ~FreshPlugin();
    FreshPlugin(const FreshPlugin &) = delete;
    FreshPlugin &operator=(const FreshPlugin &) = delete;

    /* The plug-in stayed loaded after its first unload: it can only be loaded once. */
    bool StaysLoaded() const { return staysLoaded_; }

    /*
     * Loads the plug-in, hands it to \a use, unloads it. False when the
     * unload left part of it loaded (the next load would not be fresh).
     */
    bool Cycle(const std::function<void(const PluginLibrary &)> &use);

    /* Why the plug-in at \a path stays loaded, as its ELF file tells. */
    static std::string WhyItStays(const std::string &path);
    /* The platform libraries of the plug-in at \a path, as its DT_NEEDED names them. */
    static std::vector<std::string> PlatformLibraries(const std::string &path);

private:
    std::string path_;
    std::string loadPath_; /* the private copy, or path_ when none could be made */
    int copy_ = -1;
    std::vector<void *> platform_;  /* never closed */
    std::vector<uintptr_t> before_; /* the loaded objects, by address, before a load */
    bool staysLoaded_ = false;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_FRESHPLUGIN_H */
