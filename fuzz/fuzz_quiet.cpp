// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The initialiser of the targets that need nothing but a quiet HiLog: lines
// are still rendered, but not written out for every input.
#include "hilog_stand_in.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    HiLogStandInSetEcho(0);
    return 0;
}
