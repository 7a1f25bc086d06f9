// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The plug-in's log statements as HiLog receives them: thresholds, domains,
// dictionary references and task ids.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ffrt_stand_in.h"
#include "hilog_stand_in.h"
#include "module/otp_image.h"
#include "tools/elf/elf_file.h"
#include "support/expected_dictionary.h"
#include "support/log_capture.h"
#include "support/plugin_host.h"

namespace CamTest {
namespace {

using namespace CamTools;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

/* The plug-in's names for HiLog's levels are HiLog's own. */
static_assert(HalCamera::kHiLogLevelDebug == LOG_DEBUG && HalCamera::kHiLogLevelInfo == LOG_INFO &&
              HalCamera::kHiLogLevelWarn == LOG_WARN && HalCamera::kHiLogLevelError == LOG_ERROR &&
              HalCamera::kHiLogLevelFatal == LOG_FATAL);

// A source file's sent lines switch between these two domains, and its first line takes kDomainA.
constexpr unsigned int kDomainA = 0xD002BA0;
constexpr unsigned int kDomainB = 0xD002BA5;
constexpr auto kCodeTable = static_cast<HalCamera::sensor_otp_e>(33);

/* Which category a line of the statements below belongs to. */
std::string CategoryOf(const LoggedLine &line)
{
    // HiLog's levels include no verbose one, so the text has to settle this before the level is
    // looked at. Otherwise such a line would be counted under the category of whatever level it
    // was sent with.
    if (line.text.find("enter type=") != std::string::npos)
        return "verbose";
    switch (line.level) {
        case LOG_ERROR:
            return "error";
        case LOG_WARN:
            return "warning";
        case LOG_INFO:
            return "info";
        case LOG_DEBUG:
            return "debug";
        default:
            // An unexpected level gets a name that is in no case's expected set, so the comparison
            // in EachCategoryHasItsThreshold fails and shows the number.
            return "level " + std::to_string(line.level);
    }
}

TEST(LogStatements, EachCategoryHasItsThreshold)
{
    struct Case {
        int level;
        std::set<std::string> sent;
    };
    // A category is sent once gHalLogLevel reaches its number: error 1, warning 2, info 3, debug
    // 4, verbose 5. At 2, for example, GetSN and GetOtpInfo still send their errors and
    // GetSensorType its warning, while the index, enter and destructor lines are dropped. The rows
    // at -5, 0 and 6 cover values outside that range.
    const Case cases[] = {
        { -5, {} },
        { 0, {} },
        { 1, { "error" } },
        { 2, { "error", "warning" } },
        { 3, { "error", "warning", "info" } },
        { 4, { "error", "warning", "info", "debug" } },
        { 5, { "error", "warning", "info", "debug", "verbose" } },
        { 6, { "error", "warning", "info", "debug", "verbose" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("gHalLogLevel " + std::to_string(c.level));
        LogCapture log;
        PluginHost host;
        host.HalLogLevel() = c.level;
        std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
        // The constructor logs a debug line during the load, before the level under test is set.
        // Left in, it would add "debug" to the cases that must not have it.
        log.Clear();
        uint64_t queriesBefore = FfrtStandInQueryCount();

        (void)spec->GetSN(nullptr);                  /* error */
        (void)spec->GetSensorType();                 /* warning */
        spec->SetSensorIndex(2);                     /* info */
        (void)spec->GetOtpInfo(kCodeTable, nullptr); /* verbose, then error */
        // The host's reference has to go first: one still held at unload keeps the object alive,
        // and the destructor's debug line would be missing.
        spec.reset();
        ASSERT_TRUE(host.Unload()); /* debug, from the destructor */

        // A set, because the error category is reached by two of the calls and only its presence
        // matters here.
        std::set<std::string> sent;
        for (const LoggedLine &line : log.Lines()) {
            sent.insert(CategoryOf(line));
            EXPECT_EQ(line.type, LOG_CORE);
        }
        EXPECT_EQ(sent, c.sent);
        // Equal counts show that a dropped line does not ask FFRT for a task id. At level 0 both
        // sides are 0.
        EXPECT_EQ(FfrtStandInQueryCount() - queriesBefore, log.Lines().size()) << "one task id per sent line";
    }
}

// One call and the gHalLogLevel in force while it runs, so that a step can be sent or dropped on
// purpose.
struct DomainStep {
    int level;
    std::function<void(HalCamera::ISensorSpec &)> call;
};

// Each tag has its own A, B, A, B sequence, and a dropped line must not move it on.
// SetSensorIndex(1) takes B after the constructor's A. SetSensorIndex(2) is dropped at level 0, so
// SetSensorIndex(3) takes A; had the dropped line counted, it would take B.
TEST(LogStatements, EachFileAlternatesItsDomainsOverSentLines)
{
    // The capture is made before the load and is not cleared, since the constructor's line is the
    // first expected entry.
    LogCapture log;
    PluginHost host; /* the constructor's line is the module file's first */
    std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
    const DomainStep steps[] = {
        { 5, [](HalCamera::ISensorSpec &s) { s.SetSensorIndex(1); } },
        { 0, [](HalCamera::ISensorSpec &s) { s.SetSensorIndex(2); } },
        { 0, [](HalCamera::ISensorSpec &s) { (void)s.GetSensorType(); } },
        { 5, [](HalCamera::ISensorSpec &s) { (void)s.GetSensorType(); } },
        { 5, [](HalCamera::ISensorSpec &s) { s.SetSensorIndex(3); } },
        { 1, [](HalCamera::ISensorSpec &s) { s.SetSensorIndex(4); } },
        { 1, [](HalCamera::ISensorSpec &s) { (void)s.GetOTPLength(1U); } },
        { 5, [](HalCamera::ISensorSpec &s) { s.SetSensorIndex(5); } },
        { 5, [](HalCamera::ISensorSpec &s) { (void)s.GetSensorType(); } },
    };
    for (const DomainStep &step : steps) {
        host.HalLogLevel() = step.level;
        step.call(*spec);
    }

    std::vector<std::pair<std::string, unsigned int>> sent;
    for (const LoggedLine &line : log.Lines())
        sent.emplace_back(line.tag, line.domain);
    // Seven entries for nine steps: the constructor adds one line, and the two steps at level 0
    // and the info line at level 1 add none.
    const std::string spec_ = "CT582KMWRA_Spec", shared = "SensorSpec";
    EXPECT_THAT(sent, ElementsAre(std::pair(spec_, kDomainA), std::pair(spec_, kDomainB), std::pair(shared, kDomainA),
                                  std::pair(spec_, kDomainA), std::pair(shared, kDomainB), std::pair(spec_, kDomainB),
                                  std::pair(shared, kDomainA)));
}

TEST(LogStatements, DictionaryReferenceNamesTheFormatInTheLibrarysSection)
{
    const ElfFile elf(PluginPath());
    const std::vector<uint8_t> buildId = elf.BuildId();
    ASSERT_GE(buildId.size(), 4U);
    // The first four build id bytes, lowest first: 01 02 03 04 gives 0x04030201. The casts keep
    // the shifts unsigned for bytes of 0x80 and above.
    uint32_t buildIdWord = static_cast<uint32_t>(buildId[0]) | static_cast<uint32_t>(buildId[1]) << 8 |
                           static_cast<uint32_t>(buildId[2]) << 16 | static_cast<uint32_t>(buildId[3]) << 24;
    std::optional<ElfSection> dictionary = elf.Section("_hilog_");
    ASSERT_TRUE(dictionary);

    const ExpectedDictionary expected = LoadExpectedDictionary();

    LogCapture log;
    PluginHost host;
    host.HalLogLevel() = 5;
    // The section's address in this process: where the library was loaded plus the section's
    // address in the ELF file. A format pointer must equal this plus the line's offset.
    uintptr_t section = LoadBaseOf(host.Symbol("GetSpec")) + dictionary->address;
    std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
    spec->SetSensorIndex(2);
    (void)spec->GetSensorType();
    (void)spec->GetOtpInfo(kCodeTable, nullptr);
    /* Every other line that valid buffers can reach. */
    std::vector<uint8_t> buffer(HalCamera::kOtpImageSize);
    HalCamera::_CameraSn sn{};
    camerafuseid_t fuseId{};
    char stamp[8];
    (void)spec->GetSN(&sn);
    (void)spec->GetOtpInfo(kCodeTable, buffer.data());
    (void)spec->SetOTP(nullptr);
    (void)spec->GetOTP(nullptr);
    (void)spec->GetOTPLength(1U);
    (void)spec->GetTime(stamp, sizeof(stamp));
    (void)spec->SaveOtpRawInfo(nullptr, 1);
    (void)spec->SaveOtpRawInfo(buffer.data(), -1);
    (void)spec->SaveOtpFuseid(nullptr, 1);
    (void)spec->SaveOtpFuseid(buffer.data(), 1);
    (void)spec->GetFuseidData(nullptr, fuseId);
    (void)spec->GetFuseidData(buffer.data(), fuseId);
    buffer[3] = 0x4E; /* a checksummed module whose checksum fails, then one that matches */
    (void)spec->SetOTP(buffer.data());
    (void)spec->GetOTPTestResult();
    // With byte 16380 also 0x4E the checksum matches, so the second GetOTPTestResult takes the
    // other outcome.
    buffer[16380] = 0x4E;
    (void)spec->SetOTP(buffer.data());
    (void)spec->GetOTPTestResult();
    (void)spec->GetOtpInfo(static_cast<HalCamera::sensor_otp_e>(32), buffer.data());
    spec->SetSensorName("IMX_SUNNY");
    (void)spec->GetSensorType();
    // The reference must be dropped while the library's code is still mapped, and before the
    // unload so that the destructor's line is recorded.
    spec.reset();
    ASSERT_TRUE(host.Unload());
    // Lines before this index belong to the first load and the rest to the second, which decides
    // the section address each is compared with below.
    const size_t firstLoadLines = log.Lines().size();
    buffer.assign(HalCamera::kOtpImageSize, 0);
    PluginHost second; /* a module id other than 0x4E */
    second.HalLogLevel() = 5;
    // Worked out again because the second load may land at a different address.
    uintptr_t secondSection = LoadBaseOf(second.Symbol("GetSpec")) + dictionary->address;
    spec = second.Spec();
    (void)spec->SetOTP(buffer.data());
    (void)spec->GetOTPTestResult();
    // spec is declared before second and would be destroyed after it, so it is released by hand
    // while its library is loaded.
    spec.reset();

    std::vector<LoggedLine> lines = log.Lines();
    std::set<uint32_t> offsets;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LoggedLine &line = lines[i];
        SCOPED_TRACE(line.text);
        EXPECT_EQ(line.buildIdWord, buildIdWord);
        // Assertions rather than expectations guard the offset and the lookup, because the format
        // is dereferenced next.
        ASSERT_LT(line.formatOffset, dictionary->size);
        std::optional<std::string> format = expected.At(line.formatOffset);
        ASSERT_TRUE(format) << "no format starts at " << line.formatOffset;
        EXPECT_EQ(line.format, *format) << "the format HiLog received";
        // For the first load's lines fmt points into a library that is already unloaded, so it is
        // compared as a number and not read.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(line.fmt),
                  (i < firstLoadLines ? section : secondSection) + line.formatOffset);
        offsets.insert(line.formatOffset);
    }
    // Offsets are counted once however often a format is sent. A new log statement on one of these
    // paths changes this number.
    EXPECT_EQ(offsets.size(), 23U) << "every format these calls reach";
    // Entry 0 is the constructor's line, so entry 1 comes from SetSensorIndex(2), the first call
    // after the load.
    EXPECT_EQ(lines[1].format, "T:%{public}u SetSensorIndex<90>: %{public}s nIndex = %{public}d\n");
    EXPECT_EQ(lines[1].level, LOG_INFO);
    // The task id is not fixed in this test, hence the digit pattern. The format ends in a
    // newline, but the captured text does not.
    EXPECT_THAT(lines[1].text, ::testing::MatchesRegex("T:[0-9]+ SetSensorIndex<90>: SetSensorIndex nIndex = 2"));
}

TEST(LogStatements, TaskIdLeadsEveryLine)
{
    LogCapture log;
    PluginHost host;
    std::shared_ptr<HalCamera::ISensorSpec> spec = host.Spec();
    FfrtStandInSetTaskId(4242);
    spec->SetSensorIndex(7);
    // Puts the id back so that 4242 does not carry over into later tests.
    FfrtStandInSetTaskId(0);
    EXPECT_EQ(log.Texts().back(), "T:4242 SetSensorIndex<90>: SetSensorIndex nIndex = 7");
}

} /* namespace */
} /* namespace CamTest */
