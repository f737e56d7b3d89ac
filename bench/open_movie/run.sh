#!/bin/sh
# Times opening an hour of 30 fps video with sound and walking all its frames, side by side
# with ffprobe reading the same file's video packet list. The movie is made here (ten
# seconds encoded once, then repeated with stream copy), not kept.
#
#   bench/open_movie/run.sh <build folder> [work folder]
set -eu
build=${1:?usage: run.sh <build folder> [work folder]}
work=${2:-${TMPDIR:-/tmp}/qtmov-open-bench}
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

# qtsource info of the hour (the filter loads it, the tool reads its tracks), side by side with
# ffprobe's streams and format, in turn, seven times each: wall time and peak memory. Needs
# the build's tool and module, registered into a registry of the work folder.
tool="$build/tools/qtsource"
if [ -x "$tool" ]; then
    export QTSOURCE_REGISTRY="$work/registry"
    "$tool" register >/dev/null
    for i in 1 2 3 4 5 6 7; do
        /usr/bin/time -f "qtsource info: %e s wall, %M KiB peak" "$tool" info "$movie" >/dev/null
        /usr/bin/time -f "ffprobe -show_streams -show_format: %e s wall, %M KiB peak" \
            ffprobe -v error -show_streams -show_format -of json "$movie" >/dev/null
    done
fi
