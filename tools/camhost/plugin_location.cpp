// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Where camhost finds the plug-in when none is named: beside its own location.
#include "plugin_location.h"

#include <filesystem>
#include <system_error>

namespace CamTools {

namespace {

constexpr const char kPluginFile[] = "cam.KVO.t582kmwra.so";

} /* namespace */

/*
 * \brief The plug-in that camhost loads unless told otherwise
 *
 * Installed, camhost lies in bin/ and the plug-in in lib/ of the same tree.
 * In the build tree the plug-in lies at CAMHOST_BUILD_TREE_PLUGIN, a path
 * relative to camhost's own folder. Both are found from the executable's own
 * location, so the answer does not depend on the folder camhost was built in
 * or run from. When neither file exists, the installed location is named, so
 * that the failure to load it says where the plug-in was expected.
 */
std::string DefaultPluginPath()
{
    const std::filesystem::path installed = std::filesystem::path("..") / "lib" / kPluginFile;
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return installed.string();
    std::filesystem::path folder = self.parent_path();
    std::filesystem::path beside = (folder / installed).lexically_normal();
    std::filesystem::path built = (folder / CAMHOST_BUILD_TREE_PLUGIN).lexically_normal();
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(built, error))
        return built.string();
    return beside.string();
}

} /* namespace CamTools */
