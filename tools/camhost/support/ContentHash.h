// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The content hash of a dump: XXH3-128 of its bytes, as a record carries it.
#ifndef TOOLS_CAMHOST_SUPPORT_CONTENTHASH_H
#define TOOLS_CAMHOST_SUPPORT_CONTENTHASH_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CamTools {

class ContentHash {
public:
    static constexpr size_t kBytes = 16;
    using Digest = std::array<uint8_t, kBytes>;

    /* The digest of \a size bytes, big-endian (the canonical form). */
    static Digest Of(const uint8_t *bytes, size_t size);
    /* Its lower-case hex, 32 digits. */
    static std::string Hex(const uint8_t *bytes, size_t size);
    /* The digest of 32 hex digits; nullopt for any other text. */
    static std::optional<Digest> FromHex(std::string_view hex);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_SUPPORT_CONTENTHASH_H */
