#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets: exactly the
# files the programs use, the installed rgl2mid converting the example as the build's
# does, the extra-mode marker in the per-user configuration folder (not beside the
# program), the manual pages listing every option of --help, the bash completion found
# and answering, and with the dialog its desktop entry, file types and a start that
# converts the file given. Then the Debian package made by CPack holds the same files
# and depends on the libraries the programs link.
#   install_check.sh BUILD_DIR SOURCE_DIR RELEASE UI(ON|OFF) BUILD_RGL2MID CMAKE CPACK
set -euo pipefail
build=$1
source_dir=$2
release=$3
ui=$4
build_rgl2mid=$5
cmake=$6
cpack=$7

work=$(mktemp -d)
dialog_pid=
cleanup() {
    if [ -n "$dialog_pid" ]; then kill "$dialog_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A home of the test's own: nothing of the user's configuration reaches the programs.
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DATA_DIRS
mkdir -p "$HOME"

echo "== install into $prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
# Nothing is written outside the prefix.
grep -- '-- Installing: \|-- Up-to-date: ' "$work/install.log" | sed 's/^-- [A-Za-z-]*: //' >"$work/installed.txt"
if grep -v "^$prefix/" "$work/installed.txt"; then fail "files installed outside the prefix"; fi

expected=(bin/rgl2mid share/bash-completion/completions/rgl2mid share/man/man1/rgl2mid.1.gz)
if [ "$ui" = ON ]; then
    expected+=(bin/regmidi share/applications/regmidi.desktop share/icons/hicolor/scalable/apps/regmidi.svg
               share/man/man1/regmidi.1.gz share/mime/packages/regmidi.xml)
fi
printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
(cd "$prefix" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort) >"$work/tree.txt"
if ! diff -u "$work/expected.txt" "$work/tree.txt"; then fail "the installed tree is not the expected one"; fi
for program in bin/rgl2mid bin/regmidi; do
    if [ -e "$prefix/$program" ] && [ ! -x "$prefix/$program" ]; then fail "$program is not executable"; fi
done

echo "== the installed rgl2mid"
rgl2mid=$prefix/bin/rgl2mid
version=$("$rgl2mid" --version)
[ "$version" = "rgl2mid (regmidi) $release" ] || fail "rgl2mid --version says '$version', the package is $release"
mkdir -p "$work/run" "$work/reference"
cp "$source_dir/examples/demo.rgl" "$work/run/demo.rgl"
cp "$source_dir/examples/demo.rgl" "$work/reference/demo.rgl"
out=$("$rgl2mid" "$work/run/demo.rgl")
[ "$out" = "$work/run/demo.rgl -> $work/run/demo.mid" ] || fail "rgl2mid printed '$out'"
"$build_rgl2mid" "$work/reference/demo.rgl" >/dev/null
cmp "$work/run/demo.mid" "$work/reference/demo.mid" || fail "the installed rgl2mid wrote another MIDI file than the build's"
[ "$(head -c 4 "$work/run/demo.mid")" = MThd ] || fail "demo.mid is not a MIDI file"
[ ! -e "$work/run/demo.vm3" ] || fail "a voice bank without the marker"
# libzip (and libcrypto with it) is loaded for packs only: a plain file's run does without,
# a pack's loads it and converts its members as the plain file was.
if LD_DEBUG=libs "$rgl2mid" "$work/run/demo.rgl" 2>&1 >/dev/null | grep -q 'libzip\|libcrypto'; then
    fail "rgl2mid loaded libzip for a plain file"
fi
mkdir -p "$work/pack"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").write(sys.argv[2], "demo.rgl")' \
    "$work/pack/songs.zip" "$work/reference/demo.rgl"
"$rgl2mid" "$work/pack/songs.zip" >/dev/null || fail "rgl2mid could not convert a pack"
cmp "$work/pack/songs/demo.mid" "$work/reference/demo.mid" || fail "the pack's member was not converted as the file"

echo "== the extra-mode marker of an installed program"
# Beside the executable (the rule of the build tree) it does nothing once installed.
touch "$prefix/bin/extramode.txt"
"$rgl2mid" "$work/run/demo.rgl" >/dev/null
[ ! -e "$work/run/demo.vm3" ] || fail "the marker beside an installed program switched extra mode on"
rm "$prefix/bin/extramode.txt"
# ~/.config/regmidi/ without XDG_CONFIG_HOME.
mkdir -p "$HOME/.config/regmidi"
touch "$HOME/.config/regmidi/extramode.txt"
out=$("$rgl2mid" "$work/run/demo.rgl")
[ "$out" = "$work/run/demo.rgl -> $work/run/demo.mid + $work/run/demo.vm3" ] || fail "with ~/.config/regmidi/extramode.txt: '$out'"
[ -s "$work/run/demo.vm3" ] || fail "no voice bank with ~/.config/regmidi/extramode.txt"
rm -f "$work/run/demo.vm3"
# $XDG_CONFIG_HOME/regmidi/ when it is set, and then ~/.config no longer counts.
mkdir -p "$work/config"
XDG_CONFIG_HOME=$work/config "$rgl2mid" "$work/run/demo.rgl" >/dev/null
[ ! -e "$work/run/demo.vm3" ] || fail "~/.config counted though XDG_CONFIG_HOME was set"
rm "$HOME/.config/regmidi/extramode.txt"
mkdir -p "$work/config/regmidi"
touch "$work/config/regmidi/extramode.txt"
XDG_CONFIG_HOME=$work/config "$rgl2mid" "$work/run/demo.rgl" >/dev/null
[ -s "$work/run/demo.vm3" ] || fail "no voice bank with \$XDG_CONFIG_HOME/regmidi/extramode.txt"
rm -f "$work/run/demo.vm3" "$work/config/regmidi/extramode.txt"

echo "== the manual pages"
manual() {  # the page as man shows it, warnings failing the check
    local page=$1
    if zcat "$page" | groff -man -Tutf8 -ww -z 2>&1 | grep .; then fail "groff warns about $page"; fi
    MANWIDTH=200 LC_ALL=C.UTF-8 man --nh --nj -l "$page" 2>/dev/null | sed 's/\xe2\x88\x92/-/g'
}
# Every option that --help lists is in the page, with its value's name: the first column
# of each line of --help (in English, the page's language) that starts with an option,
# split at its commas.
check_options() {
    local program=$1 page=$2 option section
    manual "$page" >"$work/page.txt"
    LC_ALL=C.UTF-8 "$program" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/  .*//' | tr ',' '\n' | sed 's/^ *//' |
        sort -u >"$work/options.txt"
    [ "$(wc -l <"$work/options.txt")" -ge 3 ] || fail "too few options found in $program --help"
    while read -r option; do
        grep -qwF -- "$option" "$work/page.txt" || fail "$(basename "$page") lacks '$option' of --help"
    done <"$work/options.txt"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES "SEE ALSO"; do
        grep -q "^$section" "$work/page.txt" || fail "$(basename "$page") has no section $section"
    done
}
check_options "$rgl2mid" "$prefix/share/man/man1/rgl2mid.1.gz"
for section in ENVIRONMENT DIAGNOSTICS; do
    grep -q "^$section" "$work/page.txt" || fail "rgl2mid.1 has no section $section"
done
grep -q "ファイル FILE は開けません" "$work/page.txt" || fail "rgl2mid.1 does not render its Japanese messages"
grep -q "cannot open the file FILE" "$work/page.txt" || fail "rgl2mid.1 does not render its English messages"
grep -qF "$release" "$work/page.txt" || fail "rgl2mid.1 does not name the release"
# Where the chips play, made from the channel table: the drums on 9, the channels 14 and 15
# that second chips take, no second chip skipped.
flat=$(tr -s ' \n' '  ' <"$work/page.txt")
grep -qF "on 9, General MIDI" <<<"$flat" || fail "rgl2mid.1 does not name the drums' MIDI channel"
grep -qF "a second chip: FM 3-5, SSG 14, 15, 8" <<<"$flat" || fail "rgl2mid.1 does not say where a second YM2203 plays"
if grep -qi "second chip[^.]*skipped" <<<"$flat"; then fail "rgl2mid.1 says a second chip is skipped"; fi
# man finds the installed page through the prefix.
MANPATH=$prefix/share/man man -w rgl2mid | grep -qF "$prefix/share/man/man1/rgl2mid.1.gz" || fail "man does not find rgl2mid"

echo "== the bash completion"
complete_words() {  # the completions bash offers for the words, the last being completed
    XDG_DATA_HOME=$prefix/share bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        __load_completion rgl2mid || { echo "no completion found"; exit 1; }
        function=$(complete -p rgl2mid | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        "$function" rgl2mid "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' complete "$@"
}
mkdir -p "$work/complete/sub"
touch "$work/complete/a.rgl" "$work/complete/b.VGZ" "$work/complete/c.vgm" "$work/complete/d.zip" "$work/complete/notes.txt"
cd "$work/complete"
[ "$(complete_words rgl2mid --ba)" = --bar-delta ] || fail "--ba does not complete to --bar-delta"
[ "$(complete_words rgl2mid --e)" = --extra-mode ] || fail "--e does not complete to --extra-mode"
[ "$(complete_words rgl2mid "")" = "$(printf 'a.rgl\nb.VGZ\nc.vgm\nd.zip\nsub')" ] ||
    fail "inputs complete as: $(complete_words rgl2mid "" | tr '\n' ' ')"
[ "$(complete_words rgl2mid -o "")" = sub ] || fail "-o completes as: $(complete_words rgl2mid -o "" | tr '\n' ' ')"
[ -z "$(complete_words rgl2mid --jobs "")" ] || fail "--jobs offers files"
cd "$work"

if [ "$ui" = ON ]; then
    echo "== the dialog's program"
    regmidi=$prefix/bin/regmidi
    # --help and --version need no display.
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$regmidi" --help) || fail "regmidi --help failed"
    grep -q '^Usage: regmidi' <<<"$help" || fail "regmidi --help says: $help"
    [ "$(env -u DISPLAY -u QT_QPA_PLATFORM "$regmidi" --version)" = "regmidi $release" ] || fail "regmidi --version"
    status=0
    QT_QPA_PLATFORM=offscreen "$regmidi" --frobnicate 2>/dev/null || status=$?
    [ "$status" = 2 ] || fail "regmidi --frobnicate exited with $status"
    check_options "$regmidi" "$prefix/share/man/man1/regmidi.1.gz"
    for caption in "パンを出力する" "Output pan" "1小節のΔタイム" "Choose file"; do
        grep -qF "$caption" "$work/page.txt" || fail "regmidi.1 lacks the dialog's text '$caption'"
    done

    # The dialog converts the file it is given as it opens, as the command line does.
    mkdir -p "$work/dialog"
    cp "$source_dir/examples/demo.rgl" "$work/dialog/demo.rgl"
    QT_QPA_PLATFORM=offscreen "$regmidi" "$work/dialog/demo.rgl" >"$work/dialog.log" 2>&1 &
    dialog_pid=$!
    for _ in $(seq 600); do
        [ -e "$work/dialog/demo.mid" ] && break
        kill -0 "$dialog_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$dialog_pid" 2>/dev/null || fail "the dialog did not stay open: $(cat "$work/dialog.log")"
    kill "$dialog_pid" 2>/dev/null || true
    wait "$dialog_pid" 2>/dev/null || true
    dialog_pid=
    cmp "$work/dialog/demo.mid" "$work/reference/demo.mid" || fail "the dialog did not convert the file it was given"

    echo "== the desktop entry and the file types"
    # Not even a hint.
    if ! desktop-file-validate "$prefix/share/applications/regmidi.desktop" >"$work/validate.log" 2>&1 ||
        [ -s "$work/validate.log" ]; then
        cat "$work/validate.log"
        fail "desktop-file-validate"
    fi
    python3 -c 'import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])' \
        "$prefix/share/icons/hicolor/scalable/apps/regmidi.svg" || fail "the icon is not well-formed SVG"
    # The caches a desktop builds, made here in the temporary prefix (after the tree was
    # checked): the file manager then tells the types and offers the dialog for them.
    # Both note that the prefix is not where desktops look, which here is the point; any
    # other word about the files fails the check.
    update-mime-database "$prefix/share/mime" 2>"$work/caches.log"
    update-desktop-database "$prefix/share/applications" 2>>"$work/caches.log"
    if grep -iE 'error|warning|invalid' "$work/caches.log"; then fail "the file types or the desktop entry were refused"; fi
    mkdir -p "$work/types"
    cp "$source_dir/examples/demo.rgl" "$work/types/song.rgl"
    cp "$source_dir/examples/demo.rgl" "$work/types/log-without-extension"
    printf 'Vgm \0\0\0\0' >"$work/types/song.vgm"
    gzip -c "$work/types/song.vgm" >"$work/types/song.vgz"
    desktop() { PATH=$prefix/bin:$PATH XDG_DATA_HOME=$prefix/share XDG_DATA_DIRS=$prefix/share:/usr/share "$@"; }
    for file in song.rgl:audio/x-rgl log-without-extension:audio/x-rgl song.vgm:audio/x-vgm song.vgz:audio/x-vgz; do
        type=$(desktop gio info -a standard::content-type "$work/types/${file%%:*}" | sed -n 's/.*content-type: //p')
        [ "$type" = "${file#*:}" ] || fail "${file%%:*} is taken for '$type'"
    done
    for type in audio/x-rgl audio/x-vgm audio/x-vgz; do
        desktop gio mime "$type" >"$work/mime.log" 2>&1; grep -q '^Default application.*regmidi\.desktop' "$work/mime.log" || { cat "$work/mime.log"; fail "regmidi does not open $type"; }
    done
fi

echo "== the Debian package"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
package=$(ls "$work"/deb/regmidi_*.deb 2>/dev/null | head -1)
if [ -z "$package" ]; then
    fail "cpack made no package"
else
    [ "$(dpkg-deb -f "$package" Version)" = "$release" ] || fail "the package's version is not $release"
    # The description made from the chip table, every chip in it.
    description=$(dpkg-deb -f "$package" Description)
    for chip in YM2151 YM2612 YM2608 YM2203 AY-3-8910 SN76489; do
        grep -qF "$chip" <<<"$description" || fail "the package's description lacks $chip"
    done
    depends=$(dpkg-deb -f "$package" Depends)
    for library in libc6 libstdc++6 libzip4 zlib1g; do
        grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
    done
    if [ "$ui" = ON ]; then
        grep -q libqt6widgets6 <<<"$depends" || fail "the package does not depend on libqt6widgets6: $depends"
    fi
    dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort >"$work/package.txt"
    diff -u "$work/expected.txt" "$work/package.txt" || fail "the package does not hold the installed tree"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "the installed tree and the package are complete"
