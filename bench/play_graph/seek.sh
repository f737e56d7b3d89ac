#!/bin/sh
# Times the first frame after a seek on a long-GOP movie (1080p H.264 at 30 fps, 30 s, one sync
# sample every 20 s, AAC sound; made here, reused while it is in the work folder), the graph
# against ffmpeg -ss, once with both free to choose their codec threads and once with one
# (QTSOURCE_DECODE_THREADS=1 against ffmpeg -threads 1), everything pinned to the same cpus.
# A start just before the second sync sample (19.5 s) is the worst case: 585 frames to decode
# before the one shown.
#
#   bench/play_graph/seek.sh <release build folder> [work folder] [runs] [cpu list] [starts] [layout]
#
# cpu list: what taskset gets (default 0-3). starts: the seek targets in seconds, each before
# 20 (default "19.5 10 1"). layout: rgb32 (default) or yuy2, against ffmpeg's bgra or yuyv422
# with the libswscale flags the QuickTime layer uses ("neighbor").
#
# Each of the runs interleaves, through compare.sh:
#   ffmpeg-ss   ffmpeg -ss S -i movie -frames:v 1 ... -f null -: a whole process
#   ffmpeg-0    the same at -ss 0: process start, probing, opening and one frame
#   tool        qtsource play movie --start S --frames 1 --format <layout> --video -
#   harness     qtplay_graph_bench seek (SeekRounds.h) with 3 timed seeks in one process; its
#               whole-process time in compare.sh's table is no figure of its own, its rounds are
# and the figures that matter are:
#   graph / ffmpeg seek: the harness's in-process milliseconds from SetPositions to the first
#                        frame against ffmpeg-ss - ffmpeg-0, ffmpeg's own cost of the seek
#                        (medians against medians, minimums against minimums)
#   tool / ffmpeg-ss:    the two whole processes
set -eu
usage="usage: seek.sh <build folder> [work folder] [runs] [cpu list] [starts] [layout]"
build=${1:?$usage}
work=${2:-${TMPDIR:-/tmp}/qtplay-bench}
runs=${3:-7}
cpus=${4:-0-3}
starts=${5:-19.5 10 1}
layout=${6:-rgb32}
case $cpus in *[!0-9,-]* | '') echo "seek.sh: the cpu list is like 0-3 or 2,4,6,8" >&2; exit 2 ;; esac
case $runs in '' | *[!0-9]* | 0) echo "$usage" >&2; exit 2 ;; esac
case $layout in
rgb32) pix=bgra ;;
yuy2) pix=yuyv422 ;;
*) echo "$usage" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
compare="$here/../compare.sh"
bench="$build/bench/play_graph/qtplay_graph_bench"
tool="$build/tools/qtsource"
pin="taskset -c $cpus"
rounds=3
# Every timed seek comes from the second sync sample, so it jumps back and decodes from the first.
away=20
mkdir -p "$work"

movie="$work/1080p-gop600.mov"
if [ ! -s "$movie" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 \
        -f lavfi -i sine=f=440:sample_rate=44100 -t 30 \
        -c:v libx264 -preset veryfast -bf 2 -g 600 -keyint_min 600 -sc_threshold 0 \
        -pix_fmt yuv420p -c:a aac -ac 2 "$movie"
fi
syncs=$(ffprobe -v error -select_streams v:0 -skip_frame nokey -show_entries frame=pts_time \
    -of default=nk=1:nw=1 "$movie" | tr '\n' ' ')
case $syncs in
"0.000000 20.000000 ") ;;
*) echo "seek.sh: $movie has sync samples at $syncs, not at 0 and 20 s only" >&2; exit 1 ;;
esac
for start in $starts; do
    case $start in
    '' | *[!0-9.]*) echo "seek.sh: a start is a number of seconds" >&2; exit 2 ;;
    esac
    awk -v s="$start" 'BEGIN { exit !(s < 20) }' || { echo "seek.sh: starts lie before 20 s" >&2; exit 2; }
done

# The tool creates the filter through COM: the module is registered in a registry of the
# work folder's own.
QTSOURCE_REGISTRY="$work/registry"
export QTSOURCE_REGISTRY
"$tool" register >/dev/null

for threads in 0 1; do
    case $threads in
    0) ffthreads= what="codec threads automatic, ffmpeg's default threads" ;;
    1) ffthreads="-threads 1 -filter_threads 1" what="one codec thread, ffmpeg -threads 1" ;;
    esac
    graph="QTSOURCE_DECODE_THREADS=$threads $pin"
    ffmpeg="$pin ffmpeg -v error $ffthreads"
    convert="-frames:v 1 -pix_fmt $pix -sws_flags neighbor -f null -"
    for start in $starts; do
        results="$work/seek-$start-$threads-$layout.txt"
        harness="$work/seek-$start-$threads-$layout-rounds.txt"
        : >"$harness"
        echo
        echo "seek to $start s, $layout, $what, on cpus $cpus ($(uptime | sed 's/.*load/load/')):"
        "$compare" -n "$runs" -w 1 -o "$results" \
            ffmpeg-ss "$ffmpeg -ss $start -i $movie $convert" \
            ffmpeg-0 "$ffmpeg -ss 0 -i $movie $convert" \
            tool "$graph $tool play $movie --start $start --frames 1 --format $layout --video - 2>/dev/null" \
            harness "$graph $bench seek $movie $layout $start $away $rounds >>$harness"
        echo "  after: $(uptime | sed 's/.*load/load/')"
        # The warm-up round's seeks are in the file too; only the timed runs' count.
        awk -v skip=$rounds -v p="$results" '
            BEGIN { while ((getline line < p) > 0) {
                        split(line, f, " "); least[f[1]] = f[2]; median[f[1]] = f[3] } }
            $1 == "round" { if (++seen > skip) ms[++n] = $3 }
            END {
                for (i = 1; i <= n; ++i)
                    for (j = i + 1; j <= n; ++j)
                        if (ms[j] < ms[i]) { t = ms[i]; ms[i] = ms[j]; ms[j] = t }
                m = n % 2 ? ms[(n + 1) / 2] : (ms[n / 2] + ms[n / 2 + 1]) / 2
                seekMedian = 1000 * (median["ffmpeg-ss"] - median["ffmpeg-0"])
                seekLeast = 1000 * (least["ffmpeg-ss"] - least["ffmpeg-0"])
                printf "  graph in process: median %.1f ms, minimum %.1f ms (%d seeks)\n", m, ms[1], n
                printf "  ffmpeg -ss: median %.1f ms, minimum %.1f ms; at 0: median %.1f ms, minimum %.1f ms\n",
                       1000 * median["ffmpeg-ss"], 1000 * least["ffmpeg-ss"],
                       1000 * median["ffmpeg-0"], 1000 * least["ffmpeg-0"]
                printf "  ffmpeg seek (-ss S less -ss 0): median %.1f ms, minimum %.1f ms\n", seekMedian, seekLeast
                printf "  graph / ffmpeg seek: medians %.3f, minimums %.3f\n", m / seekMedian, ms[1] / seekLeast
                printf "  graph / ffmpeg -ss whole process: medians %.3f, minimums %.3f\n",
                       m / (1000 * median["ffmpeg-ss"]), ms[1] / (1000 * least["ffmpeg-ss"])
                printf "  tool / ffmpeg -ss (whole processes): medians %.3f, minimums %.3f\n",
                       median["tool"] / median["ffmpeg-ss"], least["tool"] / least["ffmpeg-ss"]
            }' "$harness"
    done
done
