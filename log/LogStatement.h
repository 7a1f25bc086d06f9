// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// A log statement's format and arguments, matched against each other at compile time.
#ifndef LOG_LOGSTATEMENT_H
#define LOG_LOGSTATEMENT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "log_dictionary.h"

namespace HalCamera {

/*
 * What a printf reader takes from the argument list for one conversion: an
 * integer of one C type after the default promotions, a C string, a pointer.
 */
enum class LogArgKind : uint8_t {
    Int,
    UnsignedInt,
    Long,
    UnsignedLong,
    LongLong,
    UnsignedLongLong,
    CString,
    Pointer,
};

inline constexpr size_t kMaxLogConversions = 8;

/* The conversions of one format, in order; understood is false if one is beyond the checker. */
struct LogSignature {
    bool understood = true;
    size_t count = 0;
    std::array<LogArgKind, kMaxLogConversions> kinds{};
};

template <typename T>
consteval LogArgKind LogIntegerKind()
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, long> ||
                      std::is_same_v<T, unsigned long> || std::is_same_v<T, long long> ||
                      std::is_same_v<T, unsigned long long>,
                  "an integer conversion reads int, long or long long, signed or unsigned");
    if constexpr (std::is_same_v<T, int>)
        return LogArgKind::Int;
    else if constexpr (std::is_same_v<T, unsigned int>)
        return LogArgKind::UnsignedInt;
    else if constexpr (std::is_same_v<T, long>)
        return LogArgKind::Long;
    else if constexpr (std::is_same_v<T, unsigned long>)
        return LogArgKind::UnsignedLong;
    else if constexpr (std::is_same_v<T, long long>)
        return LogArgKind::LongLong;
    else
        return LogArgKind::UnsignedLongLong;
}

/* The integer a conversion reads: its length modifier picks the type, its letter the signedness. */
consteval LogArgKind LogConversionIntegerKind(std::string_view length, bool isSigned)
{
    if (length.empty())
        return isSigned ? LogIntegerKind<int>() : LogIntegerKind<unsigned int>();
    if (length == "l")
        return isSigned ? LogIntegerKind<long>() : LogIntegerKind<unsigned long>();
    if (length == "ll")
        return isSigned ? LogIntegerKind<long long>() : LogIntegerKind<unsigned long long>();
    if (length == "z")
        return isSigned ? LogIntegerKind<std::make_signed_t<size_t>>() : LogIntegerKind<size_t>();
    if (length == "j")
        return isSigned ? LogIntegerKind<intmax_t>() : LogIntegerKind<uintmax_t>();
    return isSigned ? LogIntegerKind<ptrdiff_t>() : LogIntegerKind<std::make_unsigned_t<ptrdiff_t>>();
}

/*
 * Reads a format's conversions: "%", then HiLog's "{public}" or "{private}",
 * the flags "-+ #0", a decimal width and precision, the length modifiers l,
 * ll, z, j and t, and the letters d i u o x X c s p; "%%" is a literal
 * percent sign. A "*" width, h and hh (which narrow what they print) and
 * every other letter are left not understood, so that no dictionary entry
 * can carry a conversion that the statements are not checked against.
 */
consteval LogSignature ParseLogFormat(std::string_view format)
{
    LogSignature signature;
    constexpr std::string_view kFlags = "-+ #0";
    constexpr std::string_view kDigits = "0123456789";
    constexpr std::string_view kLengths[] = { "ll", "l", "z", "j", "t" };
    size_t at = 0;
    auto skip = [&](std::string_view set) {
        while (at < format.size() && set.find(format[at]) != std::string_view::npos)
            ++at;
    };
    while ((at = format.find('%', at)) != std::string_view::npos) {
        ++at;
        if (at < format.size() && format[at] == '%') {
            ++at;
            continue;
        }
        for (std::string_view privacy : { std::string_view("{public}"), std::string_view("{private}") }) {
            if (format.substr(at).starts_with(privacy)) {
                at += privacy.size();
                break;
            }
        }
        skip(kFlags);
        skip(kDigits);
        if (at < format.size() && format[at] == '.') {
            ++at;
            skip(kDigits);
        }
        std::string_view length;
        for (std::string_view candidate : kLengths) {
            if (format.substr(at).starts_with(candidate)) {
                length = candidate;
                break;
            }
        }
        at += length.size();
        if (at >= format.size() || signature.count == kMaxLogConversions) {
            signature.understood = false;
            return signature;
        }
        LogArgKind kind{};
        switch (format[at]) {
            case 'd':
            case 'i':
                kind = LogConversionIntegerKind(length, true);
                break;
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                kind = LogConversionIntegerKind(length, false);
                break;
            case 'c':
                signature.understood = signature.understood && length.empty();
                kind = LogArgKind::Int;
                break;
            case 's':
                signature.understood = signature.understood && length.empty();
                kind = LogArgKind::CString;
                break;
            case 'p':
                signature.understood = signature.understood && length.empty();
                kind = LogArgKind::Pointer;
                break;
            default:
                signature.understood = false;
                return signature;
        }
        ++at;
        signature.kinds[signature.count++] = kind;
    }
    return signature;
}

/*
 * Whether an argument of type T, passed through "...", is what a conversion
 * of that kind reads. Integers are promoted as C promotes them and must then
 * be of the very type the conversion names: nothing is narrowed, a 64-bit
 * value never passes for an int, and a signed int never for an unsigned one.
 * An unsigned type narrower than int promotes to int but fits unsigned int
 * as well, so it is taken by both.
 */
template <typename T>
constexpr bool LogArgumentFits(LogArgKind kind)
{
    if constexpr (std::is_pointer_v<T>) {
        if (kind == LogArgKind::CString)
            return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>;
        return kind == LogArgKind::Pointer;
    } else if constexpr (std::is_integral_v<T>) {
        using Promoted = decltype(+T{});
        if (kind == LogIntegerKind<Promoted>())
            return true;
        return kind == LogArgKind::UnsignedInt && std::is_unsigned_v<T> && sizeof(T) < sizeof(int);
    } else {
        return false;
    }
}

/* Every format of the dictionary, read once. */
consteval std::array<LogSignature, kLogFormatCount> BuildLogSignatures()
{
    std::array<LogSignature, kLogFormatCount> signatures{};
    for (size_t i = 0; i < kLogFormatCount; ++i)
        signatures[i] = ParseLogFormat(kLogDictionary[i].format);
    return signatures;
}

inline constexpr std::array<LogSignature, kLogFormatCount> kLogSignatures = BuildLogSignatures();

/*
 * Never defined. Reaching one of them while a format or a statement is
 * checked makes the compiler stop there; the name says what is wrong, and
 * the notes below it show the format.
 */
void log_format_has_a_conversion_the_checker_does_not_understand(const char *format);
void log_format_does_not_start_with_the_task_id(const char *format);
void log_statement_has_too_few_arguments_for_format(const char *format);
void log_statement_has_too_many_arguments_for_format(const char *format);
void log_statement_argument_does_not_match_its_conversion_in_format(const char *format, size_t argument);

/* The channel supplies the first argument of every line: the task id, an unsigned 32-bit value. */
constexpr bool CheckLogFormat(std::string_view format, const LogSignature &signature)
{
    if (!signature.understood)
        log_format_has_a_conversion_the_checker_does_not_understand(format.data());
    else if (signature.count == 0 || signature.kinds[0] != LogArgKind::UnsignedInt)
        log_format_does_not_start_with_the_task_id(format.data());
    return true;
}

/* One entry at a time, so that the compiler's notes name the entry. */
template <LogFormat Format>
constexpr void CheckLogDictionaryEntry()
{
    const auto index = static_cast<size_t>(Format);
    CheckLogFormat(kLogDictionary[index].format, kLogSignatures[index]);
}

template <size_t... Index>
consteval bool CheckLogDictionary(std::index_sequence<Index...> /* unused */)
{
    (CheckLogDictionaryEntry<static_cast<LogFormat>(Index)>(), ...);
    return true;
}
static_assert(CheckLogDictionary(std::make_index_sequence<kLogFormatCount>{}));
static_assert(std::is_same_v<uint32_t, unsigned int>, "the task id is passed as an unsigned int");

constexpr void CheckLogArgument(std::string_view format, size_t argument, bool fits)
{
    if (!fits)
        log_statement_argument_does_not_match_its_conversion_in_format(format.data(), argument);
}

/* Arguments are counted from 1, the first after the format. */
template <typename... Args, size_t... Index>
constexpr bool CheckLogArguments(std::string_view format, const LogSignature &signature,
                                 std::index_sequence<Index...> /* unused */)
{
    if (sizeof...(Args) + 1 < signature.count)
        log_statement_has_too_few_arguments_for_format(format.data());
    else if (sizeof...(Args) + 1 > signature.count)
        log_statement_has_too_many_arguments_for_format(format.data());
    else
        (CheckLogArgument(format, Index + 1, LogArgumentFits<Args>(signature.kinds[Index + 1])), ...);
    return true;
}

/*
 * The format of one statement, made from its LogFormat where the statement
 * stands. The constructor runs in the compiler: a statement whose arguments
 * do not match its format's conversions does not compile.
 */
template <typename... Args>
class LogStatement {
public:
    consteval LogStatement(LogFormat format) : format_(format)
    {
        const auto index = static_cast<size_t>(format);
        CheckLogArguments<Args...>(kLogDictionary[index].format, kLogSignatures[index],
                                   std::index_sequence_for<Args...>{});
    }

    constexpr LogFormat Format() const { return format_; }

private:
    LogFormat format_;
};

} /* namespace HalCamera */

#endif /* LOG_LOGSTATEMENT_H */
