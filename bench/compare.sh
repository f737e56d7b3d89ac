#!/bin/sh
# Times two or more commands side by side: each round runs every command once, in the order
# given, and the rounds repeat, so that a slow spell on a shared machine falls on all of them
# alike. Prints each command's minimum, median and maximum wall time and its median against
# the first command's.
#
#   bench/compare.sh [-n runs] [-w warm-up rounds] [-o results file] [--] label command ...
#
# Labels are single words. Each command is one argument, run by sh -c with its output thrown away (its errors shown); a
# command that fails stops the comparison. The results file, when asked for, gets one line a
# command, "label min median max" in seconds, for scripts that combine figures.
set -eu
runs=5
warm=0
out=
usage() {
    echo "usage: compare.sh [-n runs] [-w warm-up rounds] [-o results file] [--] label command ..." >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
    -n) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    -w) [ $# -ge 2 ] || usage; warm=$2; shift 2 ;;
    -o) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
    esac
done
case $runs in '' | *[!0-9]* | 0) usage ;; esac
case $warm in '' | *[!0-9]*) usage ;; esac
[ $# -ge 4 ] && [ $(($# % 2)) -eq 0 ] || usage

times=$(mktemp -d "${TMPDIR:-/tmp}/compare.XXXXXX")
trap 'rm -rf "$times"' EXIT INT TERM

# Nanoseconds since the epoch, from GNU date.
now() { date +%s%N; }

# One timed run of command $2; appends the seconds to the file for command number $1.
timed() {
    start=$(now)
    if ! sh -c "$2" >/dev/null; then
        echo "compare.sh: failed: $2" >&2
        exit 1
    fi
    end=$(now)
    echo "$1 $((end - start))" | awk '{ printf "%.6f\n", $2 / 1e9 }' >>"$times/$1"
}

round=0
while [ $round -lt $((warm + runs)) ]; do
    i=0
    n=$#
    k=0
    while [ $k -lt $n ]; do
        eval "cmd=\${$((k + 2))}"
        i=$((i + 1))
        if [ $round -lt "$warm" ]; then
            sh -c "$cmd" >/dev/null || { echo "compare.sh: failed: $cmd" >&2; exit 1; }
        else
            timed $i "$cmd"
        fi
        k=$((k + 2))
    done
    round=$((round + 1))
done

# min, median (the mean of the middle two for an even count) and max of one file.
stats() {
    sort -n "$1" | awk '{ v[NR] = $1 }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%.4f %.4f %.4f\n", v[1], m, v[NR] }'
}

[ -z "$out" ] || : >"$out"
printf '%-28s %9s %9s %9s %8s\n' "" "min s" "median s" "max s" "ratio"
i=0
first=
k=0
while [ $k -lt $n ]; do
    eval "label=\${$((k + 1))}"
    i=$((i + 1))
    s=$(stats "$times/$i")
    median=$(echo "$s" | awk '{ print $2 }')
    [ -n "$first" ] || first=$median
    echo "$label $s $first" | awk '{ printf "%-28s %9.3f %9.3f %9.3f %8.3f\n", $1, $2, $3, $4, $3 / $5 }'
    [ -z "$out" ] || echo "$label $s" >>"$out"
    k=$((k + 2))
done
echo "($runs runs each, interleaved; ratio: median against the first command's)"
