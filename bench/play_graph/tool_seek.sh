#!/bin/sh
# Times a one-frame seek near the end of a short movie through the tool, whole process against
# whole process: a 10 s 640x360 H.264 + AAC movie at 30 fps with one sync sample every 300
# frames (made here, reused while it is in the work folder), so that a start at 9.5 s decodes
# 285 frames before the one written.
#
#   tool     qtsource play movie --start S --frames 1 --video - (RGB32 to standard output)
#   ffmpeg   ffmpeg -ss S -i movie -frames:v 1 -f null -
#
# and, with a second build folder, that build's tool ("before") in the same rounds. Each
# runs pinned to the cpu list, once on one core (its first) and once on all of it. Each
# build's module is registered in a registry of its own in the work folder, and each build's
# tool finds its own libraries (LD_LIBRARY_PATH).
#
#   bench/play_graph/tool_seek.sh <release build folder> [work folder] [runs] [cpu list] [start] [before build folder]
#
# cpu list: default 0-3. start: default 9.5. The figure that matters is tool / ffmpeg of the
# medians and of the minimums.
set -eu
usage="usage: tool_seek.sh <build folder> [work folder] [runs] [cpu list] [start] [before build folder]"
build=${1:?$usage}
work=${2:-${TMPDIR:-/tmp}/qtplay-bench}
runs=${3:-11}
cpus=${4:-0-3}
start=${5:-9.5}
before=${6:-}
case $cpus in *[!0-9,-]* | '') echo "tool_seek.sh: the cpu list is like 0-3 or 2,4,6,8" >&2; exit 2 ;; esac
case $runs in '' | *[!0-9]* | 0) echo "$usage" >&2; exit 2 ;; esac
case $start in '' | *[!0-9.]*) echo "tool_seek.sh: the start is a number of seconds" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
compare="$here/../compare.sh"
mkdir -p "$work"

movie="$work/360p-gop300.mov"
if [ ! -s "$movie" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30 \
        -f lavfi -i sine=f=440:sample_rate=44100 -t 10 \
        -c:v libx264 -preset veryfast -bf 2 -g 300 -keyint_min 300 -sc_threshold 0 \
        -pix_fmt yuv420p -c:a aac -ac 2 "$movie"
fi

# tool <build folder> <registry>: that build's tool with its own libraries and registry,
# after registering its module there.
tool() {
    b=$(cd "$1" && pwd)
    QTSOURCE_REGISTRY="$2" LD_LIBRARY_PATH="$b/platform/com:$b/platform/win32" \
        "$b/tools/qtsource" register "$b/tools/qtsource.ax" >/dev/null
    echo "QTSOURCE_REGISTRY=$2 LD_LIBRARY_PATH=$b/platform/com:$b/platform/win32"
}
after=$(tool "$build" "$work/seek-registry")
[ -z "$before" ] || earlier=$(tool "$before" "$work/seek-registry-before")
play="play $movie --start $start --frames 1 --video - 2>/dev/null"

# The tool must write one whole RGB32 frame.
bytes=$(sh -c "$after $build/tools/qtsource $play" | wc -c)
[ "$bytes" -eq $((640 * 360 * 4)) ] || { echo "tool_seek.sh: the tool wrote $bytes bytes, not one frame" >&2; exit 1; }

first=${cpus%%[,-]*}
for set in "$first" "$cpus"; do
    pin="taskset -c $set"
    results="$work/tool-seek-$set.txt"
    echo
    echo "seek to $start s and one frame, on cpus $set ($(uptime | sed 's/.*load/load/')):"
    if [ -z "$before" ]; then
        "$compare" -n "$runs" -w 1 -o "$results" \
            ffmpeg "$pin ffmpeg -v error -ss $start -i $movie -frames:v 1 -f null -" \
            tool "$after $pin $build/tools/qtsource $play"
    else
        "$compare" -n "$runs" -w 1 -o "$results" \
            ffmpeg "$pin ffmpeg -v error -ss $start -i $movie -frames:v 1 -f null -" \
            tool "$after $pin $build/tools/qtsource $play" \
            before "$earlier $pin $before/tools/qtsource $play"
    fi
    echo "  after: $(uptime | sed 's/.*load/load/')"
    awk '{ least[$1] = $2; median[$1] = $3 }
         END {
             printf "  tool / ffmpeg: medians %.3f, minimums %.3f\n",
                    median["tool"] / median["ffmpeg"], least["tool"] / least["ffmpeg"]
             if ("before" in median)
                 printf "  before / ffmpeg: medians %.3f, minimums %.3f\n",
                        median["before"] / median["ffmpeg"], least["before"] / least["ffmpeg"]
         }' "$results"
done
