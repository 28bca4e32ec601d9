#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, skipping those present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev zlib1g-dev libzip-dev
  qt6-base-dev fonts-ipafont-gothic
  fluidsynth fluid-soundfont-gm timidity
  clang libclang-rt-14-dev llvm-14
  dpkg-dev file man-db groff-base bash-completion desktop-file-utils shared-mime-info libglib2.0-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
