# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# What the script tests share: a scratch project folder holding copies of the
# scripts under test, and stand-ins for the tools they call. Sourced.
# shellcheck shell=bash

PROJECT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TEST_NAME=$(basename "$0" .sh)

# sandbox_new SCRIPT... : a scratch folder ($SANDBOX) with those scripts and
# scripts/packages.sh, every Debian package taken as installed, and a folder
# of stand-ins first in PATH. Removed when the test ends.
sandbox_new() {
  SANDBOX=$(mktemp -d)
  export SANDBOX
  trap 'rm -rf "$SANDBOX"' EXIT
  mkdir -p "$SANDBOX/scripts" "$SANDBOX/stubs"
  local script
  for script in "$@" packages.sh; do
    cp "$PROJECT_ROOT/scripts/$script" "$SANDBOX/scripts/"
  done
  stub dpkg-query 'echo "install ok installed"'
  PATH="$SANDBOX/stubs:$PATH"
}

# stub NAME BODY : a command NAME that appends "NAME ARGS" to $SANDBOX/calls,
# then runs BODY (bash).
stub() {
  # shellcheck disable=SC2016 # expanded by the stand-in when it runs
  printf '#!/usr/bin/env bash\necho "%s $*" >> "$SANDBOX/calls"\n%s\n' "$1" "$2" > "$SANDBOX/stubs/$1"
  chmod +x "$SANDBOX/stubs/$1"
}

# fail MESSAGE... : ends the test as failed.
fail() {
  echo "$TEST_NAME: $*" >&2
  exit 1
}
