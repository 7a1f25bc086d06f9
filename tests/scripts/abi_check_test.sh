#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# scripts/abi-check --update replaces the baseline only with a description
# that abidw completed, and leaves no file of its own behind.
set -euo pipefail
# shellcheck source=tests/scripts/sandbox.sh
source "$(dirname "$0")/sandbox.sh"

sandbox_new abi-check
abi=$SANDBOX/export/abi
mkdir -p "$abi"
echo "the committed baseline" > "$abi/cam.KVO.t582kmwra.abi"

update() {
  (cd "$SANDBOX" && scripts/abi-check --update build/default/cam.KVO.t582kmwra.so 2>&1)
}
only_the_baseline() {
  [ "$(ls -A "$abi")" = "cam.KVO.t582kmwra.abi" ] || fail "left behind: $(ls -A "$abi")"
}

# abidw fails halfway, or succeeds without a word: the baseline stays.
for body in 'echo "<abi-corpus half"; exit 1' 'exit 0'; do
  stub abidw "$body"
  if out=$(update); then
    fail "reported success when abidw did: $body ($out)"
  fi
  [ "$(cat "$abi/cam.KVO.t582kmwra.abi")" = "the committed baseline" ] || fail "the baseline changed when abidw did: $body"
  only_the_baseline
done

stub abidw 'echo "<abi-corpus whole/>"'
out=$(update) || fail "failed with a working abidw: $out"
[ "$(cat "$abi/cam.KVO.t582kmwra.abi")" = "<abi-corpus whole/>" ] || fail "the baseline is not abidw's description"
only_the_baseline
