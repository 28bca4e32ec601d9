#!/usr/bin/env bash
# The converter in pipes: "-" reads a log, VGM, VGZ or zip pack from standard input,
# --stdout writes the one input's MIDI file to standard output, and the README's recipe
# for GNU parallel, run on this machine (--sshlogin :), gives the same bytes as a local
# batch.
#   pipe_check.sh RGL2MID MAKE_DEMO MAKE_CHIP_DEMOS SOURCE_DIR
set -euo pipefail
rgl2mid=$1
make_demo=$2
make_chip_demos=$3
source_dir=$4
export LC_ALL=C  # the messages in English, which the checks below read

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A small collection: a register log, VGM files, a VGZ, in folders.
mkdir -p music/arcade music/consoles
"$make_demo" music/arcade/demo.rgl >/dev/null
"$make_chip_demos" music/consoles >/dev/null
gzip -9 -n -c music/consoles/pc98.vgm >music/consoles/pc98-packed.vgz
"$rgl2mid" -r -o local music >/dev/null 2>&1 || fail "the local batch"

# Standard input in, standard output out: each kind by its content.
for input in music/arcade/demo.rgl music/consoles/megadrive.vgm music/consoles/pc98-packed.vgz; do
  expected=local/${input#music/}
  expected=${expected%.*}.mid
  "$rgl2mid" --stdout - <"$input" >piped.mid 2>piped.err || fail "--stdout - < $input: $(cat piped.err)"
  cmp -s piped.mid "$expected" || fail "--stdout - < $input differs from the batch's $expected"
  [ ! -s piped.err ] || fail "--stdout - < $input said: $(cat piped.err)"
  # Through a real pipe, and a file named on the command line, to standard output.
  cat "$input" | "$rgl2mid" --stdout - | cmp -s - "$expected" || fail "cat $input | rgl2mid --stdout -"
  "$rgl2mid" --stdout "$input" | cmp -s - "$expected" || fail "rgl2mid --stdout $input"
done

# A pack on standard input converts into a folder named stdin.
python3 - <<'EOF'
import zipfile
with zipfile.ZipFile("pack.zip", "w") as z:
    z.write("music/arcade/demo.rgl", "Game/demo.rgl")
    z.write("music/consoles/pc88.vgm", "Game/pc88.vgm")
EOF
"$rgl2mid" -o frompipe - <pack.zip >pack.out 2>&1 || fail "a pack on standard input: $(cat pack.out)"
cmp -s frompipe/stdin/Game/demo.mid local/arcade/demo.mid || fail "the pack's log from standard input"
cmp -s frompipe/stdin/Game/pc88.mid local/consoles/pc88.mid || fail "the pack's VGM from standard input"

# What --stdout refuses, with exit status 2 and a message, writing nothing.
status=0
"$rgl2mid" --stdout --extra-mode music/arcade/demo.rgl >refused.mid 2>refused.err || status=$?
[ "$status" = 2 ] || fail "--stdout in extra mode exited with $status"
grep -q "cannot be used in extra mode" refused.err || fail "--stdout in extra mode said: $(cat refused.err)"
[ ! -s refused.mid ] || fail "--stdout in extra mode wrote to standard output"
status=0
"$rgl2mid" --stdout music/arcade/demo.rgl music/consoles/pc88.vgm >refused.mid 2>refused.err || status=$?
[ "$status" = 2 ] || fail "--stdout of two inputs exited with $status"
grep -q "exactly one input" refused.err || fail "--stdout of two inputs said: $(cat refused.err)"
status=0
"$rgl2mid" --stdout - </dev/null >refused.mid 2>refused.err || status=$?
[ "$status" = 1 ] || fail "--stdout of an empty standard input exited with $status"
grep -q "^-: standard input is empty" refused.err || fail "an empty standard input said: $(cat refused.err)"

# Under a Japanese locale (LANG, the others unset) the messages, the usage errors and
# --help are Japanese.
japanese() { env -u LC_ALL -u LC_MESSAGES LANG=ja_JP.UTF-8 "$rgl2mid" "$@"; }
status=0
japanese --stdout - </dev/null >refused.mid 2>refused.err || status=$?
[ "$status" = 1 ] || fail "an empty standard input under LANG=ja_JP.UTF-8 exited with $status"
grep -q "^-: 標準入力は空です" refused.err || fail "an empty standard input under LANG=ja_JP.UTF-8 said: $(cat refused.err)"
status=0
japanese --bar-delta x music/arcade/demo.rgl >refused.out 2>refused.err || status=$?
[ "$status" = 2 ] || fail "--bar-delta x under LANG=ja_JP.UTF-8 exited with $status"
grep -q "^rgl2mid: 1小節のΔタイム x は範囲外です" refused.err || fail "--bar-delta x under LANG=ja_JP.UTF-8 said: $(cat refused.err)"
japanese --help | grep -q "^使い方: rgl2mid" || fail "--help under LANG=ja_JP.UTF-8: $(japanese --help | head -3)"

# The README's recipe for several machines, on this one: --sshlogin : is the local
# machine, where nothing needs to be transferred.
recipe=$(sed -n '/^# recipe: GNU parallel/,/^```/p' "$source_dir/README.md" | sed '1d;$d')
[ -n "$recipe" ] || fail "no recipe in the README"
grep -q -- '--sshlogin' <<<"$recipe" || fail "the recipe names no --sshlogin"
recipe=$(sed -E 's/--sshlogin [^ ]+/--sshlogin :/' <<<"$recipe")
mkdir remote
cp -r music remote/
(cd remote && PATH="$(dirname "$rgl2mid"):$PATH" bash -euo pipefail -c "$recipe") 2>recipe.err ||
  fail "the recipe: $(cat recipe.err)"
count=0
while IFS= read -r midi; do
  count=$((count + 1))
  relative=${midi#remote/music/}
  cmp -s "$midi" "local/$relative" || fail "the recipe's $relative differs from the local batch's"
done < <(find remote/music -name '*.mid')
[ "$count" = "$(find local -name '*.mid' | grep -c .)" ] || fail "the recipe wrote $count MIDI files"
cmp -s <(cd remote/music && find . -type f ! -name '*.mid' -exec md5sum {} + | sort) \
  <(cd music && find . -type f -exec md5sum {} + | sort) || fail "the recipe changed its inputs"
echo "pipes and the GNU parallel recipe: $count files, the same bytes as the local batch"
