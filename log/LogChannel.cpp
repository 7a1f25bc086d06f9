// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The build-id word that every dictionary reference carries.
#include "LogChannel.h"

#include <cstring>

/*
 * Set by the linker script to the start of .note.gnu.build-id: a 16-byte
 * header (name size, descriptor size, type, "GNU\0"), then the descriptor.
 */
extern "C" const unsigned char __cam_build_id_note[] __attribute__((visibility("hidden")));

namespace HalCamera {

namespace {
constexpr size_t kNoteHeaderSize = 16;
} /* namespace */

/**
 * \brief The first 32-bit word of the library's build id, as stored
 * (little-endian on the device)
 */
uint32_t LogBuildIdWord()
{
    uint32_t word;
    std::memcpy(&word, __cam_build_id_note + kNoteHeaderSize, sizeof(word));
    return word;
}

} /* namespace HalCamera */
