#!/usr/bin/env bash
# The benchmark. In one run, on the same model line (zaurus-sim --bps, line-relay --bps):
# MuPut and MuGet against zaurus-sim, paced to 19,200 bps and unpaced, and, when lrzsz
# is there, its XMODEM-1K (sx -k / rx) and ZMODEM (sz / rz) over line-relay at the same
# pace; three file sizes each, medians of several runs, then ratios ours/theirs. Then
# the simulator's own peak memory, in those runs and in a MuPut and a MuGet of a large
# file (unpaced, one run each).
# It is not a test: CI does not run it and nothing here judges a time.
#
# Knobs (environment): BENCH_BPS (19200), BENCH_REPS (3), BENCH_PACED_KIB ("16 64 256"),
# BENCH_UNPACED_KIB ("256 1024 4096"; "" leaves either out), BENCH_BLOCK (247, the
# simulator's reply block), BENCH_SIDE_BY_SIDE (1: the paced repetitions of one case run
# at once, each on a line of its own; 0: one after another), BENCH_CASES ("MuPut MuGet
# xmodem zmodem sim-memory flushes"), BENCH_SIM_MIB (64, the large file of the
# simulator's memory case), BENCH_KEEP (1: keep the work folder; it is kept anyway when
# a run failed).
# The adapter case: the same paced line with the PC behind a model USB-serial adapter
# whose latency timer hands received bytes over in bursts (zaurus-sim --burst-ms,
# line-relay --burst-ms): BENCH_ADAPTER_MS ("0 16 1": the timer periods, 0 is none;
# "" leaves the case out), BENCH_ADAPTER_KIB (64, the file size).
# The flushes: MuGet fetching COUNT files of KIB KiB each in one run, over older copies,
# with its flushes and with them turned off (tests/support/file_calls.cc): BENCH_FLUSH_PACED
# ("100x1 1x64") and BENCH_FLUSH_UNPACED ("200x4 1x4096").
# The counter: MuPut and MuGet with standard output on a terminal (script(1) gives
# them one), where the count is redrawn with the rate and the time left, and in a file,
# where it is written once; the CPU the terminal's counter costs, as a share of the
# run: BENCH_COUNTER_KIB (64, paced at BENCH_BPS; "" leaves the case out).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=$ROOT/build/bin
BPS=${BENCH_BPS:-19200}
REPS=${BENCH_REPS:-3}
PACED_KIB=${BENCH_PACED_KIB-"16 64 256"}
UNPACED_KIB=${BENCH_UNPACED_KIB-"256 1024 4096"}
BLOCK=${BENCH_BLOCK:-247}
SIDE_BY_SIDE=${BENCH_SIDE_BY_SIDE:-1}
CASES=" ${BENCH_CASES:-MuPut MuGet xmodem zmodem sim-memory flushes counter} "
SIM_KIB=$((${BENCH_SIM_MIB:-64} * 1024))
FLUSH_PACED=${BENCH_FLUSH_PACED-"100x1 1x64"}
FLUSH_UNPACED=${BENCH_FLUSH_UNPACED-"200x4 1x4096"}
ADAPTER_MS=${BENCH_ADAPTER_MS-"0 16 1"}
ADAPTER_KIB=${BENCH_ADAPTER_KIB:-64}
COUNTER_KIB=${BENCH_COUNTER_KIB-64}

say() { echo "$*" >&2; }

# ---- what the benchmark needs ----
bash scripts/deps.sh || exit 1
cmake -S . -B build -DBUILD_TESTING=ON >/dev/null || exit 1  # file-calls is test support
cmake --build build -j"$(nproc)" --target MuPut MuGet zaurus-sim line-relay bench-measure file-calls >/dev/null || exit 1

have_lrzsz() { command -v sx >/dev/null && command -v rx >/dev/null && command -v sz >/dev/null && command -v rz >/dev/null; }
LRZSZ=1
if ! have_lrzsz; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo -n"
  say "installing lrzsz with apt-get"
  { $sudo_cmd apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq lrzsz; } >/dev/null 2>&1
  if ! have_lrzsz; then
    LRZSZ=0
    say "lrzsz is not installed and apt-get could not install it: its rows are left out"
  fi
fi

WORK=$(mktemp -d /tmp/zl-bench.XXXXXX)
RESULTS=$WORK/results.txt
COUNTER=$WORK/counter.txt
ADAPTER_RESULTS=$WORK/adapter.txt
SIM_RESULTS=$WORK/sim-memory.txt
FLUSHES=$WORK/flushes.txt
: >"$RESULTS"
: >"$ADAPTER_RESULTS"
: >"$SIM_RESULTS"
: >"$FLUSHES"
: >"$COUNTER"
# Where the runs below write, and the adapter they run behind: BURST is the latency
# timer in ms (0: none); SIDE says which lrzsz program sits behind it (sender or
# receiver; empty: no adapter, both rows are kept).
# TAG keeps their work folders apart from those of the other cases.
OUT=$RESULTS
BURST=0
SIDE=""
TAG=""
cleanup() {
  # Only what this script started: the background jobs of this shell.
  local pids
  pids=$(jobs -p)
  [ -n "$pids" ] && kill $pids 2>/dev/null
  if [ "${BENCH_KEEP:-0}" = 1 ] || awk '$9 != 0 || $10 != "yes" { bad = 1 } END { exit !bad }' "$RESULTS" "$ADAPTER_RESULTS" "$SIM_RESULTS" ||
    awk '$10 != 0 || $11 != "yes" { bad = 1 } END { exit !bad }' "$FLUSHES" "$COUNTER"; then
    say "work folder kept: $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT

mkdir -p "$WORK/data"
big=""
[[ $CASES == *" sim-memory "* ]] && big=$SIM_KIB
for kib in $(printf '%s\n' $PACED_KIB $UNPACED_KIB $ADAPTER_KIB $COUNTER_KIB $big | sort -nu); do
  head -c $((kib * 1024)) /dev/urandom >"$WORK/data/$kib"
done

# Waits (at most 10 s) until a file has at least n lines.
wait_lines() {
  for _ in $(seq 200); do
    [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ] && return 0
    sleep 0.05
  done
  return 1
}

# Seconds a run may take before it is called stuck: three times the line time, plus a minute.
time_limit() {
  local kib=$1 bps=$2
  [ "$bps" -gt 0 ] || bps=19200
  echo $((kib * 1024 * 30 / bps + 60))
}

# Every run adds a line to $RESULTS: program, bps (0: unpaced), KiB, run, wall s,
# user s, system s, peak RSS KiB, exit status, received file equal (yes/no), and 1
# when a program had to be stopped after the transfer, the adapter's timer in ms, and
# the simulator's peak RSS KiB (0 for lrzsz).

# One of ours: MuPut or MuGet against its own zaurus-sim, both measured.
run_ours() {
  local tool=$1 bps=$2 kib=$3 rep=$4
  local d=$WORK/run/$tool-$bps-$kib-$rep$TAG name=F$kib.BIN limit
  limit=$(time_limit "$kib" "$bps")
  mkdir -p "$d/pc" "$d/za"
  if [ "$tool" = MuPut ]; then cp "$WORK/data/$kib" "$d/pc/$name"; else cp "$WORK/data/$kib" "$d/za/$name"; fi
  "$BIN/bench-measure" "$d/sim.cost" "$BIN/zaurus-sim" --dir "$d/za" --bps "$bps" --burst-ms "$BURST" \
    --block-size "$BLOCK" --time-limit $((limit + 60)) >"$d/sim.out" 2>"$d/sim.err" &
  local sim=$!
  if wait_lines "$d/sim.out" 1; then
    local tty
    tty=$(head -n 1 "$d/sim.out")
    (cd "$d/pc" && exec timeout "$limit" "$BIN/bench-measure" "$d/cost" "$BIN/$tool" -y "-p$tty" "$name" \
      </dev/null >"$d/tool.out" 2>"$d/tool.err")
  fi
  kill "$sim" 2>/dev/null
  wait "$sim" 2>/dev/null
  local same=no
  cmp -s "$d/pc/$name" "$d/za/$name" && same=yes
  [ -s "$d/cost" ] || echo "0 0 0 0 1 0 0" >"$d/cost"
  [ -s "$d/sim.cost" ] || echo "0 0 0 0 1 0 0" >"$d/sim.cost"
  echo "$tool $bps $kib $rep $(cut -d' ' -f1-5 "$d/cost") $same 0 $BURST $(cut -d' ' -f4 "$d/sim.cost")" >>"$OUT"
  # The large files of the memory case are not kept.
  [ "$kib" -lt "$SIM_KIB" ] || rm -f "$d/pc/$name" "$d/za/$name"
}

# One lrzsz transfer over its own line-relay; both programs are measured. The
# transfer lasts from the start of the second program to the end of the first: lrzsz
# flushes the line as it exits, and a pty, having no wire to hold it, may drop the
# last byte the other side waits for. That side is stopped after a few seconds.
run_lrzsz() {
  local proto=$1 bps=$2 kib=$3 rep=$4
  local d=$WORK/run/$proto-$bps-$kib-$rep$TAG name=f$kib.bin limit
  limit=$(time_limit "$kib" "$bps")
  mkdir -p "$d/tx" "$d/rx"
  cp "$WORK/data/$kib" "$d/tx/$name"
  "$BIN/line-relay" --bps "$bps" --burst-ms "$BURST" --time-limit $((limit + 60)) >"$d/relay.out" 2>"$d/relay.err" &
  local relay=$!
  local sender=sz receiver=rz send=(sz -b -q "$name") recv=(rz -b -q)
  if [ "$proto" = xmodem ]; then
    sender=sx-k receiver=rx send=(sx -k -b -q "$name") recv=(rx -c -b -q "$name")
  fi
  local stopped=0
  if wait_lines "$d/relay.out" 2; then
    local a b
    a=$(sed -n 1p "$d/relay.out")
    b=$(sed -n 2p "$d/relay.out")
    # End A is the one behind the adapter.
    [ "$SIDE" = receiver ] && { a=$(sed -n 2p "$d/relay.out"); b=$(sed -n 1p "$d/relay.out"); }
    # The sender first, and time for it to set up its port (which flushes its input)
    # before the receiver's first call comes.
    (cd "$d/tx" && exec timeout "$limit" "$BIN/bench-measure" "$d/send.cost" "${send[@]}" \
      <"$a" >"$a" 2>"$d/send.err") &
    local tx=$!
    sleep 0.3
    (cd "$d/rx" && exec timeout "$limit" "$BIN/bench-measure" "$d/recv.cost" "${recv[@]}" \
      <"$b" >"$b" 2>"$d/recv.err") &
    local rx=$!
    while kill -0 "$tx" 2>/dev/null && kill -0 "$rx" 2>/dev/null; do sleep 0.05; done
    for _ in $(seq 60); do
      kill -0 "$tx" 2>/dev/null || kill -0 "$rx" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$tx" 2>/dev/null || kill -0 "$rx" 2>/dev/null; then
      stopped=1
      kill "$tx" "$rx" 2>/dev/null
    fi
    wait "$tx" "$rx" 2>/dev/null
  fi
  kill "$relay" 2>/dev/null
  wait "$relay" 2>/dev/null
  local same=no
  cmp -s "$d/tx/$name" "$d/rx/$name" && same=yes
  [ -s "$d/send.cost" ] || echo "0 0 0 0 1 0 0" >"$d/send.cost"
  [ -s "$d/recv.cost" ] || echo "0 0 0 0 1 0 0" >"$d/recv.cost"
  local transfer
  transfer=$(cat "$d/send.cost" "$d/recv.cost" | awk '
    NR == 1 { s1 = $6; e1 = $7 } NR == 2 { s2 = $6; e2 = $7 }
    END { s = s1 > s2 ? s1 : s2; e = e1 < e2 ? e1 : e2; printf "%.6f", (e > s) ? e - s : 0 }')
  # The exit status of a program stopped that way does not count against the transfer.
  [ "$SIDE" = receiver ] ||
    echo "$sender $bps $kib $rep $transfer $(cut -d' ' -f2-4 "$d/send.cost") 0 $same $stopped $BURST 0" >>"$OUT"
  [ "$SIDE" = sender ] ||
    echo "$receiver $bps $kib $rep $transfer $(cut -d' ' -f2-4 "$d/recv.cost") 0 $same $stopped $BURST 0" >>"$OUT"
}

# MuGet fetching COUNT files of KIB KiB in one run over older copies of them, with its
# flushes ("flushed") or with fsync turned into a no-op by the preloaded file-calls
# ("unflushed"). Adds to $FLUSHES: variant, bps, count, KiB, run, wall s, user s,
# system s, peak RSS KiB, exit status, all files equal (yes/no), 0.
run_flushes() {
  local variant=$1 bps=$2 shape=$3 rep=$4
  local count=${shape%x*} kib=${shape#*x}
  local d=$WORK/run/flush-$variant-$bps-$shape-$rep limit i names=()
  limit=$(time_limit $((count * kib + count)) "$bps")
  mkdir -p "$d/pc" "$d/za"
  for i in $(seq -f '%04g' "$count"); do
    head -c $((kib * 1024)) /dev/urandom >"$d/za/F$i.BIN"
    echo old >"$d/pc/F$i.BIN"
    names+=("F$i.BIN")
  done
  local preload=()
  [ "$variant" = unflushed ] && preload=(env LD_PRELOAD="$ROOT/build/lib/file-calls.so" FILE_CALLS_SKIP_FSYNC=1)
  "$BIN/zaurus-sim" --dir "$d/za" --bps "$bps" --block-size "$BLOCK" --time-limit $((limit + 60)) \
    >"$d/sim.out" 2>"$d/sim.err" &
  local sim=$!
  if wait_lines "$d/sim.out" 1; then
    local tty
    tty=$(head -n 1 "$d/sim.out")
    (cd "$d/pc" && exec timeout "$limit" "$BIN/bench-measure" "$d/cost" "${preload[@]}" "$BIN/MuGet" -y "-p$tty" \
      "${names[@]}" </dev/null >"$d/tool.out" 2>"$d/tool.err")
  fi
  kill "$sim" 2>/dev/null
  wait "$sim" 2>/dev/null
  local same=yes
  for i in "${names[@]}"; do cmp -s "$d/pc/$i" "$d/za/$i" || same=no; done
  [ -s "$d/cost" ] || echo "0 0 0 0 1 0 0" >"$d/cost"
  echo "$variant $bps $count $kib $rep $(cut -d' ' -f1-5 "$d/cost") $same 0" >>"$FLUSHES"
}

# MuPut or MuGet with standard output on a terminal ("terminal", through script(1)) or
# in a file ("file"). Adds to $COUNTER: tool, output, bps, KiB, run, wall s, user s,
# system s, peak RSS KiB, exit status, file equal (yes/no).
run_counter() {
  local out=$1 bps=$2 kib=$3 rep=$4 tool
  for tool in MuPut MuGet; do
    local d=$WORK/run/counter-$tool-$out-$bps-$kib-$rep name=F$kib.BIN limit
    limit=$(time_limit "$kib" "$bps")
    mkdir -p "$d/pc" "$d/za"
    if [ "$tool" = MuPut ]; then cp "$WORK/data/$kib" "$d/pc/$name"; else cp "$WORK/data/$kib" "$d/za/$name"; fi
    "$BIN/zaurus-sim" --dir "$d/za" --bps "$bps" --block-size "$BLOCK" --time-limit $((limit + 60)) \
      >"$d/sim.out" 2>"$d/sim.err" &
    local sim=$!
    if wait_lines "$d/sim.out" 1; then
      local tty command
      tty=$(head -n 1 "$d/sim.out")
      command=$(printf '%q ' timeout "$limit" "$BIN/bench-measure" "$d/cost" "$BIN/$tool" -y "-p$tty" "$name")
      if [ "$out" = terminal ]; then
        (cd "$d/pc" && exec script -qec "$command 2>$(printf '%q' "$d/tool.err")" /dev/null </dev/null >"$d/tool.out")
      else
        (cd "$d/pc" && eval "$command" </dev/null >"$d/tool.out" 2>"$d/tool.err")
      fi
    fi
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    local same=no
    cmp -s "$d/pc/$name" "$d/za/$name" && same=yes
    [ -s "$d/cost" ] || echo "0 0 0 0 1 0 0" >"$d/cost"
    echo "$tool $out $bps $kib $rep $(cut -d' ' -f1-5 "$d/cost") $same" >>"$COUNTER"
  done
}

# All repetitions of one case; paced ones side by side unless asked otherwise.
run_case() {
  local kind=$1 what=$2 bps=$3 kib=$4
  say "  $what, $kib KiB, $([ "$bps" -gt 0 ] && echo "$bps bps" || echo unpaced), $REPS runs"
  local rep
  for rep in $(seq "$REPS"); do
    if [ "$bps" -gt 0 ] && [ "$SIDE_BY_SIDE" = 1 ]; then
      "run_$kind" "$what" "$bps" "$kib" "$rep" &
    else
      "run_$kind" "$what" "$bps" "$kib" "$rep"
    fi
  done
  wait
}

START=$(date +%s)
say "benchmark: work folder $WORK"
for bps in 0 "$BPS"; do
  sizes=$UNPACED_KIB
  [ "$bps" -gt 0 ] && sizes=$PACED_KIB
  for kib in $sizes; do
    for what in MuPut MuGet xmodem zmodem; do
      [[ $CASES == *" $what "* ]] || continue
      kind=ours
      if [ "$what" = xmodem ] || [ "$what" = zmodem ]; then
        [ "$LRZSZ" = 1 ] || continue
        kind=lrzsz
      fi
      run_case "$kind" "$what" "$bps" "$kib"
    done
  done
done

# The adapter case: every program of one timer period at once (each on a line of its
# own), ours behind the adapter, and of lrzsz the side that plays the PC's part:
# the sender beside MuPut, the receiver beside MuGet.
OUT=$ADAPTER_RESULTS
for BURST in $ADAPTER_MS; do
  say "  adapter timer $BURST ms, $ADAPTER_KIB KiB, $BPS bps, $REPS runs each"
  for what in MuPut MuGet xmodem:sender xmodem:receiver zmodem:sender zmodem:receiver; do
    [[ $CASES == *" ${what%%:*} "* ]] || continue
    kind=ours SIDE=""
    if [[ $what == *:* ]]; then
      [ "$LRZSZ" = 1 ] || continue
      kind=lrzsz SIDE=${what#*:}
    fi
    TAG=-adapter$BURST$SIDE
    for rep in $(seq "$REPS"); do
      if [ "$SIDE_BY_SIDE" = 1 ]; then
        "run_$kind" "${what%%:*}" "$BPS" "$ADAPTER_KIB" "$rep" &
      else
        "run_$kind" "${what%%:*}" "$BPS" "$ADAPTER_KIB" "$rep"
      fi
    done
  done
  wait
done
SIDE=""

# The simulator's memory: one large file each way.
if [[ $CASES == *" sim-memory "* ]]; then
  OUT=$SIM_RESULTS BURST=0 TAG=""
  for what in MuPut MuGet; do
    say "  the simulator's memory: $what, $SIM_KIB KiB, unpaced, 1 run"
    run_ours "$what" 0 "$SIM_KIB" 1
  done
fi

if [[ $CASES == *" flushes "* ]]; then
  for bps in 0 "$BPS"; do
    shapes=$FLUSH_UNPACED
    [ "$bps" -gt 0 ] && shapes=$FLUSH_PACED
    for shape in $shapes; do
      for variant in flushed unflushed; do run_case flushes "$variant" "$bps" "$shape"; done
    done
  done
fi
if [[ $CASES == *" counter "* ]] && [ -n "$COUNTER_KIB" ]; then
  for out in terminal file; do run_case counter "$out" "$BPS" "$COUNTER_KIB"; done
fi
ELAPSED=$(($(date +%s) - START))

# ---- the report ----
echo "- run: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
echo "- lrzsz: $([ "$LRZSZ" = 1 ] && sx --version 2>&1 | head -n 1 || echo 'not installed')"
echo "- $REPS runs per case, medians; paced runs side by side: $([ "$SIDE_BY_SIDE" = 1 ] && echo yes || echo no); took $ELAPSED s"
echo "- work folder's file system (where MuGet's flushes go): $(df -T "$WORK" | awk 'NR == 2 { print $2 }')"
echo
# Shared by both reports.
AWK_COMMON='
function median(list,    n, v, i, j, t) {
  n = split(list, v, " ")
  for (i = 2; i <= n; i++) { t = v[i] + 0; for (j = i - 1; j >= 1 && v[j] + 0 > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
# File bytes per second that each protocol could move at best over this line.
function ceiling(tool, line) {
  if (tool == "MuPut") return line * 247 / 258
  if (tool == "MuGet") return line * block / (block + 11)
  if (tool == "sx-k" || tool == "rx") return line * 1024 / 1030
  return line
}
'
[ -s "$RESULTS" ] && awk -v bps="$BPS" -v block="$BLOCK" -v reps="$REPS" "$AWK_COMMON"'
{
  key = $1 SUBSEP $2 SUBSEP $3
  if (!(key in n)) { order[++cases] = key }
  n[key]++
  wall[key] = wall[key] " " $5
  cpu[key] = cpu[key] " " ($6 + $7)
  rss[key] = rss[key] " " $8
  if ($9 == 0 && $10 == "yes") good[key]++
  if (($1 == "sx-k" || $1 == "sz") && $11 == 1) stopped++
  if ($1 == "sx-k" || $1 == "sz") transfers++
}
END {
  line = bps / 10
  for (c = 1; c <= cases; c++) {
    split(order[c], k, SUBSEP)
    key = order[c]; bytes = k[3] * 1024
    W[key] = median(wall[key]); C[key] = median(cpu[key]); R[key] = median(rss[key])
    rate[key] = W[key] > 0 ? bytes / W[key] : 0
    share[key] = W[key] > 0 ? 100 * C[key] / W[key] : 0
    permib[key] = C[key] / (bytes / 1048576)
    percpu[key] = C[key] > 0 ? bytes / C[key] : 0
  }
  for (pass = 1; pass <= 2; pass++) {
    paced = pass == 2
    if (paced) {
      printf "## Paced at %d bps: the line carries at most %d bytes per second\n\n", bps, line
      print "| program | size KiB | wall s | file B/s | of the line | of its ceiling (B/s) | CPU s | CPU of wall | CPU s per MiB | peak RSS KiB | equal |"
      print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
    } else {
      print "## Unpaced: the pseudo-terminals as fast as they go\n"
      print "| program | size KiB | wall s | file B/s | wall s per MiB | CPU s | CPU of wall | file B per CPU s | peak RSS KiB | equal |"
      print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"
    }
    for (c = 1; c <= cases; c++) {
      split(order[c], k, SUBSEP)
      if ((k[2] > 0) != paced) continue
      key = order[c]
      eq = good[key] == n[key] ? "yes" : good[key] + 0 "/" n[key]
      if (paced)
        printf "| %s | %d | %.2f | %.0f | %.1f%% | %.1f%% (%.0f) | %.3f | %.2f%% | %.3f | %d | %s |\n", k[1], k[3], W[key], rate[key], 100 * rate[key] / line, 100 * rate[key] / ceiling(k[1], line), ceiling(k[1], line), C[key], share[key], permib[key], R[key], eq
      else
        printf "| %s | %d | %.3f | %.0f | %.3f | %.3f | %.1f%% | %.0f | %d | %s |\n", k[1], k[3], W[key], rate[key], W[key] / (k[3] / 1024), C[key], share[key], percpu[key], R[key], eq
    }
    print ""
  }
  # Growth with size: what each further KiB cost, from one size to the next. A
  # protocol at its steady pace shows the same figure for both steps.
  print "## Growth with size: the cost of the bytes added from one size to the next\n"
  print "| program | pace | sizes KiB | added file B/s | of its ceiling | added wall s per MiB |"
  print "|---|---|---|---:|---:|---:|"
  for (c = 1; c <= cases; c++) {
    split(order[c], k, SUBSEP)
    prev = ""
    for (d = c - 1; d >= 1; d--) { split(order[d], m, SUBSEP); if (m[1] == k[1] && m[2] == k[2]) { prev = order[d]; break } }
    if (prev == "") continue
    split(prev, m, SUBSEP)
    dt = W[order[c]] - W[prev]; db = (k[3] - m[3]) * 1024
    if (dt <= 0) continue
    pace = k[2] > 0 ? k[2] " bps" : "unpaced"
    own = k[2] > 0 ? sprintf("%.1f%%", 100 * db / dt / ceiling(k[1], line)) : "-"
    printf "| %s | %s | %d to %d | %.0f | %s | %.3f |\n", k[1], pace, m[3], k[3], db / dt, own, dt / (db / 1048576)
  }
  print ""
  for (c = 1; c <= cases; c++) if (good[order[c]] != n[order[c]]) failed++
  if (failed > 0)
    printf "%d case(s) had a run whose file did not arrive whole or whose program failed; the work folder is kept.\n\n", failed
  if (transfers > 0)
    printf "lrzsz: in %d of %d transfers one side was still waiting for a last byte 3 s after the other had ended, and was stopped (the transfer itself was over).\n\n", stopped, transfers
  # Ours against theirs, case by case.
  print "## Ratios ours/theirs (above 1: ours has more of it)\n"
  print "| pair | size KiB | file B/s, paced | share of own ceiling | CPU of wall, paced | CPU s per MiB, paced | peak RSS, paced | file B per CPU s, unpaced (size KiB) |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|"
  np = split("MuPut:sx-k MuPut:sz MuGet:rx MuGet:rz", pairs, " ")
  for (p = 1; p <= np; p++) {
    split(pairs[p], t, ":")
    for (c = 1; c <= cases; c++) {
      split(order[c], k, SUBSEP)
      if (k[1] != t[1] || k[2] == 0) continue
      a = order[c]; b = t[2] SUBSEP k[2] SUBSEP k[3]
      if (!(b in n)) continue
      # The unpaced sizes differ from the paced ones: the same rank stands beside it.
      rank = 0; for (d = 1; d <= cases; d++) { split(order[d], m, SUBSEP); if (m[1] == t[1] && m[2] > 0) { rank++; if (order[d] == a) break } }
      ua = ""; ub = ""; r = 0
      for (d = 1; d <= cases; d++) { split(order[d], m, SUBSEP); if (m[1] == t[1] && m[2] == 0 && ++r == rank) { ua = order[d]; ub = t[2] SUBSEP 0 SUBSEP m[3]; usize = m[3] } }
      unpaced = (ua != "" && (ub in n) && (percpu[ub] > 0)) ? sprintf("%.2f (%d)", percpu[ua] / percpu[ub], usize) : "-"
      cpuWall = (share[b] > 0) ? sprintf("%.2f", share[a] / share[b]) : "-"
      cpuMib = (permib[b] > 0) ? sprintf("%.2f", permib[a] / permib[b]) : "-"
      own = (rate[a] / ceiling(t[1], line)) / (rate[b] / ceiling(t[2], line))
      printf "| %s / %s | %d | %.2f | %.2f | %s | %s | %.2f | %s |\n", t[1], t[2], k[3], rate[a] / rate[b], own, cpuWall, cpuMib, R[a] / R[b], unpaced
    }
  }
  # The sender that moves the same file over the same line: MuPut beside sz, paced.
  shown = 0
  for (c = 1; c <= cases; c++) {
    split(order[c], k, SUBSEP)
    b = "sz" SUBSEP k[2] SUBSEP k[3]
    if (k[1] != "MuPut" || k[2] == 0 || !(b in n)) continue
    if (!shown++) {
      print "\n## MuPut'"'"'s CPU beside sz'"'"'s, paced (goal: at most 3 times)\n"
      print "| size KiB | MuPut CPU s | sz CPU s | MuPut / sz | MuPut of its ceiling | sz of its ceiling |"
      print "|---:|---:|---:|---:|---:|---:|"
    }
    a = order[c]
    times = (C[b] > 0) ? sprintf("%.1f", C[a] / C[b]) : "-"
    printf "| %d | %.4f | %.4f | %s | %.1f%% | %.1f%% |\n", k[3], C[a], C[b], times, 100 * rate[a] / ceiling("MuPut", line), 100 * rate[b] / ceiling("sz", line)
  }
  if (shown) print ""
}' "$RESULTS"

# The simulator's own peak memory: in every run of ours above, and in the large transfers.
awk "$AWK_COMMON"'
$1 == "MuPut" || $1 == "MuGet" {
  key = $1 SUBSEP $2 SUBSEP $3 SUBSEP $12
  if (!(key in rss)) order[++cases] = key
  rss[key] = rss[key] " " $13
  runs[key]++
  if ($9 == 0 && $10 == "yes") good[key]++
}
END {
  if (cases == 0) exit
  print "## The simulator'"'"'s peak memory\n"
  print "| transfer | pace | latency timer | size KiB | runs | zaurus-sim peak RSS KiB (median) | equal |"
  print "|---|---|---|---:|---:|---:|---|"
  for (c = 1; c <= cases; c++) {
    split(order[c], k, SUBSEP)
    pace = k[2] > 0 ? k[2] " bps" : "unpaced"
    timer = k[4] > 0 ? k[4] " ms" : "none"
    eq = good[order[c]] == runs[order[c]] ? "yes" : good[order[c]] + 0 "/" runs[order[c]]
    printf "| %s | %s | %s | %d | %d | %d | %s |\n", k[1], pace, timer, k[3], runs[order[c]], median(rss[order[c]]), eq
  }
  print ""
}' "$RESULTS" "$ADAPTER_RESULTS" "$SIM_RESULTS"

# MuGet's flushes: the same runs with fsync and without.
[ -s "$FLUSHES" ] && awk "$AWK_COMMON"'
{
  key = $2 SUBSEP $3 SUBSEP $4
  if (!(key in seen)) { seen[key] = 1; order[++cases] = key }
  runs[$1, key]++
  wall[$1, key] = wall[$1, key] " " $6
  cpu[$1, key] = cpu[$1, key] " " ($7 + $8)
  if ($10 == 0 && $11 == "yes") good[$1, key]++
}
END {
  print "## MuGet with and without its flushes (fsync of each copy and of its folder)\n"
  print "| pace | files x KiB | wall s, flushed | wall s, unflushed | difference | per file, ms | of the wall | CPU s, flushed | CPU s, unflushed | equal |"
  print "|---|---|---:|---:|---:|---:|---:|---:|---:|---|"
  for (c = 1; c <= cases; c++) {
    split(order[c], k, SUBSEP); key = order[c]
    a = median(wall["flushed", key]); b = median(wall["unflushed", key])
    eq = (good["flushed", key] == runs["flushed", key] && good["unflushed", key] == runs["unflushed", key]) ? "yes" : "no"
    printf "| %s | %d x %d | %.3f | %.3f | %+.3f s | %+.2f | %+.2f%% | %.3f | %.3f | %s |\n", (k[1] > 0 ? k[1] " bps" : "unpaced"), k[2], k[3], a, b, a - b, 1000 * (a - b) / k[2], (b > 0 ? 100 * (a - b) / b : 0), median(cpu["flushed", key]), median(cpu["unflushed", key]), eq
  }
  print ""
}' "$FLUSHES"

# The counter: a terminal's against a file's, the same transfer.
[ -s "$COUNTER" ] && awk "$AWK_COMMON"'
{
  key = $1 SUBSEP $3 SUBSEP $4
  if (!(key in seen)) { seen[key] = 1; order[++cases] = key }
  runs[$2, key]++
  wall[$2, key] = wall[$2, key] " " $6
  cpu[$2, key] = cpu[$2, key] " " ($7 + $8)
  if ($10 == 0 && $11 == "yes") good[$2, key]++
}
END {
  print "## The counter: standard output on a terminal (redrawn with the rate and the time left) and in a file (written once)\n"
  print "| program | pace | KiB | wall s, terminal | wall s, file | CPU s, terminal | CPU s, file | the counter'"'"'s CPU, of the run | equal |"
  print "|---|---|---:|---:|---:|---:|---:|---:|---|"
  for (c = 1; c <= cases; c++) {
    split(order[c], k, SUBSEP); key = order[c]
    wt = median(wall["terminal", key]); wf = median(wall["file", key])
    ct = median(cpu["terminal", key]); cf = median(cpu["file", key])
    eq = (good["terminal", key] == runs["terminal", key] && good["file", key] == runs["file", key]) ? "yes" : "no"
    printf "| %s | %s | %d | %.2f | %.2f | %.4f | %.4f | %+.3f%% | %s |\n", k[1], (k[2] > 0 ? k[2] " bps" : "unpaced"), k[3], wt, wf, ct, cf, (wt > 0 ? 100 * (ct - cf) / wt : 0), eq
  }
  print ""
}' "$COUNTER"

[ -s "$ADAPTER_RESULTS" ] || exit 0
echo
awk -v bps="$BPS" -v block="$BLOCK" -v timers="$ADAPTER_MS" "$AWK_COMMON"'
{
  key = $1 SUBSEP $12
  n[key]++
  wall[key] = wall[key] " " $5
  cpu[key] = cpu[key] " " ($6 + $7)
  if ($9 == 0 && $10 == "yes") good[key]++
  kib = $3
}
END {
  line = bps / 10
  nt = split(timers, timer, " ")
  np = split("MuPut sx-k sz MuGet rx rz", program, " ")
  printf "## Behind a USB-serial adapter: paced at %d bps, %d KiB, received bytes handed over when the latency timer fires\n\n", bps, kib
  print "| program | latency timer | wall s | file B/s | of its ceiling | wall s against no timer | CPU s | equal |"
  print "|---|---|---:|---:|---:|---:|---:|---|"
  for (p = 1; p <= np; p++) {
    for (t = 1; t <= nt; t++) {
      key = program[p] SUBSEP timer[t]; base = program[p] SUBSEP 0
      if (!(key in n)) continue
      W = median(wall[key]); rate = W > 0 ? kib * 1024 / W : 0
      against = (base in n) && median(wall[base]) > 0 ? sprintf("%+.1f%%", 100 * (W / median(wall[base]) - 1)) : "-"
      eq = good[key] == n[key] ? "yes" : good[key] + 0 "/" n[key]
      name = timer[t] > 0 ? timer[t] " ms" : "none"
      printf "| %s | %s | %.2f | %.0f | %.1f%% | %s | %.3f | %s |\n", program[p], name, W, rate, 100 * rate / ceiling(program[p], line), against, median(cpu[key]), eq
    }
  }
  print ""
}' "$ADAPTER_RESULTS"
