#!/usr/bin/env bash
# Installs what is missing, builds rgl2mid and the dialog, and converts the bundled example log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target rgl2mid regmidi
./build/rgl2mid examples/demo.rgl
echo "MIDI file written: $(realpath examples/demo.mid)"
echo "the dialog: $(realpath build/ui/regmidi)"
