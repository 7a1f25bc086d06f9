// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The use of the unique object, from a file of its own: the assembler cannot
// resolve the reference here, so the library's load looks the symbol up.
extern "C" {
extern int gKeptLoaded;

__attribute__((used)) int KeptLoaded()
{
    return gKeptLoaded;
}
}
