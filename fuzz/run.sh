#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ and runs each for FUZZ_SECONDS (default 30),
# after replaying its inputs in fuzz/regressions/<target>/. The fuzzer works on a
# scratch copy of fuzz/corpus/<target>/, so new inputs never land in the tree.
# reply_pty_fuzz takes the same inputs as reply_fuzz: it shares its corpus and dict.
# Exits non-zero when a target finds a crash, and says where the input is.
#   fuzz/run.sh [target ...]      default: all four
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-30}"
build="$root/build-fuzz"
if [ "$#" -gt 0 ]; then targets=("$@"); else targets=(reply_fuzz reply_pty_fuzz listfile_fuzz options_fuzz); fi

# The fuzz preset, with clang and libFuzzer installed when they are missing.
bash "$root/scripts/build.sh" fuzz "${targets[@]}" >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zl-fuzz.XXXXXX")"
failed=0

report_crash() {  # target, log
  echo "$1: FOUND A CRASH. Log: $2"
  grep -E '^fuzz: |ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error|SUMMARY' "$2" |
    head -n 10 | sed 's/^/  /' || true
}

for t in "${targets[@]}"; do
  bin="$build/bin/$t"
  seeds="${t/_pty/}"
  work="$scratch/$t"
  mkdir -p "$work/corpus" "$work/crashes"
  cp -r "$root/fuzz/corpus/$seeds/." "$work/corpus/"
  flags=(-artifact_prefix="$work/crashes/" -dict="$root/fuzz/dict/$seeds.dict" -timeout=30
         -print_final_stats=1)

  regressions=()
  if [ -d "$root/fuzz/regressions/$t" ]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done \
      < <(find "$root/fuzz/regressions/$t" -type f ! -name '.*' ! -name '*.md' -print0 | sort -z)
  fi
  if [ "${#regressions[@]}" -gt 0 ]; then
    if TMPDIR="$work" "$bin" "${flags[@]}" "${regressions[@]}" >"$work/regressions.log" 2>&1; then
      echo "$t: ${#regressions[@]} regression input(s) pass"
    else
      report_crash "$t" "$work/regressions.log"
      echo "  input: $(sed -n 's/^Running: //p' "$work/regressions.log" | tail -n 1) (a kept regression case)"
      failed=1
    fi
  fi

  rc=0
  # TMPDIR: a target's temporary files stay in the scratch directory, even after a crash.
  TMPDIR="$work" "$bin" "${flags[@]}" -max_total_time="$seconds" "$work/corpus" >"$work/fuzz.log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/fuzz.log")
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$work/fuzz.log" | tail -n 1)
    echo "$t: ${seconds} s, ${runs} runs, ${rate} exec/s, ${cov}, no crash"
  else
    report_crash "$t" "$work/fuzz.log"
    found=0
    for input in "$work/crashes/"*; do
      [ -e "$input" ] && echo "  input: $input" && found=1
    done
    if [ "$found" -eq 1 ]; then
      echo "  keep it: cp <input> $root/fuzz/regressions/$t/<what-it-does>"
    else
      echo "  no crash input written (exit code $rc): the harness itself failed, see the log"
    fi
    failed=1
  fi
done

if [ "$failed" -ne 0 ] || [ -n "${FUZZ_KEEP:-}" ]; then
  echo "scratch kept: $scratch"
else
  rm -rf "$scratch"
fi
exit "$failed"
