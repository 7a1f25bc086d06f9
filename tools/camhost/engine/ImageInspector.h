// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Runs a host's exchange with the plug-in on one image and reports what it said.
#ifndef TOOLS_CAMHOST_ENGINE_IMAGEINSPECTOR_H
#define TOOLS_CAMHOST_ENGINE_IMAGEINSPECTOR_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/Inspection.h"

namespace CamTools {

class PluginLibrary;

struct InspectOptions {
    std::string pluginPath;
    std::optional<std::string> sensorName; /* unset: the object's own name */
    std::optional<int> logLevel;           /* unset: the plug-in's own level */
    unsigned int timeoutSeconds = 10;      /* for one image's exchange; 0: none */
};

/*
 * The host's exchange with the plug-in on one image. The verdict is cached
 * for the life of the module object, so each image needs objects that have
 * never seen one: a worker runs each exchange on a load of the plug-in of its
 * own (or, for a plug-in that cannot be unloaded, in a child forked from a
 * load that nothing has used).
 */
class ImageInspector {
public:
    /* The exchange itself, on a plug-in that was just loaded and never used. */
    static Inspection RunExchange(const PluginLibrary &plugin, const InspectOptions &options,
                                  const std::vector<uint8_t> &image);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_IMAGEINSPECTOR_H */
