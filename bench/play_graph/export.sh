#!/bin/sh
# Times the tool's sound export against ffmpeg's on one core: ten minutes of 44.1 kHz stereo
# sound in four formats (AAC, 16-bit big-endian PCM 'twos', 24-bit PCM 'in24', ALAC; made
# here, reused while they are in the work folder), each written to a WAV in the work folder
# and, once more, to no file at all:
#
#   ffmpeg-wav   ffmpeg -threads 1 -i movie -c:a pcm_s16le|pcm_s24le out.wav
#   tool-wav     qtsource play movie --audio out.wav
#   ffmpeg-null  the same decode and PCM encode into -f null -
#   tool-null    qtsource play movie (no output: the pin plays to its end into the sink)
#
# and, with a second build folder, the same two tool commands of that build ("before"), in the
# same rounds. Each command writing a WAV overwrites a file of its own, written one round
# before (truncating a file whose pages another command has only just written costs that
# command the write-back of them). Each build's module is registered in a registry of its own in the work folder,
# and each build's tool finds its own libraries (LD_LIBRARY_PATH), so a copied build folder
# works as well as the one it was built in.
#
#   bench/play_graph/export.sh <release build folder> [work folder] [runs] [cpu] [formats] [before build folder]
#
# cpu: one core number for taskset (default 2). formats: any of aac pcm16 in24 alac (default
# all). The figures that matter are tool / ffmpeg of the medians and of the minimums, per
# format and output.
set -eu
usage="usage: export.sh <build folder> [work folder] [runs] [cpu] [formats] [before build folder]"
build=${1:?$usage}
work=${2:-${TMPDIR:-/tmp}/qtplay-bench}
runs=${3:-7}
cpu=${4:-2}
formats=${5:-aac pcm16 in24 alac}
before=${6:-}
case $cpu in '' | *[!0-9]*) echo "export.sh: the cpu is one core number" >&2; exit 2 ;; esac
case $runs in '' | *[!0-9]* | 0) echo "$usage" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
compare="$here/../compare.sh"
pin="taskset -c $cpu"
mkdir -p "$work"

# tool <build folder> <registry>: the command that runs that build's tool with its own
# libraries and registry, after registering its module there.
tool() {
    b=$(cd "$1" && pwd)
    QTSOURCE_REGISTRY="$2" LD_LIBRARY_PATH="$b/platform/com:$b/platform/win32" \
        "$b/tools/qtsource" register "$b/tools/qtsource.ax" >/dev/null
    echo "QTSOURCE_REGISTRY=$2 LD_LIBRARY_PATH=$b/platform/com:$b/platform/win32 $pin $b/tools/qtsource"
}
after=$(tool "$build" "$work/export-registry")
[ -z "$before" ] || earlier=$(tool "$before" "$work/export-registry-before")

for format in $formats; do
    case $format in
    aac) codec=aac out=pcm_s16le ;;
    pcm16) codec=pcm_s16be out=pcm_s16le ;;
    in24) codec=pcm_s24be out=pcm_s24le ;;
    alac) codec=alac out=pcm_s16le ;;
    *) echo "export.sh: formats are aac pcm16 in24 alac" >&2; exit 2 ;;
    esac
    movie="$work/sound-$format.mov"
    if [ ! -s "$movie" ]; then
        # A tone in one channel and noise in the other: nothing a codec could make trivial.
        ffmpeg -v error -y -f lavfi -i sine=f=440:sample_rate=44100 \
            -f lavfi -i anoisesrc=a=0.1:sample_rate=44100 -filter_complex "[0][1]amerge=inputs=2" \
            -t 600 -c:a $codec -ac 2 "$movie"
    fi
    # The tool must write the track's whole duration (ffmpeg's AAC decode keeps the last
    # frame's padding past it).
    sh -c "$after play $movie --audio $work/export-tool.wav" 2>"$work/export-summary.txt"
    frames=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 "$movie")
    case $(cat "$work/export-summary.txt") in
    *": $frames sample frames"*) ;;
    *) echo "export.sh: the tool wrote other than $frames sample frames: $(cat "$work/export-summary.txt")" >&2
       exit 1 ;;
    esac
    ffmpeg="$pin ffmpeg -v error -y -threads 1 -filter_threads 1 -i $movie -c:a $out"
    results="$work/export-$format.txt"
    echo
    echo "$format, 600 s of 44.1 kHz stereo, on cpu $cpu ($(uptime | sed 's/.*load/load/')):"
    if [ -z "$before" ]; then
        "$compare" -n "$runs" -w 1 -o "$results" \
            ffmpeg-wav "$ffmpeg $work/export-ffmpeg.wav" \
            tool-wav "$after play $movie --audio $work/export-tool.wav 2>/dev/null" \
            ffmpeg-null "$ffmpeg -f null -" \
            tool-null "$after play $movie 2>/dev/null"
    else
        "$compare" -n "$runs" -w 1 -o "$results" \
            ffmpeg-wav "$ffmpeg $work/export-ffmpeg.wav" \
            tool-wav "$after play $movie --audio $work/export-tool.wav 2>/dev/null" \
            before-wav "$earlier play $movie --audio $work/export-before.wav 2>/dev/null" \
            ffmpeg-null "$ffmpeg -f null -" \
            tool-null "$after play $movie 2>/dev/null" \
            before-null "$earlier play $movie 2>/dev/null"
    fi
    echo "  after: $(uptime | sed 's/.*load/load/')"
    awk '{ least[$1] = $2; median[$1] = $3 }
         END {
             printf "  tool / ffmpeg to a WAV: medians %.3f, minimums %.3f\n",
                    median["tool-wav"] / median["ffmpeg-wav"], least["tool-wav"] / least["ffmpeg-wav"]
             printf "  tool / ffmpeg to no file: medians %.3f, minimums %.3f\n",
                    median["tool-null"] / median["ffmpeg-null"], least["tool-null"] / least["ffmpeg-null"]
             if ("before-wav" in median) {
                 printf "  before / ffmpeg to a WAV: medians %.3f, minimums %.3f\n",
                        median["before-wav"] / median["ffmpeg-wav"], least["before-wav"] / least["ffmpeg-wav"]
                 printf "  before / ffmpeg to no file: medians %.3f, minimums %.3f\n",
                        median["before-null"] / median["ffmpeg-null"], least["before-null"] / least["ffmpeg-null"]
             }
         }' "$results"
done
