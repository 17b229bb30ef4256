#!/bin/bash
# Times the batch render (`kadmo play ... --wav-dir`) of the XM modules under the given
# folders (default: /usr/share/games, where Debian's game packages put theirs; see
# scripts/check-modules.sh) with several numbers of jobs, and prints the speed-up over one
# job beside the target of 0.7 x jobs, and the processor time of all the runs together
# (user and system, the children's included): when that stays as it is while the wall
# time does not fall in step, the processors were busy with something else. The modules are linked into one folder under names
# of their own (two games ship an intro.xm), so that each renders to a file.
#
# The files are written into a work folder under OUT (or --out): by default /dev/shm,
# which is memory, where the system has it, else TMPDIR or /tmp. At many jobs the batch
# writes hundreds of megabytes in a fraction of a second, more than a virtual machine's
# disk takes that fast, so a folder on a disk measures the disk; the script says which
# it is.
#   scripts/batch-bench.sh [--kadmo PATH] [--out DIR] [DIR...]
#   (JOBS="1 2 4 15", REPEAT=3, FORMAT=wav, OUT=/dev/shm)
set -euo pipefail
kadmo=build-release/kadmo
out=${OUT:-}
while [ $# -gt 0 ]; do
    case $1 in
    --kadmo) kadmo=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || set -- /usr/share/games
jobs_list=${JOBS:-"1 2 4 $(nproc)"}
repeat=${REPEAT:-3}
format=${FORMAT:-wav}
if [ -z "$out" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=/dev/shm; else out=${TMPDIR:-/tmp}; fi
fi
[ -d "$out" ] || { echo "batch-bench: the folder $out does not exist" >&2; exit 1; }
work=$(mktemp -d "$out/kadmo-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# tmpfs and ramfs are memory; anything else is taken for a disk.
where=$(stat -f -c %T "$work")
case $where in
tmpfs | ramfs) echo "batch-bench: writing into $work ($where, in memory)" ;;
*)
    echo "batch-bench: writing into $work ($where)"
    echo "batch-bench: note: that folder is on a disk, whose write speed may bound the figures at many jobs;" \
        "OUT=/dev/shm (or another memory folder) measures kadmo alone"
    ;;
esac
mkdir "$work/modules"
n=0
while IFS= read -r module; do
    n=$((n + 1))
    ln -s "$(readlink -f "$module")" "$work/modules/$(printf '%02d' "$n")-$(basename "$module")"
done < <(find "$@" -type f -iname '*.xm' | sort)
[ "$n" -gt 0 ] || { echo "batch-bench: no .xm files under $*" >&2; exit 1; }
echo "batch-bench: $n modules, $(nproc) processors, kadmo $("$kadmo" --version | sed 's/^kadmo //'), --format $format"
echo
echo "| jobs | wall s (best of $repeat) | x one job | target 0.7 x jobs | | CPU s of that run | load average before |"
echo "|---:|---:|---:|---:|---|---:|---:|"
one=
for jobs in $jobs_list; do
    best=
    for ((r = 0; r < repeat; r++)); do
        rm -rf "$work/out"
        load=$(cut -d' ' -f1 /proc/loadavg)
        # A module the player refuses makes the exit code 1; the summary names it.
        /usr/bin/time -f "%e %U %S" -o "$work/time" \
            "$kadmo" play "$work"/modules/*.xm --wav-dir "$work/out" --format "$format" --jobs "$jobs" 2>"$work/err" ||
            [ $? -eq 1 ] || { tail -3 "$work/err" >&2; exit 1; }
        read -r took user system < <(tail -n 1 "$work/time")
        if [ -z "$best" ] || (($(echo "$took < $best" | bc -l))); then
            best=$took
            cpu=$(echo "$user + $system" | bc -l)
            best_load=$load
        fi
    done
    [ -n "$one" ] || one=$best
    speedup=$(echo "$one / $best" | bc -l)
    target=$(echo "0.7 * $jobs" | bc -l)
    met=met
    (($(echo "$speedup >= $target" | bc -l))) || met=missed
    printf '| %s | %.2f | %.2f | %.1f | %s | %.2f | %s |\n' "$jobs" "$best" "$speedup" "$target" "$met" "$cpu" "$best_load"
done
echo
grep -v "^kadmo: \[" "$work/err"
