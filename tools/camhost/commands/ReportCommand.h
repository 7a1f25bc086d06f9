// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost report: one self-contained HTML page of a batch's inspect --json records.
#ifndef TOOLS_CAMHOST_COMMANDS_REPORTCOMMAND_H
#define TOOLS_CAMHOST_COMMANDS_REPORTCOMMAND_H

#include <string>
#include <vector>

#include "commands/Command.h"

namespace CamTools {

class ReportCommand : public Command {
public:
    void AddOptions(CLI::App &app) override;
    int Run(const CommandContext &context) override;

private:
    std::vector<std::string> inputs_; /* none: standard input */
    std::string output_;
    std::string limits_;
    std::string csvDir_;
    std::string history_; /* empty: no history on the page */
    std::string since_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_COMMANDS_REPORTCOMMAND_H */
