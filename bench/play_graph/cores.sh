#!/bin/sh
# Times the whole graph against ffmpeg on the same few cores, both free to use all of them:
# a 1080p and a 2160p H.264 + AAC movie (made here, reused while they are in the work
# folder) played as RGB32 + PCM and as YUY2 + PCM, the graph with its codec threads chosen
# automatically and ffmpeg with its default threads, both with the libswscale flags the
# QuickTime layer uses for a same-size 4:2:0 source ("neighbor"). The rounds interleave the
# commands, so a busy spell on a shared machine falls on all of them alike.
#
#   bench/play_graph/cores.sh <release build folder> [work folder] [runs] [cpu list] [sizes]
#
# cpu list: what taskset gets (default 0-3). sizes: any of 1080 2160 (default both).
# QTSOURCE_DECODE_THREADS, when set, is passed on to the graph (1: one codec thread).
#
# The figures that matter are graph / ffmpeg of the medians and of the minimums.
set -eu
build=${1:?usage: cores.sh <build folder> [work folder] [runs] [cpu list] [sizes]}
work=${2:-${TMPDIR:-/tmp}/qtplay-bench}
runs=${3:-5}
cpus=${4:-0-3}
sizes=${5:-1080 2160}
case $cpus in *[!0-9,-]* | '') echo "cores.sh: the cpu list is like 0-3 or 2,4,6,8" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
compare="$here/../compare.sh"
bench="$build/bench/play_graph/qtplay_graph_bench"
pin="taskset -c $cpus"
mkdir -p "$work"

for size in $sizes; do
    case $size in
    1080) geometry=1920x1080 seconds=20 ;;
    2160) geometry=3840x2160 seconds=8 ;;
    *) echo "cores.sh: sizes are 1080 and 2160" >&2; exit 2 ;;
    esac
    movie="$work/${size}p.mov"
    if [ ! -s "$movie" ]; then
        ffmpeg -v error -y -f lavfi -i testsrc2=size=$geometry:rate=30 \
            -f lavfi -i sine=f=440:sample_rate=44100 -t $seconds \
            -c:v libx264 -preset veryfast -bf 2 -g 60 -pix_fmt yuv420p -c:a aac -ac 2 "$movie"
    fi
    frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$movie")
    for layout in rgb32 yuy2; do
        played=$("$bench" play "$movie" $layout)
        case $played in
        "video $frames samples "*) ;;
        *) echo "cores.sh: the graph delivered other than $frames frames: $played" >&2; exit 1 ;;
        esac
    done
    ffmpeg="$pin ffmpeg -v error -i $movie -map 0:v -map 0:a -c:a pcm_s16le -sws_flags neighbor"
    for layout in rgb32 yuy2; do
        case $layout in
        rgb32) pix=bgra ;;
        yuy2) pix=yuyv422 ;;
        esac
        results="$work/cores-$size-$layout.txt"
        echo
        echo "$layout + PCM, $frames frames of $geometry, on cpus $cpus:"
        "$compare" -n "$runs" -w 1 -o "$results" \
            ffmpeg "$ffmpeg -pix_fmt $pix -f null -" \
            graph "$pin $bench play $movie $layout"
        awk '{ least[$1] = $2; median[$1] = $3 }
             END { printf "  graph / ffmpeg: medians %.3f, minimums %.3f\n",
                          median["graph"] / median["ffmpeg"], least["graph"] / least["ffmpeg"] }' "$results"
    done
done
