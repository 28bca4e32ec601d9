#!/usr/bin/env bash
# Installs what is missing, builds rgl2mid and the dialog, and converts the bundled example log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# REGMIDI_WERROR=ON in the environment (as CI sets it) builds with warnings as errors, as
# the test command does: then the test command rebuilds nothing of this tree.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DREGMIDI_WERROR="${REGMIDI_WERROR:-OFF}" >/dev/null
cmake --build build --target rgl2mid regmidi
./build/rgl2mid examples/demo.rgl
echo "MIDI file written: $(realpath examples/demo.mid)"
echo "the dialog: $(realpath build/ui/regmidi)"
