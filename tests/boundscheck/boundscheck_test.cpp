// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Tests of the bounds-checking functions as the plug-in links them.
#include <securec.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The largest size the library accepts, and the first one it refuses.
constexpr size_t kLimit = 0x7fffffff;
constexpr size_t kAboveLimit = 0x80000000;

// Callers pass int lengths; a negative one arrives as a huge size_t.
constexpr size_t widened(int n)
{
	return static_cast<size_t>(n);
}

// Offsets into a test arena; kNull stands for a null pointer.
constexpr int kNull = -1;

using Arena = std::array<unsigned char, 64>;

Arena pattern()
{
	Arena arena{};
	for (size_t i = 0; i < arena.size(); ++i)
		arena[i] = static_cast<unsigned char>(i + 1);
	return arena;
}

unsigned char *at(Arena &arena, int offset)
{
	return offset == kNull ? nullptr : arena.data() + offset;
}

// What a call must have done to the arena.
enum class Effect {
	Untouched, // nothing written
	Copied,    // count bytes from src at dest (memcpy_s)
	Filled,    // count bytes of c at dest (memset_s)
	Reset,     // all destMax bytes at dest cleared (memcpy_s) or filled with c (memset_s)
};

struct CopyCase {
	const char *name;
	int dest;
	size_t destMax;
	int src;
	size_t count;
	errno_t result;
	Effect effect;
};

// Each refusal in the order the checks run: the later cases also break an
// earlier rule's precondition to show which check wins.
constexpr CopyCase kCopyCases[] = {
	{ "copies", 0, 16, 40, 8, EOK, Effect::Copied },
	{ "copies count equal to destMax", 0, 16, 40, 16, EOK, Effect::Copied },
	{ "accepts destMax at the limit", 0, kLimit, 40, 8, EOK, Effect::Copied },
	{ "copies adjacent, src below", 8, 8, 0, 8, EOK, Effect::Copied },
	{ "copies adjacent, src above", 0, 8, 8, 8, EOK, Effect::Copied },
	{ "destMax 0", 0, 0, 40, 0, ERANGE, Effect::Untouched },
	{ "destMax 0 before null dest", kNull, 0, 40, 8, ERANGE, Effect::Untouched },
	{ "destMax above the limit", 0, kAboveLimit, 40, 8, ERANGE, Effect::Untouched },
	{ "destMax above the limit before null src", 0, kAboveLimit, kNull, 8, ERANGE, Effect::Untouched },
	{ "null dest", kNull, 16, 40, 8, EINVAL, Effect::Untouched },
	{ "null dest before count check", kNull, 16, 40, 17, EINVAL, Effect::Untouched },
	{ "null src clears", 0, 16, kNull, 8, EINVAL_AND_RESET, Effect::Reset },
	{ "null src before count check", 0, 16, kNull, 17, EINVAL_AND_RESET, Effect::Reset },
	{ "both null", kNull, 16, kNull, 8, EINVAL, Effect::Untouched },
	{ "count above destMax clears", 0, 16, 40, 17, ERANGE_AND_RESET, Effect::Reset },
	{ "negative count clears", 0, 16, 40, widened(-1), ERANGE_AND_RESET, Effect::Reset },
	{ "count check before overlap", 4, 8, 0, 16, ERANGE_AND_RESET, Effect::Reset },
	{ "count check when dest is src", 0, 8, 0, 9, ERANGE_AND_RESET, Effect::Reset },
	{ "overlap, src below dest", 4, 16, 0, 8, EOVERLAP_AND_RESET, Effect::Reset },
	{ "overlap, src above dest", 0, 16, 4, 8, EOVERLAP_AND_RESET, Effect::Reset },
	{ "overlap by one byte", 7, 16, 0, 8, EOVERLAP_AND_RESET, Effect::Reset },
	{ "count 0", 0, 16, 40, 0, EOK, Effect::Untouched },
	{ "dest is src", 0, 16, 0, 8, EOK, Effect::Untouched },
};

TEST(MemcpyS, ChecksInOrderAndClearsOnFailure)
{
	for (const CopyCase &tc : kCopyCases) {
		SCOPED_TRACE(tc.name);
		Arena arena = pattern();
		EXPECT_EQ(memcpy_s(at(arena, tc.dest), tc.destMax, at(arena, tc.src), tc.count), tc.result);

		Arena expected = pattern();
		const Arena source = pattern();
		if (tc.effect == Effect::Copied)
			std::copy_n(source.begin() + tc.src, tc.count, expected.begin() + tc.dest);
		else if (tc.effect == Effect::Reset)
			std::fill_n(expected.begin() + tc.dest, tc.destMax, 0);
		EXPECT_EQ(arena, expected);
	}
}

struct SetCase {
	const char *name;
	int dest;
	size_t destMax;
	int c;
	size_t count;
	errno_t result;
	Effect effect;
};

constexpr SetCase kSetCases[] = {
	{ "fills", 0, 16, 0x5a, 8, EOK, Effect::Filled },
	{ "fills count equal to destMax", 0, 16, 0x5a, 16, EOK, Effect::Filled },
	{ "uses the low byte of c", 0, 16, 0x1a5, 8, EOK, Effect::Filled },
	{ "negative c", 0, 16, -1, 8, EOK, Effect::Filled },
	{ "accepts destMax at the limit", 0, kLimit, 0x5a, 8, EOK, Effect::Filled },
	{ "count 0", 0, 16, 0x5a, 0, EOK, Effect::Untouched },
	{ "destMax 0", 0, 0, 0x5a, 0, ERANGE, Effect::Untouched },
	{ "destMax 0 before null dest", kNull, 0, 0x5a, 8, ERANGE, Effect::Untouched },
	{ "destMax above the limit", 0, kAboveLimit, 0x5a, 8, ERANGE, Effect::Untouched },
	{ "null dest", kNull, 16, 0x5a, 8, EINVAL, Effect::Untouched },
	{ "null dest before count check", kNull, 16, 0x5a, 17, EINVAL, Effect::Untouched },
	{ "count above destMax fills destMax", 0, 16, 0x5a, 17, ERANGE_AND_RESET, Effect::Reset },
	{ "negative count fills destMax", 0, 16, 0x5a, widened(-1), ERANGE_AND_RESET, Effect::Reset },
};

TEST(MemsetS, ChecksInOrderAndFillsDestMaxOnOverflow)
{
	for (const SetCase &tc : kSetCases) {
		SCOPED_TRACE(tc.name);
		Arena arena = pattern();
		EXPECT_EQ(memset_s(at(arena, tc.dest), tc.destMax, tc.c, tc.count), tc.result);

		Arena expected = pattern();
		const auto byte = static_cast<unsigned char>(tc.c);
		if (tc.effect == Effect::Filled)
			std::fill_n(expected.begin() + tc.dest, tc.count, byte);
		else if (tc.effect == Effect::Reset)
			std::fill_n(expected.begin() + tc.dest, tc.destMax, byte);
		EXPECT_EQ(arena, expected);
	}
}

// A buffer filled with 'X' so that every byte a call writes shows.
using Text = std::array<char, 32>;

Text untouchedText()
{
	Text text;
	text.fill('X');
	return text;
}

// How far a call wrote: the index just past the last byte that lost the fill.
size_t writtenExtent(const Text &text)
{
	size_t extent = text.size();
	while (extent > 0 && text[extent - 1] == 'X')
		--extent;
	return extent;
}

int callTruncated(char *strDest, size_t destMax, const char *format, ...)
{
	va_list argList;
	va_start(argList, format);
	const int result = vsnprintf_truncated_s(strDest, destMax, format, argList);
	va_end(argList);
	return result;
}

// The two formatting functions, for the cases they share. snprintf_s gets
// the largest count its buffer allows, so only destMax bounds either.
enum class Formatter { Snprintf, Truncated };

struct FormatterName {
	Formatter formatter;
	const char *name;
};

constexpr FormatterName kFormatters[] = {
	{ Formatter::Snprintf, "snprintf_s" },
	{ Formatter::Truncated, "vsnprintf_truncated_s" },
};

template <typename... Args>
int callFormatter(Formatter formatter, char *strDest, size_t destMax, const char *format, Args... args)
{
	if (formatter == Formatter::Snprintf)
		return snprintf_s(strDest, destMax, destMax - 1, format, args...);
	return callTruncated(strDest, destMax, format, args...);
}

struct PrintRefusal {
	const char *name;
	bool nullDest;
	size_t destMax;
	size_t count;
	const char *format;
	bool clears;
	bool countOnly; // a refusal of snprintf_s's count, which vsnprintf_truncated_s lacks
};

constexpr PrintRefusal kPrintRefusals[] = {
	{ "null format", false, 16, 15, nullptr, true, false },
	{ "null dest", true, 16, 15, "abc", false, false },
	{ "destMax 0", false, 0, 0, "abc", false, false },
	{ "destMax above the limit", false, kAboveLimit, 15, "abc", false, false },
	{ "count above the limit minus one", false, 16, kLimit, "abc", true, true },
	{ "negative count", false, 16, widened(-1), "abc", true, true },
};

TEST(SnprintfS, RefusesBadArguments)
{
	for (const PrintRefusal &tc : kPrintRefusals) {
		SCOPED_TRACE(tc.name);
		Text text = untouchedText();
		char *dest = tc.nullDest ? nullptr : text.data();
		EXPECT_EQ(snprintf_s(dest, tc.destMax, tc.count, tc.format), -1);
		EXPECT_EQ(text[0], tc.clears ? '\0' : 'X');
		EXPECT_LE(writtenExtent(text), 1u);
	}
}

TEST(VsnprintfTruncatedS, RefusesBadArguments)
{
	for (const PrintRefusal &tc : kPrintRefusals) {
		if (tc.countOnly)
			continue;
		SCOPED_TRACE(tc.name);
		Text text = untouchedText();
		char *dest = tc.nullDest ? nullptr : text.data();
		EXPECT_EQ(callTruncated(dest, tc.destMax, tc.format), -1);
		EXPECT_EQ(text[0], tc.clears ? '\0' : 'X');
		EXPECT_LE(writtenExtent(text), 1u);
	}
}

struct SnprintfCase {
	const char *name;
	size_t destMax;
	size_t count;
	const char *input;
	int result;
	const char *kept;
};

// destMax > count: count bounds the output and a cut keeps the text.
// destMax <= count: the buffer bounds it and a cut leaves "".
constexpr SnprintfCase kSnprintfCases[] = {
	{ "fits", 16, 15, "hello", 5, "hello" },
	{ "fits count exactly", 16, 5, "hello", 5, "hello" },
	{ "cut by count keeps the text", 16, 3, "hello", -1, "hel" },
	{ "count 0 cuts everything", 16, 0, "hello", -1, "" },
	{ "count 0, empty output", 16, 0, "", 0, "" },
	{ "fits the buffer", 6, 10, "hello", 5, "hello" },
	{ "fits when destMax equals count", 6, 6, "hello", 5, "hello" },
	{ "cut by the buffer clears", 4, 10, "hello", -1, "" },
	{ "cut when destMax equals count", 5, 5, "hello", -1, "" },
	{ "one byte, empty output", 1, 0, "", 0, "" },
	{ "accepts count at the limit minus one", kLimit, kLimit - 1, "hello", 5, "hello" },
};

TEST(SnprintfS, TruncatesByCountOrByBuffer)
{
	for (const SnprintfCase &tc : kSnprintfCases) {
		SCOPED_TRACE(tc.name);
		Text text = untouchedText();
		EXPECT_EQ(snprintf_s(text.data(), tc.destMax, tc.count, "%s", tc.input), tc.result);
		EXPECT_STREQ(text.data(), tc.kept);
		// Nothing past count characters and the terminator, nor past destMax.
		EXPECT_LE(writtenExtent(text), std::min(tc.count + 1, tc.destMax));
	}
}

TEST(SnprintfS, ReturnsLengthOfFormattedText)
{
	Text text = untouchedText();
	EXPECT_EQ(
	    snprintf_s(text.data(), text.size(), text.size() - 1, "%04d-%02d-%02d %02d:%02d:%02d", 2026, 3, 4, 5, 6, 7),
	    19);
	EXPECT_STREQ(text.data(), "2026-03-04 05:06:07");
}

struct TruncatedCase {
	size_t destMax;
	const char *input;
	int result;
	const char *kept;
};

constexpr TruncatedCase kTruncatedCases[] = {
	{ 16, "hello", 5, "hello" }, { 6, "hello", 5, "hello" }, { 5, "hello", 4, "hell" },
	{ 2, "hello", 1, "h" },      { 1, "hello", 0, "" },      { 1, "", 0, "" },
};

TEST(VsnprintfTruncatedS, CutsToDestMaxMinusOne)
{
	for (const TruncatedCase &tc : kTruncatedCases) {
		SCOPED_TRACE(std::to_string(tc.destMax) + " bytes for \"" + tc.input + "\"");
		Text text = untouchedText();
		EXPECT_EQ(callTruncated(text.data(), tc.destMax, "%s", tc.input), tc.result);
		EXPECT_STREQ(text.data(), tc.kept);
		EXPECT_LE(writtenExtent(text), tc.destMax);
	}
}

TEST(Formatting, EncodingErrorClearsDestination)
{
	// In the C locale a wide character above 0x7f has no encoding; the
	// formatter fails after writing "ab".
	ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
	const auto eAcute = static_cast<wint_t>(0xe9);

	for (const size_t count : { size_t{ 15 }, size_t{ 16 } }) { // count bound, then buffer bound
		SCOPED_TRACE("snprintf_s count " + std::to_string(count));
		Text text = untouchedText();
		EXPECT_EQ(snprintf_s(text.data(), 16, count, "ab%lc", eAcute), -1);
		EXPECT_EQ(text[0], '\0');
	}

	Text text = untouchedText();
	EXPECT_EQ(callTruncated(text.data(), 16, "ab%lc", eAcute), -1);
	EXPECT_EQ(text[0], '\0');
}

struct PercentNCase {
	const char *format;
	int leadingInts; // ints the format takes before the pointer %n would write through
};

constexpr PercentNCase kPercentNCases[] = {
	{ "%n", 0 },   { "%5n", 0 },  { "%-08.3hhn", 0 }, { "%# +'n", 0 },     { "%hn", 0 },
	{ "%ln", 0 },  { "%lln", 0 }, { "%jn", 0 },       { "%zn", 0 },        { "%tn", 0 },
	{ "%Ln", 0 },  { "%qn", 0 },  { "%*n", 1 },       { "%.*n", 1 },       { "%*.*n", 2 },
	{ "%1$n", 0 }, { "%%%n", 0 }, { "text %n", 0 },   { "%d then %n", 1 }, { "%d%*n", 2 },
};

TEST(Formatting, RefusesPercentN)
{
	for (const auto &[formatter, name] : kFormatters) {
		for (const PercentNCase &tc : kPercentNCases) {
			SCOPED_TRACE(std::string(name) + " \"" + tc.format + "\"");
			// Should the format be run after all, %n lands here and shows.
			long long target = 0x5a5a;
			Text text = untouchedText();
			int result = 0;
			if (tc.leadingInts == 0)
				result = callFormatter(formatter, text.data(), 16, tc.format, &target);
			else if (tc.leadingInts == 1)
				result = callFormatter(formatter, text.data(), 16, tc.format, 3, &target);
			else
				result = callFormatter(formatter, text.data(), 16, tc.format, 3, 2, &target);
			EXPECT_EQ(result, -1);
			EXPECT_EQ(text[0], '\0');
			EXPECT_EQ(target, 0x5a5a);
		}
	}
}

struct NotPercentNCase {
	const char *format;
	const char *output;
};

// Each format is called with the string "%n" as its argument.
constexpr NotPercentNCase kNotPercentNCases[] = {
	{ "%%n", "%n" }, { "%%%%n", "%%n" }, { "50%% nice", "50% nice" }, { "%s", "%n" }, { "%5s|n", "   %n|n" },
};

TEST(Formatting, AcceptsLookalikesOfPercentN)
{
	for (const auto &[formatter, name] : kFormatters) {
		for (const NotPercentNCase &tc : kNotPercentNCases) {
			SCOPED_TRACE(std::string(name) + " \"" + tc.format + "\"");
			Text text = untouchedText();
			const int expected = static_cast<int>(std::strlen(tc.output));
			EXPECT_EQ(callFormatter(formatter, text.data(), 16, tc.format, "%n"), expected);
			EXPECT_STREQ(text.data(), tc.output);
		}
	}
}

TEST(Library, LoadsUnderItsSonameWithTheFourFunctions)
{
	// The plug-in records the SONAME as its dependency; a copy under any other
	// name could not stand in for the platform's.
	void *handle = dlopen("libboundscheck.so", RTLD_NOW | RTLD_NOLOAD);
	ASSERT_NE(handle, nullptr) << dlerror();
	EXPECT_EQ(dlsym(handle, "memcpy_s"), reinterpret_cast<void *>(&memcpy_s));
	EXPECT_EQ(dlsym(handle, "memset_s"), reinterpret_cast<void *>(&memset_s));
	EXPECT_EQ(dlsym(handle, "snprintf_s"), reinterpret_cast<void *>(&snprintf_s));
	EXPECT_EQ(dlsym(handle, "vsnprintf_truncated_s"), reinterpret_cast<void *>(&vsnprintf_truncated_s));
	dlclose(handle);
}

} /* namespace */
