// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Default answers of the imaging-parameter interface.
#ifndef IMAGING_IMAGINGPARAMETERBASE_H
#define IMAGING_IMAGINGPARAMETERBASE_H

#include "IImagingParam.h"

namespace HalCamera {

class ImagingParameterBase : public IImagingParam {
public:
    bool HasPQSetting() override;
    void GetLcdSetting(void **setting) override;
    void GetFlashSetting(void **setting) override;
    void GetFlashSoftLightSetting(void **setting) override;
    void GetFlashIRLedSetting(void **setting) override;
    ~ImagingParameterBase() override;
};

} /* namespace HalCamera */

#endif /* IMAGING_IMAGINGPARAMETERBASE_H */
