// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The rules that decide an input's outcome, its reasons, its status and the batch's counts, one table each.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/host_codes.h"
#include "module/otp_image.h"
#include "record/BatchSummary.h"
#include "record/CsvWriter.h"
#include "record/ModuleReads.h"
#include "record/Inspection.h"
#include "record/RecordFormat.h"
#include "record/RecordReader.h"
#include "support/ContentHash.h"
#include "support/ToolError.h"

namespace CamTest::VerdictRules {
namespace {

using namespace CamTools;
using R = Reason;

/* Serial numbers of the full width, as a record holds them: 30 bytes, hex. */
const std::string kSerialText = "T582KMWRA-LINE7-TRAY03-0000001";
// The sizes and offsets below, such as 29 fill bytes plus one or substr(0, 29), assume 30 bytes. A
// change of the width in the header stops the build here rather than leaving serials of the wrong
// length.
static_assert(HalCamera::kOtpModuleSnSize == 30, "the serials below are of the full width");

// Writes two lower-case digits per byte, high half first, so "A" (0x41) becomes "41" and a 30-byte
// serial becomes 60 characters.
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Going through unsigned char keeps bytes of 0x80 and above from turning into negative indexes
    // where char is signed.
    for (unsigned char c : bytes)
        hex += { digits[c >> 4], digits[c & 15] };
    return hex;
}

/* \a count bytes of \a byte, hex. */
std::string Bytes(size_t count, const char *byte)
{
    // The byte is given as its two hex digits, not as a value, so the case of the digits is the
    // caller's choice: 30 times "FF" and 30 times "ff" are the same bytes in different text.
    std::string hex;
    for (size_t i = 0; i < count; ++i)
        hex += byte;
    return hex;
}

// These constants are built from kSerialText at start-up. Within one source file such objects are
// initialised in the order they are written, so kSerialText has to stay above them.
const std::string kSerial = Hex(kSerialText);
// Index 29 is the last byte: the closing "1" becomes "2" and the other 29 bytes stay.
const std::string kLastDiffers = Hex(kSerialText.substr(0, 29) + "2");
const std::string kFirstDiffers = Hex("U" + kSerialText.substr(1));
// Index 15 is the dash after "LINE7"; it becomes an underscore, and the length stays 30 because
// exactly one character is left out and one put in.
const std::string kMiddleDiffers = Hex(kSerialText.substr(0, 15) + "_" + kSerialText.substr(16));
const std::string kAllZero = Bytes(30, "00");
const std::string kAllFf = Bytes(30, "ff");
const std::string kAllFfUpper = Bytes(30, "FF");
// The near misses: one byte away from a uniform fill at either end, so a test that looks at only
// the first or only the last byte would give a wrong answer for one of each pair.
const std::string kZeroButLast = Bytes(29, "00") + "01";
const std::string kZeroButFirst = "01" + Bytes(29, "00");
const std::string kFfButLast = Bytes(29, "ff") + "fe";
const std::string kFfButFirst = "fe" + Bytes(29, "ff");
// Made of fill bytes throughout, but of two kinds. It tells "each byte is 0x00 or 0xFF" apart from
// "the whole serial is one fill byte"; only the latter counts as unprogrammed.
const std::string kHalfZeroHalfFf = Bytes(15, "00") + Bytes(15, "ff");
// Two bytes of text and 28 of padding, 30 in all: a short number padded with zeros is still a
// programmed number.
const std::string kShortPadded = Hex("AB") + Bytes(28, "00");

// Calls the blank test directly on hex text. The tests of Assess and of repeated serials below
// reuse the same serials and rest on the same answers.
TEST(VerdictRules, ASerialIsUnprogrammedOnlyWhenEveryByteIsTheSameFillByte)
{
    struct Case {
        std::string hex;
        bool blank;
    };
    // The fourth row mixes the case within single bytes and between them ("fF", then "Ff" 29
    // times), so the digits must be compared by value and not as text.
    const Case cases[] = {
        { kAllZero, true },         { kAllFf, true },         { kAllFfUpper, true },   { "fF" + Bytes(29, "Ff"), true },
        { kZeroButLast, false },    { kZeroButFirst, false }, { kFfButLast, false },   { kFfButFirst, false },
        { kHalfZeroHalfFf, false }, { kSerial, false },       { kShortPadded, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ModuleReads::Blank(c.hex), c.blank) << c.hex;
}

// Each row sets the fields Assess looks at and lists the reasons expected, in record order. Since
// whole vectors are compared, a missing, an extra or a misplaced reason fails the row.
TEST(VerdictRules, AssessGivesAJudgedImageTheReasonsOfItsVerdictItsBlanknessAndItsSerial)
{
    struct Case {
        const char *what;
        Verdict verdict;
        bool blank;
        bool allowBlank;
        int32_t serialResult;
        std::string serialHex;
        std::vector<Reason> reasons;
    };
    // A stand-alone result code that differs from success is enough to mean the serial was not
    // answered; the number itself has no meaning here.
    const int32_t ok = HalCamera::kCamSuccess, unanswered = ok + 1;
    const Case cases[] = {
        { "a good module", Verdict::Accepted, false, false, ok, kSerial, {} },
        { "a checksum that fails", Verdict::Rejected, false, false, ok, kSerial, { R::Rejected } },
        { "no verdict", Verdict::Undecided, false, false, ok, kSerial, { R::Undecided } },
        { "blank", Verdict::Accepted, true, false, ok, kAllFf, { R::Blank } },
        { "blank of 0x00", Verdict::Accepted, true, false, ok, kAllZero, { R::Blank } },
        { "blank, allowed", Verdict::Accepted, true, true, ok, kAllFf, {} },
        { "blank, rejected", Verdict::Rejected, true, false, ok, kAllZero, { R::Rejected, R::Blank } },
        { "blank, rejected, allowed", Verdict::Rejected, true, true, ok, kAllZero, { R::Rejected } },
        /* Blank in the checksummed range only: its serial does not add a second fault. */
        { "blank with a serial", Verdict::Accepted, true, false, ok, kSerial, { R::Blank } },
        { "serial all 0x00", Verdict::Accepted, false, false, ok, kAllZero, { R::SerialNotProgrammed } },
        { "serial all 0xFF", Verdict::Accepted, false, false, ok, kAllFf, { R::SerialNotProgrammed } },
        { "serial all 0xFF, upper case", Verdict::Accepted, false, false, ok, kAllFfUpper, { R::SerialNotProgrammed } },
        { "allowing blanks allows no serial",
          Verdict::Accepted,
          false,
          true,
          ok,
          kAllZero,
          { R::SerialNotProgrammed } },
        { "rejected, no serial", Verdict::Rejected, false, false, ok, kAllFf, { R::Rejected, R::SerialNotProgrammed } },
        { "undecided, no serial",
          Verdict::Undecided,
          false,
          false,
          ok,
          kAllZero,
          { R::Undecided, R::SerialNotProgrammed } },
        { "serial 0x00 but its last byte", Verdict::Accepted, false, false, ok, kZeroButLast, {} },
        { "serial 0x00 but its first byte", Verdict::Accepted, false, false, ok, kZeroButFirst, {} },
        { "serial 0xFF but its last byte", Verdict::Accepted, false, false, ok, kFfButLast, {} },
        { "serial 0xFF but its first byte", Verdict::Accepted, false, false, ok, kFfButFirst, {} },
        { "serial half 0x00, half 0xFF", Verdict::Accepted, false, false, ok, kHalfZeroHalfFf, {} },
        /* The plug-in gave no serial number: nothing is known of it to judge. */
        { "serial not answered", Verdict::Accepted, false, false, unanswered, kAllZero, {} },
    };
    for (const Case &c : cases) {
        // A new record for each row, because Assess adds to the reasons already there and a reused
        // one would carry them into the next row.
        Inspection report;
        report.verdict = c.verdict;
        report.blank = c.blank;
        report.serialNumber.result = c.serialResult;
        report.serialNumber.hex = c.serialHex;
        // The id whose checksum is tested keeps UntestedModuleId out of these rows; the empty list
        // passed to Assess takes no other id.
        report.moduleId = HalCamera::kOtpChecksummedModuleId;
        report.Assess(c.allowBlank, {});
        EXPECT_EQ(report.reasons, c.reasons) << c.what;
        // The outcome follows from the reasons alone: an allowed blank image has none and passes,
        // while an accepted verdict with an unprogrammed serial fails.
        EXPECT_EQ(report.GetOutcome(), c.reasons.empty() ? CamTools::Outcome::Passed : CamTools::Outcome::Failed)
            << c.what;
    }

    /* A reason the batch added before stays, in its place. */
    Inspection repeated;
    // RepeatedSerial goes in first and Rejected is found later by Assess, yet Rejected is expected
    // in front: a reason's place is fixed by its kind, not by when it was added.
    repeated.verdict = Verdict::Rejected;
    repeated.serialNumber.hex = kSerial;
    repeated.moduleId = HalCamera::kOtpChecksummedModuleId;
    repeated.AddReason(R::RepeatedSerial);
    repeated.Assess(false, {});
    EXPECT_EQ(repeated.reasons, (std::vector<Reason>{ R::Rejected, R::RepeatedSerial }));
}

// Shows that the list of taken ids lifts only the UntestedModuleId reason. Each row gets a
// programmed serial, so no serial reason can mix in.
TEST(VerdictRules, AModuleIdWhoseChecksumIsNotTestedFailsUnlessTheLineTakesIt)
{
    // The list may hold ids the image does not have: 0x41 with a list of only 0x52 still fails,
    // while 0x52 passes with a list of 0x41 and 0x52.
    struct Case {
        uint8_t moduleId;
        std::vector<uint8_t> taken; /* --accept-module-id */
        Verdict verdict;
        bool blank;
        std::vector<Reason> reasons;
    };
    const uint8_t tested = HalCamera::kOtpChecksummedModuleId;
    // The rows one above and one below the tested id make sure the match is exact. The casts are
    // needed because the sum is an int, which braces refuse to narrow to uint8_t.
    const Case cases[] = {
        { tested, {}, Verdict::Accepted, false, {} },
        { tested, { 0x41 }, Verdict::Accepted, false, {} },
        { tested, {}, Verdict::Rejected, false, { R::Rejected } },
        { 0x41, {}, Verdict::Accepted, false, { R::UntestedModuleId } },
        { 0x41, { 0x41 }, Verdict::Accepted, false, {} },
        { 0x41, { 0x52 }, Verdict::Accepted, false, { R::UntestedModuleId } },
        { 0x52, { 0x41, 0x52 }, Verdict::Accepted, false, {} },
        { static_cast<uint8_t>(tested + 1), {}, Verdict::Accepted, false, { R::UntestedModuleId } },
        { static_cast<uint8_t>(tested - 1), {}, Verdict::Accepted, false, { R::UntestedModuleId } },
        { 0x00, {}, Verdict::Accepted, false, { R::UntestedModuleId } },
        { 0xFF, {}, Verdict::Undecided, false, { R::Undecided, R::UntestedModuleId } },
        /* A blank image's id is no id: being blank is its one fault. */
        { 0xFF, {}, Verdict::Accepted, true, { R::Blank } },
        { 0x00, {}, Verdict::Accepted, true, { R::Blank } },
    };
    for (const Case &c : cases) {
        Inspection report;
        report.verdict = c.verdict;
        report.blank = c.blank;
        report.moduleId = c.moduleId;
        report.serialNumber.hex = kSerial;
        report.Assess(false, c.taken);
        EXPECT_EQ(report.reasons, c.reasons)
            << static_cast<int>(c.moduleId) << " " << ::testing::PrintToString(c.taken);
    }
}

// The steps form one batch and depend on their order: a row's expected answer follows from the
// rows above it, so moving or removing a row can change the answers of later ones.
TEST(VerdictRules, ASerialRepeatsOnlyWhenAllItsThirtyBytesAreTheSame)
{
    /*
     * In batch order: each read's serial, its bytes (reads of one module
     * share them), whether the checksum test accepted it, and the earlier
     * file it repeats (none: empty). Other bytes are another module.
     */
    struct Step {
        // The bytes field is only a label for the content. Rows with the same number stand for
        // identical dumps, as a.bin and a-copy.bin do with 1; otherwise the numbers differ.
        std::string hex;
        std::string file;
        uint8_t bytes;
        bool accepted;
        std::optional<std::string> repeats;
    };
    // The letters of the serial's hex digits change case, the bytes they stand for do not. toupper
    // gets an unsigned char because a negative value other than EOF is undefined for it.
    std::string upper = kSerial;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The earlier file named is the one that holds the number, not the latest to use it:
    // a-third.bin repeats a.bin, although a-again.bin and a-upper.bin came in between. In the last
    // three rows r-bad.bin is refused and holds nothing, so r-good.bin takes the number and
    // r-other.bin repeats r-good.bin.
    const Step steps[] = {
        { kSerial, "a.bin", 1, true, std::nullopt },
        { kLastDiffers, "last.bin", 2, true, std::nullopt },
        { kFirstDiffers, "first.bin", 3, true, std::nullopt },
        { kMiddleDiffers, "middle.bin", 4, true, std::nullopt },
        { kShortPadded, "short.bin", 5, true, std::nullopt },
        { Hex("AB") + Bytes(27, "00") + "01", "short-last.bin", 6, true, std::nullopt },
        { kZeroButLast, "zero-but-last.bin", 7, true, std::nullopt },
        { kFfButFirst, "ff-but-first.bin", 8, true, std::nullopt },
        { kAllZero, "zero1.bin", 9, true, std::nullopt },
        { kAllZero, "zero2.bin", 10, true, std::nullopt },
        { kAllFf, "ff1.bin", 11, true, std::nullopt },
        { kAllFfUpper, "ff2.bin", 12, true, std::nullopt },
        { kSerial, "a-again.bin", 13, true, "a.bin" },
        { upper, "a-upper.bin", 14, true, "a.bin" },
        { kLastDiffers, "last-again.bin", 15, true, "last.bin" },
        { kFirstDiffers, "first-again.bin", 16, true, "first.bin" },
        { kMiddleDiffers, "middle-again.bin", 17, true, "middle.bin" },
        { kShortPadded, "short-again.bin", 18, true, "short.bin" },
        /* Partly 0x00 or 0xFF is a number like any other. */
        { kZeroButLast, "zero-but-last-again.bin", 19, true, "zero-but-last.bin" },
        { kFfButFirst, "ff-but-first-again.bin", 20, true, "ff-but-first.bin" },
        { kSerial, "a-third.bin", 21, true, "a.bin" },
        /* The same bytes are another read of one module; a read the checksum test refused holds no number. */
        { kSerial, "a-copy.bin", 1, true, std::nullopt },
        { kLastDiffers, "last-rejected.bin", 22, false, std::nullopt },
        { Hex("RETEST") + Bytes(24, "00"), "r-bad.bin", 23, false, std::nullopt },
        { Hex("RETEST") + Bytes(24, "00"), "r-good.bin", 24, true, std::nullopt },
        { Hex("RETEST") + Bytes(24, "00"), "r-other.bin", 25, true, "r-good.bin" },
    };
    // One object for the whole table, as it remembers which file holds which number from step to
    // step.
    ModuleReads reads;
    for (const Step &step : steps) {
        // No dump is hashed here: the digest is filled with the row's number, so two digests are
        // equal exactly when the numbers are.
        ContentHash::Digest hash{};
        hash.fill(step.bytes);
        // The same flag fills both the third and the fourth field, so in this table the two never
        // disagree.
        const ModuleReadAnswer answer = reads.Take({ step.hex, hash, step.accepted, step.accepted, step.file });
        EXPECT_EQ(answer.duplicateOf, step.repeats) << step.file;
    }
}

// Ties each reason to an exit status and to the way its record comes about. Then it checks that
// the reasons keep a fixed order and do not double.
TEST(VerdictRules, EachReasonKeepsItsPlaceAndDecidesTheExitStatus)
{
    // The why field is set in the NotJudged rows only. There it decides the status too:
    // InternalError exits with kExitInternal, the other five with kExitUnreadable.
    struct Case {
        Reason reason;
        std::optional<NotJudged> why;
        ExitStatus status;
        Verdict verdict; /* of a record the batch makes for an input not judged */
    };
    const Case cases[] = {
        { R::NotJudged, NotJudged::Unreadable, kExitUnreadable, Verdict::Unreadable },
        { R::NotJudged, NotJudged::PluginNotLoaded, kExitUnreadable, Verdict::PluginNotLoaded },
        { R::NotJudged, NotJudged::Crashed, kExitUnreadable, Verdict::Crashed },
        { R::NotJudged, NotJudged::TimedOut, kExitUnreadable, Verdict::TimedOut },
        { R::NotJudged, NotJudged::NoReport, kExitUnreadable, Verdict::NoReport },
        { R::NotJudged, NotJudged::InternalError, kExitInternal, Verdict::Error },
        { R::NotAnOtpImage, std::nullopt, kExitRejected, Verdict::NotAnOtpImage },
        { R::Rejected, std::nullopt, kExitRejected, Verdict::Rejected },
        { R::Undecided, std::nullopt, kExitRejected, Verdict::Undecided },
        { R::UntestedModuleId, std::nullopt, kExitRejected, Verdict::Accepted },
        { R::Blank, std::nullopt, kExitRejected, Verdict::Accepted },
        { R::SerialNotProgrammed, std::nullopt, kExitRejected, Verdict::Accepted },
        { R::RepeatedSerial, std::nullopt, kExitRejected, Verdict::Accepted },
    };
    // A record gets its reason in one of three ways: Failed for an input not judged, NotAnImage
    // for one that is no image, and AddReason for a judged one.
    for (const Case &c : cases) {
        SCOPED_TRACE(ReasonName(c.reason) + (c.why ? " " + nlohmann::json(*c.why).get<std::string>() : ""));
        Inspection report;
        if (c.why) {
            report = Inspection::Failed("x.bin", *c.why, "x.bin: why");
        } else if (c.reason == R::NotAnOtpImage) {
            report = Inspection::NotAnImage("short.bin", "short.bin: 57431 bytes");
        } else {
            // A judged record keeps the verdict it was given: a blank or repeated module can be
            // Accepted by the checksum and still fail through its reason.
            report.verdict = c.verdict;
            report.AddReason(c.reason);
        }
        EXPECT_EQ(report.reasons, std::vector<Reason>{ c.reason });
        EXPECT_EQ(report.Status(), c.status);
        EXPECT_EQ(report.GetOutcome(), CamTools::Outcome::Failed);
        // Two kinds of record count as not judged: those with a NotJudged cause and those that are
        // no OTP image. The latter leave notJudged empty, so that field alone does not answer the
        // question.
        EXPECT_EQ(report.Judged(), !c.why && c.reason != R::NotAnOtpImage);
        EXPECT_EQ(report.notJudged, c.why);
        // Compared in JSON form, so a mismatch shows the verdicts as a record would write them.
        EXPECT_EQ(nlohmann::json(report.verdict), nlohmann::json(c.verdict));
    }
    // With no reason added the status is that of an accepted input, though no verdict was set: the
    // exit status is read from the reasons.
    Inspection passed;
    EXPECT_EQ(passed.Status(), kExitAccepted);

    /* Records list their reasons in this order, whatever order they were found in. */
    const std::vector<std::string> order = {
        "not-judged", "not-an-otp-image",      "rejected",       "undecided", "untested-module-id",
        "blank",      "serial-not-programmed", "repeated-serial"
    };
    // Reasons go in from last to first, the worst case for keeping them sorted. The decrement sits
    // in the condition because an unsigned index could not fall below zero to end the loop. The
    // cast relies on the reasons being numbered from 0 to kReasonCount - 1.
    Inspection every;
    for (size_t i = kReasonCount; i-- > 0;)
        every.AddReason(static_cast<Reason>(i));
    // Blank is already in the list; adding it again must change nothing, or the comparison would
    // find nine names instead of eight.
    every.AddReason(R::Blank);
    EXPECT_EQ(nlohmann::json(every.reasons), nlohmann::json(order));
}

// Inputs and reasons are counted separately, so the counts per reason may add up to more than the
// failed inputs.
TEST(VerdictRules, TheSummaryCountsEachInputOnceAndEachOfItsReasonsOnce)
{
    // Sixteen inputs: the three empty lists passed, the other thirteen failed. The row with four
    // reasons raises four of the counts but the failures by one.
    const std::vector<std::vector<Reason>> batch = {
        {},
        {},
        {},
        { R::NotJudged },
        { R::NotAnOtpImage },
        { R::NotAnOtpImage },
        { R::Rejected },
        { R::Rejected, R::SerialNotProgrammed },
        { R::Rejected, R::Blank },
        { R::Undecided, R::RepeatedSerial },
        { R::Blank },
        { R::SerialNotProgrammed },
        { R::RepeatedSerial },
        { R::Rejected, R::Undecided, R::SerialNotProgrammed, R::RepeatedSerial },
        { R::UntestedModuleId },
        { R::Rejected, R::UntestedModuleId, R::SerialNotProgrammed },
    };
    BatchSummary summary;
    for (const std::vector<Reason> &reasons : batch)
        summary.Count(BatchSummary::Bits(reasons));
    EXPECT_EQ(summary.Inputs(), 16U);
    EXPECT_EQ(summary.Passed(), 3U);
    EXPECT_EQ(summary.Failed(), 13U) << "an input of several reasons fails once";
    // In the order of the reasons, NotJudged first. Rejected is in five rows: alone, with a serial
    // reason, with Blank, in the row of four and in the last one. The figures add up to 21 for 13
    // failed inputs.
    const size_t byHand[] = { 1, 2, 5, 2, 2, 2, 4, 3 };
    static_assert(std::size(byHand) == kReasonCount);
    for (size_t i = 0; i < kReasonCount; ++i)
        EXPECT_EQ(summary.Of(static_cast<Reason>(i)), byHand[i]) << ReasonName(static_cast<Reason>(i));
    /* The modules' figures are ModuleReads' counts, written as they are. */
    const ModuleCounts modules{ 10, 7, 8, 1 };
    // Worked out from the arguments: 16 inputs in 2 seconds are 8 per second, 7 of 10 modules give
    // 70.0%, 8 of 10 give 80.0%. The single retest is written without an "s".
    EXPECT_EQ(summary.Line(2, modules), "16 inputs in 2.00 s, 8 per second: 3 passed, 13 failed (1 not-judged, "
                                        "2 not-an-otp-image, 5 rejected, 2 undecided, 2 untested-module-id, 2 blank, "
                                        "4 serial-not-programmed, 3 repeated-serial); 10 modules: first-pass yield "
                                        "70.0% (7), final yield 80.0% (8), 1 retest");

    /* Each reason on its own: one input, failed, counted under that reason alone. */
    for (size_t i = 0; i < kReasonCount; ++i) {
        // Counting reasons one at a time catches two of them sharing a bit or a counter, which the
        // mixed batch could hide.
        const auto reason = static_cast<Reason>(i);
        BatchSummary one;
        one.Count(BatchSummary::Bits({ reason }));
        EXPECT_EQ(one.Failed(), 1U);
        EXPECT_EQ(one.Passed(), 0U);
        for (size_t j = 0; j < kReasonCount; ++j)
            EXPECT_EQ(one.Of(static_cast<Reason>(j)), i == j ? 1U : 0U) << ReasonName(reason);
        // Also fixes the words for one and none: "1 input" and "1 module" are singular, "0
        // retests" is plural. A yield of nothing out of one is 0.0%.
        EXPECT_EQ(one.Line(1, { 1, 0, 0, 0 }), "1 input in 1.00 s, 1 per second: 0 passed, 1 failed (1 " +
                                                   ReasonName(reason) +
                                                   "); 1 module: first-pass yield 0.0% (0), final yield 0.0% (0), "
                                                   "0 retests");
    }
}

/* Splits one CSV row as the writer quotes it (its line end taken off). */
std::vector<std::string> CsvCells(const std::string &row)
{
    // Starts with one cell, as a row has one cell more than it has separators; an empty row gives
    // one empty cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        // Has to come before the plain quote test, which would take the first of two quotes for
        // the end of the cell. For example "a,""b""",c splits into a,"b" and c: the comma inside
        // the quotes stays, the doubled quotes become single ones.
        if (quoted && c == '"' && i + 1 < row.size() && row[i + 1] == '"')
            cells.back() += row[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}

// Writes the same records as JSON, CSV and text and compares each with expectations taken from the
// record's fields, so the three formats cannot drift apart.
TEST(VerdictRules, EveryFormatSaysTheSameOutcomeReasonsAndWhyNotJudged)
{
    std::vector<Inspection> records;
    // Starts at 1 to pass over NotJudged, whose records need a cause; those are made with Failed
    // further down.
    for (size_t i = 1; i < kReasonCount; ++i) {
        Inspection judged;
        judged.file = "dump" + std::to_string(i) + ".bin";
        judged.verdict = Verdict::Accepted;
        judged.AddReason(static_cast<Reason>(i));
        records.push_back(judged);
    }
    Inspection several;
    several.file = "several.bin";
    several.verdict = Verdict::Rejected;
    // Set directly, so already in record order. Several reasons make the separators show in each
    // format, and this is the one record here with a duplicateOf value to find in the CSV.
    several.reasons = { R::Rejected, R::SerialNotProgrammed, R::RepeatedSerial };
    several.duplicateOf = "first.bin";
    records.push_back(several);
    Inspection passed;
    passed.file = "passed.bin";
    passed.verdict = Verdict::Accepted;
    records.push_back(passed);
    for (NotJudged why : { NotJudged::Unreadable, NotJudged::Crashed, NotJudged::InternalError })
        records.push_back(Inspection::Failed("failed.bin", why, "failed.bin: why"));
    records.push_back(Inspection::NotAnImage("short.bin", "short.bin: 3 bytes"));

    const auto json = RecordFormat::For(RecordFormat::Kind::Json), csv = RecordFormat::For(RecordFormat::Kind::Csv),
               text = RecordFormat::For(RecordFormat::Kind::Text);
    // A CSV row ends in two characters of line end, cut off here and below so that they do not
    // become part of the last cell.
    const std::vector<std::string> header = CsvCells(csv->Begin().substr(0, csv->Begin().size() - 2));
    // Finds cells by their heading, so the checks do not depend on the order of the columns.
    auto column = [&](const char *name) {
        auto at = std::find(header.begin(), header.end(), name);
        EXPECT_NE(at, header.end()) << name;
        return static_cast<size_t>(at - header.begin());
    };
    for (const Inspection &record : records) {
        SCOPED_TRACE(JsonLine(record));
        const nlohmann::json line = nlohmann::json::parse(json->Write(record));
        // The expected reasons are built twice: as an array for JSON and CSV, and joined with ", "
        // for the text headline.
        nlohmann::json reasons = nlohmann::json::array();
        std::string listed;
        for (Reason reason : record.reasons) {
            reasons.push_back(ReasonName(reason));
            listed += (listed.empty() ? "" : ", ") + ReasonName(reason);
        }
        const std::string outcome = record.reasons.empty() ? "passed" : "failed";
        const std::string why = record.notJudged ? nlohmann::json(*record.notJudged).get<std::string>() : "";
        EXPECT_EQ(line["outcome"], outcome);
        EXPECT_EQ(line["reasons"], reasons);
        // A judged record has the key with null as its value. The key must be there, since
        // indexing a const json object requires it.
        EXPECT_EQ(line["notJudged"], why.empty() ? nlohmann::json() : nlohmann::json(why));

        const std::string row = csv->Write(record);
        const std::vector<std::string> cells = CsvCells(row.substr(0, row.size() - 2));
        // Stops the test on a difference, because the cells are then indexed by positions found in
        // the header.
        ASSERT_EQ(cells.size(), header.size());
        EXPECT_EQ(cells[column("outcome")], outcome);
        // The cell holds the JSON array as text, such as
        // ["rejected","serial-not-programmed","repeated-serial"]. Its commas and quotes also put
        // the CSV quoting to the test.
        EXPECT_EQ(cells[column("reasons")], reasons.dump());
        EXPECT_EQ(cells[column("notJudged")], why);
        EXPECT_EQ(cells[column("duplicateOf")], record.duplicateOf.value_or(""));

        // For several.bin this is "several.bin: FAILED [rejected, serial-not-programmed,
        // repeated-serial]"; for an input not judged the cause follows the reason after a colon.
        // Only the start of the text is compared, so what comes after the headline is left open.
        const std::string headline = record.file + ": " +
                                     (record.reasons.empty()
                                          ? "PASSED"
                                          : "FAILED [" + listed + (why.empty() ? "" : ": " + why) + "]");
        EXPECT_THAT(text->Write(record), ::testing::StartsWith(headline));
    }
}

/* Reads \a text as a stream of records named "batch.jsonl"; the error of the first line refused. */
std::optional<ToolError> Refusal(const std::string &text, size_t &read)
{
    // The stream reads straight from the string's buffer, so the text must outlive it. The
    // const_cast is there because fmemopen takes a plain pointer; mode "r" does not write through
    // it.
    std::FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    EXPECT_NE(stream, nullptr);
    RecordReader reader(stream, "batch.jsonl");
    BatchRecord record;
    read = 0;
    std::optional<ToolError> refused;
    // Counts the records handed out before the end or the refusal, so the caller can tell where
    // reading stopped.
    try {
        while (reader.Next(record))
            ++read;
    } catch (const ToolError &error) {
        refused = error;
    }
    // Reached both at the end of the text and after a refusal, as the error has been caught and
    // copied by then.
    std::fclose(stream);
    return refused;
}

// Changes one good record's version in turn and checks the whole message, including the file name
// and line number put in front of it.
TEST(VerdictRules, TheReaderRefusesEveryVersionButItsOwnWithTheLineThatHasIt)
{
    Inspection good;
    good.file = "good.bin";
    good.verdict = Verdict::Accepted;
    // JsonLine ends its record with a line break; the texts put together below count on that.
    const std::string line = JsonLine(good);
    const std::string current = std::to_string(kReportVersion);
    const std::string prefix = "batch.jsonl:4: not a record of camhost inspect --json: ";
    const std::string older = "a record without \"reportVersion\", written by an older camhost: judge the batch "
                              "again with this one";
    auto other = [&](int version) {
        return "a record of report version " + std::to_string(version) + ", but this camhost reads version " + current;
    };
    const std::string notInteger = "\"reportVersion\" is not an integer";
    struct Case {
        nlohmann::json version; /* discarded: the key is left out */
        std::string why;
    };
    // The last row is the largest 64-bit unsigned number, beyond a signed integer's range, and is
    // refused as not an integer. So are the right version written as a string and as a
    // floating-point number.
    const Case cases[] = {
        { nlohmann::json(nlohmann::json::value_t::discarded), older },
        { 1, other(1) },
        { 0, other(0) },
        { -1, other(-1) },
        { kReportVersion - 1, other(kReportVersion - 1) },
        { kReportVersion + 1, other(kReportVersion + 1) },
        { current, notInteger },
        { static_cast<double>(kReportVersion), notInteger },
        { nullptr, notInteger },
        { nlohmann::json::array({ kReportVersion }), "\"reportVersion\" is an array, not one value" },
        { nlohmann::json::array(), "\"reportVersion\" is an array, not one value" },
        { { { "reportVersion", kReportVersion } }, "\"reportVersion\" is an object, not one value" },
        { 18446744073709551615ULL, notInteger },
    };
    for (const Case &c : cases) {
        nlohmann::json record = nlohmann::json::parse(line);
        // The discarded value only marks the row for a missing key and must not be stored in the
        // record.
        if (c.version.is_discarded())
            record.erase("reportVersion");
        else
            record["reportVersion"] = c.version;
        const std::string refusedLine = record.dump();
        SCOPED_TRACE(refusedLine);
        size_t read = 0;
        const std::optional<ToolError> refused = Refusal(line + "\n" + line + refusedLine + "\n" + line, read);
        ASSERT_TRUE(refused.has_value()) << "a record of another version was read";
        EXPECT_EQ(read, 2U) << "the records before it were read, its line counted past a blank one";
        EXPECT_EQ(refused->Status(), kExitUnreadable);
        EXPECT_EQ(std::string(refused->what()), prefix + c.why);
    }
    size_t read = 0;
    EXPECT_FALSE(Refusal(line + line, read).has_value());
    EXPECT_EQ(read, 2U) << "its own version is read";
}

/* Every key of \a record down to its arrays and values, with the key a reader names it by ("checksum.offBy"). */
void Leaves(const nlohmann::json &record, const std::string &prefix,
            std::vector<std::pair<nlohmann::json::json_pointer, std::string>> &leaves)
{
    // Goes down into objects only; an array is a leaf as a whole, whatever it holds. With the
    // prefix "checksum." the key "offBy" gives the pointer /checksum/offBy and the name
    // "checksum.offBy".
    for (const auto &[key, value] : record.items()) {
        if (value.is_object())
            Leaves(value, prefix + key + ".", leaves);
        else
            leaves.emplace_back(nlohmann::json::json_pointer(
                                    "/" + (prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1) + "/") + key),
                                prefix + key);
    }
}

// Takes one valid record and spoils one field at a time, so fields added to the record later are
// covered without a list to keep up.
TEST(VerdictRules, TheReaderRefusesAnArrayOrAnObjectWhereAFieldHoldsNone)
{
    /* A judged record with every field, lists holding elements, and a name whose bytes are not UTF-8. */
    Inspection judged;
    // The byte 0xFF occurs nowhere in valid UTF-8. The dot after it also ends the escape, which
    // would otherwise take in further hex digits.
    judged.file = "dump\xff.bin";
    judged.verdict = Verdict::Accepted;
    // The lists need an element, as the checks on what a list holds are left out for an empty one.
    judged.testResults = { 0 };
    judged.makerSuffixes = { "KVO" };
    judged.sameFileAs = { "link.bin" };
    judged.codeTable = { 0, 1, { { 5000, 12 } } };
    judged.awb = { "0102", { 258 } };
    judged.serialNumber = { 0, kSerial, kSerialText };
    const nlohmann::json record = nlohmann::json::parse(JsonLine(judged));
    BatchRecord read;
    // The unchanged record has to be readable first; otherwise a refusal below could have a cause
    // other than the changed field.
    ASSERT_NO_THROW(RecordReader::Parse(record.dump(), read));
    std::vector<std::pair<nlohmann::json::json_pointer, std::string>> leaves;
    Leaves(record, "", leaves);
    for (const auto &[at, key] : leaves) {
        const nlohmann::json &value = record[at];
        /* What a value of another shape would be, and what the reader must say of it. */
        std::vector<std::pair<nlohmann::json, std::string>> misfits;
        // Fields that are null count as single values too. Even an array of just the right value
        // is refused: it is not unwrapped.
        if (!value.is_array()) {
            misfits = { { nlohmann::json::array({ value }), "an array, not one value" },
                        { nlohmann::json::array(), "an array, not one value" },
                        { { { "value", value } }, "an object, not one value" } };
        } else {
            misfits = { { { { "values", value } }, "an object, not an array" } };
            // A list [0] is tried as [[0]] and as [{"value":0}]. Lists whose elements are objects
            // are left out, since an object is what they should hold.
            if (!value.empty() && !value[0].is_object()) {
                misfits.push_back({ nlohmann::json::array({ value }), "an array holding an array" });
                misfits.push_back(
                    { nlohmann::json::array({ { { "value", value[0] } } }), "an array holding an object" });
            }
        }
        for (const auto &[misfit, why] : misfits) {
            // A fresh copy each time, so only one field is wrong and the message must name that
            // one.
            nlohmann::json changed = record;
            changed[at] = misfit;
            SCOPED_TRACE(key + ": " + misfit.dump());
            try {
                // Called directly, Parse throws invalid_argument with the bare reason; read
                // through a stream, the reader's ToolError carries the file and line as well.
                RecordReader::Parse(changed.dump(), read);
                ADD_FAILURE() << "read";
            } catch (const std::invalid_argument &refused) {
                EXPECT_EQ(std::string(refused.what()), "\"" + key + "\" is " + why);
            }
        }
    }
}

} /* namespace */
} /* namespace CamTest::VerdictRules */
