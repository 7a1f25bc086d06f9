// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Declarations of the bounds-checking memory and string functions.
#ifndef BOUNDSCHECK_SECUREC_H
#define BOUNDSCHECK_SECUREC_H

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>

// Annex K and some C libraries already provide errno_t; it is int everywhere.
#if !defined(__STDC_LIB_EXT1__) && !defined(_ERRNO_T_DEFINED) && !defined(_ERRNO_T)
typedef int errno_t;
#endif

// Result codes. The *_AND_RESET codes say that the destination was cleared
// (or, for memset_s, filled) before the function gave up.
#ifndef EOK
#define EOK 0
#endif
#ifndef EINVAL
#define EINVAL 22
#endif
#ifndef ERANGE
#define ERANGE 34
#endif
#ifndef EINVAL_AND_RESET
#define EINVAL_AND_RESET 150
#endif
#ifndef ERANGE_AND_RESET
#define ERANGE_AND_RESET 162
#endif
#ifndef EOVERLAP_AND_RESET
#define EOVERLAP_AND_RESET 182
#endif

#ifdef __cplusplus
extern "C" {
#endif

errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count);
errno_t memset_s(void *dest, size_t destMax, int c, size_t count);
int snprintf_s(char *strDest, size_t destMax, size_t count, const char *format, ...);
int vsnprintf_truncated_s(char *strDest, size_t destMax, const char *format, va_list argList);

#ifdef __cplusplus
}
#endif

#endif // BOUNDSCHECK_SECUREC_H
