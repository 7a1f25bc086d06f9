// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Log statements compiled one case at a time: each mismatch must not compile, the matching ones must.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "log/LogChannel.h"

using HalCamera::LogArgKind;
using HalCamera::LogFormat;

namespace {

// constinit makes the build fail if the channel ever needs initialization at run time.
constinit HalCamera::LogChannel g_log{ "StatementCheck" };

// True when the format is understood and its conversions ask for exactly these kinds in this
// order. It is consteval, so a wrong result shows up as a failed static_assert while compiling.
consteval bool Reads(std::string_view format, std::initializer_list<LogArgKind> kinds)
{
    HalCamera::LogSignature signature = HalCamera::ParseLogFormat(format);
    // The counts are compared first so that the loop reads no more kinds than the signature holds.
    if (!signature.understood || signature.count != kinds.size())
        return false;
    size_t i = 0;
    for (LogArgKind kind : kinds) {
        if (signature.kinds[i++] != kind)
            return false;
    }
    return true;
}

consteval bool NotUnderstood(std::string_view format)
{
    return !HalCamera::ParseLogFormat(format).understood;
}

/* The conversions as a printf reader takes them. */
static_assert(Reads("T:%{public}u x", { LogArgKind::UnsignedInt }));
// The privacy mark does not affect the kind, and %c reads an int because a char is promoted when
// passed.
static_assert(Reads("%{private}s %d %i %c %p",
                    { LogArgKind::CString, LogArgKind::Int, LogArgKind::Int, LogArgKind::Int, LogArgKind::Pointer }));
// %% takes no argument, and flags, width and precision leave the kind alone, so five percent
// groups give four kinds.
static_assert(Reads("100%% %-08.3x %+d %#o % X",
                    { LogArgKind::UnsignedInt, LogArgKind::Int, LogArgKind::UnsignedInt, LogArgKind::UnsignedInt }));
static_assert(Reads("%ld %lu %lld %{public}llx", { LogArgKind::Long, LogArgKind::UnsignedLong, LogArgKind::LongLong,
                                                   LogArgKind::UnsignedLongLong }));
// Which basic type size_t, ptrdiff_t and intmax_t stand for depends on the platform, so the
// expected kinds are derived from the types themselves.
static_assert(Reads("%zu %zd %jd %td",
                    { HalCamera::LogIntegerKind<size_t>(), HalCamera::LogIntegerKind<ptrdiff_t>(),
                      HalCamera::LogIntegerKind<intmax_t>(), HalCamera::LogIntegerKind<ptrdiff_t>() }));
static_assert(Reads("no conversion, 100%%", {}));
// A * width would take an int argument of its own, so one conversion would need two arguments.
static_assert(NotUnderstood("%*d"));
static_assert(NotUnderstood("%hd"));
static_assert(NotUnderstood("%hhu"));
static_assert(NotUnderstood("%f"));
static_assert(NotUnderstood("%ls"));
// %n writes through its argument instead of printing it.
static_assert(NotUnderstood("%n"));
static_assert(NotUnderstood("trailing %"));
static_assert(NotUnderstood("%{public}"));
static_assert(NotUnderstood("%{public}{private}d"));
// Each %d alone is understood; it is the number of them, nine, that is refused.
static_assert(NotUnderstood("%d%d%d%d%d%d%d%d%d"));

/* Integers after C's promotions, of the very type the conversion reads. */
using HalCamera::LogArgumentFits;
static_assert(LogArgumentFits<int>(LogArgKind::Int));
static_assert(LogArgumentFits<char>(LogArgKind::Int));
static_assert(LogArgumentFits<int16_t>(LogArgKind::Int));
// A uint8_t is promoted to int but cannot be negative, so 255 reads the same through %d and %u.
// Both kinds therefore accept it.
static_assert(LogArgumentFits<uint8_t>(LogArgKind::Int));
static_assert(LogArgumentFits<uint8_t>(LogArgKind::UnsignedInt));
static_assert(LogArgumentFits<uint16_t>(LogArgKind::UnsignedInt));
static_assert(LogArgumentFits<unsigned int>(LogArgKind::UnsignedInt));
static_assert(LogArgumentFits<long>(LogArgKind::Long));
static_assert(LogArgumentFits<unsigned long long>(LogArgKind::UnsignedLongLong));
static_assert(!LogArgumentFits<unsigned int>(LogArgKind::Int));
static_assert(!LogArgumentFits<int>(LogArgKind::UnsignedInt));
// Sign extension rules this out: -1 would print as 4294967295 through %u.
static_assert(!LogArgumentFits<int16_t>(LogArgKind::UnsignedInt));
static_assert(!LogArgumentFits<int64_t>(LogArgKind::Int));
static_assert(!LogArgumentFits<uint64_t>(LogArgKind::UnsignedInt));
// long and long long are distinct types even where both have 64 bits, and the match is by type,
// not by size.
static_assert(!LogArgumentFits<long>(LogArgKind::LongLong));
static_assert(!LogArgumentFits<int>(LogArgKind::Long));
// Promotion stops at int, which is narrower than unsigned long on 64-bit Linux targets.
static_assert(!LogArgumentFits<uint8_t>(LogArgKind::UnsignedLong));
static_assert(!LogArgumentFits<double>(LogArgKind::Int));
static_assert(!LogArgumentFits<LogFormat>(LogArgKind::Int));
/* Strings are char pointers; any pointer is a %p. */
static_assert(LogArgumentFits<const char *>(LogArgKind::CString));
static_assert(LogArgumentFits<char *>(LogArgKind::CString));
// Refused although the pointer has the same size: %s needs terminated text, which a byte buffer
// need not be.
static_assert(!LogArgumentFits<const unsigned char *>(LogArgKind::CString));
static_assert(!LogArgumentFits<int>(LogArgKind::CString));
// A literal nullptr is refused for %s at compile time. A const char * that is null at run time has
// an accepted type.
static_assert(!LogArgumentFits<std::nullptr_t>(LogArgKind::CString));
static_assert(!LogArgumentFits<const char *>(LogArgKind::Int));
static_assert(LogArgumentFits<const void *>(LogArgKind::Pointer));
static_assert(LogArgumentFits<const char *>(LogArgKind::Pointer));
static_assert(!LogArgumentFits<uintptr_t>(LogArgKind::Pointer));

} /* namespace */

// At most one CAM_CHECK_ macro's branch is compiled, and each holds a single faulty statement, so
// a failed build points to that mismatch. With no macro defined, the matching statements must
// build, which shows that the setup itself compiles. The parameters are maybe_unused because no
// branch uses them all.
void LogStatements([[maybe_unused]] int value, [[maybe_unused]] unsigned int count, [[maybe_unused]] uint8_t byte,
                   [[maybe_unused]] int64_t wide, [[maybe_unused]] const char *name)
{
#if defined(CAM_CHECK_WRONG_KIND_WIDE)
    /* A 64-bit value for %{public}d. */
    g_log.Info(LogFormat::SetSensorIndex, name, wide);
#elif defined(CAM_CHECK_WRONG_KIND_STRING)
    /* An integer for %{public}s. */
    g_log.Error(LogFormat::GetSnNoImage, value);
#elif defined(CAM_CHECK_WRONG_KIND_SIGNEDNESS)
    /* A signed int for %{public}x. */
    g_log.Info(LogFormat::OtpTestModuleId, name, count, value);
#elif defined(CAM_CHECK_TOO_FEW)
    /* %{public}s(%{public}d):: return error(%{public}d) given two. */
    g_log.Error(LogFormat::FuseidDataClearBlockFailed, name, value);
#elif defined(CAM_CHECK_TOO_MANY)
    /* A format with no message argument given one. */
    g_log.Error(LogFormat::OtpLengthUnknownType, value);
#else
    // No argument is given although the line starts with a task id: the channel supplies that one,
    // and callers pass only what the message itself needs.
    g_log.Error(LogFormat::OtpLengthUnknownType);
    g_log.Info(LogFormat::SetSensorIndex, "SetSensorIndex", value);
    // byte is accepted for %{public}x where the int in the signedness case is not, since a uint8_t
    // has no negative values.
    g_log.Info(LogFormat::OtpTestModuleId, name, count, byte);
    g_log.Error(LogFormat::FuseidDataClearBlockFailed, name, value, 656);
#endif
}
