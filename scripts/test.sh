#!/bin/sh
# Builds one configuration and runs the whole suite: scripts/test.sh [debug|release|asan|tsan]
# QTSOURCE_JOBS sets the parallel jobs of the build and the tests (default: every core).
set -eu
cd "$(dirname "$0")/.."
preset="${1:-debug}"
jobs="${QTSOURCE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The static FFmpeg the build links (built once, then cached).
ffmpeg_prefix=$(./scripts/build-ffmpeg.sh native | tail -n 1)
cmake --preset "$preset" -DQTSOURCE_FFMPEG_PREFIX="$ffmpeg_prefix" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
