// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The slot order of ISensorSpec, and what the built library answers at each slot.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/host_codes.h"
#include "support/slot_call.h"
#include "support/loaded_spec.h"

namespace CamTest {
namespace {

using HalCamera::ISensorSpec;

// Pins the slot order of ISensorSpec and then exercises the slots of a loaded spec object. The
// first test asks the header where each operation sits and compares that with a fixed number. The
// later tests go through CallSlot, which indexes the object's own table, so they see the library's
// order even where the header disagrees. One table-driven test covers operations with constant
// answers, using a byte pattern to catch stray writes; three more cover strings, stored members
// and operations backed by module data. Several of those steps depend on what was stored earlier
// in the same test, so their order matters.
struct SlotPin {
    // Position the host relies on, written by hand and never derived from the header.
    int slot;
    // Position SlotOf gives for the member pointer, so it moves when a virtual function is added,
    // removed or reordered in the header.
    int declared;
    // Text built by the macro from the name and parameter list, so that a failure tells overloads
    // such as the two GetOTPLength rows apart.
    const char *operation;
};

/* Each overload picked by its exact signature, so a changed parameter fails to build. */
#define PIN(slot, R, Op, ...)                                                                                  \
    SlotPin                                                                                                    \
    {                                                                                                          \
        slot, SlotOf(static_cast<R (ISensorSpec::*)(__VA_ARGS__)>(&ISensorSpec::Op)), #Op "(" #__VA_ARGS__ ")" \
    }

// Inserting one virtual function ahead of slot 10, for example, would move GetOTPLength() to 11
// while its row still says 10, and the rows after it would fail too.
TEST(SensorSpecSlots, EveryOperationHasItsFixedSlot)
{
    using namespace HalCamera;
    // Overloads need not be neighbours: GetOTPLength() is at 10 and GetOTPLength(unsigned int) at
    // 12, with GetAfCodeOtp4Velmor between them. The order of the rows has no effect on the check,
    // only the number in each row has.
    const SlotPin pins[] = {
        PIN(0, int32_t, SetOTP, const void *),
        PIN(1, int32_t, SetOTP, const void *, unsigned int),
        PIN(2, int32_t, GetOTP, void *),
        PIN(3, int32_t, GetOTP, void *, unsigned int),
        PIN(4, int32_t, GetVcmOtpInfo, kda_af_otp *, int),
        PIN(5, int32_t, GetOtpInfo, sensor_otp_e, void *),
        PIN(6, int32_t, SetOtpInfo, sensor_otp_e, void *, unsigned int),
        PIN(7, int32_t, GetOtpDebugInfo, _OtpDebugInfo &),
        PIN(8, int32_t, GetPdafOtp, void *, int *, unsigned short *, unsigned short *),
        PIN(9, int32_t, GetPdafSpcOtp, void *),
        PIN(10, uint32_t, GetOTPLength),
        PIN(11, int32_t, GetAfCodeOtp4Velmor, AfCodeOtp4Velmor *),
        PIN(12, uint32_t, GetOTPLength, unsigned int),
        PIN(13, int32_t, GetOTPTestResult),
        PIN(14, int32_t, GetOTPTestResult, unsigned int),
        PIN(15, bool, GetOtpFlag),
        PIN(16, bool, GetOtpFlag, unsigned int),
        PIN(17, std::string, GetSubSensorName),
        PIN(18, int32_t, GetSensorIndex),
        PIN(19, void, SetSensorIndex, int),
        PIN(20, int32_t, GetSubSensorPosition),
        PIN(21, void, SetOisIcNum),
        PIN(22, int32_t, GetOrientation),
        PIN(23, bool, GetOisSupportFlag),
        PIN(24, void, GetDefaultGyroGain, const float **, unsigned int &),
        PIN(25, int32_t, GetOisDriverIcType),
        PIN(26, void, SetOtpUseCaseType, unsigned char),
        PIN(27, int32_t, GetPdafSpcmOtp, unsigned char *, int),
        PIN(28, int32_t, GetPdafDccOtp, unsigned char *, int),
        PIN(29, int32_t, GetPdafSlopeOtp, unsigned char *, int),
        PIN(30, int32_t, GetDepthOTP, unsigned char *, int),
        PIN(31, int32_t, GetTorchBrightness),
        PIN(32, int32_t, GetSN, _CameraSn *),
        PIN(33, int32_t, GetSN, _CameraSn *, unsigned int),
        PIN(34, int32_t, GetVaSN, _CameraSn *),
        PIN(35, bool, IsFactoryVersion),
        PIN(36, void, SetFactoryVersion, bool),
        PIN(37, int32_t, GetModuleType),
        PIN(38, void, SetVersion, int),
        PIN(39, int32_t, GetSharedGyroVendor),
        PIN(40, int32_t, SetSharedGyroMode, unsigned char),
        PIN(41, int32_t, GetSharedGyroPos),
        PIN(42, bool, GetOisDownloadFwFlag),
        PIN(43, void, SetFPGA, bool),
        PIN(44, bool, IsFPGA),
        PIN(45, bool, CheckSensorValid, const char *),
        PIN(46, bool, IsIndependentDevice),
        PIN(47, bool, IsSupportFreqAdapt),
        PIN(48, void, SetSensorName, std::string),
        PIN(49, void, GetSensorName, std::string &),
        PIN(50, int8_t, GetSensorType),
        PIN(51, int32_t, GetChipId),
        PIN(52, bool, IsPublishedCamera),
        PIN(53, bool, IsNeedMipiSwitch, int, int),
        PIN(54, bool, IsNeedFpcCheck),
        PIN(55, bool, IsNeedChangeSensorName),
        PIN(56, void, GetOtpValue, std::vector<char> &, const std::string &),
        PIN(57, void, GetOtpValue, std::vector<unsigned char> &, const std::string &),
        PIN(58, void, UpdateSensorName4PQ, std::string &),
        PIN(59, bool, UpdateSensorNameByModulecode, std::string &),
        PIN(60, bool, NeedCheckSn),
        PIN(61, bool, CheckSn, _CameraSn &),
        PIN(62, int32_t, GetTofLatinErrStatus, const unsigned char *, unsigned int),
        PIN(63, float, GetSensorTemperature, const unsigned char *, unsigned int),
        PIN(64, int32_t, GetCurrent, const unsigned char *, unsigned int),
        PIN(65, bool, NeedSkipMatchId),
        PIN(66, bool, IsAgingMod),
        PIN(67, bool, OemOtpSupport),
        PIN(68, int32_t, GetFuseIdInfo, unsigned int *, unsigned int *),
        PIN(69, int32_t, VendorCodeIndex),
        PIN(70, int32_t, GetSnOffset, unsigned char *),
        PIN(71, int32_t, GetE2promStatus),
        PIN(72, void, GetGoldenOtpPath, std::string &),
        PIN(73, int32_t, GetDesignOtpSize),
        PIN(74, int32_t, GetOtpMiscInfo, sensor_otp_misc_e, misc_otp_t *),
        PIN(75, int32_t, GetTofDriverIcType),
        PIN(76, bool, GetVcmUpdateFwFlag),
        PIN(77, int32_t, GetVcmFwParams, VcmCfgParams &),
        PIN(78, void, GetVcmFwPath, std::string &),
        PIN(79, int32_t, SaveOtpRawInfo, unsigned char *, int),
        PIN(80, int32_t, SaveOtpFuseid, unsigned char *, int),
        PIN(81, int32_t, GetFuseidData, const void *, camerafuseid_t &),
        /* 82 and 83: the two destructor entries */
        PIN(84, int32_t, GetTime, char *, int),
    };
    // Slots 0 to 84 make 85 entries, less the two destructor entries, which C++ gives no way to
    // name by member pointer. The loop below checks only rows that exist, so this count is what
    // catches a dropped row.
    ASSERT_EQ(std::size(pins), 83U);
    // EXPECT keeps the loop going after a mismatch, so one run shows the whole range of shifted
    // slots.
    for (const SlotPin &pin : pins)
        EXPECT_EQ(pin.declared, pin.slot) << pin.operation;
}

#undef PIN

/* Called through raw slots, so that a slot answers whatever the header says. */
class SensorSpecSlotAnswers : public LoadedSpec {
protected:
    // Lends the raw pointer CallSlot needs; spec_ keeps the object, so callers must not delete it.
    ISensorSpec *Spec() { return spec_.get(); }
};

/* An out-parameter filled with a pattern that no operation may change. */
struct alignas(8) Pattern {
    // Tests pass 96 as the length where an operation takes one for this buffer, so the two numbers
    // have to change together.
    unsigned char bytes[96];
    // The fill is not zero, so an operation that merely clears its output is noticed as well.
    Pattern() { std::memset(bytes, 0xA5, sizeof(bytes)); }
    // Looks at each byte rather than at typed values, so a write of a single byte anywhere in the
    // 96 is found.
    bool Intact() const
    {
        for (unsigned char byte : bytes)
            if (byte != 0xA5)
                return false;
        return true;
    }
    // Offsets added to the result count in units of T, not bytes: As<int>() + 4 is byte 16, while
    // As<unsigned short>() + 20 is byte 40.
    template <typename T>
    T *As()
    {
        return reinterpret_cast<T *>(bytes);
    }
};

using HalCamera::kCamLocationNotProvided;
using HalCamera::kCamRefused;

// One row per operation. The slot is written twice, here and inside the lambda: this one only
// labels failures, while the lambda's number decides what is called, so a change must touch both.
struct ConstantAnswer {
    int slot;
    const char *operation;
    // Answers are brought to int32_t: a bool becomes 0 or 1, and an operation without a result
    // reports 0. Lambdas that judge the answer themselves return -2 on a mismatch, which no row
    // expects from a constant 0.
    int32_t expected;
    // A plain function pointer is enough because the lambdas capture nothing. Each one spells out
    // the argument types of its slot; void * can replace a record pointer or a reference, since
    // both travel as an address.
    int32_t (*call)(ISensorSpec *spec, Pattern &out);
};

/* Operations answering a constant and leaving every argument alone. */
const ConstantAnswer kConstantAnswers[] = {
    { 1, "SetOTP(const void*, unsigned)", 0,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, const void *, unsigned>(s, 1, p.bytes, 0U); } },
    { 3, "GetOTP(void*, unsigned)", 0,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, void *, unsigned>(s, 3, p.bytes, 0U); } },
    { 4, "GetVcmOtpInfo", 0,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, void *, int>(s, 4, p.bytes, 0); } },
    { 6, "SetOtpInfo", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, int32_t, void *, unsigned>(s, 6, 33, p.bytes, 8U); } },
    { 8, "GetPdafOtp", 0,
      [](ISensorSpec *s, Pattern &p) {
          // The four outputs start at bytes 0, 16, 40 and 44 of the pattern, so a write through
          // any of them lands inside the 96 bytes that Intact() scans.
          return CallSlot<int32_t, void *, int *, unsigned short *, unsigned short *>(
              s, 8, p.bytes, p.As<int>() + 4, p.As<unsigned short>() + 20, p.As<unsigned short>() + 22);
      } },
    { 9, "GetPdafSpcOtp", 0, [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, void *>(s, 9, p.bytes); } },
    { 11, "GetAfCodeOtp4Velmor", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, void *>(s, 11, p.bytes); } },
    { 14, "GetOTPTestResult(unsigned)", 0,
      [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t, unsigned>(s, 14, 0U); } },
    { 16, "GetOtpFlag(unsigned)", 1,
      [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool, unsigned>(s, 16, 0U) }; } },
    { 20, "GetSubSensorPosition", 0xFFFF, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 20); } },
    { 22, "GetOrientation", 0, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 22); } },
    { 23, "GetOisSupportFlag", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 23) }; } },
    { 24, "GetDefaultGyroGain", 0,
      [](ISensorSpec *s, Pattern &p) {
          // The pointer output lies at byte 0 and the count at byte 16. Nothing is returned by
          // this slot, so the 0 below is a filler and the intact pattern is the real check.
          CallSlot<void, const float **, unsigned &>(s, 24, p.As<const float *>(), *(p.As<unsigned>() + 4));
          return 0;
      } },
    { 25, "GetOisDriverIcType", 0, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 25); } },
    { 27, "GetPdafSpcmOtp", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, unsigned char *, int>(s, 27, p.bytes, 96); } },
    { 28, "GetPdafDccOtp", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, unsigned char *, int>(s, 28, p.bytes, 96); } },
    { 29, "GetPdafSlopeOtp", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, unsigned char *, int>(s, 29, p.bytes, 96); } },
    { 30, "GetDepthOTP", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, unsigned char *, int>(s, 30, p.bytes, 96); } },
    { 31, "GetTorchBrightness", 0, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 31); } },
    { 33, "GetSN(_CameraSn*, unsigned)", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, void *, unsigned>(s, 33, p.bytes, 0U); } },
    { 34, "GetVaSN", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, void *>(s, 34, p.bytes); } },
    { 37, "GetModuleType", 0, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 37); } },
    { 39, "GetSharedGyroVendor", 15, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 39); } },
    { 40, "SetSharedGyroMode", 0,
      [](ISensorSpec *s, Pattern &) {
          // Tries every value an unsigned char can hold, 0 to 255. The counter is an int because
          // an unsigned char would wrap from 255 to 0 and never end the loop.
          for (int mode = 0; mode < 256; ++mode)
              if (CallSlot<int32_t, unsigned char>(s, 40, static_cast<unsigned char>(mode)) != 0)
                  return -2;
          return 0;
      } },
    { 41, "GetSharedGyroPos", 1, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 41); } },
    { 42, "GetOisDownloadFwFlag", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 42) }; } },
    { 45, "CheckSensorValid", 1,
      [](ISensorSpec *s, Pattern &p) {
          // A null name, an empty name and bytes with no terminating zero among the 96 must all be
          // accepted. One false answer makes the whole expression 0 against the expected 1.
          return int32_t{ CallSlot<bool, const char *>(s, 45, nullptr) && CallSlot<bool, const char *>(s, 45, "") &&
                          CallSlot<bool, const char *>(s, 45, reinterpret_cast<const char *>(p.bytes)) };
      } },
    { 46, "IsIndependentDevice", 1, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 46) }; } },
    { 47, "IsSupportFreqAdapt", 1, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 47) }; } },
    { 51, "GetChipId", 0xFFFF, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 51); } },
    { 52, "IsPublishedCamera", 1, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 52) }; } },
    { 53, "IsNeedMipiSwitch", 0,
      [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool, int, int>(s, 53, 1, 2) }; } },
    { 54, "IsNeedFpcCheck", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 54) }; } },
    { 55, "IsNeedChangeSensorName", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 55) }; } },
    { 60, "NeedCheckSn", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 60) }; } },
    { 61, "CheckSn", 1, [](ISensorSpec *s, Pattern &p) { return int32_t{ CallSlot<bool, void *>(s, 61, p.bytes) }; } },
    { 62, "GetTofLatinErrStatus", 0,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, const void *, unsigned>(s, 62, p.bytes, 96U); } },
    { 63, "GetSensorTemperature", 0,
      [](ISensorSpec *s, Pattern &p) {
          // Compared as a float before it is turned into an int: converting 0.5 directly would
          // give 0 and hide a wrong answer.
          return CallSlot<float, const void *, unsigned>(s, 63, p.bytes, 96U) == 0.0f ? 0 : -2;
      } },
    { 64, "GetCurrent", 0,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, const void *, unsigned>(s, 64, p.bytes, 96U); } },
    { 65, "NeedSkipMatchId", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 65) }; } },
    { 66, "IsAgingMod", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 66) }; } },
    { 67, "OemOtpSupport", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 67) }; } },
    { 68, "GetFuseIdInfo", kCamLocationNotProvided,
      [](ISensorSpec *s, Pattern &p) {
          // The two outputs are neighbouring ints at bytes 0 and 4, and the refusal must leave
          // both unwritten.
          return CallSlot<int32_t, unsigned *, unsigned *>(s, 68, p.As<unsigned>(), p.As<unsigned>() + 1);
      } },
    { 69, "VendorCodeIndex", 0, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 69); } },
    { 70, "GetSnOffset", kCamLocationNotProvided,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, unsigned char *>(s, 70, p.bytes); } },
    { 71, "GetE2promStatus", 0, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 71); } },
    { 73, "GetDesignOtpSize", 0, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 73); } },
    { 74, "GetOtpMiscInfo", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, int32_t, void *>(s, 74, 0, p.bytes); } },
    { 75, "GetTofDriverIcType", 0, [](ISensorSpec *s, Pattern &) { return CallSlot<int32_t>(s, 75); } },
    { 76, "GetVcmUpdateFwFlag", 0, [](ISensorSpec *s, Pattern &) { return int32_t{ CallSlot<bool>(s, 76) }; } },
    { 77, "GetVcmFwParams", kCamRefused,
      [](ISensorSpec *s, Pattern &p) { return CallSlot<int32_t, void *>(s, 77, p.bytes); } },
};

// All rows share one spec object, so a row must not depend on state that another row changes.
TEST_F(SensorSpecSlotAnswers, ConstantAnswersLeaveArgumentsAloneAndLogNothing)
{
    for (const ConstantAnswer &answer : kConstantAnswers) {
        // Names the row in any failure raised below; without it the loop would report only the two
        // values.
        SCOPED_TRACE(testing::Message() << "slot " << answer.slot << " " << answer.operation);
        // A new pattern for each row keeps damage done by one operation from being blamed on the
        // next.
        Pattern out;
        EXPECT_EQ(answer.call(Spec(), out), answer.expected);
        EXPECT_TRUE(out.Intact());
    }
    // Checked once after the loop, so a message from any row fails the test here, without the slot
    // label.
    EXPECT_TRUE(log_.Texts().empty());
}

// These four slots take a string by reference, and the same variable is passed through all of
// them. It is compared after each call so that the slot that changed it can be told.
TEST_F(SensorSpecSlotAnswers, StringOperationsLeaveTheirArgumentsAlone)
{
    std::string text = "keep me";
    CallSlot<void, std::string &>(Spec(), 58, text);
    EXPECT_EQ(text, "keep me");
    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument in two.
    EXPECT_FALSE((CallSlot<bool, std::string &>(Spec(), 59, text)));
    EXPECT_EQ(text, "keep me");
    CallSlot<void, std::string &>(Spec(), 72, text);
    EXPECT_EQ(text, "keep me");
    CallSlot<void, std::string &>(Spec(), 78, text);
    EXPECT_EQ(text, "keep me");
    // The result is a std::string by value, which the caller must provide storage for. Naming it
    // as R gives the call the matching return convention.
    EXPECT_EQ(CallSlot<std::string>(Spec(), 17), "");
    // Neither arguments nor a result exist to compare, so this call shows only that the slot
    // returns and logs nothing.
    CallSlot<void>(Spec(), 21);
    EXPECT_TRUE(log_.Texts().empty());
}

// Each setter is paired with its getter through raw slots: 36 with 35, 43 with 44, and 48 with 49.
// The first read of each pair comes before any store and so pins the starting value.
TEST_F(SensorSpecSlotAnswers, StoredMembersAnswerWhatWasStored)
{
    // Starts out true, so false is stored first; storing true first could not be told from a
    // setter that does nothing.
    EXPECT_TRUE(CallSlot<bool>(Spec(), 35));
    CallSlot<void, bool>(Spec(), 36, false);
    EXPECT_FALSE(CallSlot<bool>(Spec(), 35));
    CallSlot<void, bool>(Spec(), 36, true);
    EXPECT_TRUE(CallSlot<bool>(Spec(), 35));

    // Starts out false, the reverse of the flag above, so the order of the stores is reversed too.
    EXPECT_FALSE(CallSlot<bool>(Spec(), 44));
    CallSlot<void, bool>(Spec(), 43, true);
    EXPECT_TRUE(CallSlot<bool>(Spec(), 44));
    CallSlot<void, bool>(Spec(), 43, false);
    EXPECT_FALSE(CallSlot<bool>(Spec(), 44));

    // Non-empty text beforehand shows that slot 49 replaces the caller's string instead of
    // appending to it.
    std::string name = "previous contents";
    CallSlot<void, std::string &>(Spec(), 49, name);
    EXPECT_EQ(name, "default");
    // Slot 48 takes its string by value, so the argument type here is std::string and not a
    // reference as for slot 49.
    CallSlot<void, std::string>(Spec(), 48, std::string("IMX_SUNNY"));
    CallSlot<void, std::string &>(Spec(), 49, name);
    EXPECT_EQ(name, "IMX_SUNNY");
    // An empty name is stored as given: the next read yields an empty string and does not fall
    // back to "default".
    CallSlot<void, std::string>(Spec(), 48, std::string());
    CallSlot<void, std::string &>(Spec(), 49, name);
    EXPECT_EQ(name, "");

    /* These store only what the host cannot read back; nothing may break. */
    CallSlot<void, int>(Spec(), 38, 7);
    // The values climb from 0 to 3 and then drop back, so both increasing and decreasing changes
    // are tried on one object.
    for (int type : { 0, 1, 2, 3, 2, 0 })
        CallSlot<void, unsigned char>(Spec(), 26, static_cast<unsigned char>(type));
    EXPECT_TRUE(log_.Texts().empty());
}

// Everything up to the store through slot 0 near the end describes a spec that has no image yet.
// Moving that store up would break the checks for a false flag, the failures and the zero-filled
// values.
TEST_F(SensorSpecSlotAnswers, ModuleAndSharedOperationsSitAtTheirSlots)
{
    EXPECT_EQ(CallSlot<uint32_t>(Spec(), 10), 57432U);
    // The overload takes a selector: 0 gives the same 57432 as the plain form, while 4 gives a
    // length of 0 and not an error code.
    EXPECT_EQ((CallSlot<uint32_t, unsigned>(Spec(), 12, 0U)), 57432U);
    EXPECT_EQ((CallSlot<uint32_t, unsigned>(Spec(), 12, 4U)), 0U);
    EXPECT_FALSE(CallSlot<bool>(Spec(), 15));
    // The index reads -1 until one is set, then gives back the stored 3.
    EXPECT_EQ(CallSlot<int32_t>(Spec(), 18), -1);
    CallSlot<void, int>(Spec(), 19, 3);
    EXPECT_EQ(CallSlot<int32_t>(Spec(), 18), 3);
    // Read as int8_t, the declared type; a wider return type could pick up bits the callee does
    // not define.
    EXPECT_EQ(CallSlot<int8_t>(Spec(), 50), -1);

    Pattern sn;
    // Without a stored image the serial number cannot be delivered. The pattern serves only as
    // room for the record here; its contents are not examined.
    EXPECT_EQ((CallSlot<int32_t, void *>(Spec(), 32, sn.bytes)), -1);
    Pattern table;
    EXPECT_EQ((CallSlot<int32_t, int32_t, void *>(Spec(), 5, 33, table.bytes)), -1);

    // Starts empty, so the 30 bytes show that the operation sizes the vector itself, and the zeros
    // that no image has been stored.
    std::vector<unsigned char> fuseId;
    CallSlot<void, std::vector<unsigned char> &, const std::string &>(Spec(), 57, fuseId, std::string("fuseid"));
    EXPECT_EQ(fuseId, std::vector<unsigned char>(30, 0));
    std::vector<char> awb;
    // The char overload has its own slot, 56, and sizes its result by the key: "awb" gives 6 bytes
    // where "fuseid" gives 30.
    CallSlot<void, std::vector<char> &, const std::string &>(Spec(), 56, awb, std::string("awb"));
    EXPECT_EQ(awb, std::vector<char>(6, 0));

    // Room for 19 characters and the terminating zero, which is what the two checks below expect
    // to be filled exactly.
    char stamp[20];
    EXPECT_EQ((CallSlot<int32_t, char *, int>(Spec(), 84, stamp, 20)), 0);
    EXPECT_EQ(std::strlen(stamp), 19U);

    // Slots 0 and 2 receive no length, so this buffer and the one read back must each hold the
    // full 57432 bytes.
    std::vector<uint8_t> image(57432, 0x3C);
    EXPECT_EQ((CallSlot<int32_t, const void *>(Spec(), 0, image.data())), 0);
    // The same slot answered false earlier in this test; storing the image is what turns it.
    EXPECT_TRUE(CallSlot<bool>(Spec(), 15));
    // Filled with 0 and not 0x3C, so the comparison can succeed only if every byte was copied out.
    std::vector<uint8_t> back(57432, 0);
    EXPECT_EQ((CallSlot<int32_t, void *>(Spec(), 2, back.data())), 0);
    EXPECT_EQ(back, image);
}

} /* namespace */
} /* namespace CamTest */
