#!/bin/sh
# Plays every .xm file under the given folders through `kadmo play` on each device and
# compares the result with `kadmo xm-info`'s verdict: a module xm-info says loads must
# play to its end (exit code 0) on every device, in the play time xm-info gives (to its
# tenth of a second, from the timeline's first and last rows), and one it refuses must be
# refused. Where openmpt123 (and Python 3 with NumPy) is installed, each module that loads
# is also compared with openmpt123's render of it (scripts/compare-notes.py: the notes, a
# pitch-class similarity per second, on a copy without what the player ignores and with
# its rules written out), and one whose notes differ counts as a disagreement. One line
# per module; the last line counts the disagreements.
#   scripts/check-modules.sh [--kadmo PATH] DIR...   (PATH: build/kadmo, as scripts/show.sh builds it)
set -u
kadmo=build/kadmo
if [ "${1:-}" = "--kadmo" ]; then kadmo=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [--kadmo PATH] DIR..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0
total=0
here=$(dirname "$0")
python=
if command -v openmpt123 >/dev/null; then
    for candidate in python3 /usr/bin/python3; do
        if "$candidate" -c 'import numpy' 2>/dev/null; then python=$candidate; break; fi
    done
    [ -n "$python" ] || echo "check-modules: no Python 3 with NumPy (apt-get install python3-numpy): notes not compared" >&2
else
    echo "check-modules: openmpt123 is not installed: notes not compared" >&2
fi
find "$@" -type f -iname '*.xm' | sort > "$work/list"
while IFS= read -r module; do
    total=$((total + 1))
    info=$("$kadmo" xm-info "$module" 2>&1)
    verdict=$(printf '%s\n' "$info" | sed -n 's/^Loads: //p')
    duration=$(printf '%s\n' "$info" | sed -n 's/^Duration: \([^ ]*\).*/\1/p')
    line="$module: ${duration:-no duration}:"
    for device in ultrasound sb44 sb22 none; do
        "$kadmo" play "$module" --headless --device "$device" --wav "$work/out.wav" --timeline "$work/t.txt" \
            >/dev/null 2>"$work/err"
        rc=$?
        if [ "$rc" = 0 ] && [ -n "$duration" ]; then
            played=$(awk -F'\t' '$1 == "row" { if (first == "") first = $2; last = $2 } END { printf "%.3f", (last - first) / 1000 }' "$work/t.txt")
            if ! echo "$duration $played" | awk '{ split($1, t, ":"); d = t[1] * 60 + t[2] - $2; exit !(d < 0.06 && d > -0.06) }'; then
                bad=$((bad + 1))
                line="$line $device played ${played}s"
            fi
        fi
        case "$verdict" in
            yes*) want=0 ;;
            *) want=1 ;;
        esac
        # A verdict that differs by device names the UltraSound's after "UltraSound of".
        case "$verdict" in
            *"with an UltraSound of"*)
                if [ "$device" = ultrasound ]; then
                    case "${verdict#*UltraSound of}" in *": yes"*) want=0 ;; *) want=1 ;; esac
                fi ;;
        esac
        line="$line $device=$rc"
        if [ "$rc" != "$want" ]; then
            bad=$((bad + 1))
            line="$line(expected $want: $(head -c 200 "$work/err" | tr '\n' ' '))"
        fi
    done
    notes=
    if [ -n "$python" ] && [ "${verdict#yes}" != "$verdict" ]; then
        notes=$("$python" "$here/compare-notes.py" --kadmo "$kadmo" "$module")
        [ $? = 1 ] && bad=$((bad + 1))
        notes="; ${notes#"$module: "}"
    fi
    echo "$line ${verdict%%:*}$notes"
done < "$work/list"
echo "$total modules, $bad disagreements"
[ "$bad" -eq 0 ]
