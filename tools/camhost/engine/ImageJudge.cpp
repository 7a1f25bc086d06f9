// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The worker's side of a batch: the plug-in made ready once, then each image judged and its record packed.
#include "engine/ImageJudge.h"

#include <unistd.h>

#include "engine/BuildId.h"
#include "engine/FreshPlugin.h"
#include "engine/WorkerMessages.h"
#include "export/host_codes.h"
#include "image/ImageBuilder.h"
#include "module/otp_image.h"
#include "record/BatchSummary.h"
#include "support/ContentHash.h"
#include "support/SafeFile.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "tools/elf/elf_file.h"
#include "tools/loader/plugin_library.h"

namespace CamTools {

namespace {

/* The other names of the same file travel in one field of the job, each ended by a NUL. */
std::vector<std::string> SplitNames(std::string_view joined)
{
    std::vector<std::string> names;
    for (size_t start = 0, end; (end = joined.find('\0', start)) != std::string_view::npos; start = end + 1)
        names.emplace_back(joined.substr(start, end - start));
    return names;
}

static_assert(kReasonCount <= 8, "an image's result holds the reasons in one byte");

} /* namespace */

ImageJudge::ImageJudge(InspectOptions inspect, bool allowBlank, std::vector<uint8_t> acceptModuleIds,
                       RecordFormat::Kind format)
    : inspect_(std::move(inspect)), allowBlank_(allowBlank), acceptModuleIds_(std::move(acceptModuleIds)),
      formatName_(format), format_(RecordFormat::For(format))
{
}

ImageJudge::~ImageJudge() = default;

/**
 * \brief The build id of the plug-in file at \a path, hex; none when it
 * cannot be read or has none
 */
std::optional<std::string> ImageJudge::FileBuildId(const std::string &path)
{
    try {
        std::vector<uint8_t> id = ElfFile(path).BuildId();
        return id.empty() ? std::nullopt : std::optional<std::string>(ToHex(id.data(), id.size()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

/**
 * \brief The worker's setup: the plug-in's platform libraries loaded for
 * good, and the plug-in itself loaded anew for each image; or, for a
 * plug-in that cannot be unloaded, loaded once here, never used, each image
 * then judged in a child forked from this state
 */
WorkerPool::SetupAnswer ImageJudge::Load(bool severalWorkers)
{
    try {
        fresh_ = std::make_unique<FreshPlugin>(inspect_.pluginPath, severalWorkers);
        /* Each image loads a copy of the same file: its id is the file's. */
        loadedBuildId_ = FileBuildId(inspect_.pluginPath);
        if (!fresh_->StaysLoaded())
            return {};
        plugin_ = std::make_unique<PluginLibrary>(inspect_.pluginPath);
        loadedBuildId_ = BuildId::OfObjectAt(reinterpret_cast<const void *>(plugin_->GetSpec()));
    } catch (const PluginLoadError &error) {
        return { error.what(), false };
    }
    return { {}, true };
}

/**
 * \brief One image in a worker: read it, run the host's exchange on a fresh
 * load of the plug-in (or, when it stays loaded, on the never-used plug-in
 * in a child), and pack the result
 */
std::string ImageJudge::Judge(const std::string &packedJob, const std::string &loadOutput)
{
    const std::optional<ImageJob> job = Messages::Unpack<ImageJob>(packedJob);
    const std::string label = !job ? std::string("?") : job->kind == ImageJob::kSample ? "sample" : job->path;
    Inspection record;
    std::optional<int64_t> modified;
    std::optional<ContentHash::Digest> hash;
    try {
        if (!job)
            throw std::runtime_error("a job that cannot be read");
        if (job->kind == ImageJob::kFailed)
            throw ToolError(kExitUnreadable, label + ": " + job->error);
        std::vector<uint8_t> &image = image_;
        if (job->kind == ImageJob::kSample)
            image = ImageBuilder::Sample();
        else
            ImageBuilder::ReadFile(label, image, &modified);
        hash = ContentHash::Of(image.data(), image.size());
        if (plugin_) {
            /* What the plug-in said at its load belongs to each exchange, as after a load of its own. */
            SafeFile::WriteAll(STDOUT_FILENO, loadOutput);
            record = ImageInspector::RunExchange(*plugin_, inspect_, image);
        } else if (!fresh_->Cycle([&](const PluginLibrary &plugin) {
                       record = ImageInspector::RunExchange(plugin, inspect_, image);
                   })) {
            /* This image had a fresh load; the next one would not. */
            WorkerPool::RetireAfterThisJob();
        }
        record.Assess(allowBlank_, acceptModuleIds_);
    } catch (const NotAnOtpImage &error) {
        record = Inspection::NotAnImage(label, error.what());
    } catch (const ToolError &error) {
        record = Inspection::Failed(label, error.AboutThePlugin() ? NotJudged::PluginNotLoaded : NotJudged::Unreadable,
                                    error.what());
    } catch (const PluginLoadError &error) {
        record = Inspection::Failed(label, NotJudged::PluginNotLoaded, error.what());
    } catch (const std::exception &error) {
        record = Inspection::Failed(label, NotJudged::InternalError, label + ": internal error: " + error.what());
    }
    record.file = label;
    if (job)
        record.sameFileAs = SplitNames(job->sameFileAs);
    if (modified)
        record.fileTime = FileTime(*modified);
    record.pluginBuildId = loadedBuildId_;
    record.camhostBuildId = BuildId::OfThisProgram();
    if (hash)
        record.contentHash = ToHex(hash->data(), hash->size());

    ImageResult result;
    result.status = static_cast<uint8_t>(record.Status());
    result.reasons = static_cast<uint8_t>(BatchSummary::Bits(record.reasons));
    if (record.Judged() && record.serialNumber.result == HalCamera::kCamSuccess)
        result.serial = record.serialNumber.hex;
    if (hash)
        result.hash.assign(hash->begin(), hash->end());
    /* JSON goes along anyway, for the parent to read back for a module's later read or a repeat. */
    result.json = JsonLine(record);
    if (formatName_ != RecordFormat::Kind::Json)
        result.text = format_->Write(record);
    result.error = record.error;
    return Messages::Pack(std::move(result));
}

} /* namespace CamTools */
