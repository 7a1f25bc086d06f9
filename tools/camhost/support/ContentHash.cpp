// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The content hash of a dump: XXH3-128 of its bytes, as a record carries it.
#include "support/ContentHash.h"

#include <cstring>
#include <stdexcept>

#if CAM_XXHASH_DISPATCH
#include <xxhash.h>
extern "C" {
#include <xxh_x86dispatch.h>
}
#else
#define XXH_INLINE_ALL
#include <xxhash.h>
#endif

#include "support/TextBytes.h"

namespace CamTools {

namespace {

/* The library's own choice of vector unit, where it makes one (see CMakeLists.txt). */
XXH128_hash_t Xxh3Of128Bits(const uint8_t *bytes, size_t size)
{
#if CAM_XXHASH_DISPATCH
    return XXH3_128bits_dispatch(bytes, size);
#else
    return XXH3_128bits(bytes, size);
#endif
}

} /* namespace */

/**
 * \brief XXH3-128 of the bytes, in its canonical big-endian form
 *
 * Not a cryptographic hash: it tells whether two dumps hold the same bytes,
 * at a small part of the cost of reading one, and is the same on every
 * machine.
 */
ContentHash::Digest ContentHash::Of(const uint8_t *bytes, size_t size)
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, Xxh3Of128Bits(bytes, size));
    Digest digest;
    static_assert(sizeof(canonical.digest) == kBytes);
    std::memcpy(digest.data(), canonical.digest, kBytes);
    return digest;
}

std::string ContentHash::Hex(const uint8_t *bytes, size_t size)
{
    const Digest digest = Of(bytes, size);
    return ToHex(digest.data(), digest.size());
}

std::optional<ContentHash::Digest> ContentHash::FromHex(std::string_view hex)
{
    if (hex.size() != 2 * kBytes)
        return std::nullopt;
    std::string bytes;
    try {
        bytes = CamTools::FromHex(hex);
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
    Digest digest;
    std::memcpy(digest.data(), bytes.data(), kBytes);
    return digest;
}

} /* namespace CamTools */
