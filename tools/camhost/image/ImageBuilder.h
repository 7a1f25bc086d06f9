// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Makes, reads, writes and fixes OTP image files.
#ifndef TOOLS_CAMHOST_IMAGE_IMAGEBUILDER_H
#define TOOLS_CAMHOST_IMAGE_IMAGEBUILDER_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/ToolError.h"
#include "module/otp_image.h"

namespace CamTools {

/*
 * A file that is not an OTP image: its size is not the image's. It is the
 * module's dump that must be read again, not the station that failed.
 */
class NotAnOtpImage : public ToolError {
public:
    explicit NotAnOtpImage(const std::string &message) : ToolError(kExitRejected, message) {}
};

/* The AWB values and the codes of an image: a word each, big-endian. */
using AwbWords = std::array<uint16_t, HalCamera::kOtpAwbSize / 2>;
using CodeWords = std::array<uint16_t, HalCamera::kOtpCodeEntryCount>;

/* The fields an engineer may set in a made image; the rest is fill. */
struct ImageFields {
    uint8_t fill = 0x00;
    uint8_t moduleId = HalCamera::kOtpChecksummedModuleId;
    uint8_t vendorId = 0x01;
    std::vector<uint8_t> serialNumber; /* at most kOtpModuleSnSize bytes, zero-padded */
    std::optional<AwbWords> awb;       /* at kOtpAwbOffset */
    std::optional<CodeWords> codes;    /* one per code-table entry */
    bool badChecksum = false;
};

class ImageBuilder {
public:
    /* An image of those fields with its checksum (or one that is deliberately off). */
    static std::vector<uint8_t> Build(const ImageFields &fields);
    /* The image inspect judges when given no file. */
    static std::vector<uint8_t> Sample();

    /* Stores the checksum the image's bytes call for; returns the old and the new value. */
    static std::pair<uint16_t, uint16_t> FixChecksum(std::vector<uint8_t> &image);

    /*
     * Throws ToolError (status 3) for an unreadable file, NotAnOtpImage
     * (status 1) for one of the wrong size; \a modified, when given, gets the file's
     * modification time (seconds since the epoch) once it is known.
     */
    static std::vector<uint8_t> ReadFile(const std::string &path, std::optional<int64_t> *modified = nullptr);
    /* The same, into \a image (whose room is kept from one image to the next). */
    static void ReadFile(const std::string &path, std::vector<uint8_t> &image, std::optional<int64_t> *modified);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_IMAGE_IMAGEBUILDER_H */
