// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Runs a host's exchange with the plug-in on one image and reports what it said.
#ifndef TOOLS_CAMHOST_IMAGEINSPECTOR_H
#define TOOLS_CAMHOST_IMAGEINSPECTOR_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Inspection.h"

namespace CamTools {

class PluginLibrary;

struct InspectOptions {
    std::string pluginPath;
    std::optional<std::string> sensorName;  /* unset: the object's own name */
    std::optional<int> logLevel;            /* unset: the plug-in's own level */
    unsigned int timeoutSeconds = 10;       /* for one image's exchange; 0: none */
};

/* What a child said besides its report: its standard output and error. */
using OutputSink = std::function<void(std::string_view)>;

/*
 * Each image is judged by a plug-in loaded for it alone, in a child process:
 * the verdict is cached for the life of the object, and a plug-in that
 * fails on an image takes only the child with it. The child's standard
 * output and error reach the sink, never the report stream.
 */
class ImageInspector {
public:
    ImageInspector(InspectOptions options, OutputSink sink);

    /*
     * The report of one image: always one, Unreadable when the plug-in
     * could not judge it. PluginUnusable() tells when no image can be judged.
     */
    Inspection Inspect(const std::vector<uint8_t> &image, const std::string &label);
    bool PluginUnusable() const { return !unusableReason_.empty(); }

    /* The exchange itself, on a plug-in that was just loaded and never used. */
    static Inspection RunExchange(const PluginLibrary &plugin, const InspectOptions &options,
                                  const std::vector<uint8_t> &image);

private:
    InspectOptions options_;
    OutputSink sink_;
    std::string unusableReason_;  /* once the plug-in could not be loaded, for every later image */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_IMAGEINSPECTOR_H */
