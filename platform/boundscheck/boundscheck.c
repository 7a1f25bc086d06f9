// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The bounds-checking memory and string functions of libboundscheck.
#include "securec.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define BOUNDSCHECK_EXPORT __attribute__((visibility("default")))

// Largest destination size (and string length) the library accepts. Anything
// larger is taken for a negative size that was widened by mistake.
#define BOUNDSCHECK_MAX_LEN ((size_t)0x7fffffff)

// Every store goes through this pointer. The compiler cannot see through a
// volatile object, so it cannot prove the call useless and drop a clearing
// store into a buffer that is never read again.
static void *(*const volatile secureMemset)(void *, int, size_t) = memset;

static int destMaxIsValid(size_t destMax)
{
	return destMax > 0 && destMax <= BOUNDSCHECK_MAX_LEN;
}

static int rangesOverlap(const void *dest, const void *src, size_t count)
{
	const uintptr_t d = (uintptr_t)dest;
	const uintptr_t s = (uintptr_t)src;
	return (s < d && d < s + count) || (d < s && s < d + count);
}

BOUNDSCHECK_EXPORT errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
	if (!destMaxIsValid(destMax))
		return ERANGE;
	if (dest == NULL || src == NULL) {
		if (dest == NULL)
			return EINVAL;
		secureMemset(dest, 0, destMax);
		return EINVAL_AND_RESET;
	}
	if (count > destMax) {
		secureMemset(dest, 0, destMax);
		return ERANGE_AND_RESET;
	}
	if (rangesOverlap(dest, src, count)) {
		secureMemset(dest, 0, destMax);
		return EOVERLAP_AND_RESET;
	}
	if (count > 0 && dest != src)
		memcpy(dest, src, count);
	return EOK;
}

BOUNDSCHECK_EXPORT errno_t memset_s(void *dest, size_t destMax, int c, size_t count)
{
	if (!destMaxIsValid(destMax))
		return ERANGE;
	if (dest == NULL)
		return EINVAL;
	if (count > destMax) {
		secureMemset(dest, c, destMax);
		return ERANGE_AND_RESET;
	}
	if (count > 0)
		secureMemset(dest, c, count);
	return EOK;
}

// Characters that may stand between '%' and the conversion character: flags
// (including glibc's ' and I), width and precision digits, '*', the '$' of a
// positional argument, and the length modifiers. None of them is a conversion
// character itself, so skipping any run of them finds the conversion even in
// sloppy or positional specifications.
static const char specifierPrefix[] = "-+ #'I0123456789.*$hljztLqZ";

// A format that contains %n would make the formatter write through a pointer
// taken from the arguments; formats may come from callers, so they are refused.
static int formatHasPercentN(const char *format)
{
	const char *p = format;
	while ((p = strchr(p, '%')) != NULL) {
		++p;
		p += strspn(p, specifierPrefix);
		if (*p == 'n')
			return 1;
		if (*p == '\0')
			break;
		++p; // the conversion character; "%%" ends here as a literal
	}
	return 0;
}

// vsnprintf with the refusals and truncation rules of snprintf_s.
static int boundedVsnprintf(char *strDest, size_t destMax, size_t count, const char *format, va_list argList)
{
	if (strDest != NULL && destMaxIsValid(destMax))
		strDest[0] = '\0';
	if (format == NULL || strDest == NULL || !destMaxIsValid(destMax) || count > BOUNDSCHECK_MAX_LEN - 1)
		return -1;
	if (formatHasPercentN(format))
		return -1;

	if (destMax > count) {
		// At most count characters: a cut keeps the text that fitted.
		const int written = vsnprintf(strDest, count + 1, format, argList);
		if (written < 0) {
			strDest[0] = '\0';
			return -1;
		}
		return (size_t)written > count ? -1 : written;
	}

	// The buffer is the limit: a cut leaves an empty string.
	const int written = vsnprintf(strDest, destMax, format, argList);
	if (written < 0 || (size_t)written >= destMax) {
		strDest[0] = '\0';
		return -1;
	}
	return written;
}

BOUNDSCHECK_EXPORT int snprintf_s(char *strDest, size_t destMax, size_t count, const char *format, ...)
{
	va_list argList;
	va_start(argList, format);
	const int result = boundedVsnprintf(strDest, destMax, count, format, argList);
	va_end(argList);
	return result;
}

BOUNDSCHECK_EXPORT int vsnprintf_truncated_s(char *strDest, size_t destMax, const char *format, va_list argList)
{
	if (strDest != NULL && destMaxIsValid(destMax))
		strDest[0] = '\0';
	if (format == NULL || strDest == NULL || !destMaxIsValid(destMax))
		return -1;
	if (formatHasPercentN(format))
		return -1;

	const int written = vsnprintf(strDest, destMax, format, argList);
	if (written < 0) {
		strDest[0] = '\0';
		return -1;
	}
	// vsnprintf has already cut and terminated the text; report what was kept.
	if ((size_t)written >= destMax)
		return (int)(destMax - 1);
	return written;
}
