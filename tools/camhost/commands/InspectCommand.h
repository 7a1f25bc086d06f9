// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost inspect: runs a host's exchange with the plug-in on each image of a batch.
#ifndef TOOLS_CAMHOST_COMMANDS_INSPECTCOMMAND_H
#define TOOLS_CAMHOST_COMMANDS_INSPECTCOMMAND_H

#include <optional>
#include <string>
#include <vector>

#include "engine/BatchInspector.h"
#include "commands/Command.h"

namespace CamTools {

class InspectCommand : public Command {
public:
    InspectCommand();

    void AddOptions(CLI::App &app) override;
    int Run(const CommandContext &context) override;

private:
    BatchOptions options_; /* filled by the option parser, but for the plug-in's path */
    std::vector<std::string> images_;
    std::vector<std::string> acceptModuleIds_; /* as given: checked once parsed */
    std::optional<std::string> filesFrom_;
    bool nullSeparated_ = false;
    bool json_ = false;
    bool csv_ = false;
    bool noLog_ = false;
    bool logReferences_ = false;
    bool sample_ = false;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_COMMANDS_INSPECTCOMMAND_H */
