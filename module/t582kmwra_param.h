// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The module's imaging parameters: its flash setting.
#ifndef MODULE_T582KMWRA_PARAM_H
#define MODULE_T582KMWRA_PARAM_H

#include "../imaging/ImagingParameterBase.h"

namespace HalCamera {

class T582KMWRA_Param : public ImagingParameterBase {
public:
    void GetFlashSetting(void **setting) override;
    ~T582KMWRA_Param() override;
};

} /* namespace HalCamera */

#endif /* MODULE_T582KMWRA_PARAM_H */
