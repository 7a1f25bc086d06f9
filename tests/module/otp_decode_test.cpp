// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The module's OTP decoding as the host meets it: serial number, checksum
// verdict, code table, and the raw-info and fuse-id operations.
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/host_codes.h"
#include "hilog_stand_in.h"
#include "support/loaded_spec.h"
#include "support/test_image.h"

namespace CamTest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using HalCamera::kCamTransferFailed;
using HalCamera::kOtpAccepted;
using HalCamera::kOtpChecksumFailed;
using HalCamera::kOtpNotDecided;
// The serial number starts two bytes past the 57344-byte raw block, so a write that fills the raw
// block leaves it alone. Its 30 bytes run from 57346 to 57375.
constexpr size_t kSerialOffset = 57346;

using OtpDecode = LoadedSpec;

/* A caller's record of any size, every byte 0xA5 before the call. */
template <size_t N>
std::array<uint8_t, N> Prefilled()
{
    std::array<uint8_t, N> bytes;
    // A known fill lets a test compare the whole record afterwards and see any byte that a call
    // touched without being meant to.
    bytes.fill(0xA5);
    return bytes;
}

// Reads the store back through GetOTP. The 0x77 fill makes bytes that GetOTP fails to write stand
// out in the comparison. The check is an EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
std::vector<uint8_t> StoredImage(HalCamera::ISensorSpec &spec)
{
    std::vector<uint8_t> bytes(HalCamera::kOtpImageSize, 0x77);
    EXPECT_EQ(spec.GetOTP(bytes.data()), 0);
    return bytes;
}

TEST_F(OtpDecode, SerialNumberNeedsAStoredImage)
{
    auto record = Prefilled<sizeof(HalCamera::_CameraSn)>();
    EXPECT_EQ(Spec().GetSN(reinterpret_cast<HalCamera::_CameraSn *>(record.data())), -1);
    EXPECT_THAT(record, ::testing::Each(0xA5));
    EXPECT_THAT(log_.Messages(), ElementsAre("GetSN<179>: GetSN otpData is no init"));
    EXPECT_EQ(log_.Lines()[0].level, LOG_ERROR);
    EXPECT_EQ(log_.Lines()[0].tag, "CT582KMWRA_Spec");

    log_.Clear();
    // With neither an image nor a record, the message is still the one about the missing image, so
    // that check comes before the null check. With an image stored, a null record is refused
    // without a log line, as the next test shows.
    EXPECT_EQ(Spec().GetSN(nullptr), -1);
    EXPECT_THAT(log_.Messages(), ElementsAre("GetSN<179>: GetSN otpData is no init"));
}

TEST_F(OtpDecode, SerialNumberIsTheRawTrailerBytesPaddedWithZeros)
{
    TestImage image = TestImage::Patterned(11);
    // Zero at the first byte and 0xFF at the last make a string-style copy visible: it would stop
    // at once, while the record must hold all 30 bytes as stored.
    image[kSerialOffset] = 0x00; /* a zero byte is no terminator */
    image[kSerialOffset + 29] = 0xFF;
    ASSERT_EQ(Spec().SetOTP(image.Data()), 0);

    EXPECT_EQ(Spec().GetSN(nullptr), -1);
    EXPECT_THAT(log_.Messages(), IsEmpty());

    auto record = Prefilled<sizeof(HalCamera::_CameraSn)>();
    EXPECT_EQ(Spec().GetSN(reinterpret_cast<HalCamera::_CameraSn *>(record.data())), 0);
    // The record is 41 bytes: the serial number in 0 to 29, zeros in 30 to 39, and the length, 30,
    // in byte 40. The zeros must be written by GetSN, since the record came in filled with 0xA5.
    std::array<uint8_t, 41> expected{};
    std::memcpy(expected.data(), image.Data() + kSerialOffset, 30);
    expected[40] = 30;
    EXPECT_EQ(record, expected);
    EXPECT_THAT(log_.Messages(), IsEmpty());
}

/* One step of a host's conversation with the OTP test. */
struct TestStep {
    // The kind decides which of the other fields the scenario loop reads. The helpers StoreImage,
    // SetIndex and Ask fill the unused ones with neutral values, so build steps through them.
    enum Kind { Store, SetIndex, Ask } kind;
    std::function<TestImage()> image; /* Store */
    int value;                        /* SetIndex: the index; Ask: the expected verdict */
    int sensorIndex;                  /* Ask: the index afterwards */
    std::vector<std::string> messages;
};

// Module id 0x4E selects the checksum test; images with the other ids tried here are accepted
// without one. The id must be set before the checksum, because its byte is part of the sum.
TestImage Checksummed(bool good, uint8_t seed = 1)
{
    TestImage image = TestImage::Patterned(seed).WithModuleId(0x4E);
    return good ? image.WithGoodChecksum() : image.WithBadChecksum();
}

TestStep StoreImage(std::function<TestImage()> image)
{
    return { TestStep::Store, std::move(image), 0, 0, {} };
}
TestStep SetIndex(int index)
{
    return { TestStep::SetIndex, {}, index, 0, {} };
}
TestStep Ask(int verdict, int index, std::vector<std::string> messages = {})
{
    return { TestStep::Ask, {}, verdict, index, std::move(messages) };
}

// The messages are compared as whole strings, including the number in angle brackets, so a change
// to either the text or that number in the module has to be repeated here.
const std::string kFail = "GetOTPTestResult<244>: GetOTPTestResult OTP checksum is fail";
const std::string kSucc = "GetOTPTestResult<249>: GetOTPTestResult OTP checksum SUCC";
std::string ModuleIdLine(const char *ids)
{
    return std::string("GetOTPTestResult<213>: GetOTPTestResult OTP ") + ids;
}

// Starts from an image with a bad checksum and then changes the ids. An accepting verdict
// therefore comes from the module id, not from a checksum that happened to match.
TestImage OtherModule(uint8_t moduleId, uint8_t vendorId)
{
    TestImage image = Checksummed(false).WithModuleId(moduleId);
    image[4] = vendorId;
    return image;
}

struct TestScenario {
    const char *name;
    std::vector<TestStep> steps;
};

// Without an image the answer is undecided and silent, and it leaves the index alone. A first
// mismatch is also undecided but sets the index to -1; a second mismatch is final. Acceptance is
// final at once. After a final verdict, later questions repeat it without logging, whatever image
// is stored by then.
TEST(OtpVerdict, IsCachedWithOneReEvaluation)
{
    LogCapture log;
    // The images are built when a step runs, not when the table is set up, so the steps hold only
    // small callables instead of full images.
    const auto good = [] { return Checksummed(true); };
    const auto bad = [] { return Checksummed(false); };
    const TestScenario scenarios[] = {
        { "before any image: nothing to decide, nothing changes, the first image is tested",
          { Ask(kOtpNotDecided, 3), Ask(kOtpNotDecided, 3), StoreImage(bad), Ask(kOtpNotDecided, -1, { kFail }),
            Ask(kOtpChecksumFailed, -1, { kFail }) } },
        { "before any image, then a good one",
          { Ask(kOtpNotDecided, 3), StoreImage(good), Ask(kOtpAccepted, 3, { kSucc }) } },
        { "match", { StoreImage(good), Ask(kOtpAccepted, 3, { kSucc }), Ask(kOtpAccepted, 3), Ask(kOtpAccepted, 3) } },
        { "mismatch twice, then cached",
          { StoreImage(bad), Ask(kOtpNotDecided, -1, { kFail }), Ask(kOtpChecksumFailed, -1, { kFail }),
            Ask(kOtpChecksumFailed, -1) } },
        { "mismatch, corrected image, match",
          { StoreImage(bad), Ask(kOtpNotDecided, -1, { kFail }), StoreImage(good), Ask(kOtpAccepted, -1, { kSucc }),
            Ask(kOtpAccepted, -1) } },
        { "mismatch, other module, accepted",
          { StoreImage(bad), Ask(kOtpNotDecided, -1, { kFail }), StoreImage([] { return OtherModule(0x4D, 0x21); }),
            Ask(kOtpAccepted, -1, { ModuleIdLine("module_id=0x4d,vendor_id=0x21") }) } },
        { "only the first failure drops the index",
          { StoreImage(bad), Ask(kOtpNotDecided, -1, { kFail }), SetIndex(2), Ask(kOtpChecksumFailed, 2, { kFail }) } },
        { "an image after a final failure is never tested",
          { StoreImage(bad), Ask(kOtpNotDecided, -1, { kFail }), Ask(kOtpChecksumFailed, -1, { kFail }),
            StoreImage(good), Ask(kOtpChecksumFailed, -1) } },
        { "an image after acceptance is never tested",
          { StoreImage(good), Ask(kOtpAccepted, 3, { kSucc }), StoreImage(bad), Ask(kOtpAccepted, 3) } },
        { "the zero image, once stored, is not checksummed",
          { StoreImage([] { return TestImage(0); }),
            Ask(kOtpAccepted, 3, { ModuleIdLine("module_id=0x0,vendor_id=0x0") }), StoreImage(bad),
            Ask(kOtpAccepted, 3) } },
    };

    for (const TestScenario &scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // The verdict is cached, so each scenario gets a host of its own; a shared one would carry
        // the verdict of one scenario into the next.
        PluginHost host;
        // Level 5 lets trace lines through, so the exact message lists also prove that asking for
        // the verdict writes no extra trace.
        host.HalLogLevel() = 5;
        std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
        // Index 3 is a starting value that differs from -1, so both a drop of the index and its
        // absence can be seen.
        spec->SetSensorIndex(3);
        int stepNumber = 0;
        for (const TestStep &step : scenario.steps) {
            SCOPED_TRACE("step " + std::to_string(++stepNumber));
            if (step.kind == TestStep::Store) {
                // The temporary image lives until the end of this statement, so its pointer is
                // good for the SetOTP call and no longer.
                ASSERT_EQ(spec->SetOTP(step.image().Data()), 0);
                continue;
            }
            if (step.kind == TestStep::SetIndex) {
                spec->SetSensorIndex(step.value);
                continue;
            }
            // Clearing right before the question keeps lines from earlier steps out of the
            // comparison. An empty expected list then means that the question itself logged
            // nothing.
            log.Clear();
            EXPECT_EQ(spec->GetOTPTestResult(), step.value);
            EXPECT_EQ(spec->GetSensorIndex(), step.sensorIndex);
            EXPECT_THAT(log.Messages(), ElementsAreArray(step.messages));
        }
    }
}

TEST_F(OtpDecode, VerdictLinesCarryTheirLevels)
{
    ASSERT_EQ(Spec().SetOTP(Checksummed(false).Data()), 0);
    EXPECT_EQ(Spec().GetOTPTestResult(), kOtpNotDecided);
    // Storing a good image after one failure works because the first mismatch is not final. This
    // way one test gets both the error line and the success line, in that order.
    ASSERT_EQ(Spec().SetOTP(Checksummed(true).Data()), 0);
    EXPECT_EQ(Spec().GetOTPTestResult(), kOtpAccepted);
    std::vector<LoggedLine> lines = log_.Lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].level, LOG_ERROR);
    EXPECT_EQ(lines[1].level, LOG_INFO);
}

/* Images whose checksum is known by hand, not by the rule under test. */
struct ChecksumFixture {
    const char *name;
    std::function<TestImage()> image;
    int verdict;
};

/* Zero image, module id 0x4E, filled up to a byte total of exactly 65535. */
TestImage TotalOf65535(uint16_t stored)
{
    // The verdict compares the total modulo 65535, so a total of 65535 must be stored as 0.
    // Storing 0xFFFF fails although it equals the plain total, which tells this modulus apart from
    // 65536.
    TestImage image(0x00);
    image.WithModuleId(0x4E); /* 78 */
    for (size_t i = 100; i < 356; ++i)
        image[i] = 0xFF; /* 256 * 255 = 65280 */
    image[400] = 177;    /* 78 + 65280 + 177 = 65535 */
    // The checksum is stored high byte first. It lies outside the summed range, so writing it does
    // not disturb the total of 65535.
    HalCamera::WriteBigEndian16(image.Record().rawOtp.checksum, stored);
    return image;
}

/* The image with the checksum a plain byte loop computes (here, not in the library), plus \a offBy. */
TestImage WithChecksumByHand(TestImage image, int offBy = 0)
{
    // Bytes 0 to 16378 are summed, and the checksum follows at 16379 and 16380. The largest total
    // is 16379 * 255 = 4176645, far below the limit of 32 bits.
    uint32_t total = 0;
    for (size_t i = 0; i < 16379; ++i)
        total += image[i];
    // The remainder is at most 65534, so even with an offset of 1 the value fits 16 bits and does
    // not wrap round to another one.
    HalCamera::WriteBigEndian16(image.Data() + 16379, static_cast<uint16_t>(total % 65535 + offBy));
    return image;
}

TestImage SummedByHand(uint32_t seed, int offBy)
{
    return WithChecksumByHand(TestImage::Patterned(seed).WithModuleId(0x4E), offBy);
}

// The right checksum is 0xBA93: 16378 bytes of 0xFF and one of 0x4E give 16378 * 255 + 78 =
// 4176468, and 4176468 - 63 * 65535 = 47763 = 0xBA93.
TestImage AllFF(uint8_t high, uint8_t low)
{
    TestImage image(0xFF);
    image.WithModuleId(0x4E);
    image[16379] = high;
    image[16380] = low;
    return image;
}

// The fixtures pin the modulus, the byte order of the stored value, both ends of the untested tail
// and the module id that is tested. The neighbours 0xBA92 and 0xBA94 show that no tolerance is
// allowed, and 0x93BA that swapped bytes fail.
TEST(OtpVerdict, ChecksumFixtures)
{
    const ChecksumFixture fixtures[] = {
        { "0xFF image, 0xBA93", [] { return AllFF(0xBA, 0x93); }, 0 },
        { "0xFF image, 0xBA92", [] { return AllFF(0xBA, 0x92); }, -1 },
        { "0xFF image, 0x93BA", [] { return AllFF(0x93, 0xBA); }, -1 },
        { "0xFF image, 0xBA94", [] { return AllFF(0xBA, 0x94); }, -1 },
        { "total 65535 against 0", [] { return TotalOf65535(0x0000); }, 0 },
        { "total 65535 against 0xFFFF", [] { return TotalOf65535(0xFFFF); }, -1 },
        { "total 65535 against 0xFF00 (no mask)", [] { return TotalOf65535(0xFF00); }, -1 },
        { "zero image, 0x4E alone", [] { return TestImage(0x00).WithModuleId(0x4E); }, -1 },
        { "zero image, 0x4E against 0x004E",
          [] {
              TestImage image = TestImage(0x00).WithModuleId(0x4E);
              // Only the low byte needs writing. The high byte at 16379 is already zero, so the
              // stored value is 0x004E, the module id being the sole contribution to the sum.
              image[16380] = 0x4E;
              return image;
          },
          0 },
        { "bytes from 16381 on do not count",
          [] {
              TestImage image = AllFF(0xBA, 0x93);
              // Starts at the first byte after the checksum and scatters changes to the end of the
              // image. The verdict has to stay as it was, since none of these bytes is summed.
              for (size_t i = 16381; i < HalCamera::kOtpImageSize; i += 97)
                  image[i] = static_cast<uint8_t>(i);
              return image;
          },
          0 },
        { "byte 16378 counts",
          [] {
              TestImage image = AllFF(0xBA, 0x93);
              // This is the last summed byte. Lowering it by one gives 47762 against the stored
              // 47763, so a sum that stopped one byte early would wrongly accept the image.
              image[16378] = 0xFE;
              return image;
          },
          -1 },
        { "patterned image 1 summed by hand", [] { return SummedByHand(1, 0); }, 0 },
        { "patterned image 2 summed by hand", [] { return SummedByHand(2, 0); }, 0 },
        { "patterned image 3 summed by hand, one off", [] { return SummedByHand(3, 1); }, -1 },
        { "module id 0x4D is not tested", [] { return AllFF(0, 0).WithModuleId(0x4D); }, 0 },
        { "module id 0x4F is not tested", [] { return AllFF(0, 0).WithModuleId(0x4F); }, 0 },
        { "module id 0x6E is not tested", [] { return AllFF(0, 0).WithModuleId(0x6E); }, 0 },
    };
    for (const ChecksumFixture &fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        // Each fixture asks once on a fresh host, so a mismatch gives the undecided answer, -1, of
        // a first failure. Asking twice would give the final failure instead.
        PluginHost host;
        std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
        ASSERT_EQ(spec->SetOTP(fixture.image().Data()), 0);
        EXPECT_EQ(spec->GetOTPTestResult(), fixture.verdict);
    }
}

/*
 * The total is taken in blocks of bytes. A run of 0xFF, the bytes that fill a
 * partial sum fastest, in an otherwise zero image, of each length around the
 * block edges and starting either at the range's start or ending at its end,
 * must still come to the plain sum.
 */
TEST(OtpVerdict, ChecksumOfRunsOf0xFFIsThePlainSum)
{
    // The lengths sit on and beside powers of two and just below the end of the range. The
    // longest, 16378, leaves out one byte, so its two placements still differ.
    const size_t lengths[] = { 1,     2,     15,    16,    17,    31,    32,    33,    63,   64,
                               65,    2047,  2048,  2049,  4095,  4096,  4097,  8191,  8192, 16351,
                               16352, 16363, 16367, 16368, 16369, 16375, 16376, 16377, 16378 };
    for (size_t length : lengths) {
        for (bool atEnd : { false, true }) {
            SCOPED_TRACE(std::to_string(length) + (atEnd ? " bytes up to the end" : " bytes from the start"));
            TestImage image(0x00);
            // The range ends at 16379, exclusive. A length of 1 at the end therefore marks byte
            // 16378. In both placements that length gives 255 + 78 = 333, stored as 0x014D.
            const size_t first = atEnd ? 16379 - length : 0;
            std::memset(image.Data() + first, 0xFF, length);
            // The id has to follow the memset, because a long run overwrites its byte. With 0xFF
            // left there the image would not count as module 0x4E, and the checksum would go
            // untested.
            image.WithModuleId(0x4E);
            PluginHost host;
            std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
            ASSERT_EQ(spec->SetOTP(WithChecksumByHand(image).Data()), 0);
            EXPECT_EQ(spec->GetOTPTestResult(), 0);
        }
    }
}

TEST_F(OtpDecode, OtherModulesAreLoggedWithBothIdsInHex)
{
    TestImage image = TestImage(0x00).WithModuleId(0x6E);
    // Byte 4 holds the vendor id. The values 0x6E and 0xAB need hex letters, so the expected line
    // also fixes lower case.
    image[4] = 0xAB;
    ASSERT_EQ(Spec().SetOTP(image.Data()), 0);
    EXPECT_EQ(Spec().GetOTPTestResult(), kOtpAccepted);
    EXPECT_THAT(log_.Messages(), ElementsAre(ModuleIdLine("module_id=0x6e,vendor_id=0xab")));
    EXPECT_EQ(log_.Lines()[0].level, LOG_INFO);
}

// GetOtpInfo answers this type with the code table. Its neighbours 32 and 34 are refused in the
// tests below, so the value has to match exactly.
constexpr HalCamera::sensor_otp_e kCodeTable = static_cast<HalCamera::sensor_otp_e>(33);

TEST_F(OtpDecode, CodeTableFillsOnlyBytes24To47)
{
    TestImage image = Checksummed(false, 5); /* the verdict plays no part */
    // The codes lie 8 bytes apart from offset 4695, so the second is at 4703 and the fifth at
    // 4727. The pair 0x00FF and 0xFF00 would trade places if the bytes were read in the wrong
    // order.
    const uint16_t codes[] = { 0x1234, 0x0000, 0xFFFF, 0x00FF, 0xFF00 };
    for (size_t i = 0; i < 5; ++i)
        HalCamera::WriteBigEndian16(image.Data() + 4695 + 8 * i, codes[i]);
    ASSERT_EQ(Spec().SetOTP(image.Data()), 0);
    // Confirms that the checksum has failed before the table is asked for, so the success below
    // shows that GetOtpInfo does not depend on the verdict.
    ASSERT_EQ(Spec().GetOTPTestResult(), kOtpNotDecided);

    auto buffer = Prefilled<64>();
    EXPECT_EQ(Spec().GetOtpInfo(kCodeTable, buffer.data()), 0);

    std::array<uint8_t, 64> expected = Prefilled<64>();
    HalCamera::OtpCodeTable table;
    // The table starts from the filled bytes, not from zeros, so fields not assigned below keep
    // 0xA5. The expected buffer then demands that GetOtpInfo leaves them untouched too.
    std::memcpy(&table, expected.data(), sizeof(table));
    table.pointCount = 5;
    const uint16_t references[] = { 5000, 350, 150, 60, 25 };
    // Each code is paired with a fixed reference by position: 5000 goes with 0x1234, 350 with
    // 0x0000, and so on down to 25 with 0xFF00.
    for (size_t i = 0; i < 5; ++i)
        table.points[i] = { references[i], codes[i] };
    std::memcpy(expected.data(), &table, sizeof(table));
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(table.points[0].code, 4660);
}

struct RefusalCase {
    const char *name;
    bool buffer;
    bool stored;
    int type;
    std::string refusal;
};

// The buffer is checked first, then the stored image, then the type. Several cases break two
// conditions at once, and the message shows which check came first; a reordering in GetOtpInfo
// would change it.
TEST(CodeTable, RefusalsComeInTheirOrder)
{
    LogCapture log;
    const RefusalCase cases[] = {
        { "null buffer, no image", false, false, 33, "GetOtpInfo<123>: GetOtpInfo output buffer is invalid" },
        { "null buffer, other type", false, true, 7, "GetOtpInfo<123>: GetOtpInfo output buffer is invalid" },
        { "no image, code table", true, false, 33, "GetOtpInfo<127>: GetOtpInfo none OTP saved yet" },
        { "no image, other type", true, false, 0, "GetOtpInfo<127>: GetOtpInfo none OTP saved yet" },
        { "type 0", true, true, 0, "GetOtpInfo<137>: GetOtpInfo no implement type=0" },
        { "type 32", true, true, 32, "GetOtpInfo<137>: GetOtpInfo no implement type=32" },
        { "type 34", true, true, 34, "GetOtpInfo<137>: GetOtpInfo no implement type=34" },
        { "type -1", true, true, -1, "GetOtpInfo<137>: GetOtpInfo no implement type=-1" },
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        PluginHost host;
        // The entry trace is written only at level 5, and each case expects it ahead of the
        // refusal.
        host.HalLogLevel() = 5;
        std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
        if (c.stored) {
            ASSERT_EQ(spec->SetOTP(TestImage::Patterned().Data()), 0);
        }
        log.Clear();
        auto buffer = Prefilled<64>();
        auto type = static_cast<HalCamera::sensor_otp_e>(c.type);
        EXPECT_EQ(spec->GetOtpInfo(type, c.buffer ? buffer.data() : nullptr), -1);
        EXPECT_THAT(buffer, ::testing::Each(0xA5));
        EXPECT_THAT(log.Messages(),
                    ElementsAre("GetOtpInfo<121>: GetOtpInfo enter type=" + std::to_string(c.type), c.refusal));
        std::vector<LoggedLine> lines = log.Lines();
        EXPECT_EQ(lines[0].level, LOG_DEBUG);
        // An unsupported type is logged for debugging only, whereas a missing buffer or image
        // counts as an error.
        EXPECT_EQ(lines[1].level, c.refusal.find("no implement") != std::string::npos ? LOG_DEBUG : LOG_ERROR);
    }
}

TEST_F(OtpDecode, CodeTableTracesOnlyAtLevelFive)
{
    // One level lower, the entry trace disappears but the error about the missing image stays. The
    // refusal of type 32 is a debug line, so it goes silent as well, though the call still returns
    // -1.
    host_.HalLogLevel() = 4;
    auto buffer = Prefilled<64>();
    EXPECT_EQ(Spec().GetOtpInfo(kCodeTable, buffer.data()), -1);
    EXPECT_THAT(log_.Messages(), ElementsAre("GetOtpInfo<127>: GetOtpInfo none OTP saved yet"));
    ASSERT_EQ(Spec().SetOTP(TestImage::Patterned().Data()), 0);
    log_.Clear();
    EXPECT_EQ(Spec().GetOtpInfo(static_cast<HalCamera::sensor_otp_e>(32), buffer.data()), -1);
    EXPECT_EQ(Spec().GetOtpInfo(kCodeTable, buffer.data()), 0);
    EXPECT_THAT(log_.Messages(), IsEmpty());
}

TEST_F(OtpDecode, RawInfoFillsTheRawBlockOnly)
{
    TestImage image = TestImage::Patterned(2);
    ASSERT_EQ(Spec().SetOTP(image.Data()), 0);
    std::vector<uint8_t> raw(HalCamera::kOtpRawSize + 1, 0x3C);

    // A length of zero is a valid request that succeeds and changes nothing.
    EXPECT_EQ(Spec().SaveOtpRawInfo(raw.data(), 0), 0);
    EXPECT_EQ(StoredImage(Spec()), std::vector<uint8_t>(image.Data(), image.Data() + HalCamera::kOtpImageSize));

    EXPECT_EQ(Spec().SaveOtpRawInfo(raw.data(), 57344), 0);
    std::vector<uint8_t> expected(image.Data(), image.Data() + HalCamera::kOtpImageSize);
    // A full-length write replaces bytes 0 to 57343. Everything from 57344 on, the serial number
    // included, must still come from the stored image.
    std::fill(expected.begin(), expected.begin() + 57344, 0x3C);
    EXPECT_EQ(StoredImage(Spec()), expected);
    EXPECT_THAT(log_.Messages(), IsEmpty());
}

TEST_F(OtpDecode, RefusedRawInfoLeavesTheStoreAsItWas)
{
    /* A checksummed image with a wrong checksum: a wiped raw block would read as module id 0, accepted untested. */
    TestImage image = Checksummed(false);
    // One byte more than the raw block holds, so that the length 57345 still describes readable
    // memory and is refused for its size alone.
    std::vector<uint8_t> raw(HalCamera::kOtpRawSize + 1, 0x3C);
    ASSERT_EQ(Spec().SetOTP(image.Data()), 0);
    // Covers one byte too many, the int limits and negative lengths, which would become huge if
    // they were turned into an unsigned size.
    for (int length : { 57345, -1, -57344, INT_MIN, INT_MAX }) {
        SCOPED_TRACE(length);
        log_.Clear();
        EXPECT_EQ(Spec().SaveOtpRawInfo(raw.data(), length), kCamTransferFailed);
        // memcpy_s can clear its destination when it refuses a length, so the return code alone is
        // not enough: the whole store is compared.
        EXPECT_EQ(StoredImage(Spec()), std::vector<uint8_t>(image.Data(), image.Data() + HalCamera::kOtpImageSize));
        EXPECT_THAT(log_.Messages(), ElementsAre("SaveOtpRawInfo<604>: SaveOtpRawInfo, memcpy_s info failed"));
    }
    EXPECT_TRUE(Spec().GetOtpFlag());
    EXPECT_EQ(Spec().GetOTPTestResult(), kOtpNotDecided) << "the stored image is still tested, and fails";

    log_.Clear();
    // The length is valid here, so the null pointer alone causes the refusal, and it has a message
    // of its own.
    EXPECT_EQ(Spec().SaveOtpRawInfo(nullptr, 10), kCamTransferFailed);
    EXPECT_THAT(log_.Messages(), ElementsAre("SaveOtpRawInfo<600>: SaveOtpRawInfo invaild args"));
    EXPECT_EQ(log_.Lines()[0].tag, "SensorSpec");
    EXPECT_EQ(log_.Lines()[0].level, LOG_ERROR);
}

// Even a full raw block does not mark an image as stored; SetOTP does that. Until then the serial
// number and the code table are refused and the flag stays false.
TEST_F(OtpDecode, RawInfoDoesNotCountAsAStoredImage)
{
    std::vector<uint8_t> raw(HalCamera::kOtpRawSize, 0x3C);
    ASSERT_EQ(Spec().SaveOtpRawInfo(raw.data(), static_cast<int>(raw.size())), 0);
    HalCamera::_CameraSn sn{};
    EXPECT_EQ(Spec().GetSN(&sn), -1);
    auto buffer = Prefilled<64>();
    EXPECT_EQ(Spec().GetOtpInfo(kCodeTable, buffer.data()), -1);
    EXPECT_FALSE(Spec().GetOtpFlag());
}

TEST_F(OtpDecode, ThisModuleLocatesNoSerialNumberAndNoFuseId)
{
    TestImage image = TestImage::Patterned(4);
    ASSERT_EQ(Spec().SetOTP(image.Data()), 0);
    std::vector<uint8_t> raw(256, 0x11);

    // Valid arguments get as far as the module's lookup, which finds no location. The null calls
    // stop earlier, at the argument check, so the two kinds of failure log different lines.
    EXPECT_EQ(Spec().SaveOtpFuseid(raw.data(), static_cast<int>(raw.size())), kCamTransferFailed);
    EXPECT_EQ(Spec().SaveOtpFuseid(nullptr, 256), kCamTransferFailed);
    auto record = Prefilled<sizeof(camerafuseid_t)>();
    auto &fuseId = *reinterpret_cast<camerafuseid_t *>(record.data());
    EXPECT_EQ(Spec().GetFuseidData(image.Data(), fuseId), kCamTransferFailed);
    EXPECT_EQ(Spec().GetFuseidData(nullptr, fuseId), kCamTransferFailed);

    EXPECT_THAT(record, ::testing::Each(0xA5));
    EXPECT_EQ(StoredImage(Spec()), std::vector<uint8_t>(image.Data(), image.Data() + HalCamera::kOtpImageSize));
    // One line for each of the four calls, in call order. The comparisons before it show that
    // neither the caller's record nor the stored image was changed by the failures.
    EXPECT_THAT(log_.Messages(), ElementsAre("SaveOtpFuseid<620>: SaveOtpFuseid, GetSnOffset failed",
                                             "SaveOtpFuseid<614>: SaveOtpFuseid invaild args",
                                             "GetFuseidData<647>: GetFuseidData, GetFuseIdInfo failed",
                                             "GetFuseidData<641>: GetFuseidData invaild args"));
}

} /* namespace */
} /* namespace CamTest */
