#!/bin/sh
# Builds qtsource and runs its main job on a sample movie: scripts/main-job.sh [MOVIE]
set -eu
cd "$(dirname "$0")/.."
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
build=build/release
tool="$build/tools/qtsource"
if [ ! -x "$tool" ]; then
    echo "main-job: built every layer into $build, but the qtsource tool is missing." >&2
    exit 1
fi

# The registry of this build, not the user's.
QTSOURCE_REGISTRY="$PWD/$build/main-job/registry"
export QTSOURCE_REGISTRY
out="$PWD/$build/main-job"
mkdir -p "$out/frames"
rm -f "$out"/frames/*.png

"$tool" register

if [ "$#" -ge 1 ]; then
    movie="$1"
else
    movie="$out/sample.mov"
    echo "main-job: making a sample movie (H.264 + AAC, 3 s) with ffmpeg: $movie"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i testsrc2=size=480x270:rate=25 \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -ac 2 \
        -t 3 -c:v libx264 -pix_fmt yuv420p -preset veryfast -c:a aac -b:a 128k "$movie"
fi

echo
echo "== qtsource info $movie"
"$tool" info "$movie"
echo
echo "== qtsource play (RGB32 frames as PNG, sound as WAV, framemd5)"
"$tool" play "$movie" --video "$out/frames/frame%d.png" --audio "$out/sound.wav" \
    --framemd5 "$out/play.framemd5"
echo
echo "== qtsource play (YUY2 as Y4M, from 1 s on)"
"$tool" play "$movie" --format yuy2 --start 1 --video "$out/video.y4m"
echo
echo "== qtsource thumbs"
"$tool" thumbs "$movie" -o "$out/thumbs.png" --count 8
echo
echo "main-job: outputs in $out:"
echo "  frames/frame*.png  every frame (RGB32, upright)"
echo "  sound.wav          the sound"
echo "  play.framemd5      what the pins delivered"
echo "  video.y4m          the frames from 1 s on as YUY2, written 4:2:2 planar"
echo "  thumbs.png         a contact sheet of 8 frames"
echo "  registry           the registry the module was registered in"
