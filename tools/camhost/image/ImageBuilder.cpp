// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Makes, reads, writes and fixes OTP image files, on the plug-in's own layout.
#include "image/ImageBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/SafeFile.h"
#include "support/ToolError.h"
#include "module/otp_image.h"

namespace CamTools {

using namespace HalCamera;

namespace {

OtpImage &Record(std::vector<uint8_t> &image)
{
    return *reinterpret_cast<OtpImage *>(image.data());
}

void StoreChecksum(std::vector<uint8_t> &image, bool bad)
{
    OtpImage &record = Record(image);
    uint16_t checksum = OtpComputedChecksum(record);
    /* Any other value fails the test; one more is the least surprising. */
    if (bad)
        checksum = static_cast<uint16_t>(checksum + 1);
    WriteBigEndian16(record.rawOtp.checksum, checksum);
}

/* A serial number that reads as what it is. */
constexpr char kSampleSerial[] = "T582KMWRA-SAMPLE-000000000001";
static_assert(sizeof(kSampleSerial) - 1 <= kOtpModuleSnSize);

} /* namespace */

/**
 * \brief Builds an image: every byte \a fields.fill, then the fields at
 * their offsets, then the checksum
 */
std::vector<uint8_t> ImageBuilder::Build(const ImageFields &fields)
{
    std::vector<uint8_t> image(kOtpImageSize, fields.fill);
    OtpImage &record = Record(image);
    record.rawOtp.moduleId = fields.moduleId;
    record.rawOtp.vendorId = fields.vendorId;
    if (!fields.serialNumber.empty()) {
        if (fields.serialNumber.size() > kOtpModuleSnSize)
            throw ToolError(kExitUsage, "serial number of " + std::to_string(fields.serialNumber.size()) +
                                            " bytes does not fit its " + std::to_string(kOtpModuleSnSize));
        std::memset(record.moduleSn, 0, sizeof(record.moduleSn));
        std::memcpy(record.moduleSn, fields.serialNumber.data(), fields.serialNumber.size());
    }
    if (fields.awb) {
        for (size_t i = 0; i < fields.awb->size(); ++i)
            WriteBigEndian16(record.rawOtp.awb + 2 * i, (*fields.awb)[i]);
    }
    if (fields.codes) {
        for (size_t i = 0; i < fields.codes->size(); ++i)
            WriteBigEndian16(record.rawOtp.codeTable[i].code, (*fields.codes)[i]);
    }
    StoreChecksum(image, fields.badChecksum);
    return image;
}

std::vector<uint8_t> ImageBuilder::Sample()
{
    ImageFields fields;
    fields.serialNumber.assign(kSampleSerial, kSampleSerial + sizeof(kSampleSerial) - 1);
    fields.awb = { 0x0230, 0x0400, 0x01F8 };
    fields.codes = { 0x0190, 0x0220, 0x02A8, 0x0330, 0x03B8 };
    return Build(fields);
}

std::pair<uint16_t, uint16_t> ImageBuilder::FixChecksum(std::vector<uint8_t> &image)
{
    uint16_t before = OtpStoredChecksum(Record(image));
    StoreChecksum(image, false);
    return { before, OtpStoredChecksum(Record(image)) };
}

/**
 * \brief The image in the file at \a path
 *
 * Plain system calls: a worker reads every image of its share of a batch,
 * tens of thousands of them, so the stream library and its buffers stay out
 * of it. A name that is not a regular file is refused before it is
 * opened, so a pipe is never waited on.
 */
std::vector<uint8_t> ImageBuilder::ReadFile(const std::string &path, std::optional<int64_t> *modified)
{
    std::vector<uint8_t> image;
    ReadFile(path, image, modified);
    return image;
}

void ImageBuilder::ReadFile(const std::string &path, std::vector<uint8_t> &image, std::optional<int64_t> *modified)
{
    /* Not blocking: a FIFO or a device named as an image is refused below, not waited on. */
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw ToolError(kExitUnreadable, path + ": cannot read: " + std::strerror(errno));
    struct stat info {};
    std::string refusal;
    if (fstat(fd, &info) != 0)
        refusal = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        refusal = "not a regular file";
    if (!refusal.empty()) {
        close(fd);
        throw ToolError(kExitUnreadable, path + ": cannot read: " + refusal);
    }
    if (modified != nullptr)
        *modified = static_cast<int64_t>(info.st_mtime);
    if (static_cast<uintmax_t>(info.st_size) != kOtpImageSize) {
        close(fd);
        throw NotAnOtpImage(path + ": " + std::to_string(info.st_size) + " bytes, but an OTP image has " +
                            std::to_string(kOtpImageSize));
    }
    image.resize(kOtpImageSize);
    size_t got = 0;
    errno = 0;
    while (got < image.size()) {
        ssize_t part = SafeFile::ReadSome(fd, image.data() + got, image.size() - got);
        if (part <= 0)
            break;
        got += static_cast<size_t>(part);
    }
    int error = errno;
    close(fd);
    if (got != image.size())
        throw ToolError(kExitUnreadable,
                        path + ": cannot read: " + (error != 0 ? std::strerror(error) : "the file got shorter"));
}

} /* namespace CamTools */
