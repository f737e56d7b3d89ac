#!/bin/sh
# Times opening an hour of 30 fps video with sound and walking all its frames, side by side
# with ffprobe reading the same file's video packet list. The movie is made here (ten
# seconds encoded once, then repeated with stream copy), not kept.
#
#   bench/open_movie/run.sh <build folder> [work folder] [runs] [cpu] [before build folder]
#
# runs: default 11; cpu: the one cpu every command is pinned to, default 0.
set -eu
usage="usage: run.sh <build folder> [work folder] [runs] [cpu] [before build folder]"
build=${1:?$usage}
work=${2:-${TMPDIR:-/tmp}/qtmov-open-bench}
runs=${3:-11}
cpu=${4:-0}
before=${5:-}
case $runs in '' | *[!0-9]* | 0) echo "$usage" >&2; exit 2 ;; esac
case $cpu in '' | *[!0-9]*) echo "run.sh: the cpu is one number" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
movie="$work/hour.mov"
if [ ! -s "$movie" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=30 -f lavfi -i sine=sample_rate=44100 -t 10 \
        -c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -c:a aac -b:a 32k "$work/ten.mov"
    ffmpeg -v error -y -stream_loop 359 -i "$work/ten.mov" -c copy "$movie"
fi
bench="$build/bench/open_movie/qtmov_open_bench"
echo "qtmov_open_bench:"
/usr/bin/time -f "  %e s wall, %M KiB peak" "$bench" "$movie"
echo "ffprobe -show_packets (video):"
/usr/bin/time -f "  %e s wall, %M KiB peak" sh -c "ffprobe -v error -select_streams v:0 -show_packets '$movie' | grep -c '^\[PACKET\]'"

# qtsource info of the hour (the filter loads it and gives the tool its tracks' facts) beside
# ffprobe's streams and format, pinned to one cpu, interleaved through compare.sh: wall time
# medians and minimums; then each one's peak memory (median and minimum of as many runs, also
# interleaved). With a second build folder, that build's tool ("before") joins the same rounds.
# Each build's module is registered in a registry of its own in the work folder.
tool="$build/tools/qtsource"
[ -x "$tool" ] || exit 0
# tool <build folder> <registry>: the environment that build's tool runs in, after registering
# its module there.
tool_env() {
    b=$(cd "$1" && pwd)
    QTSOURCE_REGISTRY="$2" LD_LIBRARY_PATH="$b/platform/com:$b/platform/win32" \
        "$b/tools/qtsource" register "$b/tools/qtsource.ax" >/dev/null
    echo "QTSOURCE_REGISTRY=$2 LD_LIBRARY_PATH=$b/platform/com:$b/platform/win32"
}
pin="taskset -c $cpu"
probe="$pin ffprobe -v error -show_streams -show_format -of json $movie"
after="$(tool_env "$build" "$work/registry") $pin $build/tools/qtsource info $movie"
set -- ffprobe "$probe" info "$after"
if [ -n "$before" ]; then
    set -- "$@" before "$(tool_env "$before" "$work/registry-before") $pin $before/tools/qtsource info $movie"
fi
results="$work/info.txt"
echo
echo "info of the hour beside ffprobe, cpu $cpu ($(uptime | sed 's/.*load/load/')):"
"$here/../compare.sh" -n "$runs" -w 1 -o "$results" "$@"
awk '{ least[$1] = $2; median[$1] = $3 }
     END {
         printf "  info / ffprobe: medians %.3f, minimums %.3f\n",
                median["info"] / median["ffprobe"], least["info"] / least["ffprobe"]
         if ("before" in median)
             printf "  before / ffprobe: medians %.3f, minimums %.3f\n",
                    median["before"] / median["ffprobe"], least["before"] / least["ffprobe"]
     }' "$results"
echo "peak memory and wall time ($runs runs each, interleaved):"
"$here/../peak_memory.sh" -n "$runs" "$@"
echo "  after: $(uptime | sed 's/.*load/load/')"
