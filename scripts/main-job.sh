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
    echo "main-job: making a sample movie (H.264 + AAC, 4 s) with ffmpeg: $movie"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i testsrc2=size=640x360:rate=25 \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -ac 2 \
        -t 4 -c:v libx264 -pix_fmt yuv420p -preset veryfast -c:a aac -b:a 128k "$movie"
fi

echo
echo "== qtsource info $movie"
"$tool" info "$movie"
echo
echo "== qtsource play (RGB32 frames as PNG, sound as WAV, framemd5)"
"$tool" play "$movie" --stop 1 --video "$out/frames/frame%d.png" --audio "$out/sound.wav" \
    --framemd5 "$out/play.framemd5"
echo
echo "== qtsource play (YUY2 as Y4M, the whole movie)"
"$tool" play "$movie" --format yuy2 --video "$out/video.y4m"
echo
echo "== qtsource thumbs"
"$tool" thumbs "$movie" -o "$out/thumbs.png" --count 8
echo
echo "main-job: outputs in $out:"
echo "  frames/frame*.png  the first second's frames (RGB32, upright)"
echo "  sound.wav          the first second's sound"
echo "  play.framemd5      what the pins delivered in that second"
echo "  video.y4m          every frame as YUY2, written 4:2:2 planar"
echo "  thumbs.png         a contact sheet of 8 frames"
echo "  registry           the registry the module was registered in"
