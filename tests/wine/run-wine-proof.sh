#!/bin/bash
# The Windows qtsource.ax in Wine's DirectShow runtime, headless, with a 32-bit and a 64-bit
# client.
#
#   run-wine-proof.sh [--module AX] [--module64 AX] [--tool QTSOURCE] [--work DIR]
#   run-wine-proof.sh --setup EXE [--zip ZIP] [--tool QTSOURCE] [--work DIR]
#   run-wine-proof.sh --without-module [--work DIR]
#
# AX are the 32-bit and the 64-bit module (default: where scripts/windows/build-modules.sh
# builds them), EXE the setup program and ZIP the zip (scripts/windows/package.sh), QTSOURCE the Linux
# `qtsource` tool (default: build/release, else build/debug), DIR the work folder (default
# build/wine-proof; it is emptied first).
#
# With the modules: registers each with regsvr32 and checks the class key and the filter
# mapper's entry in its registry view. With --setup: installs with the setup program, silently,
# twice (the second install replaces the first), and checks the files, both views' keys, the
# modules' version resources and the Add/Remove Programs entry. Then, either way: builds the test
# program with mingw for both targets against the Windows headers; makes movies with the ffmpeg
# command; has the Linux build's `qtsource play` write what it delivers for each movie, layout
# and start position; runs the same movie through Wine's filter graph, Sample Grabber and Null
# Renderer in each scenario, with each client, and compares; unregisters (with --setup: runs the
# uninstaller silently) and checks that every key and file is gone. With --setup, the same
# install, one scenario and uninstall follow in a 32-bit Windows prefix, where only the 32-bit
# module is installed. With --zip: the zip's register.cmd and unregister.cmd, checked in both
# views, and a setup program made from the zip's files with a broken 32-bit module, which must
# fail and leave nothing. --without-module runs the
# graph scenarios through Wine's own source and demuxers with the 32-bit client (it needs the
# 32-bit GStreamer base and good plugins), to check the program and this script where no module
# exists yet.
#
# Every wine call runs under `timeout`; no display; WINEDEBUG=-all; crash dialogs off; the prefix
# lives in the work folder and is made afresh. Exit status 0 when everything agreed.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# Where scripts/windows/build-modules.sh puts the modules, and the Linux tool of the release or
# the debug preset.
windows_build="${QTSOURCE_WINDOWS_BUILD:-$root/build}"
module="$windows_build/mingw32/filter/module/qtsource.ax"
module64="$windows_build/mingw64/filter/module/qtsource.ax"
# The unload scenario's yardstick: the control module, built by build-modules.sh as the module
# is (the same toolchain, flags, runtime and teardown), with nothing of the filter in it.
control="$windows_build/mingw32/filter/module/qtsource-control.dll"
control64="$windows_build/mingw64/filter/module/qtsource-control.dll"
setup=""
zip=""
tool="$root/build/release/tools/qtsource"
[ -x "$tool" ] || tool="$root/build/debug/tools/qtsource"
work="$root/build/wine-proof"
without_module=0
while [ $# -gt 0 ]; do
    case "$1" in
    --module) module=$2; shift 2 ;;
    --module64) module64=$2; shift 2 ;;
    --control) control=$2; shift 2 ;;
    --control64) control64=$2; shift 2 ;;
    --setup) setup=$2; shift 2 ;;
    --zip) zip=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --without-module) without_module=1; shift ;;
    *) echo "usage: $0 [--module AX] [--module64 AX] [--setup EXE] [--tool QTSOURCE] [--work DIR]" \
            "[--zip ZIP] [--control DLL] [--control64 DLL] [--without-module]" >&2; exit 2 ;;
    esac
done

began=$(date +%s)
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }
die() { echo "run-wine-proof: $*" >&2; exit 2; }

for command in wine wineserver wineboot winepath i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ ffmpeg; do
    command -v "$command" >/dev/null || die "$command is missing (tests/wine/install-wine.sh installs it)"
done
if [ -n "$zip" ]; then
    command -v makensis >/dev/null || die "makensis is missing (scripts/windows/install-toolchain.sh installs it)"
fi
# absolute FILE: FILE's absolute path.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
if [ "$without_module" -eq 0 ]; then
    [ -x "$tool" ] || die "no Linux tool at $tool"
    if [ -n "$setup" ]; then
        [ -f "$setup" ] || die "no setup program at $setup"
        setup=$(absolute "$setup")
    fi
    if [ -n "$zip" ]; then
        [ -f "$zip" ] || die "no zip at $zip"
        zip=$(absolute "$zip")
    fi
    if [ -z "$setup" ]; then
        [ -f "$module" ] || die "no 32-bit module at $module"
        [ -f "$module64" ] || die "no 64-bit module at $module64"
        module=$(absolute "$module")
        module64=$(absolute "$module64")
    fi
    [ -f "$control" ] || die "no 32-bit control module at $control (build-modules.sh builds it)"
    [ -f "$control64" ] || die "no 64-bit control module at $control64 (build-modules.sh builds it)"
    control=$(absolute "$control")
    control64=$(absolute "$control64")
    # The version the modules must carry: the one the Windows build was configured with.
    version=$(cat "$windows_build/mingw32/qtsource-version.txt") ||
        die "no version in $windows_build/mingw32 (scripts/windows/build-modules.sh writes it)"
fi

rm -rf "$work"
mkdir -p "$work/movies" "$work/linux" "$work/wine"
work=$(cd "$work" && pwd)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# ALSA and GStreamer complain about the missing sound card and plugins on standard error; the
# program's own findings go to standard output.
quiet() { grep -v -E '^ALSA lib|GStreamer-CRITICAL|^$|winegstreamer: failed' >&2; }
w() { timeout "${WINE_TIMEOUT:-120}" wine "$@" 2> >(quiet); }

# make_prefix: a fresh prefix at $WINEPREFIX (of the $WINEARCH kind, when set), crash
# dialogs off.
make_prefix() {
    timeout 180 wineboot -i 2> >(quiet) || die "wineboot failed"
    timeout 60 wineserver -w
    w reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null ||
        die "cannot turn crash dialogs off"
}

echo "== prefix"
make_prefix
prefix_done=$(date +%s)
echo "prefix ready in $((prefix_done - began)) s"

echo "== test programs"
# The graph client for each target; module_version reads a module's version resource.
for client in x86:i686 x64:x86_64; do
    "${client#*:}-w64-mingw32-g++" -std=c++20 -O1 -Wall -Wextra -Werror -static -static-libgcc \
        -static-libstdc++ -o "$work/wine_proof-${client%%:*}.exe" "$here/wine_proof.cpp" "$here/Reference.cpp" \
        -lstrmiids -lole32 -loleaut32 -luuid -ladvapi32 || die "the ${client%%:*} test program does not build"
done
i686-w64-mingw32-g++ -std=c++20 -O1 -Wall -Wextra -Werror -municode -static -static-libgcc \
    -static-libstdc++ -o "$work/module_version.exe" "$here/module_version.cpp" -lversion ||
    die "module_version does not build"
clients="x86 x64"
[ "$without_module" -eq 1 ] && clients="x86"

# run NAME ARGS...: one scenario of the $client test program, its output kept in
# wine/$client/NAME.txt.
run() {
    local name=$1
    shift
    mkdir -p "$work/wine/$client"
    if w "$work/wine_proof-$client.exe" "$@" >"$work/wine/$client/$name.txt"; then
        pass "$client $name"
        sed -n 's/^     /       /p' "$work/wine/$client/$name.txt"
    else
        fail "$client $name (status $?)"
        sed 's/^/       /' "$work/wine/$client/$name.txt"
    fi
}

clsid='{EB1A1DD4-ACCA-4FBF-931C-01297456B288}'
class_key="HKCR\\CLSID\\$clsid"
instance_key="HKCR\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\$clsid"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qtsource'
# The bits of each client's registry view.
bits() { case $1 in x86) echo 32 ;; x64) echo 64 ;; esac; }
# query VIEW KEY ARGS...: the key's values from the 32- or 64-bit view, after wineserver wrote
# them out.
query() {
    local view=$1 key=$2
    shift 2
    timeout 60 wineserver -w
    w reg query "$key" "$@" "/reg:$view"
}
# check_registration VIEW SERVER: the class key and the filter mapper's entry in the view, the
# class served by SERVER (a Windows path).
check_registration() {
    local view=$1 server=$2 threading named name data merit
    threading=$(query "$view" "$class_key\\InprocServer32" /v ThreadingModel)
    if echo "$threading" | grep -q 'ThreadingModel[[:space:]]*REG_SZ[[:space:]]*Both'; then
        pass "$view-bit class key, ThreadingModel Both"
    else
        fail "$view-bit class key: ThreadingModel is not Both: $threading"
    fi
    named=$(query "$view" "$class_key\\InprocServer32" /ve | sed -n 's/.*(Default)[[:space:]]*REG_SZ[[:space:]]*//p' | tr -d '\r')
    if [ "${named,,}" = "${server,,}" ]; then pass "$view-bit InprocServer32 is $server"; else fail "$view-bit InprocServer32 is '$named', expected '$server'"; fi
    name=$(query "$view" "$instance_key" /v FriendlyName)
    if echo "$name" | grep -q 'REG_SZ[[:space:]]*Talvenmoor QT source'; then
        pass "$view-bit filter mapper entry 'Talvenmoor QT source'"
    else
        fail "$view-bit filter mapper entry: $name"
    fi
    # FilterData is a REGFILTER2 record: version (DWORD), then the merit (DWORD, little-endian).
    data=$(query "$view" "$instance_key" /v FilterData | sed -n 's/.*REG_BINARY[[:space:]]*//p' | tr -d ' \r')
    merit=${data:8:8}
    if [ "$merit" = "00002000" ]; then pass "$view-bit merit 0x00200000"; else fail "$view-bit merit bytes '$merit' in FilterData '$data'"; fi
}
# check_unregistered VIEW: neither key left in the view.
check_unregistered() {
    if query "$1" "$class_key" >/dev/null 2>&1; then fail "$1-bit class key still there"; else pass "$1-bit class key gone"; fi
    if query "$1" "$instance_key" >/dev/null 2>&1; then fail "$1-bit filter mapper entry still there"; else pass "$1-bit filter mapper entry gone"; fi
}
# check_version MODULE BITS: MODULE (a Unix path) carries the release's version resource.
check_version() {
    local text
    text=$(w "$work/module_version.exe" "$(winepath -w "$1" 2>/dev/null)" | tr -d '\r')
    if echo "$text" | grep -qx "ProductVersionText: $version" &&
        echo "$text" | grep -qx 'ProductName: qtsource' &&
        echo "$text" | grep -q "^FileDescription: .*($2-bit)\$"; then
        pass "$2-bit module: version resource of qtsource $version"
    else
        fail "$2-bit module's version resource:"
        echo "$text" | sed 's/^/       /'
    fi
}

# install_setup VIEW FILES...: the setup program run silently, twice (the second install runs
# over the first, as over an earlier version: it must replace it and leave one install that
# works and uninstalls completely); FILES (Unix paths) must exist, and the Add/Remove Programs
# entry in the native VIEW must name the version and a silent uninstall.
install_setup() {
    local view=$1 round file entry
    shift
    for round in first second; do
        if w "$setup" /S; then pass "$round install with $(basename "$setup") /S"; else fail "$round install (status $?)"; fi
        timeout 60 wineserver -w
    done
    for file in "$@"; do
        if [ -f "$file" ]; then pass "installed ${file#"$WINEPREFIX/"}"; else fail "not installed: $file"; fi
    done
    entry=$(query "$view" "$uninstall_key" | tr -d '\r')
    if echo "$entry" | grep -q "DisplayVersion[[:space:]]*REG_SZ[[:space:]]*$version\$" &&
        echo "$entry" | grep -q 'QuietUninstallString[[:space:]]*REG_SZ[[:space:]]*"C:\\Program Files\\qtsource\\uninstall.exe" /S$'; then
        pass "Add/Remove Programs entry for qtsource $version"
    else
        fail "Add/Remove Programs entry: $entry"
    fi
}
# check_gone VIEW FOLDERS...: FOLDERS (Unix paths) and the Add/Remove Programs entry in the
# native VIEW are not there.
check_gone() {
    local view=$1 folder
    shift
    for folder in "$@"; do
        if [ -e "$folder" ]; then fail "left behind: $(find "$folder" | tr '\n' ' ')"; else pass "nothing in ${folder#"$WINEPREFIX/"}"; fi
    done
    if query "$view" "$uninstall_key" >/dev/null 2>&1; then fail "an Add/Remove Programs entry is left"; else pass "no Add/Remove Programs entry"; fi
}
# uninstall_setup VIEW FOLDERS...: the uninstaller run silently, then check_gone. The
# uninstaller copies itself away and returns at once; wineserver -w waits for the copy to finish.
uninstall_setup() {
    if w 'C:\Program Files\qtsource\uninstall.exe' /S; then pass "uninstall.exe /S"; else fail "uninstall.exe /S (status $?)"; fi
    timeout 60 wineserver -w
    check_gone "$@"
}

# zip_script NAME: NAME.cmd of the unpacked zip ($unpacked) run through Wine's cmd, its output
# kept in wine/NAME.txt.
zip_script() {
    if w cmd /c "$(winepath -w "$unpacked/$1.cmd" 2>/dev/null)" >"$work/wine/$1.txt"; then
        pass "$1.cmd"
    else
        fail "$1.cmd (status $?)"
        sed 's/^/       /' "$work/wine/$1.txt"
    fi
}

if [ "$without_module" -eq 1 ]; then
    echo "== Wine's own filters (no module)"
    client=x86
    m="$work/movies"
    ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=160x120:rate=10 -t 1 \
        -c:v rawvideo -pix_fmt bgr24 "$m/raw.avi" || die "ffmpeg failed"
    ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=22050 \
        -t 1 -c:a pcm_s16le "$m/tone.wav" || die "ffmpeg failed"
    # The reference is the first run without a clock; every other scenario must deliver the same.
    r="$work/wine"
    run avi-no-clock play "$m/raw.avi" --source-file --role video --format rgb24 --no-clock \
        --dump-video "$r/avi.log" "$r/avi.raw"
    run avi-paused-seek play "$m/raw.avi" --source-file --role video --format rgb24 --no-clock \
        --seek-paused 0.5 --dump-video "$r/avi-0.5.log" "$r/avi-0.5.raw"
    run avi-clock-rerun play "$m/raw.avi" --source-file --role video --format rgb24 --rerun \
        --ref-video "$r/avi.log" "$r/avi.raw"
    run avi-running-seek play "$m/raw.avi" --source-file --role video --format rgb24 --rerun \
        --seek-running 0.5 --ref-video "$r/avi-0.5.log" "$r/avi-0.5.raw"
    run wav-no-clock play "$m/tone.wav" --source-file --role audio --no-clock \
        --dump-audio "$r/wav.log" "$r/wav.raw"
    run wav-clock-rerun play "$m/tone.wav" --source-file --role audio --rerun \
        --ref-audio "$r/wav.log" "$r/wav.raw"
else
    # The installed modules, as Unix paths and as the Windows paths registered for them.
    programs=$(winepath -u 'C:\Program Files' 2>/dev/null)
    programs32=$(winepath -u 'C:\Program Files (x86)' 2>/dev/null)
    if [ -n "$setup" ]; then
        echo "== silent install"
        installed64="$programs/qtsource/qtsource.ax"
        installed32="$programs32/qtsource/qtsource.ax"
        install_setup 64 "$installed64" "$installed32" "$programs/qtsource/uninstall.exe" \
            "$programs/qtsource/LICENSE.txt" "$programs/qtsource/NOTICE.txt" \
            "$programs/qtsource/FFmpeg-LGPL-2.1.txt" "$programs/qtsource/FFmpeg-source.txt"
    else
        echo "== registration"
        installed32=$module
        installed64=$module64
        for m in "$module" "$module64"; do
            if w regsvr32 /s "$m"; then pass "regsvr32 $m"; else fail "regsvr32 $m (status $?)"; fi
        done
    fi
    # One version for everything: the Linux tool prints the one the modules carry.
    if [ "$("$tool" --version)" = "qtsource $version" ]; then pass "qtsource --version is $version"; else fail "qtsource --version: $("$tool" --version)"; fi
    check_registration 32 "$(winepath -w "$installed32" 2>/dev/null)"
    check_registration 64 "$(winepath -w "$installed64" 2>/dev/null)"
    check_version "$installed32" 32
    check_version "$installed64" 64

    echo "== movies and the Linux build's output"
    m="$work/movies"
    ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@" || die "ffmpeg failed: $*"; }
    picture=(-f lavfi -i testsrc2=size=160x120:rate=10)
    sound=(-f lavfi -i sine=frequency=440:sample_rate=44100)
    # AAC without noise substitution: its noise comes from a generator whose state depends on
    # every packet decoded before, so a decoder started at a seek cannot match one that ran
    # from the start (the same choice as the QuickTime layer's own sound tests).
    ff "${picture[@]}" "${sound[@]}" -t 1 -ac 2 -c:v libx264 -pix_fmt yuv420p -preset veryfast -c:a aac -aac_pns 0 "$m/h264-aac.mov"
    ff "${picture[@]}" "${sound[@]}" -t 1 -c:v mjpeg -q:v 3 -c:a pcm_s16be "$m/mjpeg-twos.mov"
    ff "${picture[@]}" "${sound[@]}" -t 1 -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le "$m/2vuy-sowt.mov"
    ff "${sound[@]}" -t 1 -c:a aac -aac_pns 0 "$m/sound.mov"
    # Long enough for frame addressing past 100 and for a stop changed while running: 125
    # frames at 25 a second (frame 100 starts at 4 s exactly), MJPEG + twos.
    ff -f lavfi -i testsrc2=size=160x120:rate=25 "${sound[@]}" -t 5 -c:v mjpeg -q:v 8 -c:a pcm_s16be "$m/long.mov"
    # Deep and transparent pictures: 10-bit H.264 (P010) and 32-bit Animation with an alpha
    # ramp (ARGB32).
    ff "${picture[@]}" -t 1 -c:v libx264 -pix_fmt yuv420p10le -preset veryfast "$m/h264-10.mov"
    ff -f lavfi -i "testsrc2=size=160x120:rate=10,format=argb,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X'" \
        -t 1 -c:v qtrle -pix_fmt argb "$m/animation.mov"
    # A phone movie stored on its side: the H.264 + AAC movie with its video track's matrix
    # turned a quarter turn clockwise (a = 0, b = 1, c = -1, d = 0, moved right by its
    # height), so both builds deliver it upright at 120x160.
    cp "$m/h264-aac.mov" "$m/h264-aac-turned.mov"
    tkhd=$(grep -obUa tkhd "$m/h264-aac-turned.mov" | head -n 1 | cut -d: -f1)
    [ -n "$tkhd" ] || die "no track header in h264-aac.mov"
    printf '\000\000\000\000\000\001\000\000\000\000\000\000\377\377\000\000\000\000\000\000\000\000\000\000\000\170\000\000\000\000\000\000\100\000\000\000' |
        dd of="$m/h264-aac-turned.mov" bs=1 seek=$((tkhd + 44)) conv=notrunc status=none ||
        die "cannot turn h264-aac.mov"
    # 5.1 AAC: the codec stores C L R Ls Rs LFE, the pin delivers Windows' speaker order in a
    # WAVEFORMATEXTENSIBLE with the mask 0x3F.
    ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*550*t)|0.5*sin(2*PI*660*t)|0.5*sin(2*PI*110*t)|0.5*sin(2*PI*770*t)|0.5*sin(2*PI*880*t):c=5.1:s=48000:d=1" \
        -c:a aac -aac_pns 0 "$m/surround.mov"
    # The same 5.1 AAC in MP4, whose sample entry says 2 channels: the AudioSpecificConfig's
    # six decide. And 96 kHz 24-bit FLAC in MP4, whose entry says 0 Hz: the STREAMINFO's rate.
    ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*550*t)|0.5*sin(2*PI*660*t)|0.5*sin(2*PI*110*t)|0.5*sin(2*PI*770*t)|0.5*sin(2*PI*880*t):c=5.1:s=48000:d=1" \
        -c:a aac -aac_pns 0 "$m/surround-mp4.mp4"
    ff -f lavfi -i anoisesrc=d=1:c=pink:r=96000:a=0.5 -ac 2 -sample_fmt s32 -c:a flac -strict -2 "$m/hires.mp4"
    # Dolby TrueHD in MP4, lossless: bytes equal.
    ff -f lavfi -i sine=f=250:r=48000:d=1 -ac 2 -c:a truehd -strict -2 "$m/truehd.mp4"
    # Tracks beyond the first two: English and French PCM sound (44.1 kHz mono, 48 kHz stereo),
    # SubRip cues, a second (disabled) video track of 32x24, two chapters and a title.
    printf '1\n00:00:00,500 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\nWorld\n' >"$m/cues.srt"
    printf ';FFMETADATA1\ntitle=Two Voices\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=First\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=2000\ntitle=Second\n' >"$m/chapters.txt"
    ff -f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -f lavfi -i sine=f=440:d=2 \
        -f lavfi -i sine=f=880:d=2:sample_rate=48000 -i "$m/cues.srt" -i "$m/chapters.txt" \
        -f lavfi -i testsrc=size=32x24:rate=10:duration=2 \
        -map 0 -map 1 -map 2 -map 3 -map 5 -map_metadata 4 -map_chapters 4 -metadata:s:a:0 language=eng \
        -metadata:s:a:1 language=fra -c:v mpeg4 -c:a pcm_s16le -ac:a:1 2 -c:s mov_text "$m/tracks.mov"

    export QTSOURCE_REGISTRY="$work/linux/registry"
    "$tool" register >/dev/null || die "the Linux tool cannot register its module"
    # linux NAME MOVIE FORMAT START: the Linux build's samples of MOVIE in FORMAT from START s,
    # as delivered (--raw).
    linux() {
        "$tool" play "$2" --raw --format "$3" --start "$4" --video "$work/linux/$1.video" \
            --audio "$work/linux/$1.audio" --framemd5 "$work/linux/$1.log" >/dev/null ||
            die "the Linux tool cannot play $2"
    }
    movies="h264-aac mjpeg-twos 2vuy-sowt"
    formats="yuy2 rgb32 rgb24 rgb565 rgb555"
    # The scenarios with the clock, seeks and a second run are played in these layouts.
    clock_formats="yuy2 rgb32"
    for movie in $movies; do
        for format in $formats; do
            linux "$movie-$format" "$m/$movie.mov" "$format" 0
        done
        for format in $clock_formats; do
            linux "$movie-$format-0.5" "$m/$movie.mov" "$format" 0.5
        done
    done
    for format in $clock_formats; do
        linux "h264-aac-turned-$format" "$m/h264-aac-turned.mov" "$format" 0
    done
    "$tool" play "$m/h264-10.mov" --raw --format p010 --video "$work/linux/h264-10-p010.video" \
        --framemd5 "$work/linux/h264-10-p010.log" >/dev/null || die "the Linux tool cannot play h264-10.mov"
    "$tool" play "$m/animation.mov" --raw --format argb32 --video "$work/linux/animation-argb32.video" \
        --framemd5 "$work/linux/animation-argb32.log" >/dev/null || die "the Linux tool cannot play animation.mov"
    "$tool" play "$m/tracks.mov" --raw --audio-track 2 --audio "$work/linux/tracks-fr.audio" \
        --framemd5 "$work/linux/tracks-fr.log" >/dev/null || die "the Linux tool cannot play tracks.mov"
    "$tool" play "$m/long.mov" --raw --format rgb32 --start-frame 100 --video "$work/linux/long-frame100.video" \
        --audio "$work/linux/long-frame100.audio" --framemd5 "$work/linux/long-frame100.log" >/dev/null ||
        die "the Linux tool cannot play long.mov"
    # The Linux build's own numbering: its first picture is frame 100.
    grep -m 1 '^Video, sample,' "$work/linux/long-frame100.log" | grep -q ', frame 100$' ||
        die "the Linux build's first picture of long.mov from frame 100 is not numbered 100"
    for start in 0 0.5; do
        for movie in sound.mov surround.mov surround-mp4.mp4 hires.mp4 truehd.mp4; do
            "$tool" play "$m/$movie" --raw --start "$start" --audio "$work/linux/${movie%.*}-$start.audio" \
                --framemd5 "$work/linux/${movie%.*}-$start.log" >/dev/null || die "the Linux tool cannot play $movie"
        done
    done

    for client in $clients; do
        echo "== the $(bits "$client")-bit client"
        # The tolerances. Raw video and PCM: bytes equal. Decoded video: 40 dB PSNR per frame
        # (the two builds' FFmpeg may take other SIMD paths through IDCT and scaling). Decoded
        # sound: 1 per 16-bit sample (float to integer rounding).
        for movie in $movies; do
            case $movie in
            h264-aac) tolerance=(--min-psnr 40 --max-diff 1) ;;
            mjpeg-twos) tolerance=(--min-psnr 40 --max-diff 0) ;;
            2vuy-sowt) tolerance=(--min-psnr 0 --max-diff 0) ;;
            esac
            for format in $formats; do
                ref=(--ref-video "$work/linux/$movie-$format.log" "$work/linux/$movie-$format.video"
                     --ref-audio "$work/linux/$movie-$format.log" "$work/linux/$movie-$format.audio")
                run "$movie-$format-no-clock" play "$m/$movie.mov" --format "$format" --no-clock \
                    "${ref[@]}" "${tolerance[@]}"
            done
            for format in $clock_formats; do
                ref=(--ref-video "$work/linux/$movie-$format.log" "$work/linux/$movie-$format.video"
                     --ref-audio "$work/linux/$movie-$format.log" "$work/linux/$movie-$format.audio")
                ref_half=(--ref-video "$work/linux/$movie-$format-0.5.log" "$work/linux/$movie-$format-0.5.video"
                          --ref-audio "$work/linux/$movie-$format-0.5.log" "$work/linux/$movie-$format-0.5.audio")
                run "$movie-$format-clock-rerun" play "$m/$movie.mov" --format "$format" --rerun \
                    "${ref[@]}" "${tolerance[@]}"
                run "$movie-$format-paused-seek" play "$m/$movie.mov" --format "$format" --no-clock \
                    --seek-paused 0.5 "${ref_half[@]}" "${tolerance[@]}"
                run "$movie-$format-running-seek" play "$m/$movie.mov" --format "$format" \
                    --seek-running 0.5 --rerun "${ref_half[@]}" "${tolerance[@]}"
            done
        done
        # The turned movie, upright through Wine's Sample Grabber as on Linux.
        for format in $clock_formats; do
            ref=(--ref-video "$work/linux/h264-aac-turned-$format.log" "$work/linux/h264-aac-turned-$format.video"
                 --ref-audio "$work/linux/h264-aac-turned-$format.log" "$work/linux/h264-aac-turned-$format.audio")
            run "h264-aac-turned-$format-no-clock" play "$m/h264-aac-turned.mov" --format "$format" --no-clock \
                "${ref[@]}" --min-psnr 40 --max-diff 1
        done
        # The deep and alpha layouts through Wine's Sample Grabber: P010 of 10-bit H.264 (its
        # 16-bit samples compared as bytes at 40 dB, as decoded video is) and ARGB32 of an
        # Animation movie (bytes equal, alpha included).
        run h264-10-p010-no-clock play "$m/h264-10.mov" --format p010 --no-clock \
            --ref-video "$work/linux/h264-10-p010.log" "$work/linux/h264-10-p010.video" --min-psnr 40
        run animation-argb32-no-clock play "$m/animation.mov" --format argb32 --no-clock \
            --ref-video "$work/linux/animation-argb32.log" "$work/linux/animation-argb32.video" --min-psnr 0
        # Sound only: the Audio pin alone.
        ref=(--ref-audio "$work/linux/sound-0.log" "$work/linux/sound-0.audio" --max-diff 1)
        ref_half=(--ref-audio "$work/linux/sound-0.5.log" "$work/linux/sound-0.5.audio" --max-diff 1)
        run sound-no-clock play "$m/sound.mov" --no-clock "${ref[@]}"
        run sound-clock-rerun play "$m/sound.mov" --rerun "${ref[@]}"
        run sound-paused-seek play "$m/sound.mov" --no-clock --seek-paused 0.5 "${ref_half[@]}"
        run sound-running-seek play "$m/sound.mov" --seek-running 0.5 --rerun "${ref_half[@]}"
        ref=(--ref-audio "$work/linux/surround-0.log" "$work/linux/surround-0.audio" --max-diff 1 --channel-mask 3f)
        ref_half=(--ref-audio "$work/linux/surround-0.5.log" "$work/linux/surround-0.5.audio" --max-diff 1 --channel-mask 3f)
        run surround-no-clock play "$m/surround.mov" --no-clock "${ref[@]}"
        run surround-paused-seek play "$m/surround.mov" --no-clock --seek-paused 0.5 "${ref_half[@]}"
        ref=(--ref-audio "$work/linux/surround-mp4-0.log" "$work/linux/surround-mp4-0.audio" --max-diff 1 --channel-mask 3f)
        ref_half=(--ref-audio "$work/linux/surround-mp4-0.5.log" "$work/linux/surround-mp4-0.5.audio" --max-diff 1 --channel-mask 3f)
        run surround-mp4-no-clock play "$m/surround-mp4.mp4" --no-clock "${ref[@]}"
        run surround-mp4-paused-seek play "$m/surround-mp4.mp4" --no-clock --seek-paused 0.5 "${ref_half[@]}"
        # Lossless 24-bit at 96 kHz: bytes equal, in an extensible format (more than 16 bits).
        ref=(--ref-audio "$work/linux/hires-0.log" "$work/linux/hires-0.audio" --max-diff 0 --channel-mask 3)
        ref_half=(--ref-audio "$work/linux/hires-0.5.log" "$work/linux/hires-0.5.audio" --max-diff 0 --channel-mask 3)
        run hires-no-clock play "$m/hires.mp4" --no-clock "${ref[@]}"
        run hires-paused-seek play "$m/hires.mp4" --no-clock --seek-paused 0.5 "${ref_half[@]}"
        ref=(--ref-audio "$work/linux/truehd-0.log" "$work/linux/truehd-0.audio" --max-diff 0)
        run truehd-no-clock play "$m/truehd.mp4" --no-clock "${ref[@]}"

        # Any path: the movie copied under a name in two non-Latin scripts, and under a path
        # past MAX_PATH, delivers what the Linux build does from the plain name.
        ref=(--ref-video "$work/linux/mjpeg-twos-rgb32.log" "$work/linux/mjpeg-twos-rgb32.video"
             --ref-audio "$work/linux/mjpeg-twos-rgb32.log" "$work/linux/mjpeg-twos-rgb32.audio")
        folder=$(winepath -w "$work/wine" 2>/dev/null)
        long="$folder\\$client-$(printf 'd%.0s' $(seq 150))\\$(printf 'e%.0s' $(seq 150))\\long.mov"
        run unicode-name play "$m/mjpeg-twos.mov" --format rgb32 --no-clock "${ref[@]}" \
            --copy-as "$folder\\$client-{unicode}.mov"
        run long-path play "$m/mjpeg-twos.mov" --format rgb32 --no-clock "${ref[@]}" --copy-as "$long"
        # The stop ends both streams; YUY2 reaches a grabber that takes only a VIDEOINFOHEADER;
        # a rate divides the video's stream times.
        run stop-videoinfo play "$m/mjpeg-twos.mov" --format yuy2 --videoinfo --no-clock --stop 0.55
        run rate-2 play "$m/mjpeg-twos.mov" --format rgb32 --no-clock --rate 2
        run rate-half play "$m/mjpeg-twos.mov" --format rgb32 --no-clock --rate 0.5
        # A stop alone changed while running, through the graph (Wine's adds ReturnTime): the
        # graph keeps running and both pins play from the start to the new stop.
        run stop-running play "$m/long.mov" --format yuy2 --stop-running 2
        # Frames as the Video pin's time format: a seek to frame 100 while paused delivers
        # frame 100 (at 4 s) and on, as the Linux build does from --start-frame 100.
        run frame-seek play "$m/long.mov" --format rgb32 --no-clock --seek-frame 100 4 \
            --ref-video "$work/linux/long-frame100.log" "$work/linux/long-frame100.video" \
            --ref-audio "$work/linux/long-frame100.log" "$work/linux/long-frame100.audio" \
            --min-psnr 40 --max-diff 0
        # The tracks beyond the first two: the title and markers, a language chosen while
        # stopped (its sound as the Linux build's) and while running, the second video track
        # chosen while stopped and the first refused while running, the subtitle cues.
        run tracks tracks "$m/tracks.mov" --ref-audio "$work/linux/tracks-fr.log" "$work/linux/tracks-fr.audio" \
            --max-diff 0
        # Unloading leaves nothing but the share of the system and the runtime.
        if [ "$client" = x86 ]; then client_control=$control; else client_control=$control64; fi
        run unload unload "$m/mjpeg-twos.mov" --cycles 20 \
            --control "$(winepath -w "$client_control" 2>/dev/null)"
    done

    if [ -n "$setup" ]; then
        echo "== silent uninstall"
        uninstall_setup 64 "$programs/qtsource" "$programs32/qtsource"
    else
        echo "== unregistration"
        for m in "$module" "$module64"; do
            if w regsvr32 /s /u "$m"; then pass "regsvr32 /u $m"; else fail "regsvr32 /u $m (status $?)"; fi
        done
    fi
    check_unregistered 32
    check_unregistered 64
    for client in $clients; do
        run absent absent
    done

    if [ -n "$zip" ]; then
        echo "== the zip's register.cmd and unregister.cmd"
        mkdir -p "$work/zip"
        (cd "$work/zip" && cmake -E tar xf "$zip") || die "cannot unpack $zip"
        unpacked=$(echo "$work/zip"/qtsource-*-windows)
        zip_script register
        check_registration 32 "$(winepath -w "$unpacked/x86/qtsource.ax" 2>/dev/null)"
        check_registration 64 "$(winepath -w "$unpacked/x64/qtsource.ax" 2>/dev/null)"
        zip_script unregister
        check_unregistered 32
        check_unregistered 64

        echo "== a setup program whose 32-bit module does not register"
        # The zip's folder is what package.sh makes the setup program from: the same, with text
        # in place of the 32-bit module, must give up with status 2 and leave nothing behind.
        cp -r "$unpacked" "$work/broken-stage"
        echo "not a module" >"$work/broken-stage/x86/qtsource.ax"
        makensis -V1 -DVERSION="$version" -DVERSION4="$(echo "$version.0.0.0" | cut -d. -f1-4)" \
            -DSTAGE="$work/broken-stage" -DOUTFILE="$work/broken-setup.exe" \
            "$root/scripts/windows/package/setup.nsi" >/dev/null || die "makensis failed"
        w "$work/broken-setup.exe" /S
        status=$?
        timeout 60 wineserver -w
        if [ "$status" -eq 2 ]; then pass "the setup program gave up (status 2)"; else fail "the setup program's status is $status, expected 2"; fi
        check_gone 64 "$programs/qtsource" "$programs32/qtsource"
        check_unregistered 32
        check_unregistered 64
    fi

    if [ -n "$setup" ]; then
        echo "== 32-bit Windows"
        timeout 60 wineserver -k
        export WINEPREFIX="$work/prefix32" WINEARCH=win32
        make_prefix
        programs=$(winepath -u 'C:\Program Files' 2>/dev/null)
        install_setup 32 "$programs/qtsource/qtsource.ax" "$programs/qtsource/uninstall.exe"
        check_registration 32 'C:\Program Files\qtsource\qtsource.ax'
        check_version "$programs/qtsource/qtsource.ax" 32
        client=x86
        ref=(--ref-video "$work/linux/h264-aac-yuy2.log" "$work/linux/h264-aac-yuy2.video"
             --ref-audio "$work/linux/h264-aac-yuy2.log" "$work/linux/h264-aac-yuy2.audio")
        run win32-h264-aac-yuy2-no-clock play "$m/h264-aac.mov" --format yuy2 --no-clock "${ref[@]}" \
            --min-psnr 40 --max-diff 1
        uninstall_setup 32 "$programs/qtsource"
        check_unregistered 32
        run win32-absent absent
    fi
fi

timeout 60 wineserver -k
ended=$(date +%s)
echo "== $failures failures; $((ended - began)) s in all, of which $((prefix_done - began)) s for the prefix"
[ "$failures" -eq 0 ]
