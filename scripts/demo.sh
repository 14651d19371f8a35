#!/usr/bin/env bash
# Builds the tools and the simulator, then shows a whole round trip against a
# simulated ZAURUS: list, put, list, get, compare, erase, list with LinkEnd.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/build.sh release MuPut MuGet MuErase MuList MuQuit zaurus-sim catalogue >/dev/null
bin="$root/build/bin"

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/zaurus" "$work/pc" "$work/back"
printf 'ZAURUS memo\r\nfrom a Linux box\r\n' > "$work/zaurus/TODO.TXT"
head -c 3000 /dev/urandom > "$work/pc/memo.txt"

"$bin/zaurus-sim" --dir "$work/zaurus" --link "$work/ZAURUS" --time-limit 120 > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/ZAURUS" ] && break; sleep 0.1; done
[ -e "$work/ZAURUS" ] || { echo "zaurus-sim did not start" >&2; exit 1; }
port="-p$work/ZAURUS"
echo "zaurus-sim serves $(cat "$work/sim.out") (linked as $work/ZAURUS); its drive S1: is $work/zaurus"

step() {
  printf '\n\033[1m$ %s\033[0m\n' "$*"
  "$@"
  echo
}
cd "$work/pc"
step "$bin/MuList" -y "$port"
step "$bin/MuPut" -y "$port" memo.txt
step "$bin/MuList" -y "$port" '*.txt'
cd "$work/back"
step "$bin/MuGet" -y "$port" memo.txt
if cmp -s "$work/pc/memo.txt" "$work/back/MEMO.TXT"; then
  echo "memo.txt sent and MEMO.TXT fetched back are equal, byte for byte"
else
  echo "memo.txt and the fetched MEMO.TXT differ" >&2
  exit 1
fi
step "$bin/MuErase" -y "$port" memo.txt
step "$bin/MuList" -y -e "$port"
wait "$sim_pid" && sim_pid=""
echo "The link has ended: zaurus-sim is done."
