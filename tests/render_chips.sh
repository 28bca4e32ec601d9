#!/usr/bin/env bash
# Writes the example pieces of the other VGM chips (YM2612 with SN76489, YM2203, YM2608,
# SN76489), converts each and renders the MIDI file with a General MIDI synthesizer: every
# second of each piece holds sound, and so does each of its channels alone in every second
# it plays notes.
#
# FluidSynth reads the mono-mode message (controller 126, value 1) that every channel's
# setup carries as a basic channel group of channel 0 alone and leaves the other channels
# silent, so the check renders a copy in which that controller number is replaced by an
# undefined one (3).
set -euo pipefail
make_chip_demos=$1
rgl2mid=$2
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_chip_demos" "$work" >/dev/null
for vgm in "$work"/*.vgm; do "$rgl2mid" "$vgm" >/dev/null; done
python3 - "$font" "$work" <<'PY'
import array, glob, math, os, subprocess, sys, wave

font, work = sys.argv[1], sys.argv[2]

def events(data):
    """(tick, message) of a format-0 file as the converter writes it (no running status)."""
    p, tick, out = 22, 0, []
    while p < len(data):
        delta = 0
        while True:
            b = data[p]; p += 1; delta = delta << 7 | (b & 0x7F)
            if not b & 0x80: break
        tick += delta
        status = data[p]
        if status == 0xFF:
            q, length = p + 2, 0
            while True:
                b = data[q]; q += 1; length = length << 7 | (b & 0x7F)
                if not b & 0x80: break
            size = q - p + length
        elif status == 0xF0:
            size = 2 + data[p + 1]
        else:
            size = 2 if status & 0xE0 == 0xC0 else 3
        out.append((tick, bytearray(data[p:p + size])))
        p += size
    return out

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F)); n >>= 7
    return bytes(reversed(out))

def midi(head, evs):
    track, last = b"", 0
    for tick, m in evs:
        track += vlq(tick - last) + bytes(m); last = tick
    return head[:18] + len(track).to_bytes(4, "big") + track

def seconds_of_sound(path):
    wav = path[:-4] + ".wav"
    subprocess.run(["fluidsynth", "-q", "-ni", "-g", "0.4", "-r", "22050", "-F", wav, font, path],
                   check=True, capture_output=True)
    w = wave.open(wav)
    assert w.getsampwidth() == 2, "16-bit samples expected"
    second = w.getframerate() * w.getnchannels()
    samples = array.array("h", w.readframes(w.getnframes()))
    return [math.sqrt(sum(s * s for s in samples[i:i + second]) / second) / 32768
            for i in range(0, len(samples) - second + 1, second)]

TICKS_PER_SECOND = 96  # 48 a quarter note at 120 a minute
for path in sorted(glob.glob(os.path.join(work, "*.mid"))):
    name = os.path.basename(path)[:-4]
    data = open(path, "rb").read()
    evs = events(data)
    for _, m in evs:
        if m[0] & 0xF0 == 0xB0 and m[1] == 126: m[1] = 3
    mix = os.path.join(work, name + "-all.mid")
    open(mix, "wb").write(midi(data, evs))
    levels = seconds_of_sound(mix)
    print(name, "RMS per second:", " ".join(f"{l:.3f}" for l in levels))
    assert len(levels) >= 4, f"{name}: the piece is 4 s long"
    quiet = [i for i, l in enumerate(levels[:4]) if l < 0.01]
    assert not quiet, f"{name}: silent seconds: {quiet}"
    channels = sorted({m[0] & 0x0F for _, m in evs if m[0] & 0xF0 == 0x90})
    for ch in channels:
        alone = [(t, m) for t, m in evs if not (m[0] & 0xE0 == 0x80 and m[0] & 0x0F != ch)]
        solo = os.path.join(work, f"{name}-{ch}.mid")
        open(solo, "wb").write(midi(data, alone))
        levels = seconds_of_sound(solo)
        playing = sorted({t // TICKS_PER_SECOND for t, m in evs if m[0] == 0x90 | ch})
        print(f"  channel {ch}:", " ".join(f"{l:.3f}" for l in levels))
        quiet = [s for s in playing if s >= len(levels) or levels[s] < 0.005]
        assert not quiet, f"{name}: channel {ch} silent in seconds {quiet}"
PY
