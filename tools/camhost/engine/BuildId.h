// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The GNU build ids of what runs in this process: camhost itself and the plug-in it loaded.
#ifndef TOOLS_CAMHOST_ENGINE_BUILDID_H
#define TOOLS_CAMHOST_ENGINE_BUILDID_H

#include <optional>
#include <string>

namespace CamTools {

class BuildId {
public:
    /* Hex of the build-id note of the loaded object that holds \a address; nullopt without one. */
    static std::optional<std::string> OfObjectAt(const void *address);
    /* camhost's own (the executable's), read once. */
    static const std::string &OfThisProgram();
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_BUILDID_H */
