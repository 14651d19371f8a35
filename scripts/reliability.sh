#!/usr/bin/env bash
# Runs the fault matrix and writes its figures to docs/reliability.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
status=0
RELIABILITY_REPORT="$rows" build/bin/tools_e2e_test --gtest_filter='Rows/FaultMatrix.*' >/dev/null || status=$?
tried=$(wc -l < "$rows")
held=$(grep -c '| yes |' "$rows" || true)
lost=$(awk -F'|' '{s += $8} END {print s + 0}' "$rows")
{
  echo "# Reliability"
  echo
  echo "The fault matrix (tests/fault_matrix_test.cc) runs each real program against"
  echo "zaurus-sim with one fault at one point. A row holds when the run completes"
  echo "correctly, or ends in bounded time with a message on standard error and exit"
  echo "code 1, with every PC file that existed before byte for byte unchanged, no"
  echo "temporary file left behind and the port's settings put back."
  echo
  echo "Made with \`bash scripts/reliability.sh\` on $(date -u +%Y-%m-%d)."
  echo
  echo "- rows tried: $tried"
  echo "- rows that held: $held"
  echo "- PC bytes lost: $lost"
  echo
  echo "| tool | fault | where | expected | outcome | held | PC bytes lost |"
  echo "|---|---|---|---|---|---|---|"
  cat "$rows"
} > docs/reliability.md
echo "rows tried: $tried, held: $held, PC bytes lost: $lost (docs/reliability.md)"
exit "$status"
