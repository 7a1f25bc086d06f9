// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost image: makes OTP image files (new) and fixes their checksum (fix).
#include "commands/ImageCommand.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include <CLI/CLI.hpp>

#include "support/ArgumentValue.h"
#include "image/ImageBuilder.h"
#include "support/SafeFile.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"

namespace CamTools {

namespace {

// FromHex reports malformed text with std::invalid_argument. It is turned into a usage error here
// that carries the option's name and the text as given, so the user sees which argument to
// correct.
std::vector<uint8_t> ParseHex(const std::string &text, const std::string &what)
{
    try {
        std::string bytes = FromHex(text);
        return { bytes.begin(), bytes.end() };
    } catch (const std::invalid_argument &) {
        throw ToolError(kExitUsage, what + " " + text + ": expected hex digits, two for each byte");
    }
}

// Words is a fixed-size array type whose length sets how many values the option must have. Two
// texts for a three-element Words throw before anything is indexed, so the loop below can read
// texts[i] without a bounds check.
template <typename Words>
Words ParseWords(const std::vector<std::string> &texts, const std::string &what)
{
    constexpr size_t kCount = std::tuple_size_v<Words>;
    if (texts.size() != kCount)
        throw ToolError(kExitUsage, what + ": expected " + std::to_string(kCount) + " comma-separated values");
    Words words{};
    // 0xFFFF is the largest value a uint16_t holds, so the cast loses nothing from a value within
    // that bound.
    for (size_t i = 0; i < kCount; ++i)
        words[i] = static_cast<uint16_t>(ParseValue(texts[i], 0xFFFF, what));
    return words;
}

/* A byte as the options take it, e.g. "0x4E". */
std::string HexByte(uint8_t value)
{
    // The text takes four characters and a terminating NUL, so eight bytes are enough: 10 gives
    // "0x0A".
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", value);
    return text;
}

} /* namespace */

void ImageCommand::AddOptions(CLI::App &app)
{
    /* The defaults are those of a made image. */
    const ImageFields defaults;
    // These members must be filled before the options are added, because capture_default_str
    // records the text they hold at that moment for the help. When an option is absent the text
    // stays, and RunNew parses it like a given one.
    moduleId_ = HexByte(defaults.moduleId);
    vendorId_ = HexByte(defaults.vendorId);
    fill_ = HexByte(defaults.fill);
    const std::string snLimit = "at most " + std::to_string(HalCamera::kOtpModuleSnSize) + " bytes";

    app.require_subcommand(1);
    newApp_ = app.add_subcommand("new", "Write an image with a correct checksum");
    newApp_->add_option("-o,--output", output_, "File to write (-: standard output)")->required();
    newApp_->add_flag("--force", force_, "Replace an existing file");
    newApp_->add_option("--module-id", moduleId_, "Module id, byte " + std::to_string(HalCamera::kOtpModuleIdOffset))
        ->capture_default_str();
    newApp_->add_option("--vendor-id", vendorId_, "Vendor id, byte " + std::to_string(HalCamera::kOtpVendorIdOffset))
        ->capture_default_str();
    CLI::Option *sn = newApp_->add_option("--sn", sn_, "Serial number as text, " + snLimit);
    CLI::Option *snHex = newApp_->add_option("--sn-hex", snHex_, "Serial number as hex, " + snLimit);
    // Giving both options is a parse error, so one serial number cannot silently overwrite the
    // other in RunNew.
    sn->excludes(snHex);
    newApp_->add_option("--awb", awb_, "Three AWB values A,B,C")->delimiter(',');
    newApp_->add_option("--codes", codes_, "Five codes C0,C1,C2,C3,C4")->delimiter(',');
    newApp_->add_option("--fill", fill_, "Byte for every other position")->capture_default_str();
    newApp_->add_flag("--bad-checksum", badChecksum_, "Store a checksum that is off by one");

    fixApp_ = app.add_subcommand("fix", "Recompute and store the checksum in place");
    fixApp_->add_option("file", fixPath_, "The image")->required();
}

// AddOptions must have run first, since both subcommand pointers are null until then. It also
// requires exactly one subcommand, which leaves the last return as a fallback.
int ImageCommand::Run(const CommandContext & /* context */)
{
    if (newApp_->parsed())
        return RunNew();
    if (fixApp_->parsed())
        return RunFix();
    return kExitUsage;
}

// Option texts become bytes and words only here, so a bad value throws before any output is
// written. An absent or empty serial number, --awb or --codes leaves the default of ImageFields in
// place.
int ImageCommand::RunNew() const
{
    ImageFields fields;
    fields.moduleId = static_cast<uint8_t>(ParseValue(moduleId_, 0xFF, "--module-id"));
    fields.vendorId = static_cast<uint8_t>(ParseValue(vendorId_, 0xFF, "--vendor-id"));
    fields.fill = static_cast<uint8_t>(ParseValue(fill_, 0xFF, "--fill"));
    if (!sn_.empty())
        fields.serialNumber.assign(sn_.begin(), sn_.end());
    if (!snHex_.empty())
        fields.serialNumber = ParseHex(snHex_, "--sn-hex");
    if (!awb_.empty())
        fields.awb = ParseWords<AwbWords>(awb_, "--awb");
    if (!codes_.empty())
        fields.codes = ParseWords<CodeWords>(codes_, "--codes");
    fields.badChecksum = badChecksum_;
    std::vector<uint8_t> image = ImageBuilder::Build(fields);
    if (output_ == "-") {
        // The view carries an explicit length, so zero bytes inside the image do not cut it short.
        SafeFile::WriteStandardOutput(std::string_view(reinterpret_cast<const char *>(image.data()), image.size()),
                                      "the image");
        return kExitAccepted;
    }
    // --force matters only on this path; standard output has no existing file to replace.
    SafeFile::Write(output_, image, force_ ? SafeFile::Existing::Replace : SafeFile::Existing::Refuse);
    return kExitAccepted;
}

/*
 * \brief Stores the checksum an image's bytes call for
 *
 * A dump of the wrong size is refused with the status inspect gives it (1,
 * a dump to read again): a checksum written into it would make a wrong file
 * look like a fixed image.
 */
int ImageCommand::RunFix() const
{
    std::vector<uint8_t> image;
    try {
        image = ImageBuilder::ReadFile(fixPath_);
    } catch (const NotAnOtpImage &error) {
        // Throwing the same type again keeps the error's kind while adding that nothing was
        // written. Other exceptions from ReadFile pass through unchanged.
        throw NotAnOtpImage(std::string(error.what()) + "; not fixed, the file is as it was");
    }
    auto [before, after] = ImageBuilder::FixChecksum(image);
    // The target is the file just read, so Refuse would not do here. The write happens even when
    // the old and new checksums are equal.
    SafeFile::Write(fixPath_, image, SafeFile::Existing::Replace);
    std::printf("%s: checksum 0x%04x -> 0x%04x\n", Printable(fixPath_).c_str(), before, after);
    return kExitAccepted;
}

} /* namespace CamTools */
