// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The record of one image: what the plug-in said, or why it could not be asked.
#ifndef TOOLS_CAMHOST_RECORD_INSPECTION_H
#define TOOLS_CAMHOST_RECORD_INSPECTION_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ToolError.h"

namespace CamTools {

/* The version of the record's format: every record names it. Records without it are version 1. */
inline constexpr int kReportVersion = 3;

/*
 * The plug-in's verdict on a judged image, or what happened instead: a
 * record never says a file could not be read when it was.
 */
enum class Verdict {
    Accepted,        /* the plug-in's last test result: accepted */
    Rejected,        /* ... failed the checksum test */
    Undecided,       /* ... anything else */
    Unreadable,      /* the file could not be read */
    NotAnOtpImage,   /* the file was read, but has not the size of an OTP image */
    PluginNotLoaded, /* the plug-in could not be loaded, or handed out no object */
    Crashed,         /* the exchange crashed */
    TimedOut,        /* the exchange took longer than the time limit */
    NoReport,        /* the process that ran the exchange gave no report */
    Error,           /* camhost itself failed on the image */
};

/* What the batch makes of an input, beside the plug-in's own verdict. */
enum class Outcome { Passed, Failed };

/* Why the batch fails an input, in the order a record lists them. */
enum class Reason {
    NotJudged,           /* the station could not judge it (or camhost failed): see NotJudged */
    NotAnOtpImage,       /* not 57432 bytes: the dump must be read again */
    Rejected,            /* the plug-in's checksum test failed */
    Undecided,           /* the plug-in gave neither verdict */
    UntestedModuleId,    /* a module id whose checksum the plug-in does not test, and the line does not take */
    Blank,               /* never programmed (unless blank images are allowed) */
    SerialNotProgrammed, /* a programmed image whose serial number is all 0x00 or all 0xFF */
    RepeatedSerial,      /* another module (other bytes) accepted earlier has the same serial number */
};

/* Why an input could not be judged. */
enum class NotJudged {
    Unreadable,      /* the file could not be read */
    PluginNotLoaded, /* the plug-in could not be loaded, or handed out no object */
    Crashed,         /* the exchange crashed */
    TimedOut,        /* the exchange took longer than the time limit */
    NoReport,        /* the process that ran the exchange gave no report */
    InternalError,   /* camhost itself failed */
    NotKept,         /* judged, but the line's history did not keep the read: no verdict stands without it */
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
 * One input's record. A judged image has every field; one that could not be
 * judged (any verdict but the plug-in's three) has its file, verdict, error
 * and the batch's fields alone.
 */
struct Inspection {
    std::string file; /* the path as given: bytes, not necessarily UTF-8 */
    Verdict verdict = Verdict::Undecided;
    std::string error; /* one line: why the image could not be judged */

    /* The batch's view: every reason it fails the input, in Reason order; none: passed. */
    std::vector<Reason> reasons;
    std::optional<NotJudged> notJudged;       /* when reasons hold NotJudged */
    std::vector<std::string> sameFileAs;      /* the other names by which the batch reached this file */
    std::optional<std::string> fileTime;      /* modification time, UTC, "YYYY-MM-DDTHH:MM:SSZ" */
    std::optional<std::string> pluginBuildId; /* hex; unset when the plug-in was not loaded */
    std::string camhostBuildId;               /* hex */
    std::optional<std::string> contentHash;   /* hex of the dump's XXH3-128; unset when it was not read */
    uint32_t moduleRead = 1;                  /* which read of its module this is: 1 for the first */
    std::optional<std::string> firstRead;     /* the file of its module's first read, when this is a later one */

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
    /* When that first read is one of the line's history: its station, batch and time. */
    std::optional<std::string> duplicateBatch;
    std::optional<std::string> duplicateStation;
    std::optional<std::string> duplicateTime;

    bool Judged() const
    {
        return verdict == Verdict::Accepted || verdict == Verdict::Rejected || verdict == Verdict::Undecided;
    }
    Outcome GetOutcome() const { return reasons.empty() ? Outcome::Passed : Outcome::Failed; }
    bool Has(Reason reason) const;
    /* Adds a reason in its place; one already there stays once. */
    void AddReason(Reason reason);
    /*
     * The reasons of a judged image: the plug-in's verdict, a module id
     * whose checksum is not tested unless the line takes it (\a
     * acceptModuleIds), a blank image (a failed module on a production line,
     * even when the plug-in accepts it) unless \a allowBlank, a serial
     * number never programmed.
     */
    void Assess(bool allowBlank, const std::vector<uint8_t> &acceptModuleIds);
    /* What the record means for camhost's exit status: the worst of its reasons. */
    ExitStatus Status() const;

    /* The record of an input that could not be judged, and why. */
    static Inspection Failed(std::string file, NotJudged why, std::string error);
    /* The record of a file that is not an OTP image (its size is wrong). */
    static Inspection NotAnImage(std::string file, std::string error);
};

NLOHMANN_JSON_SERIALIZE_ENUM(Verdict, {
                                          { Verdict::Accepted, "accepted" },
                                          { Verdict::Rejected, "rejected" },
                                          { Verdict::Undecided, "undecided" },
                                          { Verdict::Unreadable, "unreadable" },
                                          { Verdict::NotAnOtpImage, "not-an-otp-image" },
                                          { Verdict::PluginNotLoaded, "plugin-not-loaded" },
                                          { Verdict::Crashed, "crashed" },
                                          { Verdict::TimedOut, "timed-out" },
                                          { Verdict::NoReport, "no-report" },
                                          { Verdict::Error, "error" },
                                      })

NLOHMANN_JSON_SERIALIZE_ENUM(Outcome, {
                                          { Outcome::Passed, "passed" },
                                          { Outcome::Failed, "failed" },
                                      })

NLOHMANN_JSON_SERIALIZE_ENUM(NotJudged, {
                                            { NotJudged::Unreadable, "unreadable" },
                                            { NotJudged::PluginNotLoaded, "plugin-not-loaded" },
                                            { NotJudged::Crashed, "crashed" },
                                            { NotJudged::TimedOut, "timed-out" },
                                            { NotJudged::NoReport, "no-report" },
                                            { NotJudged::InternalError, "internal-error" },
                                            { NotJudged::NotKept, "not-kept" },
                                        })

/* A reason's id in the records, and how a page or a person names it. */
struct ReasonText {
    Reason reason;
    const char *id;
    const char *label;
};

/* Every reason, in Reason order. */
inline constexpr ReasonText kReasons[] = {
    { Reason::NotJudged, "not-judged", "not judged" },
    { Reason::NotAnOtpImage, "not-an-otp-image", "not an OTP image" },
    { Reason::Rejected, "rejected", "rejected by the checksum test" },
    { Reason::Undecided, "undecided", "undecided" },
    { Reason::UntestedModuleId, "untested-module-id", "module id without a checksum test" },
    { Reason::Blank, "blank", "blank" },
    { Reason::SerialNotProgrammed, "serial-not-programmed", "serial number not programmed" },
    { Reason::RepeatedSerial, "repeated-serial", "repeated serial number" },
};
inline constexpr size_t kReasonCount = std::size(kReasons);
static_assert(kReasons[kReasonCount - 1].reason == Reason::RepeatedSerial, "kReasons lists every reason in order");

/* The reason's id: "not-judged", ... */
std::string ReasonName(Reason reason);
void to_json(nlohmann::json &out, Reason reason);
/* Throws nlohmann::json::exception for an id that names no reason. */
void from_json(const nlohmann::json &in, Reason &reason);

/* A modification time as a record gives it, UTC. */
std::string FileTime(int64_t secondsSinceEpoch);

void to_json(nlohmann::json &out, const Inspection &record);
/*
 * Throws nlohmann::json::exception for a record that lacks a key or has one
 * of the wrong type, or whose reportVersion is missing or not this one.
 */
void from_json(const nlohmann::json &in, Inspection &record);

/* One line of JSON; never throws, whatever bytes the names hold. */
std::string JsonLine(const Inspection &record);

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_INSPECTION_H */
