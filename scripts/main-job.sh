#!/bin/sh
# Builds qtsource and runs its main job on a sample movie: scripts/main-job.sh [MOVIE]
set -eu
cd "$(dirname "$0")/.."
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
build=build/release
if [ ! -x "$build/tools/qtsource" ]; then
    echo "main-job: built every layer into $build."
    echo "main-job: the qtsource tool does not exist yet, so there is no movie to play."
    exit 0
fi
