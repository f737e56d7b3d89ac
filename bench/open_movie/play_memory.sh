#!/bin/sh
# Peak memory of playing the hour that run.sh makes (30 fps video with B-frames and AAC) to
# the end, every frame and every sound sample delivered and hashed, beside ffmpeg hashing the
# same streams: the tool's `play --framemd5` against `ffmpeg -f framemd5`, pinned to two cpus,
# interleaved; peak resident KiB and wall seconds, medians and minimums. With a second build
# folder, that build's tool ("before") joins the same rounds. Each build's module is
# registered in a registry of its own in the work folder.
#
#   bench/open_movie/play_memory.sh <build folder> [work folder] [runs] [cpus] [before build folder]
#
# runs: default 5; cpus: a taskset list, default 0,1.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: play_memory.sh <build folder> [work folder] [runs] [cpus] [before build folder]"
build=${1:?$usage}
work=${2:-${TMPDIR:-/tmp}/qtmov-open-bench}
runs=${3:-5}
cpus=${4:-0,1}
before=${5:-}
case $runs in '' | *[!0-9]* | 0) echo "$usage" >&2; exit 2 ;; esac
mkdir -p "$work"
movie="$work/hour.mov"
if [ ! -s "$movie" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=30 -f lavfi -i sine=sample_rate=44100 -t 10 \
        -c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -c:a aac -b:a 32k "$work/ten.mov"
    ffmpeg -v error -y -stream_loop 359 -i "$work/ten.mov" -c copy "$movie"
fi
# play <build folder> <registry>: that build's play command, after registering its module.
play() {
    b=$(cd "$1" && pwd)
    QTSOURCE_REGISTRY="$2" LD_LIBRARY_PATH="$b/platform/com:$b/platform/win32" \
        "$b/tools/qtsource" register "$b/tools/qtsource.ax" >/dev/null
    echo "QTSOURCE_REGISTRY=$2 LD_LIBRARY_PATH=$b/platform/com:$b/platform/win32 taskset -c $cpus $b/tools/qtsource play $movie --framemd5 /dev/null -q"
}
set -- ffmpeg "taskset -c $cpus ffmpeg -v error -y -i $movie -f framemd5 /dev/null" play "$(play "$build" "$work/registry")"
[ -z "$before" ] || set -- "$@" before "$(play "$before" "$work/registry-before")"
echo "play of the hour to the end, cpus $cpus, $runs runs each, interleaved ($(uptime | sed 's/.*load/load/')):"
"$here/../peak_memory.sh" -n "$runs" "$@"
echo "  after: $(uptime | sed 's/.*load/load/')"
