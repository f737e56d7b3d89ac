#!/bin/sh
# Times the whole graph (the source filter into two sinks that do not touch the data) playing
# a 20 s 720p H.264 + AAC movie as RGB32 + PCM and as YUY2 + PCM, side by side with ffmpeg
# doing the same decode and conversion on one thread (bgra or yuyv422, the sound to s16) on
# the same file, and with the filter's extra world-to-sample copy measured alone. ffmpeg gets
# the libswscale flags the QuickTime layer uses for a same-size 4:2:0 source (point
# sampling, "neighbor"), and once more its own default flags. The movie is made here, in the
# work folder, and reused while it is there.
#
#   bench/play_graph/run.sh <release build folder> [work folder] [runs] [cpu]
#
# With a cpu number every timed command runs on that one core (taskset), the graph's
# streaming threads sharing it as ffmpeg's single thread does; without, the graph's video and
# sound threads may run on two cores at once.
#
# The figure that matters is graph / (ffmpeg + copy), of the medians and, less disturbed by a
# busy machine, of the minimums: the design costs one frame copy more than ffmpeg. The copy's own process start-up (a one-frame copy) is taken off it. The copy is
# timed twice: between the same two buffers, which a large last-level cache may hold, and
# through enough buffer pairs (64 MB of them or more) that every copy reads and writes memory,
# an upper bound on what it costs beside the decoder.
set -eu
build=${1:?usage: run.sh <build folder> [work folder] [runs] [cpu]}
work=${2:-${TMPDIR:-/tmp}/qtplay-bench}
runs=${3:-5}
cpu=${4:-}
case $cpu in *[!0-9]*) echo "run.sh: the cpu is a number" >&2; exit 2 ;; esac
pin=
[ -z "$cpu" ] || pin="taskset -c $cpu "
here=$(cd "$(dirname "$0")" && pwd)
compare="$here/../compare.sh"
bench="$build/bench/play_graph/qtplay_graph_bench"
mkdir -p "$work"
movie="$work/720p.mov"
if [ ! -s "$movie" ]; then
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=f=440:sample_rate=44100 \
        -t 20 -c:v libx264 -preset veryfast -bf 2 -g 60 -pix_fmt yuv420p -c:a aac -ac 2 "$movie"
fi

# The frame count and size the copy repeats, from ffprobe; the graph must deliver as many.
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$movie")
width=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$movie")
height=$(ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 "$movie")
for layout in rgb32 yuy2; do
    played=$("$bench" play "$movie" $layout)
    echo "$layout: $played"
    case $played in
    "video $frames samples "*) ;;
    *) echo "run.sh: the graph delivered other than $frames frames" >&2; exit 1 ;;
    esac
done

case $width in
'' | *[!0-9]*) echo "run.sh: no video size from ffprobe" >&2; exit 1 ;;
esac
pairs=$(( (64 * 1024 * 1024) / (width * height * 4) + 1 ))
[ $pairs -le 64 ] || pairs=64
ffmpeg="${pin}ffmpeg -v error -threads 1 -filter_threads 1 -i $movie -map 0:v -map 0:a -c:a pcm_s16le"
point="-sws_flags neighbor"

# ratio <results file> <graph label> <ffmpeg label> <copy label> <start-up label>
ratio() {
    awk -v g="$2" -v f="$3" -v c="$4" -v s="$5" '
        { least[$1] = $2; median[$1] = $3 }
        END { copy = median[c] - median[s]
              leastCopy = least[c] - least[s]
              printf "  %s / (%s + copy): %.3f   (copy %.3f s, %.1f %% of %s); of the minimums %.3f\n",
                     g, f, median[g] / (median[f] + copy), copy, 100 * copy / median[f], f,
                     least[g] / (least[f] + leastCopy) }' "$1"
}

for layout in rgb32 yuy2; do
    case $layout in
    rgb32) pix=bgra ;;
    yuy2) pix=yuyv422 ;;
    esac
    results="$work/$layout.txt"
    echo
    echo "$layout + PCM, $frames frames of ${width}x${height}${cpu:+, on cpu $cpu}:"
    "$compare" -n "$runs" -w 1 -o "$results" \
        ffmpeg-neighbor "$ffmpeg -pix_fmt $pix $point -f null -" \
        graph "$pin$bench play $movie $layout" \
        ffmpeg-default "$ffmpeg -pix_fmt $pix -f null -" \
        copy "$pin$bench copy $layout $frames $width $height" \
        copy-startup "$pin$bench copy $layout 1 $width $height" \
        copy-cold "$pin$bench copy $layout $frames $width $height $pairs" \
        copy-cold-startup "$pin$bench copy $layout 1 $width $height $pairs"
    ratio "$results" graph ffmpeg-neighbor copy copy-startup
    ratio "$results" graph ffmpeg-default copy copy-startup
    echo "  with the copy from and to memory (an upper bound on its cost in the graph):"
    ratio "$results" graph ffmpeg-neighbor copy-cold copy-cold-startup
    ratio "$results" graph ffmpeg-default copy-cold copy-cold-startup
done
