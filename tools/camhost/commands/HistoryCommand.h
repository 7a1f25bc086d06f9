// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost history: a module's every read, and the line's yield, from the history of its stations.
#ifndef TOOLS_CAMHOST_COMMANDS_HISTORYCOMMAND_H
#define TOOLS_CAMHOST_COMMANDS_HISTORYCOMMAND_H

#include <string>

#include "commands/Command.h"

namespace CLI {
class App;
} /* namespace CLI */

namespace CamTools {

class History;

class HistoryCommand : public Command {
public:
    void AddOptions(CLI::App &app) override;
    int Run(const CommandContext &context) override;

private:
    int Serial(History &history);
    int Yield(History &history);

    CLI::App *serialApp_ = nullptr;
    CLI::App *yieldApp_ = nullptr;
    std::string location_;
    bool json_ = false;
    bool csv_ = false;
    std::string serial_;
    std::string by_;
    std::string since_;
    std::string until_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_COMMANDS_HISTORYCOMMAND_H */
