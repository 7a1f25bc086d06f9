#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# scripts/fuzz prints a row for every target, "?" where the log lacks a
# figure, and still reports a failed run as failed.
set -euo pipefail
# shellcheck source=tests/scripts/sandbox.sh
source "$(dirname "$0")/sandbox.sh"

sandbox_new fuzz
fuzz=$SANDBOX/build/fuzz/fuzz
mkdir -p "$fuzz/work/fuzz_a" "$fuzz/work/fuzz_ab" "$fuzz/work/fuzz_b" "$fuzz/crashes/fuzz_a" "$fuzz/crashes/fuzz_ab"
touch "$fuzz/crashes/fuzz_a/crash-of-an-earlier-run"
stub cmake ''
# ctest -V as the fuzz preset prints it. fuzz_b's smoke test has no line at
# all, fuzz_ab's command has no final stats; the smoke test of fuzz_a
# crashes once.
# shellcheck disable=SC2016 # expanded by the stand-in
stub ctest '
touch "$SANDBOX/build/fuzz/fuzz/crashes/fuzz_a/crash-0123"
cat <<LOG
1: Test command: /p/build/fuzz/fuzz/fuzz_a "-runs=0" "/p/fuzz/corpus/fuzz_a"
3: Test command: /p/build/fuzz/fuzz/fuzz_a "-max_total_time=20" "-print_final_stats=1"
4: Test command: /p/build/fuzz/fuzz/fuzz_ab "-max_total_time=20" "-print_final_stats=1"
3: stat::number_of_executed_units: 4711
2: Test command: /p/build/fuzz/fuzz/fuzz_b "-runs=0" "/p/fuzz/corpus/fuzz_b"
LOG
exit "${CTEST_STATUS:-0}"'

expected="target               executions  crashes
fuzz_a                      4711        1
fuzz_ab                        ?        0
fuzz_b                         ?        0"

out=$(cd "$SANDBOX" && scripts/fuzz 2>&1) || fail "exited $? after a run that passed: $out"
[ "$out" = "$expected" ] || fail "printed
$out
instead of
$expected"

status=0
out=$(cd "$SANDBOX" && CTEST_STATUS=8 scripts/fuzz 2>&1) || status=$?
[ "$status" -eq 8 ] || fail "exited $status after a failed run"
[[ "$out" == "$expected"* ]] || fail "printed no whole table after a failed run: $out"
[[ "$out" == *"fuzzing failed"* ]] || fail "did not say the fuzzing failed: $out"
