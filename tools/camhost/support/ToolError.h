// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A failure of camhost: one line for the user and the exit status it means.
#ifndef TOOLS_CAMHOST_SUPPORT_TOOLERROR_H
#define TOOLS_CAMHOST_SUPPORT_TOOLERROR_H

#include <stdexcept>
#include <string>

namespace CamTools {

/*
 * Exit statuses of camhost, each a call to action; a batch ends with the
 * worst of its inputs'.
 */
enum ExitStatus : int {
    /* every input passed; for dict, the reference found */
    kExitAccepted = 0,
    /* a module, or its dump, must be read again or rejected; for dict --decode, a reference not in the file */
    kExitRejected = 1,
    /* bad usage, a field value out of range, no input */
    kExitUsage = 2,
    /* the station could not do its job: a file or the plug-in could not be read, loaded or written, an
       exchange crashed or hung, the records or the page could not be written */
    kExitUnreadable = 3,
    /* camhost itself failed */
    kExitInternal = 4,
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

#endif /* TOOLS_CAMHOST_SUPPORT_TOOLERROR_H */
