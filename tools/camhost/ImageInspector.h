// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Runs a host's exchange with the plug-in on one image and reports what it said.
#ifndef TOOLS_CAMHOST_IMAGEINSPECTOR_H
#define TOOLS_CAMHOST_IMAGEINSPECTOR_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace CamTools {

struct InspectOptions {
    std::string pluginPath;
    std::optional<std::string> sensorName;  /* unset: the object's own name */
    std::optional<int> logLevel;            /* unset: the plug-in's own level */
};

/*
 * Each image is judged by a plug-in loaded for it alone, in a child process:
 * the verdict is cached for the life of the object, and a plug-in that
 * fails on an image takes only the child with it.
 */
class ImageInspector {
public:
    explicit ImageInspector(InspectOptions options);

    /* The report of one image; throws ToolError when the plug-in cannot judge it. */
    nlohmann::json Inspect(const std::vector<uint8_t> &image, const std::string &label) const;

    /* The exchange itself, in the process that runs it. */
    static nlohmann::json RunExchange(const InspectOptions &options, const std::vector<uint8_t> &image);

private:
    InspectOptions options_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_IMAGEINSPECTOR_H */
