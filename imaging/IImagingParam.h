// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The imaging-parameter interface the host drives, in its fixed slot order.
#ifndef IMAGING_IIMAGINGPARAM_H
#define IMAGING_IIMAGINGPARAM_H

namespace HalCamera {

/* Slots are the binary contract with the host: never reorder them. */
class IImagingParam {
public:
    virtual bool HasPQSetting() = 0;                           /* 0 */
    virtual void GetLcdSetting(void **setting) = 0;            /* 1 */
    virtual void GetFlashSetting(void **setting) = 0;          /* 2 */
    virtual void GetFlashSoftLightSetting(void **setting) = 0; /* 3 */
    virtual void GetFlashIRLedSetting(void **setting) = 0;     /* 4 */
    virtual ~IImagingParam() = default;                        /* 5, 6 */
};

} /* namespace HalCamera */

#endif /* IMAGING_IIMAGINGPARAM_H */
