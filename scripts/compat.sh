#!/usr/bin/env bash
# Runs the same command lines with the tools of two build trees, each against a
# fresh zaurus-sim, and shows where the results differ: the bytes on the line (the
# simulator's trace), standard output, standard error, the exit code, and the files
# left in the PC folder and behind S1: (content and mode).
#
#   bash scripts/compat.sh OLD_BUILD NEW_BUILD [CASES]
#
# OLD_BUILD and NEW_BUILD are build folders (their bin/ holds the tools), e.g. a
# worktree of an older commit built with -DBUILD_TESTING=OFF. CASES defaults to
# scripts/compat.cases; its format is described there. Both sides use one
# simulator (NEW_BUILD's, or $COMPAT_SIM), so only the tools are compared;
# $COMPAT_OLD_SIM gives the old side its own (to compare two simulators, name the
# same build twice).
# Every case runs once per locale in $COMPAT_LOCALES (default: "C C.UTF-8
# ja_JP.UTF-8 ja_JP.eucJP"); one the system lacks is made with localedef in the
# work folder (LOCPATH), and skipped with a note where that fails.
# Prints one line per run, the differences under it, and exits 1 when any run
# differs that the cases do not mark as changed on purpose (a name with "~").
# $COMPAT_KEEP=1 keeps the work folder for a closer look.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD [CASES]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
old_bin=$(cd "$1/bin" && pwd) || exit 2
new_bin=$(cd "$2/bin" && pwd) || exit 2
cases=${3:-$here/compat.cases}
sim=${COMPAT_SIM:-$new_bin/zaurus-sim}
old_sim=${COMPAT_OLD_SIM:-$sim}
locales=${COMPAT_LOCALES:-C C.UTF-8 ja_JP.UTF-8 ja_JP.eucJP}
limit=20  # seconds any one program may take

work=$(mktemp -d "${TMPDIR:-/tmp}/compat.XXXXXX")
sim_pid=
finish() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
  if [ "${COMPAT_KEEP:-0}" = 1 ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap finish EXIT

# For the command lines: "await TEXT" waits (10 s at most) until the simulator's
# trace holds TEXT, so that a signal can be sent at a known point of an exchange.
# shellcheck disable=SC2016  # expanded by the command line's shell
helpers='await() { local i; for i in $(seq 200); do grep -q "$1" "$WIRE" 2>/dev/null && return 0; sleep 0.05; done; return 1; }
'

# The files each run starts from. Fixed dates, so that listings agree.
seed() {
  local pc=$1 zs=$2 i
  mkdir -p "$pc" "$zs"
  printf 'hello\n' >"$pc/memo.txt"
  chmod 640 "$pc/memo.txt"
  for i in $(seq 1 300); do printf 'line %04d of data\n' "$i"; done >"$pc/DATA.BIN"
  : >"$pc/EMPTY.TXT"
  printf 'Mixed case\r\n' >"$pc/Mixed.Txt"
  printf 'memo.txt\nDATA.BIN\n' >"$pc/list.txt"
  printf 'S1:MEMO.TXT\nBIG.DAT\ns1:empty.txt\n' >"$pc/get.lst"
  printf '%s\r\n' ' Volume in drive S1' '' '.            <DIR>' 'SUB          <DIR>     24-01-02  03:04' \
    'memo.txt' 'BIG      DAT      2800 24-01-02  03:04' '  A.B.TXT' 's1:empty.txt trailing words' \
    'A.B.TXT	6' '.HIDDEN' >"$pc/odd.lst"
  printf 'from the zaurus\r\n' >"$zs/MEMO.TXT"
  for i in $(seq 1 200); do printf 'record %05d\r\n' "$i"; done >"$zs/BIG.DAT"
  seq 100000 110000 >"$zs/HUGE.DAT"  # 70,007 bytes: block numbers pass 255
  cp "$zs/HUGE.DAT" "$pc/huge.dat"
  : >"$zs/EMPTY.TXT"
  printf 'dots\r\n' >"$zs/A.B.TXT"
  printf 'kana\r\n' >"$zs/$(printf '\x83\x81\x83\x82').TXT"
  printf 'half kana\r\n' >"$zs/$(printf '\xd2\xd3').DOC"
  touch -d '2024-01-02 03:04:00' "$zs"/* "$zs"
  touch -d '2024-05-06 07:08:00' "$pc"/*
}

# What a run left behind, in plain text and copies that diff -r can compare.
record() {
  local run=$1 out=$2 side
  mkdir -p "$out"
  cp "$run/stdout" "$run/stderr" "$run/rc" "$out/"
  # The tools' own trace, without its clock.
  if [ -f "$run/mu.trace" ]; then
    sed -E 's/^[0-9T:-]+Z /DATE /; s/^ *[0-9]+\.[0-9]+ //' "$run/mu.trace" >"$out/mu.trace"
  fi
  cp "$run/wire.txt" "$out/wire" 2>/dev/null || : >"$out/wire"
  for side in pc zs; do
    # A time set by the run shows as "new"; any other as the date it holds.
    (cd "$run/$side" && {
      find . -mindepth 1 -newer "$run/stamp" -printf '%P %y %m %s new\n'
      find . -mindepth 1 ! -newer "$run/stamp" -printf '%P %y %m %s %TY-%Tm-%Td %TH:%TM\n'
    } | LC_ALL=C sort) >"$out/$side.files"
    cp -a "$run/$side" "$out/$side"
  done
}

# Runs one command line with the tools in $1 against the simulator $2; the results
# go to $3.
run_case() {
  local bin=$1 sim=$2 out=$3 loc=$4 simopts=$5 envs=$6 cmd=$7 run=$work/run fd
  rm -rf "$run"
  mkdir -p "$run"
  seed "$run/pc" "$run/zs"
  mkfifo "$run/sim.out"
  # shellcheck disable=SC2086  # the options are words
  "$sim" --dir "$run/zs" --link "$run/tty" --trace "$run/wire.txt" --time-limit $((limit + 10)) \
    $simopts >"$run/sim.out" 2>"$run/sim.err" &
  sim_pid=$!
  exec {fd}<"$run/sim.out"
  if ! read -r -t 10 -u "$fd" _; then
    echo "zaurus-sim did not start: $(cat "$run/sim.err")" >&2
    exit 2
  fi
  printf 'x\n' >"$run/keys"
  touch "$run/stamp"
  (
    cd "$run/pc" || exit 2
    # shellcheck disable=SC2086  # the settings are words
    env -i PATH="$bin:/usr/bin:/bin" HOME="$run" LINK="$run/tty" TRACE="$run/mu.trace" \
      WIRE="$run/wire.txt" LOCPATH="$work/locales" ${loc:+LC_ALL=$loc} $envs \
      timeout -k 2 "$limit" bash -c "$helpers$cmd" <"$run/keys" >"$run/stdout" 2>"$run/stderr"
    echo $? >"$run/rc"
  )
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
  exec {fd}<&-
  # The simulator's own folder name and the work folder differ from run to run.
  sed -i "s#$work#WORK#g" "$run/stdout" "$run/stderr"
  record "$run" "$out"
}

# LANG_ENCODING[.charmap] as localedef names them: ja_JP.eucJP from ja_JP and EUC-JP.
mkdir -p "$work/locales"
wanted=
for loc in $locales; do
  if [ "$loc" = C ] || [ "$loc" = POSIX ] || LC_ALL=$loc locale -k charmap 2>/dev/null | grep -q . &&
    [ -z "$(LC_ALL=$loc locale 2>&1 >/dev/null)" ]; then
    wanted="$wanted $loc"
    continue
  fi
  charmap=${loc#*.}
  case $charmap in eucJP) charmap=EUC-JP ;; esac
  if localedef -i "${loc%%.*}" -f "$charmap" "$work/locales/$loc" >/dev/null 2>&1 ||
    [ -d "$work/locales/$loc" ]; then
    wanted="$wanted $loc"
  else
    echo "skipped: locale $loc cannot be made here" >&2
  fi
done
locales=$wanted

trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }

compare() {
  rm -rf "$res"
  run_case "$old_bin" "$old_sim" "$res/old" "$loc" "$simopts" "$envs" "$cmd"
  run_case "$new_bin" "$sim" "$res/new" "$loc" "$simopts" "$envs" "$cmd"
  report=$(cd "$res" && diff -r -u old new)
}

differ=0
changed=0
count=0
while IFS= read -r line; do
  case $line in '' | '#'*) continue ;; esac
  IFS='|' read -r name simopts envs cmd <<<"$line"
  name=$(trim "$name")
  expected=0
  case $name in '~'*) expected=1 name=${name#'~'} ;; esac
  simopts=$(trim "$simopts")
  envs=$(trim "$envs")
  cmd=${cmd# }
  for loc in $locales; do
    count=$((count + 1))
    res=$work/results/$name.$loc
    # A difference is looked at once more: on a shared machine another program
    # can open a pty that it once had and that is now the simulator's.
    if compare; then
      printf 'same    %-22s %-8s %s\n' "$name" "$loc" "$cmd"
    elif compare; then
      printf 'same*   %-22s %-8s %s (differed once)\n' "$name" "$loc" "$cmd"
    elif [ "$expected" = 1 ]; then
      changed=$((changed + 1))
      printf 'changed %-22s %-8s %s\n' "$name" "$loc" "$cmd"
      printf '%s\n' "$report" | sed 's/^/    /'
    else
      differ=$((differ + 1))
      printf 'DIFFERS %-22s %-8s %s\n' "$name" "$loc" "$cmd"
      printf '%s\n' "$report" | sed 's/^/    /'
    fi
  done
done <"$cases"
echo "$count runs, $differ differ, $changed changed as expected"
[ "$differ" = 0 ]
