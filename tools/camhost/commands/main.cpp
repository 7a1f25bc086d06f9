// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost: a command-line camera host for the plug-in, and OTP image tools.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/Command.h"
#include "commands/DictCommand.h"
#include "commands/HistoryCommand.h"
#include "commands/ImageCommand.h"
#include "commands/InspectCommand.h"
#include "commands/ReportCommand.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "support/ToolLine.h"
#include "commands/plugin_location.h"

using namespace CamTools;

namespace {

/* camhost's subcommands: adding one is a file pair of its own and a row here. */
struct CommandRow {
    const char *name;
    const char *help;
    std::unique_ptr<Command> (*make)();
};

template <class T>
std::unique_ptr<Command> Make()
{
    return std::make_unique<T>();
}

const CommandRow kCommands[] = {
    { "inspect", "Run a host's exchange with the plug-in on each image", Make<InspectCommand> },
    { "image", "Make or fix OTP image files", Make<ImageCommand> },
    { "dict", "List the log dictionary of a plug-in file", Make<DictCommand> },
    { "report", "Write one HTML page of the figures of inspect --json batches", Make<ReportCommand> },
    { "history", "A module's every read, and the yield, from the history of a line's stations", Make<HistoryCommand> },
};

/*
 * CLI11's messages as one line of camhost's own. A word where a command
 * belongs is named as such: "unknown command frob".
 */
std::string UsageLine(const CLI::App *app, const CLI::Error &error)
{
    std::string message = error.what();
    std::vector<std::string> extras = app->remaining(true);
    if (!extras.empty() && !app->get_subcommands({}).empty() &&
        message.find("subcommand is required") != std::string::npos)
        message = "unknown command " + extras.front();
    std::string line;
    for (char c : message)
        line += c == '\n' ? ' ' : c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return ToolLine(line);
}

/*
 * Descriptors 0 to 2 are open from here on, so no file camhost opens takes
 * their place. A closed standard output stays unwritable: the records then
 * fail to be written, as they should, rather than vanish.
 */
void HoldStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

/* What is still buffered for standard output, written and closed: a late write error still counts. */
int FinishStandardOutput(int status)
{
    std::cout.flush();
    bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    int error = errno;
    if (!failed && close(STDOUT_FILENO) != 0) {
        failed = true;
        error = errno;
    }
    if (!failed)
        return status;
    if (error != EPIPE)
        std::cerr << ToolLine(std::string("cannot write standard output: ") + std::strerror(error));
    return std::max(status, static_cast<int>(kExitUnreadable));
}

/* --plugin may stand before or after the command, at any depth. */
void FallThrough(CLI::App &app)
{
    std::vector<CLI::App *> pending = app.get_subcommands({});
    while (!pending.empty()) {
        CLI::App *command = pending.back();
        pending.pop_back();
        command->fallthrough();
        for (CLI::App *inner : command->get_subcommands({}))
            pending.push_back(inner);
    }
}

int Run(int argc, char **argv)
{
    CLI::App app{ "camhost: loads the camera-module plug-in as the camera HAL does and judges OTP images" };
    app.require_subcommand(1);
    app.failure_message(UsageLine);
    CommandContext context{ DefaultPluginPath() };
    app.add_option("--plugin", context.plugin, "The plug-in to load")->capture_default_str();

    std::vector<std::pair<CLI::App *, std::unique_ptr<Command>>> commands;
    for (const CommandRow &row : kCommands) {
        CLI::App *commandApp = app.add_subcommand(row.name, row.help);
        std::unique_ptr<Command> command = row.make();
        command->AddOptions(*commandApp);
        commands.emplace_back(commandApp, std::move(command));
    }
    FallThrough(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        int code = app.exit(error);
        return code == 0 ? kExitAccepted : kExitUsage;
    }

    try {
        for (auto &[commandApp, command] : commands) {
            if (commandApp->parsed())
                return command->Run(context);
        }
    } catch (const ToolError &error) {
        if (*error.what() != '\0')
            std::cerr << ToolLine(error.what());
        return error.Status();
    } catch (const std::exception &error) {
        std::cerr << ToolLine(std::string("internal error: ") + error.what());
        return kExitInternal;
    }
    return kExitUsage;
}

} /* namespace */

/* Setting up the command line may throw as well (out of memory): no exception leaves main. */
int main(int argc, char **argv)
{
    HoldStandardDescriptors();
    /* A reader that leaves ends the batch through EPIPE, with status 3, instead of a signal. */
    std::signal(SIGPIPE, SIG_IGN);
    /* A file-size limit is a write error, as a full disk is (EFBIG): what was written stays, and camhost says so. */
    std::signal(SIGXFSZ, SIG_IGN);
    int status = kExitInternal;
    try {
        status = Run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s%s\n", kToolPrefix, error.what());
    } catch (...) {
        std::fprintf(stderr, "%sunexpected error\n", kToolPrefix);
    }
    return FinishStandardOutput(status);
}
