// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost image: makes OTP image files (new) and fixes their checksum (fix).
#ifndef TOOLS_CAMHOST_COMMANDS_IMAGECOMMAND_H
#define TOOLS_CAMHOST_COMMANDS_IMAGECOMMAND_H

#include <string>
#include <vector>

#include "commands/Command.h"

namespace CamTools {

class ImageCommand : public Command {
public:
    void AddOptions(CLI::App &app) override;
    int Run(const CommandContext &context) override;

private:
    int RunNew() const;
    int RunFix() const;

    CLI::App *newApp_ = nullptr;
    CLI::App *fixApp_ = nullptr;

    /* image new: the fields as given, read when the image is built */
    std::string output_;
    bool force_ = false;
    std::string moduleId_;
    std::string vendorId_;
    std::string sn_;
    std::string snHex_;
    std::vector<std::string> awb_;
    std::vector<std::string> codes_;
    std::string fill_;
    bool badChecksum_ = false;

    /* image fix */
    std::string fixPath_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_COMMANDS_IMAGECOMMAND_H */
