#!/bin/sh
# Runs both fuzz targets for a bounded time on a clang build with libFuzzer, AddressSanitizer
# (leak checking on) and UndefinedBehaviorSanitizer, starting from the committed seeds. Any
# crash, leak, sanitizer report, input slower than 20 s or above 2 GiB fails the run; what the
# fuzzer found is left in build/fuzz/artifacts, to be kept as a replay seed in fuzz/corpus.
#
#   fuzz/run-fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"

# libFuzzer's runtime is only a recommendation of Debian's clang.
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libclang-rt-14-dev
fi

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQTSOURCE_FUZZ=ON >/dev/null
cmake --build "$build" --target qtmov_open_fuzz qtmov_play_fuzz

mkdir -p "$build/artifacts"
status=0
for target in open play; do
    # The play target starts from the open target's seeds too.
    seeds="fuzz/corpus/open"
    [ "$target" = play ] && seeds="fuzz/corpus/open fuzz/corpus/play"
    # The fuzzer adds what it finds to the first folder: a scratch copy, not the repository.
    work="$build/corpus-$target"
    rm -rf "$work"
    mkdir -p "$work"
    echo "== fuzzing $target for ${seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/qtmov_${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$work" $seeds >"$build/fuzz-$target.log" 2>&1; then
        echo "fuzz: qtmov_${target}_fuzz found a failure; its input is in $build/artifacts" >&2
        tail -40 "$build/fuzz-$target.log" >&2
        status=1
    else
        grep -E '^stat::number_of_executed_units' "$build/fuzz-$target.log" || true
    fi
done
exit $status
