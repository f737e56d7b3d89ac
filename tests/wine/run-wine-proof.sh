#!/bin/bash
# The Windows qtsource.ax in Wine's DirectShow runtime, headless.
#
#   run-wine-proof.sh [--module AX] [--tool QTSOURCE] [--work DIR]
#   run-wine-proof.sh --without-module [--work DIR]
#
# AX is the 32-bit module (default: where scripts/windows/build-modules.sh builds it), QTSOURCE
# the Linux `qtsource` tool (default: build/release, else build/debug), DIR the work folder
# (default build/wine-proof; it is emptied first).
#
# With the module: registers it with regsvr32 and checks the class key and the filter mapper's
# entry; builds the test program with mingw against the Windows headers; makes movies with the
# ffmpeg command; has the Linux build's `qtsource play` write what it delivers for each movie,
# layout and start position; runs the same movie through Wine's filter graph, Sample Grabber and
# Null Renderer in each scenario and compares; unregisters and checks that the registration is
# gone. --without-module runs the same graph scenarios through Wine's own source and demuxers
# (it needs the 32-bit GStreamer base and good plugins), to check the program and this script
# where no module exists yet.
#
# Every wine call runs under `timeout`; no display; WINEDEBUG=-all; crash dialogs off; the prefix
# lives in the work folder and is made afresh. Exit status 0 when everything agreed.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# Where scripts/windows/build-modules.sh puts the module, and the Linux tool of the release or
# the debug preset.
module="${QTSOURCE_WINDOWS_BUILD:-$root/build}/mingw32/filter/module/qtsource.ax"
tool="$root/build/release/tools/qtsource"
[ -x "$tool" ] || tool="$root/build/debug/tools/qtsource"
work="$root/build/wine-proof"
without_module=0
while [ $# -gt 0 ]; do
    case "$1" in
    --module) module=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --without-module) without_module=1; shift ;;
    *) echo "usage: $0 [--module AX] [--tool QTSOURCE] [--work DIR] [--without-module]" >&2; exit 2 ;;
    esac
done

began=$(date +%s)
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }
die() { echo "run-wine-proof: $*" >&2; exit 2; }

for command in wine wineserver wineboot i686-w64-mingw32-g++ ffmpeg; do
    command -v "$command" >/dev/null || die "$command is missing (tests/wine/install-wine.sh installs it)"
done
if [ "$without_module" -eq 0 ]; then
    [ -f "$module" ] || die "no module at $module"
    [ -x "$tool" ] || die "no Linux tool at $tool"
    module=$(cd "$(dirname "$module")" && pwd)/$(basename "$module")
fi

rm -rf "$work"
mkdir -p "$work/movies" "$work/linux" "$work/wine"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# ALSA and GStreamer complain about the missing sound card and plugins on standard error; the
# program's own findings go to standard output.
quiet() { grep -v -E '^ALSA lib|GStreamer-CRITICAL|^$|winegstreamer: failed' >&2; }
w() { timeout "${WINE_TIMEOUT:-120}" wine "$@" 2> >(quiet); }

echo "== prefix"
timeout 180 wineboot -i 2> >(quiet) || die "wineboot failed"
timeout 60 wineserver -w
w reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null ||
    die "cannot turn crash dialogs off"
prefix_done=$(date +%s)
echo "prefix ready in $((prefix_done - began)) s"

echo "== test program"
proof="$work/wine_proof.exe"
i686-w64-mingw32-g++ -std=c++20 -O1 -Wall -Wextra -Werror -static -static-libgcc -static-libstdc++ \
    -o "$proof" "$here/wine_proof.cpp" "$here/Reference.cpp" \
    -lstrmiids -lole32 -loleaut32 -luuid -ladvapi32 || die "the test program does not build"

# run NAME ARGS...: one scenario of the test program, its output kept in wine/NAME.txt.
run() {
    local name=$1
    shift
    if w "$proof" "$@" >"$work/wine/$name.txt"; then
        pass "$name"
        sed -n 's/^     /       /p' "$work/wine/$name.txt"
    else
        fail "$name (status $?)"
        sed 's/^/       /' "$work/wine/$name.txt"
    fi
}

clsid='{EB1A1DD4-ACCA-4FBF-931C-01297456B288}'
class_key="HKCR\\CLSID\\$clsid"
instance_key="HKCR\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\$clsid"
# query KEY ARGS...: the key's values from the 32-bit view, after wineserver wrote them out.
query() {
    local key=$1
    shift
    timeout 60 wineserver -w
    w reg query "$key" "$@" /reg:32
}

if [ "$without_module" -eq 1 ]; then
    echo "== Wine's own filters (no module)"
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
    echo "== registration"
    if w regsvr32 /s "$module"; then pass "regsvr32 $(basename "$module")"; else fail "regsvr32 (status $?)"; fi
    threading=$(query "$class_key\\InprocServer32" /v ThreadingModel)
    if echo "$threading" | grep -q 'ThreadingModel[[:space:]]*REG_SZ[[:space:]]*Both'; then
        pass "class key, ThreadingModel Both"
    else
        fail "class key: ThreadingModel is not Both: $threading"
    fi
    server=$(query "$class_key\\InprocServer32" /ve)
    if echo "$server" | grep -qi 'qtsource.ax'; then pass "InprocServer32 names the module"; else fail "InprocServer32: $server"; fi
    name=$(query "$instance_key" /v FriendlyName)
    if echo "$name" | grep -q 'REG_SZ[[:space:]]*Talvenmoor QT source'; then
        pass "filter mapper entry 'Talvenmoor QT source'"
    else
        fail "filter mapper entry: $name"
    fi
    # FilterData is a REGFILTER2 record: version (DWORD), then the merit (DWORD, little-endian).
    data=$(query "$instance_key" /v FilterData | sed -n 's/.*REG_BINARY[[:space:]]*//p' | tr -d ' \r')
    merit=${data:8:8}
    if [ "$merit" = "00002000" ]; then pass "merit 0x00200000"; else fail "merit bytes '$merit' in FilterData '$data'"; fi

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

    export QTSOURCE_REGISTRY="$work/linux/registry"
    "$tool" register >/dev/null || die "the Linux tool cannot register its module"
    # linux NAME MOVIE FORMAT START: the Linux build's samples of MOVIE in FORMAT from START s.
    linux() {
        "$tool" play "$2" --format "$3" --start "$4" --video "$work/linux/$1.video" \
            --audio "$work/linux/$1.audio" --framemd5 "$work/linux/$1.log" >/dev/null ||
            die "the Linux tool cannot play $2"
    }
    # The tolerances. Raw video and PCM: bytes equal. Decoded video: 40 dB PSNR per frame (the
    # two builds' FFmpeg may take other SIMD paths through IDCT and scaling). Decoded sound:
    # 1 per 16-bit sample (float to integer rounding).
    for movie in h264-aac mjpeg-twos 2vuy-sowt; do
        case $movie in
        h264-aac) tolerance=(--min-psnr 40 --max-diff 1) ;;
        mjpeg-twos) tolerance=(--min-psnr 40 --max-diff 0) ;;
        2vuy-sowt) tolerance=(--min-psnr 0 --max-diff 0) ;;
        esac
        for format in yuy2 rgb32 rgb24 rgb565 rgb555; do
            linux "$movie-$format" "$m/$movie.mov" "$format" 0
            ref=(--ref-video "$work/linux/$movie-$format.log" "$work/linux/$movie-$format.video"
                 --ref-audio "$work/linux/$movie-$format.log" "$work/linux/$movie-$format.audio")
            run "$movie-$format-no-clock" play "$m/$movie.mov" --format "$format" --no-clock \
                "${ref[@]}" "${tolerance[@]}"
        done
        # The scenarios with the clock, seeks and a second run, in two layouts.
        for format in yuy2 rgb32; do
            linux "$movie-$format-0.5" "$m/$movie.mov" "$format" 0.5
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
    # Sound only: the Audio pin alone.
    for start in 0 0.5; do
        "$tool" play "$m/sound.mov" --start "$start" --audio "$work/linux/sound-$start.audio" \
            --framemd5 "$work/linux/sound-$start.log" >/dev/null || die "the Linux tool cannot play sound.mov"
    done
    ref=(--ref-audio "$work/linux/sound-0.log" "$work/linux/sound-0.audio" --max-diff 1)
    ref_half=(--ref-audio "$work/linux/sound-0.5.log" "$work/linux/sound-0.5.audio" --max-diff 1)
    run sound-no-clock play "$m/sound.mov" --no-clock "${ref[@]}"
    run sound-clock-rerun play "$m/sound.mov" --rerun "${ref[@]}"
    run sound-paused-seek play "$m/sound.mov" --no-clock --seek-paused 0.5 "${ref_half[@]}"
    run sound-running-seek play "$m/sound.mov" --seek-running 0.5 "${ref_half[@]}"

    echo "== unregistration"
    if w regsvr32 /s /u "$module"; then pass "regsvr32 /u"; else fail "regsvr32 /u (status $?)"; fi
    if query "$class_key" >/dev/null 2>&1; then fail "the class key is still there"; else pass "class key gone"; fi
    if query "$instance_key" >/dev/null 2>&1; then fail "the filter mapper entry is still there"; else pass "filter mapper entry gone"; fi
    run absent absent
fi

timeout 60 wineserver -k
ended=$(date +%s)
echo "== $failures failures; $((ended - began)) s in all, of which $((prefix_done - began)) s for the prefix"
[ "$failures" -eq 0 ]
