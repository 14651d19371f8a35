#!/usr/bin/env bash
# Runs the fault matrix and the soak, and writes their figures to docs/reliability.md.
#   SOAK_SECONDS=3600 bash scripts/reliability.sh     # a longer soak (default 60 s)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >/dev/null
rows="$(mktemp)"
soak="$(mktemp)"
trap 'rm -f "$rows" "$soak"' EXIT
status=0
RELIABILITY_REPORT="$rows" build/bin/tools_e2e_test --gtest_filter='Rows/FaultMatrix.*' >/dev/null || status=$?
tried=$(wc -l < "$rows")
held=$(grep -c '| yes |' "$rows" || true)
lost=$(awk -F'|' '{s += $8} END {print s + 0}' "$rows")
build/bin/soak --seconds "${SOAK_SECONDS:-60}" --report "$soak" || status=$?
figure() { awk -v k="$1" '$1 == k {print $2}' "$soak"; }
{
  echo "# Reliability"
  echo
  echo "Every run below must keep one promise (tests/invariant.h): exit code 0 means the"
  echo "copy is exact (MuPut: the file on the handheld; MuGet: the PC file) and no name was"
  echo "refused (a name the handheld refuses is not done, so its run must end with exit"
  echo "code 1, MuList's saved listing kept), exit code 1"
  echo "means nothing was harmed: a message on standard error, every PC file that existed"
  echo "byte for byte as it was (or, with MuGet, replaced by an exact copy whose fetch had"
  echo "finished before the failure), no temporary file left behind and the port's"
  echo "settings put back; and no run outlives its bound."
  echo
  echo "Made with \`bash scripts/reliability.sh\` on $(date -u +%Y-%m-%d)."
  echo
  echo "## The soak"
  echo
  echo "\`build/bin/soak\` (tests/soak.cc) runs the real programs against zaurus-sim one"
  echo "after another. From its own seed each run draws a tool, the files, the reply block"
  echo "size and up to three faults from the whole set at random points (and at times a"
  echo "full disk or an unreadable PC file), on a bare pseudo-terminal or, in a third of"
  echo "the runs, a line paced to 19,200 bps, and is judged by the promise. A run that"
  echo "breaks it prints its seed, and \`build/bin/soak --seed <seed>\` replays it."
  echo
  echo "- runs: $(figure runs) in $(figure seconds) s"
  echo "- faults injected: $(figure faults)"
  echo "- runs that held: $(figure held) ($(figure completed) of them completed with exit code 0)"
  echo "- bytes lost: $(figure lost)"
  echo
  echo "## The fault matrix"
  echo
  echo "The fault matrix (tests/fault_matrix_test.cc) runs each program with one fault at"
  echo "one point, faults that come instead of an expected byte and faults that come on"
  echo "top of it, some of them on a line paced like a real one (the simulator's bytes at"
  echo "19,200 bps, the tool's port draining at that pace). A row holds when the run keeps"
  echo "the promise and ends as the row expects. A damaged but complete reply to a fetch"
  echo "(MuGet, MuList) is fetched again, up to three tries: its rows expect the run to"
  echo "complete after one or two damaged tries and to end with exit 1 after three."
  echo
  echo "- rows tried: $tried"
  echo "- rows that held: $held"
  echo "- PC bytes lost: $lost"
  echo
  echo "| tool | fault | where | expected | outcome | held | PC bytes lost |"
  echo "|---|---|---|---|---|---|---|"
  cat "$rows"
  echo
  bash scripts/filesystems.sh --section
} > docs/reliability.md
echo "matrix: rows tried: $tried, held: $held, PC bytes lost: $lost;" \
     "soak: $(figure runs) runs, $(figure faults) faults, $(figure held) held, $(figure lost) bytes lost (docs/reliability.md)"
exit "$status"
