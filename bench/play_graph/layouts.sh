#!/bin/sh
# Times the tool playing a movie's video into each pixel layout against ffmpeg decoding and
# converting the same movie into the same pixel format with its default conversion, whole
# process against whole process, on one core (one codec thread each) and on several (each
# with its own automatic threads). The movies are short (a few seconds of testsrc2 at 30 fps,
# no sound) in H.264, HEVC, ProRes 422 and MJPEG at 720p, 1080p and 2160p, made here and
# reused while they are in the work folder.
#
#   tool     qtsource play movie --format L        (no output: every frame delivered to a sink)
#   ffmpeg   ffmpeg -i movie -pix_fmt P -f null -  (bgra, bgr24, rgb565le, rgb555le, yuyv422,
#            p010le, p210le, bgra for argb32; for v210 its encoder, -c:v v210 -f null -)
#
# The deep layouts need a deep source: h264-10 (10-bit 4:2:0), prores (10-bit 4:2:2) and
# prores4444 (12-bit 4:4:4 with alpha, for argb32). The 8-bit layouts of a deep source are
# the dithered ones (the tool's default), against ffmpeg's plain conversion.
#
# and, with a second build folder, that build's tool ("before") in the same rounds. Each
# build's module is registered in a registry of its own in the work folder, and each build's
# tool finds its own libraries (LD_LIBRARY_PATH).
#
#   bench/play_graph/layouts.sh <release build folder> [work folder] [runs] [cpu list]
#                               [codecs] [sizes] [layouts] [before build folder]
#
# cpu list: default 0-3; one core is its first. codecs: any of h264 hevc prores mjpeg h264-10
# prores4444 (default the first four). sizes: any of 720 1080 2160 (default all). layouts: any
# of rgb32 rgb24 rgb565 rgb555 yuy2 p010 p210 v210 argb32 (default the first five). The figure that matters is tool / ffmpeg of the medians and of the
# minimums.
set -eu
usage="usage: layouts.sh <build folder> [work folder] [runs] [cpu list] [codecs] [sizes] [layouts] [before build folder]"
build=${1:?$usage}
work=${2:-${TMPDIR:-/tmp}/qtplay-bench}
runs=${3:-5}
cpus=${4:-0-3}
codecs=${5:-h264 hevc prores mjpeg}
sizes=${6:-720 1080 2160}
layouts=${7:-rgb32 rgb24 rgb565 rgb555 yuy2}
before=${8:-}
case $cpus in *[!0-9,-]* | '') echo "layouts.sh: the cpu list is like 0-3 or 2,4,6,8" >&2; exit 2 ;; esac
case $runs in '' | *[!0-9]* | 0) echo "$usage" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
compare="$here/../compare.sh"
mkdir -p "$work"

tool() {
    b=$(cd "$1" && pwd)
    QTSOURCE_REGISTRY="$2" LD_LIBRARY_PATH="$b/platform/com:$b/platform/win32" \
        "$b/tools/qtsource" register "$b/tools/qtsource.ax" >/dev/null
    echo "QTSOURCE_REGISTRY=$2 LD_LIBRARY_PATH=$b/platform/com:$b/platform/win32"
}
after=$(tool "$build" "$work/layouts-registry")
[ -z "$before" ] || earlier=$(tool "$before" "$work/layouts-registry-before")
first=${cpus%%[,-]*}

for codec in $codecs; do
    case $codec in
    h264) encode="-c:v libx264 -preset veryfast -bf 2 -g 60 -pix_fmt yuv420p" ;;
    hevc) encode="-c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p -tag:v hvc1" ;;
    prores) encode="-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le" ;;
    mjpeg) encode="-c:v mjpeg -q:v 3 -pix_fmt yuvj420p" ;;
    h264-10) encode="-c:v libx264 -preset veryfast -bf 2 -g 60 -pix_fmt yuv420p10le" ;;
    prores4444) encode="-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le" ;;
    *) echo "layouts.sh: codecs are h264 hevc prores mjpeg h264-10 prores4444" >&2; exit 2 ;;
    esac
    for size in $sizes; do
        case $size in
        720) geometry=1280x720 seconds=4 ;;
        1080) geometry=1920x1080 seconds=3 ;;
        2160) geometry=3840x2160 seconds=1 ;;
        *) echo "layouts.sh: sizes are 720 1080 2160" >&2; exit 2 ;;
        esac
        movie="$work/layouts-$codec-${size}p.mov"
        if [ ! -s "$movie" ]; then
            ffmpeg -v error -y -f lavfi -i testsrc2=size=$geometry:rate=30 -t $seconds $encode "$movie"
        fi
        for layout in $layouts; do
            case $layout in
            rgb32) pix=bgra ;;
            rgb24) pix=bgr24 ;;
            rgb565) pix=rgb565le ;;
            rgb555) pix=rgb555le ;;
            yuy2) pix=yuyv422 ;;
            p010) pix=p010le ;;
            p210) pix=p210le ;;
            v210) pix=v210 ;;
            argb32) pix=bgra ;;
            *) echo "layouts.sh: layouts are rgb32 rgb24 rgb565 rgb555 yuy2 p010 p210 v210 argb32" >&2; exit 2 ;;
            esac
            # ffmpeg's v210 is its encoder's packing of its 4:2:2 10-bit conversion.
            if [ "$pix" = v210 ]; then convert="-c:v v210"; else convert="-pix_fmt $pix"; fi
            # A list of one core is timed once, on one codec thread.
            sets="$first"
            [ "$cpus" = "$first" ] || sets="$first $cpus"
            for set in $sets; do
                if [ "$set" = "$first" ]; then
                    ffthreads="-threads 1 -filter_threads 1" graph="QTSOURCE_DECODE_THREADS=1"
                else
                    ffthreads= graph=
                fi
                pin="taskset -c $set"
                play="play $movie --format $layout 2>/dev/null"
                results="$work/layouts-$codec-$size-$layout-$set.txt"
                echo
                echo "$codec ${size}p into $layout, on cpus $set ($(uptime | sed 's/.*load/load/')):"
                if [ -z "$before" ]; then
                    "$compare" -n "$runs" -w 1 -o "$results" \
                        ffmpeg "$pin ffmpeg -v error $ffthreads -i $movie $convert -f null -" \
                        tool "$after $graph $pin $build/tools/qtsource $play"
                else
                    "$compare" -n "$runs" -w 1 -o "$results" \
                        ffmpeg "$pin ffmpeg -v error $ffthreads -i $movie $convert -f null -" \
                        tool "$after $graph $pin $build/tools/qtsource $play" \
                        before "$earlier $graph $pin $before/tools/qtsource $play"
                fi
                awk -v what="$codec ${size}p $layout cpus $set" '{ least[$1] = $2; median[$1] = $3 }
                     END {
                         printf "  %s: tool / ffmpeg: medians %.3f, minimums %.3f", what,
                                median["tool"] / median["ffmpeg"], least["tool"] / least["ffmpeg"]
                         if ("before" in median)
                             printf "; before / ffmpeg: medians %.3f, minimums %.3f",
                                    median["before"] / median["ffmpeg"], least["before"] / least["ffmpeg"]
                         printf "\n"
                     }' "$results"
            done
        done
    done
done
