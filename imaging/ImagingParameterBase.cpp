// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Default answers of the imaging-parameter interface.
#include "ImagingParameterBase.h"

namespace HalCamera {

bool ImagingParameterBase::HasPQSetting()
{
    return true;
}

/* A module that has no such block leaves the caller's pointer as it was. */
void ImagingParameterBase::GetLcdSetting(void **) {}
void ImagingParameterBase::GetFlashSetting(void **) {}
void ImagingParameterBase::GetFlashSoftLightSetting(void **) {}
void ImagingParameterBase::GetFlashIRLedSetting(void **) {}

ImagingParameterBase::~ImagingParameterBase() = default;

} /* namespace HalCamera */
