// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// An object of STB_GNU_UNIQUE binding: a library that defines one and binds
// it at its load is kept loaded by the loader for the life of the process.

/* Written out in assembly: the build turns off the unique binding compilers give such objects. */
asm(".pushsection .data\n"
    ".balign 4\n"
    ".type gKeptLoaded, %gnu_unique_object\n"
    ".size gKeptLoaded, 4\n"
    "gKeptLoaded:\n"
    ".long 1\n"
    ".popsection\n");
