// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost dict: lists a plug-in's log dictionary and decodes its references.
#ifndef TOOLS_CAMHOST_DICTCOMMAND_H
#define TOOLS_CAMHOST_DICTCOMMAND_H

#include <string>

#include "Command.h"

namespace CamTools {

class DictCommand : public Command {
public:
    void AddOptions(CLI::App &app) override;
    int Run(const CommandContext &context) override;

private:
    std::string path_; /* empty: the plug-in of --plugin */
    std::string reference_;
    bool json_ = false;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_DICTCOMMAND_H */
