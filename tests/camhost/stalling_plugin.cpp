// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The plug-in with a stall or a crash on request: the first SetOTP of a load, of an image whose
// serial number reads "HANG", never returns (first making the file CAMHOST_TEST_STALL_MARK names, when set,
// so that a test knows the stall is in hand); of one that reads "SLOW:N" takes N milliseconds;
// of one that reads "CRASH" aborts (a signal that the sanitizers leave alone).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <securec.h>

#include "module/otp_image.h"

/* The plug-in's objects are linked with --wrap=memcpy_s: every copy they make comes here. */
extern "C" errno_t __real_memcpy_s(void *dest, size_t destMax, const void *src, size_t count);

extern "C" errno_t __wrap_memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    /* The first whole-image copy is SetOTP's; the later ones are GetOTP's. */
    static bool stored = false;
    if (count == HalCamera::kOtpImageSize && src != nullptr && !stored) {
        stored = true;
        const auto *serial = reinterpret_cast<const char *>(static_cast<const HalCamera::OtpImage *>(src)->moduleSn);
        if (std::strncmp(serial, "HANG", 5) == 0) {
            if (const char *mark = std::getenv("CAMHOST_TEST_STALL_MARK")) {
                const int made = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (made >= 0)
                    close(made);
            }
            for (;;)
                pause();
        }
        if (std::strncmp(serial, "CRASH", 6) == 0)
            std::abort();
        if (std::strncmp(serial, "SLOW:", 5) == 0) {
            long milliseconds = std::strtol(serial + 5, nullptr, 10);
            timespec pause{ milliseconds / 1000, (milliseconds % 1000) * 1000000 };
            nanosleep(&pause, nullptr);
        }
    }
    return __real_memcpy_s(dest, destMax, src, count);
}
