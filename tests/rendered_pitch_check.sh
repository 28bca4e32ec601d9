#!/usr/bin/env bash
# The arcade example piece converted --as-heard, each FM channel with notes rendered alone
# by FluidSynth, and the pitch tracker of tests/heard_check.cpp listening to the rendering:
# the synthesizer plays the notes and bends at the pitch the file gives them.
#   rendered_pitch_check.sh RGL2MID MAKE_CHIP_DEMOS HEARD_CHECK
set -euo pipefail
rgl2mid=$1 make_chip_demos=$2 heard_check=$3
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_chip_demos" "$work" >/dev/null
"$rgl2mid" --as-heard "$work/arcade.vgm" >/dev/null
# One file per FM channel with notes: every other channel's notes left out.
python3 - "$here" "$work/arcade.mid" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import listen
path = sys.argv[2]
data = open(path, "rb").read()
evs = listen.events(data)
for ch in sorted({m[0] & 0x0F for _, m in evs if m[0] & 0xF0 == 0x90 and m[0] & 0x0F < 8}):
    alone = [(t, m) for t, m in evs if not listen.is_note(m) or listen.is_note(m, ch)]
    open(path[:-4] + f"-{ch}.mid", "wb").write(listen.midi(data, alone))
PY
status=0
for mid in "$work"/arcade-*.mid; do
  fluidsynth -q -ni -g 0.3 -r 44100 -F "${mid%.mid}.wav" "$font" "$mid"
  "$heard_check" --rendered "${mid%.mid}.wav" "$mid" 100 98 || status=1
done
exit $status
