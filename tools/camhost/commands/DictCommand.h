// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost dict: lists a plug-in's log dictionary and decodes its references.
#ifndef TOOLS_CAMHOST_COMMANDS_DICTCOMMAND_H
#define TOOLS_CAMHOST_COMMANDS_DICTCOMMAND_H

#include <string>
#include <vector>

#include "commands/Command.h"

namespace CamTools {

class DictCommand : public Command {
public:
    void AddOptions(CLI::App &app) override;
    int Run(const CommandContext &context) override;

private:
    int List(const std::string &path) const;
    int Decode(const CommandContext &context) const;

    std::string path_;                /* empty: the plug-in of --plugin */
    std::vector<std::string> decode_; /* references, lines of log text, or -: standard input */
    bool json_ = false;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_COMMANDS_DICTCOMMAND_H */
