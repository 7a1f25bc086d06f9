// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost inspect: runs a host's exchange with the plug-in on each image of a batch.
#include "commands/InspectCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "engine/InputList.h"
#include "history/HistoryLocation.h"
#include "support/ArgumentValue.h"
#include "support/ToolError.h"
#include "export/host_codes.h"
#include "module/otp_image.h"
#include "hilog_stand_in.h"

namespace CamTools {

namespace {

/*
 * A plug-in named without a slash is the file of that name in the current
 * folder when there is one, as for any other file argument; otherwise
 * dlopen searches the library path for it.
 */
std::string PluginFile(const std::string &name)
{
    if (name.find('/') == std::string::npos && access(name.c_str(), F_OK) == 0)
        return "./" + name;
    return name;
}

/* A module id as the line writes it: 0x4E. */
std::string ModuleIdText(uint8_t id)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", id);
    return text;
}

} /* namespace */

InspectCommand::InspectCommand()
{
    options_.jobs = static_cast<unsigned int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

void InspectCommand::AddOptions(CLI::App &app)
{
    CLI::Option *images = app.add_option(
        "images", images_, "OTP images of " + std::to_string(HalCamera::kOtpImageSize) + " bytes, or folders of them");
    app.add_option_function<std::string>(
        "--sensor-name", [this](const std::string &name) { options_.inspect.sensorName = name; },
        "Sensor name to store (default: the object's own)");
    CLI::Option *json = app.add_flag("--json", json_, "One JSON object per image");
    app.add_flag("--csv", csv_, "One CSV row per image, after a header line")->excludes(json);
    app.add_flag("-q,--quiet", options_.quiet, "Report only the images that fail the batch");
    app.add_option("-j,--jobs", options_.jobs, "Images judged at once (default: the online CPUs)")
        ->check(CLI::Range(1U, 4096U))
        ->capture_default_str();
    CLI::Option *filesFrom = app.add_option("--files-from", filesFrom_,
                                            "Also judge the paths listed in FILE, one a line (-: standard input)");
    app.add_flag("-0,--null", nullSeparated_, "The --files-from list is NUL-separated, as find -print0 writes")
        ->needs(filesFrom);
    app.add_flag("--sample", sample_, "Judge the built-in sample image (with a valid checksum) instead")
        ->excludes(images)
        ->excludes(filesFrom);
    app.add_option("--log-level", options_.inspect.logLevel,
                   "Set gHalLogLevel: 0 for no lines, " + std::to_string(HalCamera::kHalLogLevelVerbose) +
                       " for all (default: the plug-in's " + std::to_string(HalCamera::kHalLogLevelInitial) + ")")
        ->check(CLI::Range(0, HalCamera::kHalLogLevelVerbose));
    app.add_flag("--no-log", noLog_, "Hide the plug-in's log lines");
    app.add_flag("--log-references", logReferences_,
                 "Write the plug-in's log lines as WORD:OFFSET references, as a device's dictionary log holds "
                 "them (camhost dict --decode reads them back)");
    app.add_flag("--allow-blank", options_.allowBlank, "Let a blank (never programmed) image pass");
    app.add_option("--accept-module-id", acceptModuleIds_,
                   "A module id other than " + ModuleIdText(HalCamera::kOtpChecksummedModuleId) +
                       " (whose checksum the plug-in does not test) that this line takes; repeatable")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--timeout", options_.inspect.timeoutSeconds, "Seconds one image may take (0: no limit)")
        ->capture_default_str();
    app.add_option("--history", options_.history,
                   "Keep every read in the line's history: a SQLite file, or a postgresql:// URL or libpq "
                   "connection string (default: $CAMHOST_HISTORY)")
        ->check(HistoryLocation::Named);
    app.add_option("--station", options_.station, "This station's name in the history (default: the host name)");
    app.add_option("--history-timeout", options_.historyTimeout,
                   "Seconds the history may take to open, to answer a statement or to commit, before the batch "
                   "stops as a station fault")
        ->check(CLI::Range(0.001, History::kMostTimeoutSeconds))
        ->capture_default_str();
}

/**
 * \brief Judges every input and writes one record for each, in input order
 *
 * An input that cannot be read or judged still has its record (failed, and
 * why) in every format, and its line on standard error. The exit status is
 * the worst of the inputs'; a record that cannot be written ends the batch
 * with status 3, and SIGINT, SIGTERM or SIGHUP with 130, 143 or 129, after
 * the records of the inputs in hand. No input at all is a usage error, never a pass: an empty
 * list or a file taken as an option's value must not pass unseen.
 */
int InspectCommand::Run(const CommandContext &context)
{
    options_.inspect.pluginPath = PluginFile(context.plugin);
    for (const std::string &id : acceptModuleIds_)
        options_.acceptModuleIds.push_back(static_cast<uint8_t>(ParseValue(id, 0xFF, "--accept-module-id")));
    if (options_.history.empty()) {
        const char *history = std::getenv("CAMHOST_HISTORY");
        options_.history = history ? history : "";
    }
    options_.format = json_ ? RecordFormat::Kind::Json : csv_ ? RecordFormat::Kind::Csv : RecordFormat::Kind::Text;
    if (noLog_)
        HiLogStandInSetEcho(0);
    if (logReferences_)
        HiLogStandInSetReferences(1);
    /* A dictionary log is often kept apart from its records: each input's lines say whose they are. */
    options_.markLogs = logReferences_ && !noLog_;

    if (images_.empty() && !filesFrom_ && !sample_)
        throw ToolError(kExitUsage, "inspect: no input; name images, folders or --files-from, or --sample");
    BatchInspector batch(options_);
    if (sample_)
        return batch.Run(nullptr);
    InputList inputs(images_, filesFrom_, nullSeparated_);
    return batch.Run(&inputs);
}

} /* namespace CamTools */
