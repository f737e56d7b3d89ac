#!/bin/sh
# Runs the fuzz targets for a bounded time on a clang build with libFuzzer, AddressSanitizer
# (leak checking on) and UndefinedBehaviorSanitizer, starting from the committed seeds: the
# QuickTime layer's two for SECONDS each, the target through COM (the filter as an application
# drives it, every target of the build instrumented, the module too) for COM_SECONDS. Any
# crash, leak, sanitizer report, input slower than 20 s, play phase longer than 8 s (the COM
# target aborts) or allocation above 2 GiB fails the run; what the fuzzer found is left in
# build/fuzz/artifacts, to be kept as a replay seed in fuzz/corpus.
#
#   fuzz/run-fuzz.sh [SECONDS [COM_SECONDS]]   (default 60 and 300)
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
com_seconds="${2:-300}"

# libFuzzer's runtime is only a recommendation of Debian's clang.
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libclang-rt-14-dev
fi

build=build/fuzz
# Coverage and the sanitizers in every object, so that the module the COM target loads from
# the registry is instrumented like the target itself.
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
ffmpeg_prefix=$(./scripts/build-ffmpeg.sh native | tail -n 1)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQTSOURCE_FUZZ=ON \
    -DQTSOURCE_FFMPEG_PREFIX="$ffmpeg_prefix" \
    -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" ${QTSOURCE_JOBS:+-j "$QTSOURCE_JOBS"} --target qtmov_open_fuzz qtmov_play_fuzz qtsource_com_fuzz

mkdir -p "$build/artifacts"
status=0
for target in open play com; do
    # The play and COM targets start from the open target's seeds too.
    seeds="fuzz/corpus/open"
    binary="$build/fuzz/qtmov_${target}_fuzz"
    time="$seconds"
    [ "$target" = play ] && seeds="fuzz/corpus/open fuzz/corpus/play"
    if [ "$target" = com ]; then
        seeds="fuzz/corpus/open fuzz/corpus/play fuzz/corpus/com"
        binary="$build/fuzz/qtsource_com_fuzz"
        time="$com_seconds"
    fi
    # The fuzzer adds what it finds to the first folder: a scratch copy, not the repository.
    work="$build/corpus-$target"
    rm -rf "$work"
    mkdir -p "$work"
    echo "== fuzzing $target for ${time}s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$binary" -max_total_time="$time" -timeout=20 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$work" $seeds >"$build/fuzz-$target.log" 2>&1; then
        echo "fuzz: $(basename "$binary") found a failure; its input is in $build/artifacts" >&2
        tail -40 "$build/fuzz-$target.log" >&2
        status=1
    else
        grep -E '^stat::number_of_executed_units' "$build/fuzz-$target.log" || true
    fi
done
exit $status
