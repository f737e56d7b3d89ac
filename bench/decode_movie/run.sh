#!/bin/sh
# Times drawing every frame of a 720p H.264 movie into a BGRA world, and exporting a whole
# AAC sound track in 2048-frame spans to 16-bit PCM, each side by side with ffmpeg doing the
# same work on one thread (-pix_fmt bgra -f null, -f s16le) on the same file. The sound side
# uses a ten-minute track of its own, so that decoding, not process start-up, is measured.
# The movies are made here, not kept.
#
#   bench/decode_movie/run.sh <release build folder> [work folder] [runs]
set -eu
build=${1:?usage: run.sh <build folder> [work folder] [runs]}
work=${2:-${TMPDIR:-/tmp}/qtdecode-bench}
runs=${3:-5}
mkdir -p "$work"
movie="$work/720p.mov"
if [ ! -s "$movie" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=f=440:sample_rate=44100 \
        -t 20 -c:v libx264 -preset veryfast -bf 2 -g 60 -pix_fmt yuv420p -c:a aac -ac 2 "$movie"
fi
sound="$work/10min-aac.mov"
if [ ! -s "$sound" ]; then
    ffmpeg -v error -y -f lavfi -i "sine=f=440:sample_rate=44100,aeval=val(0)*0.5|val(0)*0.3:c=stereo" \
        -t 600 -c:a aac "$sound"
fi
bench="$build/bench/decode_movie/qtdecode_bench"
compare="$(cd "$(dirname "$0")" && pwd)/../compare.sh"
echo "frames into BGRA: qtdecode_bench against ffmpeg -threads 1 -pix_fmt bgra -f null"
"$compare" -n "$runs" \
    ffmpeg "ffmpeg -v error -threads 1 -i $movie -filter_threads 1 -an -pix_fmt bgra -f null -" \
    qtdecode_bench "$bench frames $movie"
echo "sound in 2048-frame spans: qtdecode_bench against ffmpeg -threads 1 -f s16le"
"$compare" -n "$runs" \
    ffmpeg "ffmpeg -v error -threads 1 -i $sound -vn -f s16le -y /dev/null" \
    qtdecode_bench "$bench sound $sound"
