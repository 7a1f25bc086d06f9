// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The shared sensor layer as the host meets it: vendor detection and the OTP helpers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hilog_stand_in.h"
#include "support/loaded_spec.h"
#include "support/test_image.h"

namespace CamTest {
namespace {

using HalCamera::ISensorSpec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using SensorLayer = LoadedSpec;

struct VendorCase {
    const char *name;
    // The code expected from GetSensorType; -1 means that no suffix was recognised.
    int8_t moduleType;
};

/* Case, position and two suffixes at once; each suffix alone is in tests/data/maker_suffixes.txt. */
const VendorCase kVendorCases[] = {
    { "S5K_sunny", -1 },
    { "S5K_Sunny", -1 },
    { "S5KSUNNY", -1 },
    { "S5K_M1", -1 },
    { "_LGX_MAIN", 5 },
    { "S5K_M011", 3 },
    { "_SUNNY", 3 },
    { "S5K_SUNNY_M02", 6 },
    { "S5K_M02_SUNNY", 6 },
    { "S5K_OFILM_BYD", 10 },
    { "S5K_BYD_OFILM", 10 },
    { "S5K_M", -1 },
    { "default", -1 },
    { "", -1 },
    { "_", -1 },
};

// A suffix matches anywhere in the name, with its underscore and in exact case: S5K_M011 gives 3,
// while S5K_sunny and S5KSUNNY give -1. With two suffixes, the table order decides and not the
// position, so _SUNNY and _M02 give 6 either way round.
TEST_F(SensorLayer, SensorTypeFollowsTheFirstSuffixInTableOrder)
{
    for (const VendorCase &c : kVendorCases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        Spec().SetSensorName(c.name);
        EXPECT_EQ(Spec().GetSensorType(), c.moduleType);

        std::vector<LoggedLine> lines = log_.Lines();
        ASSERT_EQ(lines.size(), 1U);
        // A negative code selects the message for an undetected name. In the other one,
        // std::to_string promotes the int8_t to int, so the code is printed as a number and not as
        // a character.
        std::string expected = c.moduleType < 0 ? "GetSensorType<98>: sensorName:" + std::string(c.name) +
                                                      " not detected, check if need support arCore"
                                                : "GetSensorType<94>: sensorName:" + std::string(c.name) +
                                                      ", moduleType:" + std::to_string(c.moduleType);
        EXPECT_THAT(log_.Messages(), ElementsAre(expected));
        EXPECT_EQ(lines[0].level, c.moduleType < 0 ? LOG_WARN : LOG_INFO);
        EXPECT_EQ(lines[0].tag, "SensorSpec");
    }
}

/* tests/data/maker_suffixes.txt: the suffixes in the order of the search, each with its code. */
std::vector<std::pair<std::string, int>> LoadMakerSuffixes()
{
    const std::string path = std::string(CAM_TEST_DATA_DIR) + "/maker_suffixes.txt";
    std::ifstream in(path);
    // A file that cannot be read, or a line that does not parse, throws; gtest reports this as a
    // failure of the calling test. An empty list would instead let its loops pass without checking
    // anything.
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<std::pair<std::string, int>> suffixes;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines that start with # are skipped. The others need a suffix and a code
        // separated by white space.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string suffix;
        int code = 0;
        if (!(fields >> suffix >> code))
            throw std::runtime_error("bad line in " + path + ": " + line);
        suffixes.emplace_back(suffix, code);
    }
    return suffixes;
}

TEST_F(SensorLayer, EachMakerSuffixGivesItsCodeAndTheFirstInOrderWins)
{
    const std::vector<std::pair<std::string, int>> suffixes = LoadMakerSuffixes();
    // Guards against a shortened file, with which the loops below would still pass but check less.
    ASSERT_EQ(suffixes.size(), 18U);
    for (const auto &[suffix, code] : suffixes) {
        SCOPED_TRACE(suffix);
        Spec().SetSensorName("S5K" + suffix);
        EXPECT_EQ(Spec().GetSensorType(), code);
    }
    /* Of two suffixes in one name, in either place, the earlier in the search decides. */
    for (size_t first = 0; first < suffixes.size(); ++first) {
        // Each pair is visited once with the earlier suffix first, which makes 18 * 17 / 2 = 153
        // pairs. Both orders are then tried in a name, and the earlier suffix has to win in each.
        for (size_t later = first + 1; later < suffixes.size(); ++later) {
            const std::string &a = suffixes[first].first;
            const std::string &b = suffixes[later].first;
            SCOPED_TRACE(a + " before " + b);
            // The search order is the byte-wise order of the suffixes, so a new entry in the data
            // file has to go in its sorted place.
            ASSERT_LT(a, b) << "the file lists the suffixes in byte-wise order";
            Spec().SetSensorName("OV" + a + b);
            EXPECT_EQ(Spec().GetSensorType(), suffixes[first].second);
            Spec().SetSensorName("OV" + b + a);
            EXPECT_EQ(Spec().GetSensorType(), suffixes[first].second);
        }
    }
}

// Before SetSensorName is called, the name reads as "default", which holds no known suffix.
TEST_F(SensorLayer, SensorTypeOfTheUnsetNameIsUnknown)
{
    EXPECT_EQ(Spec().GetSensorType(), -1);
    EXPECT_THAT(log_.Messages(),
                ElementsAre("GetSensorType<98>: sensorName:default not detected, check if need support arCore"));
}

TEST_F(SensorLayer, SensorTypeAgreesAcrossThreads)
{
    Spec().SetSensorName("OV13B_QTECH");
    // Each thread counts in an element of its own, so the counters need no lock. The vector has
    // its full size before the first thread starts, which keeps the references valid.
    std::vector<int> answers(8, 0);
    std::vector<std::thread> threads;
    for (int &answer : answers)
        threads.emplace_back([this, &answer] {
            for (int i = 0; i < 200; ++i)
                answer += Spec().GetSensorType() == 8 ? 1 : 0;
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_THAT(answers, ::testing::Each(200));
}

TEST_F(SensorLayer, OtpLengthsAndTheUnknownType)
{
    EXPECT_EQ(Spec().GetOTPLength(), 57432U);
    EXPECT_EQ(Spec().GetOTPLength(0U), 57432U);
    // Type 4 has length 0 and logs nothing, unlike the types below, which return the same 0 with
    // an error line. Only the log tells the two apart.
    EXPECT_EQ(Spec().GetOTPLength(4U), 0U);
    EXPECT_THAT(log_.Messages(), IsEmpty());

    for (unsigned int type : { 1U, 2U, 3U, 5U, 0xFFFFFFFFU }) {
        log_.Clear();
        EXPECT_EQ(Spec().GetOTPLength(type), 0U) << type;
        EXPECT_THAT(log_.Messages(), ElementsAre("GetOTPLength<71>: get otp length fail!"));
        EXPECT_EQ(log_.Lines().at(0).level, LOG_ERROR);
    }
}

/* A record whose every byte the caller has set, so that untouched bytes show. */
HalCamera::_OtpDebugInfo PrefilledDebugInfo()
{
    HalCamera::_OtpDebugInfo info;
    std::memset(&info, 0xA5, sizeof(info));
    return info;
}

TEST_F(SensorLayer, DebugInfoBeforeAnyImageIsZeroAndKeepsTheCallersTail)
{
    HalCamera::_OtpDebugInfo info = PrefilledDebugInfo();
    EXPECT_EQ(Spec().GetOtpDebugInfo(info), 0);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&info);
    // The filled part is 13 bytes: 5 of header and four words of 2 bytes. Without an image they
    // are zeros, and the bytes after them stay as the caller set them.
    for (size_t i = 0; i < sizeof(info); ++i)
        EXPECT_EQ(bytes[i], i < 13 ? 0x00 : 0xA5) << "byte " << i;
    EXPECT_THAT(log_.Messages(), IsEmpty());
}

TEST_F(SensorLayer, DebugInfoCopiesTheHeaderAndReadsFourBigEndianWords)
{
    TestImage image = TestImage::Patterned(7);
    // The words start at byte 5, so 0x12 0x34 must come out as 0x1234. The last two, 0x00FF and
    // 0x8001, would read as 0xFF00 and 0x0180 with the bytes swapped.
    const uint8_t header[] = { 0x01, 0x02, 0x03, 0x4E, 0x05, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0x80, 0x01 };
    std::memcpy(image.Data(), header, sizeof(header));
    ASSERT_EQ(Spec().SetOTP(image.Data()), 0);

    HalCamera::_OtpDebugInfo info = PrefilledDebugInfo();
    EXPECT_EQ(Spec().GetOtpDebugInfo(info), 0);
    EXPECT_THAT(info.otpHeader, ElementsAre(0x01, 0x02, 0x03, 0x4E, 0x05));
    uint16_t words[4];
    // The words begin at the odd offset 5, so they are copied out instead of being read through a
    // uint16_t pointer, which would be misaligned.
    std::memcpy(words, reinterpret_cast<const uint8_t *>(&info) + 5, sizeof(words));
    EXPECT_THAT(words, ElementsAre(0x1234, 0xABCD, 0x00FF, 0x8001));
    EXPECT_THAT(info.reserved, ::testing::Each(0xA5));
}

TEST_F(SensorLayer, OtpValueKnowsOneExactKeyPerOverload)
{
    TestImage image = TestImage::Patterned(3);
    ASSERT_EQ(Spec().SetOTP(image.Data()), 0);
    const std::vector<unsigned char> serial(image.Data() + 57346, image.Data() + 57376);
    // The upper bound is exclusive: bytes 7 to 12, six in all. The serial number above is the 30
    // bytes from 57346 to 57375.
    const std::vector<char> awb(image.Data() + 7, image.Data() + 13);

    struct KeyCase {
        const char *key;
        bool fuseidKnown;
        bool awbKnown;
    };
    // The byte overload knows "fuseid" and the char overload "awb"; each treats the other's key as
    // unknown. Other case, a shortened key and a trailing space do not match either.
    const KeyCase cases[] = {
        { "fuseid", true, false },   { "awb", false, true },  { "FUSEID", false, false }, { "fuse", false, false },
        { "fuseid ", false, false }, { "AWB", false, false }, { "", false, false },
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.key);
        // The vector comes in with 100 elements, so the call has to replace its content. An
        // unknown key must leave it empty, not with the old bytes.
        std::vector<unsigned char> bytes(100, 0x5A);
        Spec().GetOtpValue(bytes, c.key);
        EXPECT_EQ(bytes, c.fuseidKnown ? serial : std::vector<unsigned char>{});

        std::vector<char> chars(100, 'x');
        Spec().GetOtpValue(chars, c.key);
        EXPECT_EQ(chars, c.awbKnown ? awb : std::vector<char>{});
    }
    EXPECT_THAT(log_.Messages(), IsEmpty());
}

// Without an image the values still have their full lengths, 30 and 6, filled with zeros. An empty
// vector therefore signals an unknown key, not a missing image.
TEST_F(SensorLayer, OtpValuesBeforeAnyImageAreZeros)
{
    std::vector<unsigned char> serial;
    Spec().GetOtpValue(serial, "fuseid");
    EXPECT_EQ(serial, std::vector<unsigned char>(30, 0));
    std::vector<char> awb;
    Spec().GetOtpValue(awb, "awb");
    EXPECT_EQ(awb, std::vector<char>(6, 0));
}

TEST_F(SensorLayer, TimeNeedsTwentyBytesAndAPositiveLength)
{
    char buffer[64];
    std::memset(buffer, '#', sizeof(buffer));
    // The stamp has 19 characters and needs one more byte for the terminator, so 20 is the
    // smallest length that works. The untouched '#' at index 20 shows that nothing is written
    // beyond it.
    EXPECT_EQ(Spec().GetTime(buffer, 20), 0);
    EXPECT_EQ(std::strlen(buffer), 19U);
    EXPECT_THAT(std::string(buffer), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    EXPECT_EQ(buffer[20], '#');

    // A null buffer is refused silently, even together with a bad length, so the null check comes
    // before the formatting that logs an error.
    EXPECT_EQ(Spec().GetTime(nullptr, 20), -1);
    EXPECT_EQ(Spec().GetTime(nullptr, -1), -1);
    EXPECT_THAT(log_.Messages(), IsEmpty());

    for (int length : { 19, 1, 0, -1, -20 }) {
        SCOPED_TRACE(length);
        log_.Clear();
        EXPECT_EQ(Spec().GetTime(buffer, length), -1);
        std::vector<std::string> messages = log_.Messages();
        ASSERT_EQ(messages.size(), 1U);
        // The number in the message is the return value of the formatting call. The pattern
        // accepts any integer, so the test does not depend on which one it is.
        EXPECT_THAT(messages[0], ::testing::MatchesRegex("GetTime<171>: snprintf_s return error\\(-?[0-9]+\\)"));
        EXPECT_EQ(log_.Lines()[0].level, LOG_ERROR);
    }
}

/*
 * GetTime converts with localtime_r, which host threads may call at once.
 * Unlike localtime it does not read the time zone afresh on every call: a
 * change of TZ takes effect once the process calls tzset.
 */
TEST_F(SensorLayer, TimeFollowsATimeZoneChangeOnceTzsetRuns)
{
    const char *saved = std::getenv("TZ");
    // The value is copied because the setenv calls below may invalidate the pointer from getenv.
    // Afterwards the pointer serves only to tell an unset TZ from an empty one.
    const std::string before = saved != nullptr ? saved : "";
    /* The stamp GetTime writes, with the seconds of the clock it was read between. */
    auto stamp = [this](time_t &at) {
        char buffer[20];
        for (;;) {
            time_t start = time(nullptr);
            EXPECT_EQ(Spec().GetTime(buffer, sizeof(buffer)), 0);
            // If the second changed during the call, the stamp could belong to either one, so the
            // loop tries again until the clock reads the same before and after.
            if (time(nullptr) == start) {
                at = start;
                return std::string(buffer);
            }
        }
    };
    // Works out the expected text without the process time zone: it shifts the time by whole hours
    // and formats it with gmtime_r, which ignores TZ.
    auto utcPlus = [](time_t at, int hours) {
        at += static_cast<time_t>(hours) * 3600;
        struct tm utc {};
        gmtime_r(&at, &utc);
        char text[64];
        std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        return std::string(text);
    };

    // Sets a known zone first, so that the later steps compare against UTC and not against the
    // zone of the machine.
    setenv("TZ", "UTC0", 1);
    tzset();
    time_t at = 0;
    std::string text = stamp(at);
    EXPECT_EQ(text, utcPlus(at, 0));

    // POSIX counts the offset westwards, so -5 means east. Until tzset runs, the stamp must still
    // show UTC.
    setenv("TZ", "<+05>-5", 1); /* five hours east of UTC */
    text = stamp(at);
    EXPECT_EQ(text, utcPlus(at, 0)) << "the zone read before";
    tzset();
    text = stamp(at);
    EXPECT_EQ(text, utcPlus(at, 5));

    if (saved != nullptr)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    // Applies the restored zone as well; setting the variable alone would leave later tests in
    // this process five hours off.
    tzset();
}

} /* namespace */
} /* namespace CamTest */
