#!/usr/bin/env bash
# Listening checks of converted files as written, with FluidSynth and timidity
# (tests/listen.py says what is checked): `demo` converts the example log, `chips` the
# example pieces of the VGM chips (one of them PSG alone, one AY-3-8910 alone). Options
# after these arguments go to rgl2mid (--as-heard).
set -euo pipefail
what=$1
rgl2mid=$2
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $what in
  demo)
    shift 2
    cp "$here/../examples/demo.rgl" "$work/demo.rgl"
    "$rgl2mid" "$@" "$work/demo.rgl" >/dev/null ;;
  chips)
    make_chip_demos=$3
    shift 3
    "$make_chip_demos" "$work" >/dev/null
    for vgm in "$work"/*.vgm; do "$rgl2mid" "$@" "$vgm" >/dev/null; done ;;
  *) echo "usage: listen_check.sh demo RGL2MID [OPTION...] | chips RGL2MID MAKE_CHIP_DEMOS [OPTION...]" >&2; exit 2 ;;
esac
python3 "$here/listen.py" "$font" "$work"/*.mid
