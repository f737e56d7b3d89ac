#!/bin/sh
# Scrubbing: random seeks on a 1080p H.264 movie with one key frame every 10 s (30 s at 30 fps,
# AAC sound; made here, reused while it is in the work folder), timed inside the process from
# SetPositions to the first frame (qtplay_graph_bench scrub, SeekRounds.h): once with
# AM_SEEKING_SeekToKeyFrame, once exact, at the same positions; then ffmpeg -ss at positions
# drawn the same way (whole process at the position minus at 0: ffmpeg's own cost of a seek).
# Everything pinned to the same cpus.
#
#   bench/play_graph/scrub.sh <release build folder> [work folder] [seeks] [cpu list] [seed]
#
# The figures that matter: key / exact (totals and medians; at most 0.1), and exact against
# ffmpeg -ss (medians against medians, minimums against minimums).
set -eu
usage="usage: scrub.sh <build folder> [work folder] [seeks] [cpu list] [seed]"
build=${1:?$usage}
work=${2:-${TMPDIR:-/tmp}/qtplay-bench}
seeks=${3:-100}
cpus=${4:-0-3}
seed=${5:-7}
case $cpus in *[!0-9,-]* | '') echo "scrub.sh: the cpu list is like 0-3 or 2,4,6,8" >&2; exit 2 ;; esac
case $seeks in '' | *[!0-9]* | 0) echo "$usage" >&2; exit 2 ;; esac
bench="$build/bench/play_graph/qtplay_graph_bench"
pin="taskset -c $cpus"
mkdir -p "$work"
movie="$work/1080p-gop300.mov"
if [ ! -s "$movie" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 \
        -f lavfi -i sine=f=440:sample_rate=44100 -t 30 \
        -c:v libx264 -preset veryfast -bf 2 -g 300 -keyint_min 300 -sc_threshold 0 \
        -pix_fmt yuv420p -c:a aac -ac 2 "$movie"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
$pin "$bench" scrub "$movie" rgb32 "$seeks" "$seed" key
$pin "$bench" scrub "$movie" rgb32 "$seeks" "$seed" exact
# ffmpeg -ss at 15 positions of the same range.
positions=$(python3 -c "
import random
r = random.Random($seed)
print(' '.join('%.3f' % r.uniform(0, 29) for _ in range(15)))")
for t in $positions; do
    at=$( { /usr/bin/time -f %e $pin ffmpeg -v error -ss "$t" -i "$movie" -frames:v 1 -an \
        -pix_fmt bgra -f null - ; } 2>&1 | tail -1)
    zero=$( { /usr/bin/time -f %e $pin ffmpeg -v error -ss 0 -i "$movie" -frames:v 1 -an \
        -pix_fmt bgra -f null - ; } 2>&1 | tail -1)
    echo "$at $zero"
done | awk '{ print ($1 - $2) * 1000 }' | sort -n |
    awk '{ v[NR] = $1 } END { printf "ffmpeg -ss, %d positions: median %.0f ms, minimum %.0f ms\n", NR, v[int((NR + 1) / 2)], v[1] }'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
