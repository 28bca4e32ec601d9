#!/usr/bin/env bash
# The FM channels of the example log and of the example pieces of the VGM chips, converted
# with the options given, against what a pitch tracker hears of them (tests/heard_check.cpp):
#   heard_check.sh RGL2MID MAKE_CHIP_DEMOS HEARD_CHECK MIN_START_SHARE MIN_HELD_SHARE [OPTION...]
# Each input with FM channels must have at least the given shares (percent) of its judged
# note starts and held windows at the heard pitch.
set -euo pipefail
rgl2mid=$1 make_chip_demos=$2 heard_check=$3 starts=$4 held=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/../examples/demo.rgl" "$work/demo.rgl"
"$make_chip_demos" "$work" >/dev/null
status=0
for input in "$work"/demo.rgl "$work"/arcade.vgm "$work"/megadrive.vgm "$work"/pc88.vgm "$work"/pc98.vgm; do
  "$rgl2mid" "$@" "$input" >/dev/null
  "$heard_check" "$input" "${input%.*}.mid" "$starts" "$held" || status=1
done
exit $status
