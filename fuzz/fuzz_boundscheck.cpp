// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The compatible libboundscheck against a model of the real library's
// behaviour, function by function, with arbitrary sizes, overlaps and formats.
//
// Sizes are arbitrary in what they claim, but every byte a function may
// touch lies in the fuzzer's own buffers: a destination size the buffer
// cannot hold is one the functions refuse before writing (0 or above the
// limit), or it is cut down to the buffer.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <securec.h>

#include "fuzz_input.h"

namespace {

using CamFuzz::Check;

constexpr size_t kLimit = 0x7fffffff;
constexpr size_t kBuffer = 512;

/* A size as a host might pass it: small, at the edges, or absurd. */
size_t PickSize(CamFuzz::FuzzInput &input)
{
    uint8_t kind = input.Take<uint8_t>();
    switch (kind % 8) {
        case 0:
            return 0;
        case 1:
            return kLimit + 1 + input.Take<uint16_t>();
        case 2:
            return SIZE_MAX - input.Take<uint8_t>();
        default:
            return input.Take<uint16_t>() % (kBuffer + 1);
    }
}

/* Sizes the buffer can really hold stay; the ones it cannot are refused unwritten. */
bool Holdable(size_t destMax)
{
    return destMax <= kBuffer || destMax > kLimit;
}

errno_t ModelMemcpy(uint8_t *dest, size_t destMax, const uint8_t *src, size_t count)
{
    if (destMax == 0 || destMax > kLimit)
        return ERANGE;
    if (dest == nullptr || src == nullptr) {
        if (dest == nullptr)
            return EINVAL;
        std::memset(dest, 0, destMax);
        return EINVAL_AND_RESET;
    }
    if (count > destMax) {
        std::memset(dest, 0, destMax);
        return ERANGE_AND_RESET;
    }
    if ((src < dest && dest < src + count) || (dest < src && src < dest + count)) {
        std::memset(dest, 0, destMax);
        return EOVERLAP_AND_RESET;
    }
    if (count > 0 && dest != src)
        std::memmove(dest, src, count);
    return EOK;
}

errno_t ModelMemset(uint8_t *dest, size_t destMax, int c, size_t count)
{
    if (destMax == 0 || destMax > kLimit)
        return ERANGE;
    if (dest == nullptr)
        return EINVAL;
    if (count > destMax) {
        std::memset(dest, c, destMax);
        return ERANGE_AND_RESET;
    }
    std::memset(dest, c, count);
    return EOK;
}

void FuzzMemory(CamFuzz::FuzzInput &input)
{
    const bool isCopy = input.Take<uint8_t>() & 1;
    size_t destMax = PickSize(input);
    size_t count = PickSize(input);
    uint8_t placement = input.Take<uint8_t>();
    size_t srcOffset = input.Take<uint16_t>() % kBuffer;
    int fill = input.Take<uint8_t>();

    std::vector<uint8_t> real(2 * kBuffer), model(2 * kBuffer);
    for (size_t i = 0; i < real.size(); ++i)
        real[i] = model[i] = static_cast<uint8_t>(i * 31 + 7);
    /* The destination is the first half; the source lies in the other half or overlaps. */
    bool nullDest = placement % 11 == 0, nullSrc = placement % 13 == 0;
    bool overlapping = placement & 1;
    if (!Holdable(destMax))
        destMax = kBuffer;
    size_t srcAt = overlapping ? srcOffset : kBuffer + srcOffset % 64;
    /* The source must hold count bytes whenever a copy could happen. */
    if (count <= destMax && srcAt + count > real.size())
        count = real.size() - srcAt;

    uint8_t *realDest = nullDest ? nullptr : real.data();
    uint8_t *modelDest = nullDest ? nullptr : model.data();
    errno_t got, want;
    if (isCopy) {
        got = memcpy_s(realDest, destMax, nullSrc ? nullptr : real.data() + srcAt, count);
        want = ModelMemcpy(modelDest, destMax, nullSrc ? nullptr : model.data() + srcAt, count);
    } else {
        got = memset_s(realDest, destMax, fill, count);
        want = ModelMemset(modelDest, destMax, fill, count);
    }
    Check(got == want);
    Check(real == model);
}

/*
 * A format of pieces whose arguments are strings only, at most three, so
 * any mix is safe to call; a refused conversion is never expanded.
 */
struct Format {
    std::string text;
    std::vector<std::string> strings;
    bool refused = false;
};

Format PickFormat(CamFuzz::FuzzInput &input)
{
    static const char *const kLiterals[] = { "a", "text ", "%%", "%%n", "\xc3\xa9", "1234567890", "%%%%n" };
    static const char *const kRefused[] = { "%n", "%5n", "%-3n", "%hn", "%ln", "%hhn", "%.2n", "%+ n" };
    Format format;
    size_t pieces = input.Take<uint8_t>() % 8;
    for (size_t i = 0; i < pieces; ++i) {
        uint8_t kind = input.Take<uint8_t>();
        if (kind % 4 == 0 || format.strings.size() == 3) {
            format.text += kLiterals[input.Take<uint8_t>() % std::size(kLiterals)];
        } else if (kind % 4 == 1) {
            format.text += "%s";
            format.strings.push_back(input.TakeString(40));
        } else if (kind % 4 == 2) {
            const char *flags = (kind & 0x10) ? "-" : "";
            const char *precision = (kind & 0x20) ? "." : "";
            format.text += std::string("%") + flags + precision + std::to_string(input.Take<uint8_t>() % 40) + "s";
            format.strings.push_back(input.TakeString(40));
        } else {
            format.text += kRefused[input.Take<uint8_t>() % std::size(kRefused)];
            format.refused = true;
        }
    }
    format.strings.resize(3);
    return format;
}

/* What vsnprintf makes of the format, uncut. */
std::string Formatted(const char *format, va_list ap)
{
    char buffer[4096];
    int n = std::vsnprintf(buffer, sizeof(buffer), format, ap);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

/*
 * The refusals both formatting functions share: bad arguments (the
 * destination cleared where it is usable) and a %n conversion.
 */
bool ModelRefuses(char *dest, size_t destMax, bool badArguments, bool percentN)
{
    if (badArguments) {
        if (dest != nullptr && destMax >= 1 && destMax <= kLimit)
            dest[0] = '\0';
        return true;
    }
    if (percentN) {
        dest[0] = '\0';
        return true;
    }
    return false;
}

int ModelSnprintf(char *dest, size_t destMax, size_t count, const char *format, bool refused, const std::string &full)
{
    bool bad = format == nullptr || dest == nullptr || destMax == 0 || destMax > kLimit || count > kLimit - 1;
    if (ModelRefuses(dest, destMax, bad, refused))
        return -1;
    if (destMax > count) {
        size_t kept = std::min(full.size(), count);
        std::memcpy(dest, full.data(), kept);
        dest[kept] = '\0';
        return full.size() > count ? -1 : static_cast<int>(kept);
    }
    if (full.size() >= destMax) {
        dest[0] = '\0';
        return -1;
    }
    std::memcpy(dest, full.c_str(), full.size() + 1);
    return static_cast<int>(full.size());
}

int ModelTruncated(char *dest, size_t destMax, const char *format, bool refused, const std::string &full)
{
    if (ModelRefuses(dest, destMax, format == nullptr || dest == nullptr || destMax == 0 || destMax > kLimit, refused))
        return -1;
    size_t kept = std::min(full.size(), destMax - 1);
    std::memcpy(dest, full.data(), kept);
    dest[kept] = '\0';
    return static_cast<int>(kept);
}

int CallTruncated(char *dest, size_t destMax, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int result = vsnprintf_truncated_s(dest, destMax, format, ap);
    va_end(ap);
    return result;
}

std::string CallFormatted(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = Formatted(format, ap);
    va_end(ap);
    return text;
}

void FuzzFormatting(CamFuzz::FuzzInput &input)
{
    const bool truncated = input.Take<uint8_t>() & 1;
    size_t destMax = PickSize(input);
    size_t count = (input.Take<uint8_t>() & 1) ? PickSize(input) : kLimit - 2 + input.Take<uint8_t>() % 4;
    uint8_t nulls = input.Take<uint8_t>();
    Format format = PickFormat(input);
    if (!Holdable(destMax))
        destMax = kBuffer;
    const char *fmt = nulls % 7 == 0 ? nullptr : format.text.c_str();
    const char *a = format.strings[0].c_str(), *b = format.strings[1].c_str(), *c = format.strings[2].c_str();
    std::vector<char> real(kBuffer + 1, '#'), model(kBuffer + 1, '#');
    char *realDest = nulls % 5 == 0 ? nullptr : real.data();
    char *modelDest = nulls % 5 == 0 ? nullptr : model.data();

    std::string full = fmt && !format.refused ? CallFormatted(fmt, a, b, c) : std::string();
    int got, want;
    if (truncated) {
        got = CallTruncated(realDest, destMax, fmt, a, b, c);
        want = ModelTruncated(modelDest, destMax, fmt, format.refused, full);
    } else {
        got = snprintf_s(realDest, destMax, count, fmt, a, b, c);
        want = ModelSnprintf(modelDest, destMax, count, fmt, format.refused, full);
    }
    Check(got == want);
    /* Up to the terminator both agree; past it the functions may leave anything. */
    if (realDest != nullptr && destMax >= 1 && destMax <= kLimit)
        Check(std::strcmp(real.data(), model.data()) == 0);
}

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CamFuzz::FuzzInput input(data, size);
    if (input.Take<uint8_t>() & 1)
        FuzzMemory(input);
    else
        FuzzFormatting(input);
    return 0;
}
