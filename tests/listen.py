"""Listening checks of converted MIDI files, rendered as written with FluidSynth and timidity.

    listen.py FONT FILE.mid...

For each file:
- the whole file renders with sound in every second from its first note to its last, in
  both synthesizers;
- each channel that has notes, played alone (the other channels' note events left out),
  sounds in every second in which it plays notes (FluidSynth);
- the file rendered again with that channel's note events left out differs from the whole
  rendering in both synthesizers: the channel is heard in each of them.
It prints the RMS level of each whole rendering. A failed check exits with status 1.
"""
import array
import builtins
import math
import os
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ProcessPoolExecutor

RATE = 22050
GAIN = "0.1"            # FluidSynth's gain, at which no example clips (the README's too)
TICKS_PER_SECOND = 96   # 48 ticks a quarter note at 120 quarter notes a minute
AUDIBLE = 0.003         # RMS of a second that holds sound (of full scale)
AUDIBLE_ALONE = 0.0015  # the same for one channel alone
HEARD = 1e-4            # RMS of the difference that a channel left out must make


def read_vlq(data, p):
    value = 0
    while True:
        b = data[p]
        p += 1
        value = value << 7 | (b & 0x7F)
        if not b & 0x80:
            return value, p


def events(data):
    """(tick, message) of a format-0 file as the converter writes it (no running status)."""
    assert data[:4] == b"MThd" and data[14:18] == b"MTrk", "a format-0 file expected"
    p, tick, out = 22, 0, []
    while p < len(data):
        delta, p = read_vlq(data, p)
        tick += delta
        status = data[p]
        if status == 0xFF:
            length, q = read_vlq(data, p + 2)
            size = q - p + length
        elif status == 0xF0:
            length, q = read_vlq(data, p + 1)
            size = q - p + length
        else:
            size = 2 if status & 0xE0 == 0xC0 else 3
        out.append((tick, bytes(data[p:p + size])))
        p += size
    return out


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi(head, evs):
    track, last = b"", 0
    for tick, m in evs:
        track += vlq(tick - last) + m
        last = tick
    return head[:18] + len(track).to_bytes(4, "big") + track


def is_note(m, ch=None):
    return m[0] & 0xE0 == 0x80 and (ch is None or m[0] & 0x0F == ch)


def render(synth, font, mid, wav):
    if synth == "fluidsynth":
        command = ["fluidsynth", "-q", "-ni", "-g", GAIN, "-r", str(RATE), "-F", wav, font, mid]
    else:
        command = ["timidity", "-c", "/dev/null", "-x", f"soundfont {font}", "-Ow", "-s", str(RATE), "-o", wav, mid]
    subprocess.run(command, check=True, capture_output=True)
    w = wave.open(wav)
    assert w.getsampwidth() == 2, "16-bit samples expected"
    return array.array("h", w.readframes(w.getnframes())), w.getnchannels()


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples))) / 32768


def seconds(samples, channels):
    second = RATE * channels
    return [rms(samples[i:i + second]) for i in range(0, len(samples) - second + 1, second)]


def difference(a, b):
    n = max(len(a), len(b))
    a = a.tolist() + [0] * (n - len(a))
    b = b.tolist() + [0] * (n - len(b))
    return rms([x - y for x, y in zip(a, b)])


def check(font, path, work):
    """The checks of one file: (its report, the failed checks)."""
    report, failures = [], []
    print = lambda *parts: report.append(" ".join(str(p) for p in parts))
    name = os.path.basename(path)[:-4]
    data = open(path, "rb").read()
    evs = events(data)
    ons = [(t, m[0] & 0x0F) for t, m in evs if m[0] & 0xF0 == 0x90]
    assert ons, f"{name}: no notes"
    first = min(t for t, _ in ons) // TICKS_PER_SECOND
    last = max(t for t, m in evs if is_note(m)) // TICKS_PER_SECOND

    def fail(text):
        print("FAIL", text)
        failures.append(text)

    def play(synth, evs, tag):
        mid = os.path.join(work, f"{name}-{tag}.mid")
        open(mid, "wb").write(midi(data, evs))
        return render(synth, font, mid, mid[:-4] + f"-{synth}.wav")

    whole = {}
    for synth in ("fluidsynth", "timidity"):
        samples, channels = render(synth, font, path, os.path.join(work, f"{name}-{synth}.wav"))
        whole[synth] = samples
        levels = seconds(samples, channels)
        print(f"{name} {synth}: RMS {rms(samples):.4f}; per second:", " ".join(f"{l:.3f}" for l in levels))
        quiet = [s for s in range(first, last) if s >= len(levels) or levels[s] < AUDIBLE]
        if quiet:
            fail(f"{name}: silent seconds in {synth}: {quiet}")

    for ch in sorted({c for _, c in ons}):
        playing = sorted({t // TICKS_PER_SECOND for t, c in ons if c == ch})
        alone, channels = play("fluidsynth", [(t, m) for t, m in evs if not is_note(m) or is_note(m, ch)], f"{ch}-alone")
        levels = seconds(alone, channels)
        quiet = [s for s in playing if s >= len(levels) or levels[s] < AUDIBLE_ALONE]
        line = f"  channel {ch}: alone " + " ".join(f"{l:.3f}" for l in levels)
        if quiet:
            fail(f"{name}: channel {ch} alone is silent in seconds {quiet}")
        for synth in ("fluidsynth", "timidity"):
            without, _ = play(synth, [(t, m) for t, m in evs if not is_note(m, ch)], f"{ch}-out")
            heard = difference(whole[synth], without)
            line += f"; left out, {synth} differs by {heard:.4f}"
            if heard < HEARD:
                fail(f"{name}: channel {ch} is not heard in {synth} (leaving its notes out changes nothing)")
        print(line)
    return report, failures


def main():
    font, paths = sys.argv[1], sys.argv[2:]
    failures = []
    # The files side by side, one process each; their reports in the order given.
    with tempfile.TemporaryDirectory() as work, ProcessPoolExecutor(os.cpu_count()) as pool:
        for report, failed in pool.map(check, [font] * len(paths), paths, [work] * len(paths)):
            builtins.print("\n".join(report))
            failures += failed
    if failures:
        print(f"{len(failures)} listening checks failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
