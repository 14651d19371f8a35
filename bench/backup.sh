#!/usr/bin/env bash
# The backup benchmark: a handheld of COUNT files of KIB KiB (zaurus-sim paced to BPS),
# backed up with one command, `MuGet -y -d <folder> -u '*.*'`, three times: into an
# empty folder, again with nothing changed, and again after CHANGED files changed on
# the handheld; then every file restored with `MuPut -d <folder> '*'` (the handheld
# dates each on its arrival), backed up again, and once more with nothing changed. Beside it the old way, `MuList -fDIR.LST` then `MuGet -fDIR.LST`, which
# fetches everything every time. Prints a Markdown table of wall times (bench-measure)
# and the second run's share of the first.
# It is not a test: CI does not run it and nothing here judges a time.
#
# Knobs (environment): BENCH_BPS (19200), BENCH_COUNT (100), BENCH_KIB (1),
# BENCH_CHANGED (5), BENCH_KEEP (1: keep the work folder).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=$ROOT/build/bin
BPS=${BENCH_BPS:-19200}
COUNT=${BENCH_COUNT:-100}
KIB=${BENCH_KIB:-1}
CHANGED=${BENCH_CHANGED:-5}

say() { echo "$*" >&2; }

bash scripts/deps.sh || exit 1
cmake -S . -B build >/dev/null || exit 1
cmake --build build -j"$(nproc)" --target MuGet MuList MuPut zaurus-sim bench-measure >/dev/null || exit 1

WORK=$(mktemp -d /tmp/zl-backup-bench.XXXXXX)
SIM=""
cleanup() {
  # Only the simulator this script started.
  [ -n "$SIM" ] && kill "$SIM" 2>/dev/null && wait "$SIM" 2>/dev/null
  if [ "${BENCH_KEEP:-0}" = 1 ]; then say "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# The handheld's files, each dated a whole minute in the past, as a handheld's clock
# gives them.
mkdir -p "$WORK/za"
for i in $(seq 1 "$COUNT"); do
  name=$(printf 'F%04d.DAT' "$i")
  head -c $((KIB * 1024)) /dev/urandom >"$WORK/za/$name"
  touch -d '2026-01-02 03:04:00' "$WORK/za/$name"
done

"$BIN/zaurus-sim" --dir "$WORK/za" --bps "$BPS" --time-limit 7200 >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM=$!
for _ in $(seq 1 100); do [ -s "$WORK/sim.out" ] && break; sleep 0.1; done
TTY=$(head -n 1 "$WORK/sim.out")
[ -n "$TTY" ] || { say "zaurus-sim did not start"; exit 1; }

# One measured command from folder $1: its wall seconds; the exit status must be 0.
measure() {
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && "$BIN/bench-measure" "$WORK/cost" "$@" -y "-p$TTY" </dev/null >>"$WORK/tool.out" 2>>"$WORK/tool.err")
  local line status
  line=$(tail -n 1 "$WORK/cost")
  status=$(echo "$line" | cut -d' ' -f5)
  [ "$status" = 0 ] || say "a run ended with status $status: $*"
  printf '%.2f\n' "$(echo "$line" | cut -d' ' -f1)"
}

# Every file of the backup equals the handheld's.
same_files() {
  local n=0
  for f in "$WORK"/za/*; do cmp -s "$f" "$1/$(basename "$f")" && n=$((n + 1)); done
  echo "$n"
}

first=$(measure "$WORK/pc" "$BIN/MuGet" -d zbackup -u '*.*')
first_same=$(same_files "$WORK/pc/zbackup")
second=$(measure "$WORK/pc" "$BIN/MuGet" -d zbackup -u '*.*')
# Changed files: new bytes and a later minute, as an edit on the handheld leaves them.
for i in $(seq 1 "$CHANGED"); do
  name=$(printf 'F%04d.DAT' $((i * (COUNT / CHANGED))))
  head -c $((KIB * 1024)) /dev/urandom >"$WORK/za/$name"
  touch -d '2026-01-02 04:05:00' "$WORK/za/$name"
done
third=$(measure "$WORK/pc" "$BIN/MuGet" -d zbackup -u '*.*')
third_same=$(same_files "$WORK/pc/zbackup")
# A restore of every file: the handheld dates each on its arrival. The backup after
# it fetches each once and finds it identical (the backup's files keep their dates);
# the one after that is back to the listing alone.
restore=$(measure "$WORK/pc" "$BIN/MuPut" -d zbackup '*')
fourth=$(measure "$WORK/pc" "$BIN/MuGet" -d zbackup -u '*.*')
fourth_same=$(same_files "$WORK/pc/zbackup")
fifth=$(measure "$WORK/pc" "$BIN/MuGet" -d zbackup -u '*.*')

# The old way, twice: it has no memory of what it fetched.
old_list=$(measure "$WORK/old" "$BIN/MuList" -fDIR.LST)
old_get=$(measure "$WORK/old" "$BIN/MuGet" -fDIR.LST)
old_list2=$(measure "$WORK/old" "$BIN/MuList" -fDIR.LST)
old_get2=$(measure "$WORK/old" "$BIN/MuGet" -fDIR.LST)

share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%%", 100 * a / b }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }

echo "- run: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -sr)"
echo "- handheld: $COUNT files of $KIB KiB, zaurus-sim at $BPS bps; $CHANGED changed before the third run"
listing=$(stat -c %s "$WORK/old/DIR.LST")
line_time=$(awk -v n="$listing" -v b="$BPS" 'BEGIN { printf "%.2f", n * 10 / b }')
echo "- the listing of '*.*': $listing bytes, $line_time s of line time alone"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "- an unchanged handheld's backup costs $(ratio "$second" "$line_time") times the listing's line time (run 2), $(ratio "$fifth" "$line_time") after a restore (run 5)"
echo
echo "| run | command | wall s | share of the first | files equal |"
echo "|---|---|---|---|---|"
echo "| 1: empty folder | \`MuGet -y -d zbackup -u '*.*'\` | $first | 100% | $first_same of $COUNT |"
echo "| 2: nothing changed | the same | $second | $(share "$second" "$first") | |"
echo "| 3: $CHANGED files changed | the same | $third | $(share "$third" "$first") | $third_same of $COUNT |"
echo "| restore: every file back | \`MuPut -y -d zbackup '*'\` | $restore | $(share "$restore" "$first") | |"
echo "| 4: after the restore | \`MuGet -y -d zbackup -u '*.*'\` | $fourth | $(share "$fourth" "$first") | $fourth_same of $COUNT |"
echo "| 5: again, nothing changed | the same | $fifth | $(share "$fifth" "$first") | |"
echo "| old way, first | \`MuList -y -fDIR.LST\` + \`MuGet -y -fDIR.LST\` | $(sum "$old_list" "$old_get") | $(share "$(sum "$old_list" "$old_get")" "$first") | |"
echo "| old way, again | the same | $(sum "$old_list2" "$old_get2") | $(share "$(sum "$old_list2" "$old_get2")" "$first") | |"
