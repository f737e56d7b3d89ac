#!/bin/sh
# Peak memory of two or more commands side by side, interleaved as compare.sh times them: each
# round runs every command once, in the order given. Prints each command's peak resident
# memory (KiB) and wall time, median and minimum.
#
#   bench/peak_memory.sh [-n runs] [--] label command ...
#
# Labels are single words. Each command is one argument, run by sh -c with its output thrown
# away; its peak is the largest process it waited for (GNU time's %M).
set -eu
runs=5
usage() {
    echo "usage: peak_memory.sh [-n runs] [--] label command ..." >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
    -n) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
    esac
done
case $runs in '' | *[!0-9]* | 0) usage ;; esac
[ $# -ge 2 ] && [ $(($# % 2)) -eq 0 ] || usage
memory=$(mktemp -d)
trap 'rm -rf "$memory"' EXIT
round=0
while [ $round -lt "$runs" ]; do
    i=0
    while [ $i -lt $# ]; do
        eval "label=\${$((i + 1))} cmd=\${$((i + 2))}"
        /usr/bin/time -f "%M %e" -a -o "$memory/$label" sh -c "$cmd" >/dev/null 2>&1
        i=$((i + 2))
    done
    round=$((round + 1))
done
i=0
while [ $i -lt $# ]; do
    eval "label=\${$((i + 1))}"
    for column in 1 2; do
        sort -n -k $column "$memory/$label" | awk -v c=$column -v label="$label" '{ v[NR] = $c }
            END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                  if (c == 1) printf "  %-8s peak KiB median %8.0f  minimum %8.0f", label, m, v[1]
                  else printf "   wall s median %6.2f  minimum %6.2f\n", m, v[1] }'
    done
    i=$((i + 2))
done
