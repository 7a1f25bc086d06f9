// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The worker's side of a batch: the plug-in made ready once, then each image judged and its record packed.
#ifndef TOOLS_CAMHOST_ENGINE_IMAGEJUDGE_H
#define TOOLS_CAMHOST_ENGINE_IMAGEJUDGE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ImageInspector.h"
#include "engine/WorkerPool.h"
#include "record/RecordFormat.h"

namespace CamTools {

class FreshPlugin;

/*
 * Lives in a worker: Load() makes the plug-in ready once (its platform
 * libraries loaded for good, and the plug-in loaded anew for each image, or
 * kept loaded when it cannot be unloaded), then Judge() reads each image,
 * runs the host's exchange on objects that have never seen an image, and
 * packs the record (JSON, and the batch's format) for camhost.
 */
class ImageJudge {
public:
    ImageJudge(InspectOptions inspect, bool allowBlank, std::vector<uint8_t> acceptModuleIds,
               RecordFormat::Kind format);
    ~ImageJudge();
    ImageJudge(const ImageJudge &) = delete;
    ImageJudge &operator=(const ImageJudge &) = delete;

    /* The worker's setup; \a severalWorkers: each loads its own copy of the plug-in file. */
    WorkerPool::SetupAnswer Load(bool severalWorkers);
    /* One image's packed ImageJob judged: its packed ImageResult. */
    std::string Judge(const std::string &packedJob, const std::string &loadOutput);

    /* The build id of the plug-in file at \a path, hex; none when it cannot be read or has none. */
    static std::optional<std::string> FileBuildId(const std::string &path);

private:
    const InspectOptions inspect_;
    const bool allowBlank_;
    const std::vector<uint8_t> acceptModuleIds_; /* module ids without a checksum test that the line takes */
    const RecordFormat::Kind formatName_;
    std::unique_ptr<RecordFormat> format_;
    std::unique_ptr<FreshPlugin> fresh_;       /* the plug-in loaded per image */
    std::unique_ptr<PluginLibrary> plugin_;    /* when it stays loaded: loaded once */
    std::vector<uint8_t> image_;               /* the image being judged */
    std::optional<std::string> loadedBuildId_; /* the loaded plug-in's */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_IMAGEJUDGE_H */
