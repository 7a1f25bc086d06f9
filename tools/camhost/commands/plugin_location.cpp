// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Where camhost finds the plug-in and the log dictionaries when none is named: beside its own location.
#include "commands/plugin_location.h"

#include <filesystem>
#include <system_error>

namespace CamTools {

namespace {

constexpr const char kPluginFile[] = "cam.KVO.t582kmwra.so";

/*
 * Installed, camhost lies in bin/ and what it needs in the same tree
 * (installed, relative to bin/). In the build tree that lies at built, a path
 * relative to camhost's own folder there. Both are found from the
 * executable's own location, so the answer does not depend on the folder
 * camhost was built in or run from. When neither exists, the installed
 * location is named, so that the failure to open it says where it was expected.
 */
std::string BesideCamhost(const std::filesystem::path &installed, const std::filesystem::path &built)
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return installed.string();
    std::filesystem::path folder = self.parent_path();
    std::filesystem::path beside = (folder / installed).lexically_normal();
    std::filesystem::path inBuildTree = (folder / built).lexically_normal();
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(inBuildTree, error))
        return inBuildTree.string();
    return beside.string();
}

} /* namespace */

/* \brief The plug-in that camhost loads unless told otherwise: lib/ beside bin/ */
std::string DefaultPluginPath()
{
    return BesideCamhost(std::filesystem::path("..") / "lib" / kPluginFile, CAMHOST_BUILD_TREE_PLUGIN);
}

/* \brief The folder of the log dictionaries the share component installs, one JSON file per build id */
std::string DefaultDictionaryFolder()
{
    const std::filesystem::path folder = CAMHOST_DICTIONARY_FOLDER;
    return BesideCamhost(std::filesystem::path("..") / "share" / folder,
                         std::filesystem::path(CAMHOST_BUILD_TREE_SHARE) / folder);
}

} /* namespace CamTools */
