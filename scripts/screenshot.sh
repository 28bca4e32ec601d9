#!/usr/bin/env bash
# Takes a screenshot of the real dialog under Xvfb: scripts/screenshot.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/dialog.png}
need=()
for p in xvfb xauth x11-utils imagemagick fonts-ipafont-gothic; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target regmidi
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 480x240x24" bash -c '
  QT_QPA_PLATFORM=xcb ./build/ui/regmidi & app=$!
  for _ in $(seq 50); do
    id=$(xwininfo -root -tree 2>/dev/null | grep "\"REGMIDI ver1.0a\"" | awk "{print \$1}" | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  sleep 0.5
  import -window "$id" "$0"
  kill $app
' "$out"
echo "screenshot: $out"
