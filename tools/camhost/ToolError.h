// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A failure of camhost: one line for the user and the exit status it means.
#ifndef TOOLS_CAMHOST_TOOLERROR_H
#define TOOLS_CAMHOST_TOOLERROR_H

#include <stdexcept>
#include <string>

namespace CamTools {

/* Exit statuses of camhost. */
enum ExitStatus : int {
    kExitAccepted = 0,    /* every image accepted; for dict, the reference found */
    kExitRejected = 1,    /* some image rejected, undecided or blank; for dict --decode, a reference not in the file */
    kExitUsage = 2,       /* bad usage, a field value out of range */
    kExitUnreadable = 3,  /* a file or the plug-in could not be read, loaded or written; the report could not be written */
    kExitInternal = 4,    /* camhost itself failed */
};

class ToolError : public std::runtime_error {
public:
    ToolError(ExitStatus status, const std::string &message, bool aboutThePlugin = false)
        : std::runtime_error(message), status_(status), aboutThePlugin_(aboutThePlugin)
    {
    }
    ExitStatus Status() const { return status_; }
    /* The plug-in itself is unusable, so no further image can be judged. */
    bool AboutThePlugin() const { return aboutThePlugin_; }

private:
    ExitStatus status_;
    bool aboutThePlugin_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_TOOLERROR_H */
