#!/usr/bin/env bash
# Converts the example log, renders the MIDI file with a General MIDI synthesizer and
# checks that every second of the piece holds sound.
set -euo pipefail
rgl2mid=$1
source_dir=$2
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/examples/demo.rgl" "$work/demo.rgl"
"$rgl2mid" "$work/demo.rgl"
fluidsynth -q -ni -g 0.4 -r 22050 -F "$work/demo.wav" "$font" "$work/demo.mid" >/dev/null 2>&1
python3 - "$work/demo.wav" <<'PY'
import array, math, sys, wave
w = wave.open(sys.argv[1])
assert w.getsampwidth() == 2, "16-bit samples expected"
rate, channels = w.getframerate(), w.getnchannels()
samples = array.array("h", w.readframes(w.getnframes()))
second = rate * channels
windows = [samples[i:i + second] for i in range(0, len(samples) - second + 1, second)]
levels = [math.sqrt(sum(s * s for s in win) / len(win)) / 32768 for win in windows]
print("seconds:", len(levels), "RMS per second:", " ".join(f"{l:.3f}" for l in levels))
assert len(levels) >= 7, "the piece is 8 s long"
quiet = [i for i, l in enumerate(levels[:7]) if l < 0.01]
assert not quiet, f"silent seconds: {quiet}"
PY
