// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The report of one image: what the plug-in said, or why it could not be asked.
#ifndef TOOLS_CAMHOST_INSPECTION_H
#define TOOLS_CAMHOST_INSPECTION_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolError.h"

namespace CamTools {

enum class Verdict {
    Accepted,   /* the plug-in's last test result: accepted */
    Rejected,   /* ... failed the checksum test */
    Undecided,  /* ... anything else */
    Unreadable, /* the image could not be read, or the plug-in could not judge it */
    Error,      /* camhost itself failed on the image */
};

struct ChecksumCheck {
    bool tested = false;
    uint16_t stored = 0;
    uint16_t computed = 0;
    int offBy = 0; /* stored minus computed */
};

struct SerialNumberAnswer {
    int32_t result = 0;
    std::string hex;
    std::optional<std::string> text; /* when printable */
};

struct CodePoint {
    uint16_t reference = 0;
    uint16_t code = 0;
};

struct CodeTableAnswer {
    int32_t result = 0;
    int32_t pointCount = 0;
    std::vector<CodePoint> points;
};

struct AwbAnswer {
    std::string hex;
    std::vector<uint16_t> values; /* read big-endian */
};

struct DebugInfoAnswer {
    int32_t result = 0;
    std::string header; /* five bytes, hex */
    std::array<uint16_t, 4> words{};
};

/* The module's fixed answers. */
struct ModuleFacts {
    uint32_t otpLength = 0;
    bool otpFlag = false;
    int32_t sensorIndex = 0;
    bool independentDevice = false;
    bool supportFreqAdapt = false;
    bool oisSupport = false;
    bool oisDownloadFw = false;
    bool hasPQSetting = false;
    std::optional<std::string> flashSetting; /* hex of the block */
};

/*
 * One image's report. A judged image has every field; one that could not be
 * judged (Unreadable, Error) has its file, verdict and error alone.
 */
struct Inspection {
    std::string file; /* the path as given: bytes, not necessarily UTF-8 */
    Verdict verdict = Verdict::Undecided;
    std::string error; /* one line: why the image could not be judged */

    std::vector<int32_t> testResults;
    bool blank = false;
    ChecksumCheck checksum;
    uint8_t moduleId = 0;
    uint8_t vendorId = 0;
    std::string sensorName; /* bytes, as stored */
    int sensorType = 0;
    std::vector<std::string> makerSuffixes;
    int32_t setOtpResult = 0;
    SerialNumberAnswer serialNumber;
    CodeTableAnswer codeTable;
    AwbAnswer awb;
    DebugInfoAnswer debugInfo;
    std::string fuseid;
    ModuleFacts module;
    /* The first earlier image of the batch with the same serial number, when there is one. */
    std::optional<std::string> duplicateOf;

    bool Judged() const { return verdict != Verdict::Unreadable && verdict != Verdict::Error; }
    /*
     * What the image means for camhost's exit status: a blank module is a
     * failed one on a production line, even when the plug-in accepts it.
     */
    ExitStatus Status(bool allowBlank) const;

    /* A report of an image that could not be judged. */
    static Inspection Failed(std::string file, Verdict verdict, std::string error);
};

NLOHMANN_JSON_SERIALIZE_ENUM(Verdict, {
                                          { Verdict::Accepted, "accepted" },
                                          { Verdict::Rejected, "rejected" },
                                          { Verdict::Undecided, "undecided" },
                                          { Verdict::Unreadable, "unreadable" },
                                          { Verdict::Error, "error" },
                                      })

void to_json(nlohmann::json &out, const Inspection &report);
/* Throws nlohmann::json::exception for a record that lacks a key or has one of the wrong type. */
void from_json(const nlohmann::json &in, Inspection &report);

/* One line of JSON; never throws, whatever bytes the names hold. */
std::string JsonLine(const Inspection &report);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_INSPECTION_H */
