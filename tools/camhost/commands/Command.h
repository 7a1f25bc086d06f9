// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A camhost subcommand: the options it declares and the run once they are parsed.
#ifndef TOOLS_CAMHOST_COMMANDS_COMMAND_H
#define TOOLS_CAMHOST_COMMANDS_COMMAND_H

#include <string>

namespace CLI {
class App;
} /* namespace CLI */

namespace CamTools {

/* What the command line gives every subcommand: the options of camhost itself. */
struct CommandContext {
    std::string plugin; /* --plugin as given, or the default plug-in */
};

/*
 * Each subcommand owns its options: it declares them on its own CLI11 app,
 * keeps their values, and reads them when it runs. main.cpp registers the
 * subcommands from one table and runs the one that was named.
 */
class Command {
public:
    Command() = default;
    virtual ~Command() = default;
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    /* Declares the options (and any subcommands of its own) on the subcommand's app. */
    virtual void AddOptions(CLI::App &app) = 0;
    /* Runs the command with the parsed options; returns camhost's exit status. */
    virtual int Run(const CommandContext &context) = 0;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_COMMANDS_COMMAND_H */
