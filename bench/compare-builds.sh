#!/usr/bin/env bash
# Converts the same inputs with two builds of rgl2mid, under every option set, and reports
# every output that differs: the MIDI files, the voice banks, what the program printed
# and its exit status.
#
# bench/compare-builds.sh OLD NEW
#   OLD, NEW: an rgl2mid binary, or a build folder holding one (its rgl2mid).
# Inputs: examples/demo.rgl; random register logs and VGM files of every converted chip
# (seeded, so the same each run); the benchmark profiles (music and dense) at 1 MB, and at
# 256 MB with their VGM and VGZ forms; 49 minutes of music as a VGM; the chip example
# pieces; the fuzz corpus files (their three setting bytes taken off).
# Environment:
#   QUICK=1       leave out the 256 MB inputs
#   COMPARE_DIR   where inputs and outputs go (default /tmp/regmidi-compare); the inputs
#                 are made once and kept there, they do not belong in the repository; each
#                 run's outputs go into a folder of their own there (out.XXXXXX), so that
#                 runs at the same time do not mix
#   TOOLS         a build folder with rgl_genlog, rgl_tovgm and make_chip_demos (default:
#                 build-compare-tools of this tree, configured and built when missing)
#   JOBS          conversions at once (default 4)
# Exit status: 0 when nothing differs, 1 when something does, 2 on a usage error.
set -euo pipefail

usage() { echo "usage: bench/compare-builds.sh OLD NEW   (rgl2mid binaries or build folders)" >&2; exit 2; }
[ $# -eq 2 ] || usage
binary_of() {
  if [ -d "$1" ]; then echo "$(cd "$1" && pwd)/rgl2mid"; else echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; fi
}
old=$(binary_of "$1")
new=$(binary_of "$2")
for b in "$old" "$new"; do [ -x "$b" ] || { echo "not an executable: $b" >&2; exit 2; }; done

cd "$(dirname "$0")/.."
root=$(pwd)
work=${COMPARE_DIR:-/tmp/regmidi-compare}
jobs=${JOBS:-4}
tools=${TOOLS:-$root/build-compare-tools}
if [ -z "${TOOLS:-}" ]; then
  if [ ! -f "$tools/build.ninja" ]; then
    cmake -S . -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DREGMIDI_BENCH=ON -DREGMIDI_UI=OFF \
      -DREGMIDI_TESTS=OFF >/dev/null
  fi
  cmake --build "$tools" -j 4 --target rgl_genlog rgl_tovgm make_chip_demos >/dev/null
fi

inputs="$work/inputs"
mkdir -p "$inputs/small" "$inputs/big"

# --- inputs -----------------------------------------------------------------------------
cp examples/demo.rgl "$inputs/small/demo.rgl"
for f in tests/fuzz/corpus/*; do
  tail -c +4 "$f" >"$inputs/small/corpus-$(basename "$f").bin"
done
[ -f "$inputs/small/megadrive.vgm" ] || "$tools/make_chip_demos" "$inputs/small" >/dev/null
for profile in music dense; do
  log="$inputs/small/$profile-1mb.rgl"
  [ -f "$log" ] || "$tools/bench/rgl_genlog" "$profile" 1 "$log" >/dev/null
  [ -f "${log%.rgl}.vgm" ] || "$tools/bench/rgl_tovgm" "$log" "${log%.rgl}.vgm" >/dev/null
done
song="$inputs/small/music-49min.rgl"
[ -f "$song" ] || "$tools/bench/rgl_genlog" music 2.313 "$song" >/dev/null
[ -f "${song%.rgl}.vgm" ] || "$tools/bench/rgl_tovgm" "$song" "${song%.rgl}.vgm" >/dev/null
[ -f "${song%.rgl}.vgz" ] || gzip -c -6 "${song%.rgl}.vgm" >"${song%.rgl}.vgz"
# Random logs and VGM files: every record kind and register, and for the VGM files every
# converted chip alone and together, with waits of every kind, a loop and the odd
# command of a chip that is not converted.
python3 - "$inputs/small" <<'PY'
import os, random, struct, sys
out = sys.argv[1]
for seed in range(1, 7):
    path = os.path.join(out, "random-%d.rgl" % seed)
    if os.path.exists(path):
        continue
    r = random.Random(seed)
    b = bytearray(b"RGL" + bytes(253))
    for _ in range(40000 * seed):
        k = r.random()
        if k < 0.08:
            b += bytes([r.choice([0, 1, 1, 1, 2, 5, 255]), 0])
        elif k < 0.30:
            b += bytes([r.randrange(256), 2, r.randrange(256) % (16 if seed % 2 else 256), 3 if r.random() < 0.9 else r.randrange(256)])
        elif k < 0.31:
            b += bytes([r.randrange(256), 3])
        else:
            reg = r.choice([0x08, r.randrange(0x20, 0x30), r.randrange(0x30, 0x100), r.randrange(256)])
            if reg in (0, 2, 3):
                reg = 0x08
            b += bytes([r.randrange(256), reg])
    if seed == 6:
        b += b"\x07"  # a record cut short at the end
    open(path, "wb").write(b)

chips = {  # header offset of the clock, clock, commands (command, ports)
    "sn76489": (0x0C, 3579545),
    "ym2151": (0x30, 3579545),
    "ym2612": (0x2C, 7670453),
    "ym2203": (0x44, 3993600),
    "ym2608": (0x48, 7987200),
    "ay8910": (0x74, 1789773),
}
sets = [["ym2151", "ay8910"], ["ym2612", "sn76489"], ["ym2608"], ["ym2203"], ["sn76489"], ["ay8910"],
        ["ym2612", "ym2608", "ym2203", "sn76489", "ay8910", "ym2151"], ["ym2203", "ay8910"]]
for n, present in enumerate(sets):
    path = os.path.join(out, "random-%d-%s.vgm" % (n, "-".join(present)))
    if os.path.exists(path):
        continue
    r = random.Random(100 + n)
    h = bytearray(0x100)
    h[0:4] = b"Vgm "
    struct.pack_into("<I", h, 0x08, 0x171)
    struct.pack_into("<I", h, 0x34, 0x100 - 0x34)
    for c in present:
        off, clock = chips[c]
        struct.pack_into("<I", h, off, clock)
    if "ay8910" in present:
        h[0x78] = r.choice([0x00, 0x10])
        h[0x79] = r.choice([0x00, 0x10])
    d = bytearray()
    loop_at = None
    for i in range(60000):
        if i == 20000:
            loop_at = len(h) + len(d)
        c = r.choice(present)
        k = r.random()
        if k < 0.12:
            w = r.random()
            if w < 0.4:
                d += b"\x62"
            elif w < 0.6:
                d += b"\x63"
            elif w < 0.8:
                d += bytes([0x70 + r.randrange(16)])
            else:
                d += b"\x61" + struct.pack("<H", r.randrange(3000))
            continue
        if k < 0.125:
            d += bytes([0xB4, r.randrange(256), r.randrange(256)])  # a chip not converted
            continue
        if k < 0.128:  # a second chip's writes, a data block
            d += r.choice([bytes([0xA4, r.randrange(256), r.randrange(256)]), bytes([0x30, r.randrange(256)]),
                           bytes([0xA2, 0x28, 0xF0]), b"\x67\x66\x00\x04\x00\x00\x00" + bytes(4)])
            continue
        if c == "sn76489":
            d += bytes([0x50, r.randrange(256)]) if r.random() < 0.95 else bytes([0x4F, r.randrange(256)])
        elif c == "ym2151":
            reg = r.choice([0x08, r.randrange(0x20, 0x30), r.randrange(0x30, 0x100)])
            d += bytes([0x54, reg, r.randrange(256)])
        elif c == "ay8910":
            d += bytes([0xA0, r.randrange(16) | (0x80 if r.random() < 0.05 else 0), r.randrange(256)])
        else:
            port = 0 if c == "ym2203" else r.randrange(2)
            cmd = {"ym2612": 0x52, "ym2608": 0x56, "ym2203": 0x55}[c] + port
            reg = r.choice([0x28, 0x2B, r.randrange(0x2D, 0x30), r.randrange(0x10), r.randrange(0x30, 0xB8),
                            r.randrange(0xA0, 0xA7), r.randrange(256)])
            d += bytes([cmd, reg, r.randrange(256)])
            if c == "ym2612" and r.random() < 0.02:
                d += bytes([0x80 + r.randrange(16)])
    d += b"\x66"
    struct.pack_into("<I", h, 0x04, len(h) + len(d) - 4)
    struct.pack_into("<I", h, 0x1C, loop_at - 0x1C)
    open(path, "wb").write(h + d)
PY
if [ -z "${QUICK:-}" ]; then
  for profile in music dense; do
    log="$inputs/big/$profile-256mb.rgl"
    [ -f "$log" ] || "$tools/bench/rgl_genlog" "$profile" 256 "$log" >/dev/null
    [ -f "${log%.rgl}.vgm" ] || "$tools/bench/rgl_tovgm" "$log" "${log%.rgl}.vgm" >/dev/null
    [ -f "${log%.rgl}.vgz" ] || gzip -c -1 "${log%.rgl}.vgm" >"${log%.rgl}.vgz"
  done
fi

# --- conversions ------------------------------------------------------------------------
# Option sets, by name; --loops only matters to VGM files, but is given to every input.
optsets=(
  "default:"
  "extra:--extra-mode"
  "noenv:--ignore-soft-envelope"
  "nopan:--no-pan"
  "bar100:--bar-delta 100"
  "bar1:--bar-delta 1"
  "loops2:--loops 2"
  "all:--extra-mode --ignore-soft-envelope --no-pan --bar-delta 77 --loops 1"
)
list=()
for f in "$inputs"/small/*; do list+=("$f"); done
if [ -z "${QUICK:-}" ]; then for f in "$inputs"/big/*; do list+=("$f"); done; fi

out=$(mktemp -d "$work/out.XXXXXX")
tasks="$out/tasks"
: >"$tasks"
for side in old new; do
  for entry in "${optsets[@]}"; do
    name=${entry%%:*}
    for f in "${list[@]}"; do printf '%s\t%s\t%s\n' "$side" "$name" "$f" >>"$tasks"; done
  done
done
declare -A opts
for entry in "${optsets[@]}"; do opts[${entry%%:*}]=${entry#*:}; done
export old new out
run_one() {
  local side=$1 name=$2 input=$3 options=$4
  local bin; [ "$side" = old ] && bin=$old || bin=$new
  local dir="$out/$side/$name"
  local base; base=$(basename "$input")
  local files="$dir/files/$base"  # a folder an input: demo.rgl and demo.vgm give the same name
  mkdir -p "$files"
  local status=0
  # shellcheck disable=SC2086
  "$bin" $options -j 1 -o "$files" "$input" >"$dir/$base.stdout" 2>"$dir/$base.stderr" || status=$?
  echo "$status" >"$dir/$base.status"
  # What was printed, with the side's output folder taken out of it.
  sed -i "s|$files|OUT|g" "$dir/$base.stdout" "$dir/$base.stderr"
}
export -f run_one
while IFS=$'\t' read -r side name input; do
  printf '%s\0%s\0%s\0%s\0' "$side" "$name" "$input" "${opts[$name]}"
done <"$tasks" | xargs -0 -n 4 -P "$jobs" bash -c 'run_one "$@"' _

# --- comparison -------------------------------------------------------------------------
differences=0
compared=0
while IFS= read -r rel; do
  compared=$((compared + 1))
  a="$out/old/$rel" b="$out/new/$rel"
  if [ ! -f "$a" ] || [ ! -f "$b" ] || ! cmp -s "$a" "$b"; then
    echo "DIFFERS: $rel"
    differences=$((differences + 1))
  fi
done < <( (cd "$out/old" && find . -type f; cd "$out/new" && find . -type f) | sed 's|^\./||' | sort -u)
echo "outputs in $out"
echo "compared $compared outputs of ${#list[@]} inputs under ${#optsets[@]} option sets" \
  "(old: $old, new: $new${QUICK:+, quick}): $differences differ"
[ "$differences" -eq 0 ]
