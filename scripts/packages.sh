# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# Debian packages each build configuration needs beyond a fresh machine, and
# the function that installs the missing ones. Sourced by the other scripts.
# shellcheck shell=bash

# A fresh machine already has g++, clang, cmake, ninja, GoogleTest, Google
# Benchmark and valgrind.
# Every preset needs the default set; the others add their own. camhost report
# inlines libjs-chart.js into its page; chromium renders that page in its test,
# where npm (Debian's nodejs) installs axe-core from tests/camhost/axe.
# camhost's history is a SQLite file or a PostgreSQL database: its tests start
# a server of their own from the postgresql package. libpq cannot be installed
# beside another architecture's, so the cross builds' camhost keeps SQLite only.
declare -A CAM_PRESET_PACKAGES=(
  [default]="libelf-dev libcli11-dev nlohmann-json3-dev libxxhash-dev abigail-tools python3 libjs-chart.js chromium nodejs postgresql libpq-dev libsqlite3-dev"
  [aarch64]="g++-aarch64-linux-gnu qemu-user libelf-dev:arm64 libsqlite3-dev:arm64"
  [aarch64-clang-libcxx]="gcc-aarch64-linux-gnu qemu-user libelf-dev:arm64 libsqlite3-dev:arm64"
  [clang-libcxx]="libc++-dev libc++abi-dev"
  [fuzz]="libclang-rt-14-dev"
  [lint]="clang-format clang-tidy shellcheck"
)

# The configurations that scripts/test runs when it is given none ("lint" is
# scripts/lint). README.md's configuration table lists the same.
# shellcheck disable=SC2034 # read by the scripts that source this file
CAM_TEST_PRESETS=(default memcheck reproducible aarch64 aarch64-clang-libcxx clang-libcxx asan tsan fuzz bench lint)

# What a preset needs beyond Debian packages, made by a script of its own.
declare -A CAM_PRESET_PREPARE=(
  # Debian's arm64 libc++ cannot be installed beside the amd64 one.
  [aarch64-clang-libcxx]="scripts/arm64-libcxx"
)

# cam_packages_for PRESET... : prints the packages those presets need.
cam_packages_for() {
  local preset
  for preset in "$@"; do
    echo "${CAM_PRESET_PACKAGES[default]} ${CAM_PRESET_PACKAGES[$preset]:-}"
  done | tr ' ' '\n' | sed '/^$/d' | sort -u
}

# cam_prepare_for PRESET... : runs the preparing scripts of those presets.
cam_prepare_for() {
  local preset
  for preset in "$@"; do
    [ -z "${CAM_PRESET_PREPARE[$preset]:-}" ] || "${CAM_PRESET_PREPARE[$preset]}"
  done
}

# cam_ensure_packages PACKAGE... : installs what is missing when run as root,
# otherwise names the one command that would.
cam_ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Packages of another architecture (libelf for AArch64) come from multiarch.
    local arch
    for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
      dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
    done
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Run: sudo apt-get install -y ${missing[*]}" >&2
    echo "(for packages with an :ARCH suffix, first: sudo dpkg --add-architecture ARCH && sudo apt-get update)" >&2
    return 1
  fi
}
