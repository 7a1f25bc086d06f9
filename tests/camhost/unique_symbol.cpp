// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// An object of STB_GNU_UNIQUE binding, bound when the library loads: the
// loader keeps such a library loaded for the life of the process.
extern "C" {
extern int gKeptLoaded;
int gKeptLoaded = 1;
}
asm(".type gKeptLoaded, %gnu_unique_object");

/* Reached through the global offset table, so the load itself binds the symbol. */
extern "C" __attribute__((used)) int KeptLoaded()
{
    return gKeptLoaded;
}
