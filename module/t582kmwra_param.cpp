// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The module's imaging parameters, their holder and GetParam.
#include "t582kmwra_param.h"

#include <bit>
#include <cstdint>
#include <memory>

#include "../export/plugin_entry.h"
#include "../export/singleton_holder.h"

namespace HalCamera {

namespace {

/*
 * The flash-setting block, handed to the host by address. The host reads it
 * as raw bytes; the module gives it no field structure. Not const: it is the
 * host's block to read in place, and a write through the handed-out pointer
 * is the host's business.
 */
uint32_t g_chromatixCT582KMWRA[8] = {
    /* The first word holds 96 in its low half, 381 in its high half. */
    0x017D0060, 96, 200, 372, 5, 232, 128, 184,
};
static_assert(sizeof(g_chromatixCT582KMWRA) == kFlashSettingSize);
/* The host reads the words as bytes in little-endian order, as both targets store them. */
static_assert(std::endian::native == std::endian::little);

/* Built first of the library's objects: this file links before t582kmwra_spec. */
std::shared_ptr<IImagingParam> g_imagingParam = MakeSingleton<IImagingParam, T582KMWRA_Param>();

} /* namespace */

/**
 * \brief Hands out the address of the module's flash-setting block
 * \param setting where to store the address; a null one is ignored
 */
void T582KMWRA_Param::GetFlashSetting(void **setting)
{
    if (setting == nullptr)
        return;
    *setting = g_chromatixCT582KMWRA;
}

T582KMWRA_Param::~T582KMWRA_Param() = default;

} /* namespace HalCamera */

extern "C" void GetParam(std::shared_ptr<HalCamera::IImagingParam> &param)
{
    HalCamera::HandOutSingleton(HalCamera::g_imagingParam, param);
}
