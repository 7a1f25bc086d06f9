#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# scripts/memcheck builds the default configuration before it runs the suite,
# also when a build folder is already there.
set -euo pipefail
# shellcheck source=tests/scripts/sandbox.sh
source "$(dirname "$0")/sandbox.sh"

sandbox_new memcheck
mkdir -p "$SANDBOX/build/default"
stub cmake ''
stub ctest ''
stub valgrind ''

(cd "$SANDBOX" && scripts/memcheck >/dev/null) || fail "exited $?"
calls=$(cut -d' ' -f1-4 "$SANDBOX/calls" | grep -v '^dpkg-query' || true)
expected="cmake --preset default
cmake --build --preset default
ctest --test-dir build/default -T"
[ "$calls" = "$expected" ] || fail "ran
$calls
instead of
$expected"
