#!/bin/sh
# Builds qtsource and runs its main job on a sample movie: scripts/main-job.sh [MOVIE]
# It writes what the movie has: frames, a Y4M and a contact sheet of its video, a WAV of its
# sound. QTSOURCE_JOBS sets the build's parallel jobs (default: every core). QTSOURCE_TOOL
# names an already built tool to use instead of building (its module beside it), and
# QTSOURCE_MAIN_JOB_OUT the output folder (default build/release/main-job).
set -eu
# A movie named relative to where the job was started.
movie=""
if [ "$#" -ge 1 ]; then
    case "$1" in
        /*) movie="$1" ;;
        *) movie="$PWD/$1" ;;
    esac
fi
cd "$(dirname "$0")/.."
build=build/release
if [ -n "${QTSOURCE_TOOL:-}" ]; then
    tool="$QTSOURCE_TOOL"
else
    jobs="${QTSOURCE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
    ffmpeg_prefix=$(./scripts/build-ffmpeg.sh native | tail -n 1)
    cmake --preset release -DQTSOURCE_FFMPEG_PREFIX="$ffmpeg_prefix" >/dev/null
    cmake --build --preset release -j "$jobs"
    tool="$build/tools/qtsource"
fi
if [ ! -x "$tool" ]; then
    echo "main-job: the qtsource tool is missing: $tool" >&2
    exit 1
fi

out="${QTSOURCE_MAIN_JOB_OUT:-$PWD/$build/main-job}"
# The registry of this job, not the user's.
QTSOURCE_REGISTRY="$out/registry"
export QTSOURCE_REGISTRY
mkdir -p "$out/frames"
rm -f "$out"/frames/*.png "$out/sound.wav" "$out/video.y4m" "$out/thumbs.png" "$out/play.framemd5"

"$tool" register

if [ -z "$movie" ]; then
    movie="$out/sample.mov"
    echo "main-job: making a sample movie (H.264 + AAC, 3 s) with ffmpeg: $movie"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i testsrc2=size=480x270:rate=25 \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -ac 2 \
        -t 3 -c:v libx264 -pix_fmt yuv420p -preset veryfast -c:a aac -b:a 128k "$movie"
fi

echo
echo "== qtsource info $movie"
info="$("$tool" info "$movie")"
printf '%s\n' "$info"
# What the movie has decides what is written: the pins the filter made for it.
video=false
sound=false
case "$info" in *'pin "Video"'*) video=true ;; esac
case "$info" in *'pin "Audio"'*) sound=true ;; esac

# The outputs as the positional words, so that a folder with spaces stays one word.
set --
if $video; then
    set -- "$@" --video "$out/frames/frame%d.png"
fi
if $sound; then
    set -- "$@" --audio "$out/sound.wav"
fi
echo
echo "== qtsource play (RGB32 frames as PNG, sound as WAV, framemd5)"
"$tool" play "$movie" "$@" --framemd5 "$out/play.framemd5"
if $video; then
    echo
    echo "== qtsource play (YUY2 as Y4M, from 1 s on)"
    "$tool" play "$movie" --format yuy2 --start 1 --video "$out/video.y4m"
    echo
    echo "== qtsource thumbs"
    "$tool" thumbs "$movie" -o "$out/thumbs.png" --count 8
fi
echo
echo "main-job: outputs in $out:"
if $video; then
    echo "  frames/frame*.png  every frame (RGB32, upright)"
fi
if $sound; then
    echo "  sound.wav          the sound"
fi
echo "  play.framemd5      what the pins delivered"
if $video; then
    echo "  video.y4m          the frames from 1 s on as YUY2, written 4:2:2 planar"
    echo "  thumbs.png         a contact sheet of 8 frames"
fi
echo "  registry           the registry the module was registered in"
