// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The log statement: threshold, HiLog level, domain alternation and dictionary reference.
#ifndef LOG_LOGCHANNEL_H
#define LOG_LOGCHANNEL_H

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "../export/host_codes.h"
#include "hal_log_level.h"
#include "LogStatement.h"
#include "log_dictionary.h"
#include "platform_log.h"

namespace HalCamera {

enum class LogCategory : uint8_t {
    Error,
    Warning,
    Info,
    Debug,
    Verbose,
};

struct LogCategoryRule {
    int hilogLevel;  /* level handed to HiLog */
    int minHalLevel; /* least gHalLogLevel that lets the line through */
};

/* Indexed by LogCategory. Verbose lines go out at HiLog's debug level. */
// clang-format off
inline constexpr LogCategoryRule kLogCategoryRules[] = {
    { kHiLogLevelError, kHalLogLevelError },
    { kHiLogLevelWarn, kHalLogLevelWarning },
    { kHiLogLevelInfo, kHalLogLevelInfo },
    { kHiLogLevelDebug, kHalLogLevelDebug },
    { kHiLogLevelDebug, kHalLogLevelVerbose },
};
// clang-format on

/* Successive lines of one source file alternate between these two domains. */
inline constexpr unsigned int kLogDomains[2] = { 0xD002BA0, 0xD002BA5 };

/* Handed to HiLog by address: which library, and where in its dictionary. */
struct DictFormatRef {
    uint32_t buildIdWord;
    uint32_t formatOffset;
};

/* First word of this library's GNU build-id descriptor. */
uint32_t LogBuildIdWord();

/*
 * The logging of one source file: its HiLog tag and its domain toggle. Each
 * file that logs holds one channel; a statement is one call at its site.
 */
class LogChannel {
public:
    constexpr explicit LogChannel(const char *tag) : tag_(tag) {}
    LogChannel(const LogChannel &) = delete;
    LogChannel &operator=(const LogChannel &) = delete;

    /*
     * The format comes first and is checked against the arguments that
     * follow it when the statement is compiled (LogStatement.h).
     */
    template <typename... Args>
    void Error(LogStatement<std::type_identity_t<Args>...> format, Args... args)
    {
        Print(LogCategory::Error, format.Format(), args...);
    }
    template <typename... Args>
    void Warning(LogStatement<std::type_identity_t<Args>...> format, Args... args)
    {
        Print(LogCategory::Warning, format.Format(), args...);
    }
    template <typename... Args>
    void Info(LogStatement<std::type_identity_t<Args>...> format, Args... args)
    {
        Print(LogCategory::Info, format.Format(), args...);
    }
    template <typename... Args>
    void Debug(LogStatement<std::type_identity_t<Args>...> format, Args... args)
    {
        Print(LogCategory::Debug, format.Format(), args...);
    }
    template <typename... Args>
    void Verbose(LogStatement<std::type_identity_t<Args>...> format, Args... args)
    {
        Print(LogCategory::Verbose, format.Format(), args...);
    }

private:
    template <typename... Args>
    void Print(LogCategory category, LogFormat format, Args... args)
    {
        const LogCategoryRule &rule = kLogCategoryRules[static_cast<size_t>(category)];
        /* The threshold comes first: a suppressed line costs one load and one compare. */
        if (__atomic_load_n(&gHalLogLevel, __ATOMIC_ACQUIRE) < rule.minHalLevel)
            return;
        unsigned int domain = NextDomain();
        DictFormatRef ref{ LogBuildIdWord(), LogFormatOffset(format) };
        auto taskId = static_cast<uint32_t>(ffrt_this_task_get_id());
        (void)HiLogPrintDict(kHiLogTypeCore, rule.hilogLevel, domain, tag_, &ref, LogFormatText(format), taskId,
                             args...);
    }

    /*
     * A load and a separate store rather than an exchange: the alternation is
     * only a spreading of lines, and two threads logging at once may both get
     * the same domain.
     */
    unsigned int NextDomain()
    {
        uint8_t toggle = domainToggle_.load(std::memory_order_relaxed);
        domainToggle_.store(toggle == 0 ? 1 : 0, std::memory_order_relaxed);
        return kLogDomains[toggle != 0 ? 1 : 0];
    }

    const char *tag_;
    std::atomic<uint8_t> domainToggle_{ 0 };
};

} /* namespace HalCamera */

#endif /* LOG_LOGCHANNEL_H */
