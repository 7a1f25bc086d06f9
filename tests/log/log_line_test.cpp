// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Every format of the log dictionary, each provoked by a call and checked as
// HiLog receives the whole line; the failure answers of the bounded copies and
// clears, made to fail on demand, with what they leave in the object.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <securec.h>

#include "export/host_codes.h"
#include "faults/bounds_check_faults.h"
#include "ffrt_stand_in.h"
#include "hilog_stand_in.h"
#include "log/hal_log_level.h"
#include "support/expected_dictionary.h"
#include "support/locating_module.h"
#include "support/log_capture.h"
#include "support/plugin_host.h"
#include "support/test_image.h"
#include "tools/elf/elf_file.h"

/*
 * This binary links with malloc wrapped, so that its own module's allocation
 * of the fuse-id image block can be made to fail.
 */
namespace {
// Runs a table of cases, each of which provokes one path's log lines and checks the answer and the
// object's bytes; the test at the end then compares the captured lines with the expected level,
// domain, tag, text and place in the dictionary. A case gets a fresh Exchange, loads the plug-in
// or uses this binary's own module, calls Begin to drop earlier lines, arms a fault if it needs
// one and makes its call. Faults, task id, log level and this flag belong to the whole process, so
// they must be put back before the next case.
bool g_failImageBlocks = false;
} /* namespace */

extern "C" void *__real_malloc(size_t size);
// The linker sends this binary's calls to malloc here and binds __real_malloc to the real one. The
// plug-in is linked separately, so its allocations do not pass through here.
extern "C" void *__wrap_malloc(size_t size)
{
    // Matches the exact size of an image block, so smaller or larger requests made while the flag
    // is on still succeed.
    if (g_failImageBlocks && size == HalCamera::kOtpImageSize)
        return nullptr;
    return __real_malloc(size);
}

namespace CamTest {
namespace {

using CamTools::ElfFile;
using CamTools::LoadBaseOf;
using HalCamera::kCamRefused;
using HalCamera::kCamSuccess;
using HalCamera::kCamTransferFailed;

// The lines of one source file take these two domains in turn, so a case with two lines from one
// file expects kA and then kB.
constexpr unsigned int kA = 0xD002BA0;
constexpr unsigned int kB = 0xD002BA5;
constexpr char kSpecTag[] = "CT582KMWRA_Spec";
constexpr char kSharedTag[] = "SensorSpec";
constexpr uint64_t kTaskId = 77;
constexpr auto kCodeTable = static_cast<HalCamera::sensor_otp_e>(33);
// The serial number is bytes 57346 to 57375 of the image. Most own-module cases give the same
// range as the fuse id, so the expected bytes can be read from the test image.
constexpr size_t kSnOffset = 57346;
constexpr size_t kSnSize = 30;

/*
 * Whose dictionary a case's lines come from: the loaded plug-in's, or this
 * host's own build of the shared layer (a module that locates its serial
 * number and fuse id, which the plug-in's module never does).
 */
enum class Source { Plugin, OwnModule };

// The format and its offset are not listed here: the test derives both from text through FormatOf.
struct ExpectedLine {
    int level;
    unsigned int domain;
    const char *tag;
    /* As the stand-in renders it: the task id first, the final newline dropped. */
    std::string text;
};

/* Where a library's formats are: its build-id word and its section, as loaded. */
struct LoadedDictionary {
    uint32_t buildIdWord = 0;
    uintptr_t section = 0;
};

// The same pair as the file states it: address is the linked one, to which the load base must
// still be added.
struct DictionaryFile {
    uint32_t buildIdWord = 0;
    uint64_t address = 0;
};

// Gives zeros when the file has no _hilog_ section or its build id is shorter than the four bytes
// needed.
DictionaryFile ReadDictionaryFile(const std::string &path)
{
    const ElfFile elf(path);
    const std::vector<uint8_t> id = elf.BuildId();
    std::optional<CamTools::ElfSection> section = elf.Section("_hilog_");
    if (id.size() < 4 || !section)
        return {};
    // The first four bytes of the build id form the word with the lowest byte first: 01 02 03 04
    // gives 0x04030201.
    return { static_cast<uint32_t>(id[0]) | static_cast<uint32_t>(id[1]) << 8 | static_cast<uint32_t>(id[2]) << 16 |
                 static_cast<uint32_t>(id[3]) << 24,
             section->address };
}

// Does nothing; its address lies in this executable, which is enough to find where the executable
// was loaded.
void OwnSymbol() {}

/*
 * One exchange: this case's own load of the plug-in (when it loads one), its
 * own module, and everything logged since the case began.
 */
class Exchange {
public:
    LogCapture log;
    std::optional<PluginHost> host;
    // Null until Load, and Begin then skips the plug-in's probes. It stays declared after host so
    // that it is destroyed first, while the plug-in's code is still there to run.
    std::shared_ptr<HalCamera::ISensorSpec> spec;
    LocatingModule module;
    LoadedDictionary pluginDictionary;

    HalCamera::ISensorSpec &Spec() { return *spec; }

    // Constructing the spec logs, so a case about construction calls Begin before this, and the
    // others call it afterwards.
    void Load()
    {
        // Read once for all cases, since the file does not change; only the load base can differ
        // from one load to the next.
        static const DictionaryFile file = ReadDictionaryFile(PluginPath());
        host.emplace();
        spec = host->Spec();
        // The base is found from an exported function of this very load; adding the linked address
        // gives the section's place in memory.
        pluginDictionary = { file.buildIdWord, LoadBaseOf(host->Symbol("GetSpec")) + file.address };
    }

    void Unload()
    {
        // The spec's code goes away with the plug-in, so the reference is dropped before the
        // unload.
        spec.reset();
        EXPECT_TRUE(host->Unload());
    }

    /*
     * Sets every file up so that its next line goes to the first domain, then
     * forgets what was logged and lets lines through from \a level on.
     */
    void Begin(int level = HalCamera::kHalLogLevelDebug)
    {
        // The probes' lines must get through for Align to see their domains, whatever level the
        // case asks for; that level is set only after the capture is cleared.
        gHalLogLevel = HalCamera::kHalLogLevelDebug;
        if (spec) {
            // Two probes, because lines tagged CT582KMWRA_Spec and those tagged SensorSpec come
            // from different files, and each file keeps its own turn of domains.
            Align([this] { (void)spec->GetOtpInfo(kCodeTable, nullptr); });
            Align([this] { (void)spec->GetOTPLength(1U); });
        }
        // This binary has its own build of the shared layer, whose turn is separate from the one
        // in the plug-in.
        Align([this] { (void)module.GetOTPLength(1U); });
        log.Clear();
        gHalLogLevel = level;
        FfrtStandInSetTaskId(kTaskId);
    }

    /* The store, as GetOTP copies it out. */
    std::vector<uint8_t> Stored()
    {
        // GetOTP copies with memcpy_s itself, so an armed fault must have struck before this is
        // called, or it would hit this copy. A successful GetOTP logs nothing, so the case's line
        // count is unchanged.
        std::vector<uint8_t> bytes(HalCamera::kOtpImageSize);
        EXPECT_EQ(spec->GetOTP(bytes.data()), kCamSuccess);
        return bytes;
    }

private:
    /* A line of the probe's file that goes to the second domain leaves the next one the first. */
    void Align(const std::function<void()> &probe)
    {
        // Two tries are enough. If the next line is due for kB, the first probe ends it; if it is
        // due for kA, the first takes kA and the second kB.
        for (int i = 0; i < 2; ++i) {
            log.Clear();
            probe();
            std::vector<LoggedLine> lines = log.Lines();
            if (!lines.empty() && lines.back().domain == kB)
                return;
        }
        ADD_FAILURE() << "the probe's lines do not alternate";
    }
};

std::vector<uint8_t> Bytes(const TestImage &image)
{
    return { image.Data(), image.Data() + HalCamera::kOtpImageSize };
}

// Copies raw bytes, padding included, so a case can show that a struct was not touched anywhere.
std::vector<uint8_t> Bytes(const void *data, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    return { bytes, bytes + size };
}

std::vector<uint8_t> Filled(size_t size, uint8_t value)
{
    return std::vector<uint8_t>(size, value);
}

/* A checksummed image whose stored checksum is off by one, or right. */
TestImage Checksummed(bool good)
{
    TestImage image = TestImage::Patterned(5);
    // The checksum decides the result for this module id; an image with id 0x12, used in another
    // case, is accepted without one.
    image.WithModuleId(0x4E);
    return good ? image.WithGoodChecksum() : image.WithBadChecksum();
}

struct LineCase {
    const char *what;
    Source source;
    /* Sets up, calls Begin, makes the call; checks the answer and what the object keeps. */
    std::function<void(Exchange &)> provoke;
    // Complete and in order: one line more or one fewer fails the case.
    std::vector<ExpectedLine> lines;
};

// clang-format off
const std::vector<LineCase> &Cases()
{
    static const std::vector<LineCase> cases = {
        { "the construction, whose clearing of the store fails", Source::Plugin,
          [](Exchange &x) {
              // Comes before Load, or the construction's own lines would be cleared with the rest.
              // The plug-in needs no probe here, as a fresh load starts with the first domain.
              x.Begin();
              // Counts from the moment it is armed: 1 is the next memset_s, wherever it is called.
              FailBoundsCheckCall(BOUNDS_CHECK_MEMSET_S, 1, EINVAL);
              x.Load();
              EXPECT_FALSE(x.Spec().GetOtpFlag());
              EXPECT_EQ(x.Stored(), Filled(HalCamera::kOtpImageSize, 0)) << "zeroed when the object was made";
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 T582KMWRA_Spec<68>: T582KMWRA_Spec memset_s failed" },
            { LOG_DEBUG, kB, kSpecTag, "T:77 T582KMWRA_Spec<70>: T582KMWRA_Spec" } } },
        { "the construction", Source::Plugin,
          [](Exchange &x) { x.Begin(); x.Load(); },
          { { LOG_DEBUG, kA, kSpecTag, "T:77 T582KMWRA_Spec<70>: T582KMWRA_Spec" } } },
        { "the destruction at unload", Source::Plugin,
          [](Exchange &x) { x.Load(); x.Begin(); x.Unload(); },
          { { LOG_DEBUG, kA, kSpecTag, "T:77 ~T582KMWRA_Spec<75>: ~T582KMWRA_Spec" } } },
        { "SetSensorIndex", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              // The level is the line's own, which shows that a line passes when the two are
              // equal.
              x.Begin(HalCamera::kHalLogLevelInfo);
              x.Spec().SetSensorIndex(-2);
              EXPECT_EQ(x.Spec().GetSensorIndex(), -2);
          },
          { { LOG_INFO, kA, kSpecTag, "T:77 SetSensorIndex<90>: SetSensorIndex nIndex = -2" } } },
        { "SetOTP with a null image", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              // Stored before Begin, so that the refused call has an image and a set flag which it
              // must leave alone.
              const TestImage image = TestImage::Patterned(2);
              ASSERT_EQ(x.Spec().SetOTP(image.Data()), kCamSuccess);
              x.Begin(HalCamera::kHalLogLevelError);
              EXPECT_EQ(x.Spec().SetOTP(nullptr), kCamRefused);
              EXPECT_TRUE(x.Spec().GetOtpFlag());
              EXPECT_EQ(x.Stored(), Bytes(image));
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 SetOTP<97>: SetOTP input otpData is nullptr pointer" } } },
        { "SetOTP whose copy fails", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              const TestImage first = TestImage::Patterned(2);
              ASSERT_EQ(x.Spec().SetOTP(first.Data()), kCamSuccess);
              x.Begin();
              // A plain EINVAL leaves the destination as it was, whereas the codes ending in
              // _AND_RESET also clear it. The cases use this to tell what remains after a failed
              // copy.
              FailBoundsCheckCall(BOUNDS_CHECK_MEMCPY_S, 1, EINVAL);
              EXPECT_EQ(x.Spec().SetOTP(TestImage::Patterned(3).Data()), kCamSuccess) << "logged, not refused";
              // Already true from the first SetOTP, so this shows that the failed copy does not
              // take it back.
              EXPECT_TRUE(x.Spec().GetOtpFlag());
              EXPECT_EQ(x.Stored(), Bytes(first)) << "what the failed copy left";
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 SetOTP<101>: SetOTP memcpy_s failed" } } },
        { "GetOTP into a null buffer", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              x.Begin();
              EXPECT_EQ(x.Spec().GetOTP(nullptr), kCamRefused);
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 GetOTP<110>: GetOTP input otpData is nullptr pointer" } } },
        { "GetOTP whose copy fails", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              const TestImage image = TestImage::Patterned(2);
              ASSERT_EQ(x.Spec().SetOTP(image.Data()), kCamSuccess);
              // A fill of 0xA5 tells the outcomes apart: untouched bytes keep it, cleared bytes
              // are 0 and copied bytes match the image.
              std::vector<uint8_t> out = Filled(HalCamera::kOtpImageSize, 0xA5);
              x.Begin();
              FailBoundsCheckCall(BOUNDS_CHECK_MEMCPY_S, 1, ERANGE_AND_RESET);
              EXPECT_EQ(x.Spec().GetOTP(out.data()), kCamSuccess) << "logged, not refused";
              EXPECT_EQ(out, Filled(HalCamera::kOtpImageSize, 0)) << "cleared by the failed copy";
              EXPECT_EQ(x.Stored(), Bytes(image)) << "the store is not touched";
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 GetOTP<114>: GetOTP memcpy_s failed" } } },
        { "GetOtpInfo of the code table, verbose", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              ASSERT_EQ(x.Spec().SetOTP(TestImage::Patterned(2).Data()), kCamSuccess);
              HalCamera::OtpCodeTable table{};
              // HiLog receives the entry line as LOG_DEBUG, yet it is written only at the verbose
              // level; the next two cases run at the debug level and log their error alone.
              x.Begin(HalCamera::kHalLogLevelVerbose);
              EXPECT_EQ(x.Spec().GetOtpInfo(kCodeTable, &table), kCamSuccess);
          },
          { { LOG_DEBUG, kA, kSpecTag, "T:77 GetOtpInfo<121>: GetOtpInfo enter type=33" } } },
        { "GetOtpInfo into a null buffer", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              x.Begin();
              // No image has been stored either, so the line logged shows that the buffer is
              // checked before the image.
              EXPECT_EQ(x.Spec().GetOtpInfo(kCodeTable, nullptr), kCamRefused);
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 GetOtpInfo<123>: GetOtpInfo output buffer is invalid" } } },
        { "GetOtpInfo before any image", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              HalCamera::OtpCodeTable table{};
              x.Begin();
              EXPECT_EQ(x.Spec().GetOtpInfo(kCodeTable, &table), kCamRefused);
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 GetOtpInfo<127>: GetOtpInfo none OTP saved yet" } } },
        { "GetOtpInfo of another section, verbose", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              ASSERT_EQ(x.Spec().SetOTP(TestImage::Patterned(2).Data()), kCamSuccess);
              HalCamera::OtpCodeTable table{};
              x.Begin(HalCamera::kHalLogLevelVerbose);
              // Both lines come from the same file, so the second one takes the second domain.
              EXPECT_EQ(x.Spec().GetOtpInfo(static_cast<HalCamera::sensor_otp_e>(32), &table), kCamRefused);
          },
          { { LOG_DEBUG, kA, kSpecTag, "T:77 GetOtpInfo<121>: GetOtpInfo enter type=32" },
            { LOG_DEBUG, kB, kSpecTag, "T:77 GetOtpInfo<137>: GetOtpInfo no implement type=32" } } },
        { "GetSN before any image", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              HalCamera::_CameraSn sn;
              std::memset(&sn, 0xA5, sizeof(sn));
              x.Begin();
              EXPECT_EQ(x.Spec().GetSN(&sn), kCamRefused);
              // The refusal comes before the record is cleared, so every byte keeps the fill.
              EXPECT_EQ(Bytes(&sn, sizeof(sn)), Filled(sizeof(sn), 0xA5));
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 GetSN<179>: GetSN otpData is no init" } } },
        { "GetSN whose clearing of the record fails", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              const TestImage image = TestImage::Patterned(2);
              ASSERT_EQ(x.Spec().SetOTP(image.Data()), kCamSuccess);
              HalCamera::_CameraSn sn;
              std::memset(&sn, 0xA5, sizeof(sn));
              x.Begin();
              FailBoundsCheckCall(BOUNDS_CHECK_MEMSET_S, 1, EINVAL);
              EXPECT_EQ(x.Spec().GetSN(&sn), kCamSuccess) << "logged, then the serial number all the same";
              // The copy does not depend on the clearing: bytes 0 to 29 hold the serial number and
              // bytes 30 to 39 keep the fill.
              EXPECT_EQ(Bytes(sn.sn, kSnSize), Bytes(image.Data() + kSnOffset, kSnSize));
              EXPECT_EQ(Bytes(sn.sn + kSnSize, 10), Filled(10, 0xA5)) << "what the failed clearing left";
              EXPECT_EQ(sn.snLen, kSnSize);
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 GetSN<188>: GetSN memset_s failed" } } },
        { "GetSN whose copy of the serial number fails", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              ASSERT_EQ(x.Spec().SetOTP(TestImage::Patterned(2).Data()), kCamSuccess);
              HalCamera::_CameraSn sn;
              std::memset(&sn, 0xA5, sizeof(sn));
              x.Begin();
              FailBoundsCheckCall(BOUNDS_CHECK_MEMCPY_S, 1, ERANGE_AND_RESET);
              EXPECT_EQ(x.Spec().GetSN(&sn), kCamSuccess) << "logged, not refused";
              EXPECT_EQ(Bytes(sn.sn, sizeof(sn.sn)), Filled(sizeof(sn.sn), 0));
              // The length is set after the failed copy too, so it does not tell whether a serial
              // number arrived.
              EXPECT_EQ(sn.snLen, kSnSize);
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 GetSN<192>: GetSN memcpy_s failed" } } },
        { "GetOTPTestResult of a module without a checksum", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              TestImage image = TestImage::Patterned(2);
              // Bytes 3 and 4 are printed as module and vendor id; two different values would
              // reveal a swap.
              image[3] = 0x12;
              image[4] = 0xAB;
              ASSERT_EQ(x.Spec().SetOTP(image.Data()), kCamSuccess);
              x.Begin(HalCamera::kHalLogLevelInfo);
              EXPECT_EQ(x.Spec().GetOTPTestResult(), HalCamera::kOtpAccepted);
          },
          { { LOG_INFO, kA, kSpecTag,
              "T:77 GetOTPTestResult<213>: GetOTPTestResult OTP module_id=0x12,vendor_id=0xab" } } },
        { "GetOTPTestResult failing twice", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              ASSERT_EQ(x.Spec().SetOTP(Checksummed(false).Data()), kCamSuccess);
              // Gives the index a value other than -1, so that the change made by the first
              // failure can be seen.
              x.Spec().SetSensorIndex(3);
              x.Begin(HalCamera::kHalLogLevelError);
              // The first checksum failure resets the index to -1 and leaves the result open; the
              // second, on the same image, is final. Both log the same format, in alternating
              // domains.
              EXPECT_EQ(x.Spec().GetOTPTestResult(), HalCamera::kOtpNotDecided);
              EXPECT_EQ(x.Spec().GetSensorIndex(), -1);
              EXPECT_EQ(x.Spec().GetOTPTestResult(), HalCamera::kOtpChecksumFailed);
          },
          { { LOG_ERROR, kA, kSpecTag, "T:77 GetOTPTestResult<244>: GetOTPTestResult OTP checksum is fail" },
            { LOG_ERROR, kB, kSpecTag, "T:77 GetOTPTestResult<244>: GetOTPTestResult OTP checksum is fail" } } },
        { "GetOTPTestResult of a sound image", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              ASSERT_EQ(x.Spec().SetOTP(Checksummed(true).Data()), kCamSuccess);
              x.Begin(HalCamera::kHalLogLevelInfo);
              EXPECT_EQ(x.Spec().GetOTPTestResult(), HalCamera::kOtpAccepted);
          },
          { { LOG_INFO, kA, kSpecTag, "T:77 GetOTPTestResult<249>: GetOTPTestResult OTP checksum SUCC" } } },
        { "GetOtpDebugInfo whose header copy fails", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              const TestImage image = TestImage::Patterned(2);
              ASSERT_EQ(x.Spec().SetOTP(image.Data()), kCamSuccess);
              HalCamera::_OtpDebugInfo info;
              std::memset(&info, 0xA5, sizeof(info));
              // The number in the expected line is the value of EINVAL_AND_RESET: EINVAL, 22, with
              // 128 added makes 150.
              x.Begin();
              /* The first copy is GetOTP's, into the working copy. */
              FailBoundsCheckCall(BOUNDS_CHECK_MEMCPY_S, 2, EINVAL_AND_RESET);
              EXPECT_EQ(x.Spec().GetOtpDebugInfo(info), kCamSuccess) << "logged, then the words all the same";
              std::vector<uint8_t> expected = Filled(sizeof(info), 0); /* cleared by the failed copy */
              for (size_t i = 0; i < 4; ++i) {
                  // The image holds each word with its high byte first: 0x12 0x34 at bytes 5 and 6
                  // becomes 0x1234. The four words cover bytes 5 to 12.
                  const uint16_t word = static_cast<uint16_t>(image[5 + 2 * i] << 8 | image[6 + 2 * i]);
                  // Copied bytewise because the offsets 5, 7, 9 and 11 are odd, where a uint16_t
                  // must not be written directly.
                  std::memcpy(expected.data() + 5 + 2 * i, &word, sizeof(word));
              }
              EXPECT_EQ(Bytes(&info, sizeof(info)), expected);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetOtpDebugInfo<29>: memcpy_s return error(150)" } } },
        { "GetOTPLength of an unknown type", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              x.Begin();
              EXPECT_EQ(x.Spec().GetOTPLength(7U), 0U);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetOTPLength<71>: get otp length fail!" } } },
        { "GetSensorType of a name with two suffixes", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              x.Spec().SetSensorName("IMX_SUNNY_M02");
              x.Begin(HalCamera::kHalLogLevelInfo);
              // One type is chosen even though two suffixes are present, and the answer is the
              // number that the line shows.
              EXPECT_EQ(x.Spec().GetSensorType(), 6);
          },
          { { LOG_INFO, kA, kSharedTag, "T:77 GetSensorType<94>: sensorName:IMX_SUNNY_M02, moduleType:6" } } },
        { "GetSensorType of the unset name", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              x.Begin(HalCamera::kHalLogLevelWarning);
              EXPECT_EQ(x.Spec().GetSensorType(), -1);
          },
          { { LOG_WARN, kA, kSharedTag,
              "T:77 GetSensorType<98>: sensorName:default not detected, check if need support arCore" } } },
        { "GetTime into a buffer one byte short", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              // A stamp has 19 characters and needs a 20th byte for its null, so the formatting
              // reports -1 and the call is refused.
              char stamp[19];
              x.Begin();
              EXPECT_EQ(x.Spec().GetTime(stamp, sizeof(stamp)), kCamRefused);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetTime<171>: snprintf_s return error(-1)" } } },
        { "SaveOtpRawInfo of null data", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              x.Begin();
              // The length is not 0, so the null pointer alone is the reason for the refusal.
              EXPECT_EQ(x.Spec().SaveOtpRawInfo(nullptr, 1), kCamTransferFailed);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 SaveOtpRawInfo<600>: SaveOtpRawInfo invaild args" } } },
        { "SaveOtpRawInfo whose copy fails", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              const TestImage image = TestImage::Patterned(2);
              ASSERT_EQ(x.Spec().SetOTP(image.Data()), kCamSuccess);
              std::vector<uint8_t> raw = Filled(100, 0x5A);
              x.Begin();
              FailBoundsCheckCall(BOUNDS_CHECK_MEMCPY_S, 1, EINVAL);
              // Unlike SetOTP, which logs a failed copy and still succeeds, this call passes the
              // failure on to its caller.
              EXPECT_EQ(x.Spec().SaveOtpRawInfo(raw.data(), 100), kCamTransferFailed);
              EXPECT_EQ(x.Stored(), Bytes(image)) << "what the failed copy left";
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 SaveOtpRawInfo<604>: SaveOtpRawInfo, memcpy_s info failed" } } },
        { "SaveOtpFuseid of null data", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              x.Begin();
              EXPECT_EQ(x.Spec().SaveOtpFuseid(nullptr, 1), kCamTransferFailed);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 SaveOtpFuseid<614>: SaveOtpFuseid invaild args" } } },
        { "SaveOtpFuseid, this module locating no serial number", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              // Valid data and length get the call past the argument check, as far as asking the
              // module where its serial number is.
              std::vector<uint8_t> raw = Filled(100, 0x5A);
              x.Begin();
              EXPECT_EQ(x.Spec().SaveOtpFuseid(raw.data(), 100), kCamTransferFailed);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 SaveOtpFuseid<620>: SaveOtpFuseid, GetSnOffset failed" } } },
        { "GetFuseidData of a null image", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              camerafuseid_t fuseId{};
              x.Begin();
              EXPECT_EQ(x.Spec().GetFuseidData(nullptr, fuseId), kCamTransferFailed);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetFuseidData<641>: GetFuseidData invaild args" } } },
        { "GetFuseidData, this module locating no fuse id", Source::Plugin,
          [](Exchange &x) {
              x.Load();
              camerafuseid_t fuseId;
              std::memset(&fuseId, 0xA5, sizeof(fuseId));
              x.Begin();
              EXPECT_EQ(x.Spec().GetFuseidData(TestImage::Patterned(2).Data(), fuseId), kCamTransferFailed);
              // The module is asked for the fuse id before the record is cleared, so the record
              // keeps its fill.
              EXPECT_EQ(Bytes(&fuseId, sizeof(fuseId)), Filled(sizeof(fuseId), 0xA5));
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetFuseidData<647>: GetFuseidData, GetFuseIdInfo failed" } } },
        { "SaveOtpFuseid of raw bytes too short for the serial number", Source::OwnModule,
          [](Exchange &x) {
              x.module.snOffset = 10;
              std::vector<uint8_t> raw = Filled(100, 0x5A);
              x.Begin();
              // With the serial number at 10, the raw bytes must reach 10 + 30 = 40; 39 is one
              // short, and the next case passes 40 to get as far as the copy.
              EXPECT_EQ(x.module.SaveOtpFuseid(raw.data(), 39), kCamTransferFailed);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 SaveOtpFuseid<625>: SaveOtpFuseid, otpLength error" } } },
        { "SaveOtpFuseid whose copy fails", Source::OwnModule,
          [](Exchange &x) {
              const TestImage image = TestImage::Patterned(2);
              // Gives the module's store known contents, against which the failed copy is checked.
              x.module.SetOTP(image.Data());
              x.module.snOffset = 10;
              std::vector<uint8_t> raw = Filled(100, 0x5A);
              x.Begin();
              FailBoundsCheckCall(BOUNDS_CHECK_MEMCPY_S, 1, EINVAL);
              EXPECT_EQ(x.module.SaveOtpFuseid(raw.data(), 40), kCamTransferFailed);
              EXPECT_EQ(x.module.Stored(), Bytes(image)) << "what the failed copy left";
          },
          { { LOG_ERROR, kA, kSharedTag,
              "T:77 SaveOtpFuseid<631>: SaveOtpFuseid, memcpy_s fuseid module sn failed" } } },
        { "GetFuseidData without its image block", Source::OwnModule,
          [](Exchange &x) {
              x.module.fuseOffset = kSnOffset;
              x.module.fuseLength = kSnSize;
              camerafuseid_t fuseId;
              std::memset(&fuseId, 0xA5, sizeof(fuseId));
              const TestImage image = TestImage::Patterned(2);
              x.Begin();
              // Switched on as late as possible, because the test's own buffers of image size
              // would otherwise fail to allocate too.
              g_failImageBlocks = true;
              // The answer is kept in a variable so that the flag is off again before the checks
              // allocate memory.
              int32_t result = x.module.GetFuseidData(image.Data(), fuseId);
              g_failImageBlocks = false;
              EXPECT_EQ(result, kCamTransferFailed);
              EXPECT_EQ(Bytes(&fuseId, sizeof(fuseId)), Filled(sizeof(fuseId), 0xA5));
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetFuseidData<653>: GetFuseidData failed to malloc" } } },
        { "GetFuseidData whose clearing of its block fails", Source::OwnModule,
          [](Exchange &x) {
              x.module.fuseOffset = kSnOffset;
              x.module.fuseLength = kSnSize;
              camerafuseid_t fuseId;
              std::memset(&fuseId, 0xA5, sizeof(fuseId));
              const TestImage image = TestImage::Patterned(2);
              x.Begin();
              // The first memset_s clears the working block and the second clears the record.
              // ERANGE is the 34 in the expected line.
              FailBoundsCheckCall(BOUNDS_CHECK_MEMSET_S, 1, ERANGE);
              EXPECT_EQ(x.module.GetFuseidData(image.Data(), fuseId), kCamSuccess) << "logged, then the copy";
              // The record's own clearing still works, so everything past the 30 copied bytes must
              // be 0 except the length.
              camerafuseid_t expected{};
              std::memcpy(expected.fuseIdData, image.Data() + kSnOffset, kSnSize);
              expected.fuseIdLen = kSnSize;
              EXPECT_EQ(Bytes(&fuseId, sizeof(fuseId)), Bytes(&expected, sizeof(expected)));
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetFuseidData<656>: GetFuseidData(656):: return error(34)" } } },
        { "GetFuseidData whose copy of the host's image fails", Source::OwnModule,
          [](Exchange &x) {
              x.module.fuseOffset = kSnOffset;
              x.module.fuseLength = kSnSize;
              camerafuseid_t fuseId;
              std::memset(&fuseId, 0xA5, sizeof(fuseId));
              const TestImage image = TestImage::Patterned(2);
              x.Begin();
              FailBoundsCheckCall(BOUNDS_CHECK_MEMCPY_S, 1, EINVAL);
              EXPECT_EQ(x.module.GetFuseidData(image.Data(), fuseId), kCamTransferFailed);
              // The image is copied into the block before the record is cleared, so this failure
              // leaves the record alone.
              EXPECT_EQ(Bytes(&fuseId, sizeof(fuseId)), Filled(sizeof(fuseId), 0xA5)) << "not reached yet";
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetFuseidData<659>: GetFuseidData, memcpy otp info fail" } } },
        { "GetFuseidData whose clearing of the record fails", Source::OwnModule,
          [](Exchange &x) {
              x.module.fuseOffset = kSnOffset;
              x.module.fuseLength = kSnSize;
              camerafuseid_t fuseId;
              std::memset(&fuseId, 0xA5, sizeof(fuseId));
              const TestImage image = TestImage::Patterned(2);
              x.Begin();
              // Lets the clearing of the block succeed and fails the record's; EINVAL is the 22 in
              // the expected line.
              FailBoundsCheckCall(BOUNDS_CHECK_MEMSET_S, 2, EINVAL);
              EXPECT_EQ(x.module.GetFuseidData(image.Data(), fuseId), kCamSuccess) << "logged, then the copy";
              EXPECT_EQ(Bytes(fuseId.fuseIdData, kSnSize), Bytes(image.Data() + kSnOffset, kSnSize));
              // The record holds 80 bytes: 30 are copied, and the other 50 keep the fill because
              // nothing cleared them.
              EXPECT_EQ(Bytes(fuseId.fuseIdData + kSnSize, 80 - kSnSize), Filled(80 - kSnSize, 0xA5))
                  << "what the failed clearing left";
              EXPECT_EQ(fuseId.fuseIdLen, kSnSize);
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetFuseidData<666>: GetFuseidData(666):: return error(22)" } } },
        { "GetFuseidData of a fuse id longer than the record", Source::OwnModule,
          [](Exchange &x) {
              x.module.fuseOffset = kSnOffset;
              // One byte more than the record's 80, so the bounded copy refuses by itself and no
              // fault is armed.
              x.module.fuseLength = 81;
              camerafuseid_t fuseId;
              std::memset(&fuseId, 0xA5, sizeof(fuseId));
              const TestImage image = TestImage::Patterned(2);
              x.Begin();
              EXPECT_EQ(x.module.GetFuseidData(image.Data(), fuseId), kCamTransferFailed);
              // The record was cleared before the copy was refused, so the length is 0 as well.
              EXPECT_EQ(Bytes(&fuseId, sizeof(fuseId)), Filled(sizeof(fuseId), 0));
          },
          { { LOG_ERROR, kA, kSharedTag, "T:77 GetFuseidData<668>: GetFuseidData memcpy otp fuse id info fail" } } },
    };
    return cases;
}
// clang-format on

/* The dictionary's format a rendered line comes from: the one with the same "Function<line>:". */
std::optional<std::pair<uint32_t, std::string>> FormatOf(const ExpectedDictionary &dictionary, const std::string &text)
{
    const std::string task = "T:" + std::to_string(kTaskId) + " ";
    const size_t end = text.find(">:");
    // Comparing rfind at position 0 with 0 tests for a prefix; a text without the task id or
    // without ">:" has no format.
    if (text.rfind(task, 0) != 0 || end == std::string::npos)
        return std::nullopt;
    // Puts the placeholder back where the id was printed: "T:77 GetSN<179>: GetSN otpData is no
    // init" gives "T:%{public}u GetSN<179>:", and the two added characters keep the ">:".
    const std::string head = "T:%{public}u " + text.substr(task.size(), end + 2 - task.size());
    uint32_t offset = 0;
    for (const std::string &format : dictionary.formats) {
        if (format.rfind(head, 0) == 0)
            return std::pair(offset, format);
        // The formats lie one after another, each with its null, so formats of 10 and 20
        // characters put the third at 11 + 21 = 32.
        offset += static_cast<uint32_t>(format.size() + 1);
    }
    return std::nullopt;
}

TEST(LogLines, EveryFormatReachesHiLogWholeAndEachFailureIsAnswered)
{
    const ExpectedDictionary dictionary = LoadExpectedDictionary();
    // The own-module cases log from this executable, so their formats are looked up in its file
    // and not in the plug-in's.
    const DictionaryFile ownFile = ReadDictionaryFile("/proc/self/exe");
    const LoadedDictionary own{ ownFile.buildIdWord,
                                LoadBaseOf(reinterpret_cast<const void *>(&OwnSymbol)) + ownFile.address };
    std::set<std::string> reached;

    for (const LineCase &c : Cases()) {
        SCOPED_TRACE(c.what);
        // A new capture, load and module for each case, so no stored image or sensor index carries
        // over.
        Exchange exchange;
        // A fatal failure inside returns from provoke only, so the resets that follow still run.
        c.provoke(exchange);
        // Put back before the checks, since a failed ASSERT below leaves the test at once.
        ClearBoundsCheckFaults();
        FfrtStandInSetTaskId(0);
        gHalLogLevel = HalCamera::kHalLogLevelInitial;

        const std::vector<LoggedLine> lines = exchange.log.Lines();
        std::string texts;
        for (const LoggedLine &line : lines)
            texts += "\n  " + line.text;
        // Must be fatal: the loop below indexes both lists with the same i.
        ASSERT_EQ(lines.size(), c.lines.size()) << "lines logged:" << texts;
        const LoadedDictionary &library = c.source == Source::Plugin ? exchange.pluginDictionary : own;
        // Stays 0 when a plug-in case never got as far as filling in its dictionary.
        ASSERT_NE(library.section, 0U);
        for (size_t i = 0; i < lines.size(); ++i) {
            const ExpectedLine &want = c.lines[i];
            const LoggedLine &got = lines[i];
            SCOPED_TRACE(want.text);
            std::optional<std::pair<uint32_t, std::string>> format = FormatOf(dictionary, want.text);
            ASSERT_TRUE(format) << "no format of the dictionary for this line";
            // Taken from the expected text; the checks that follow tie it to the line really
            // logged.
            reached.insert(format->second);
            EXPECT_EQ(got.type, LOG_CORE);
            EXPECT_EQ(got.level, want.level);
            EXPECT_EQ(got.domain, want.domain);
            EXPECT_EQ(got.tag, want.tag);
            EXPECT_EQ(got.buildIdWord, library.buildIdWord);
            EXPECT_EQ(got.formatOffset, format->first);
            // Compares the pointer itself, not only the characters, so an equal string outside the
            // library's section does not pass.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(got.fmt), library.section + format->first);
            EXPECT_EQ(got.format, format->second);
            EXPECT_EQ(got.text, want.text);
        }
    }

    std::string missing;
    for (const std::string &format : dictionary.formats)
        if (reached.count(format) == 0)
            missing += "\n  " + format;
    // The set keeps a format used by several cases once, so equal sizes mean that each format of
    // the dictionary has a case.
    EXPECT_EQ(reached.size(), dictionary.formats.size()) << "formats no case provokes:" << missing;
    RecordProperty("formats_reached",
                   std::to_string(reached.size()) + " of " + std::to_string(dictionary.formats.size()));
}

} /* namespace */
} /* namespace CamTest */
