#!/usr/bin/env bash
# Fetches files with MuGet (and saves a listing with MuList -f) against zaurus-sim on
# the file systems people back up to, each made here for the run, and prints a
# Markdown table of what held: the section "File systems" of docs/reliability.md.
# Needs root (mount, loop devices, FUSE) and the built tree (build/bin); a file
# system that cannot be made here is listed as not tried.
#   bash scripts/filesystems.sh              # the table alone
#   bash scripts/filesystems.sh --section    # with its heading, as reliability.sh puts it
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/bin"
if [ "${1:-}" = --section ]; then
  echo "## File systems"
  echo
  echo "\`bash scripts/filesystems.sh\` makes each file system below for the run (a loop"
  echo "device, a tmpfs, an overlay, FUSE), fetches a 70,000-byte MEMO.TXT into it with"
  echo "MuGet against zaurus-sim under each condition, or saves a listing with MuList -f,"
  echo "and checks the file, what it keeps and that nothing else is left in the folder. A"
  echo "condition the file system has no means for is \"n/a\"."
  echo
  echo "Conditions that no file system here gives at will are made by a preloaded"
  echo "library that refuses one call (tests/support/file_calls.cc) or by the test itself,"
  echo "in tests/pc_files_test.cc, which the whole suite runs every time:"
  echo
  echo "| condition | what holds |"
  echo "|---|---|"
  echo "| a folder's fsync answers EINVAL or ENOTSUP (FUSE, SMB, shared folders) | the file is written and kept, exit 0 |"
  echo "| a folder's or the file's fsync answers EIO; naming the copy fails | exit 1, the old file as it was, nothing left |"
  echo "| fallocate answers ENOSPC before writing in place | exit 1, \"disk full\", the file and its links as they were |"
  echo "| fallocate not supported on a nearly full tmpfs (free space looked up) | the same |"
  echo "| chmod answers EPERM, ENOSYS or EOPNOTSUPP | replaced with the old mode where the copy was made no wider, else written in place; a new file as a plain create |"
  echo "| a user.* attribute or inode flags the copy may not be given | written in place, attribute and flags kept |"
  echo "| removing the old file's hidden name after the swap answers EIO | exit 1, the message names where the old file lies |"
  echo "| TMPDIR missing or not writable, for a file in a folder the user cannot write | exit 1 before the fetch, the message names TMPDIR's value |"
  echo "| the file replaced, swapped for a FIFO, or given a hard link during the fetch; a new file made meanwhile | left alone with exit 1; one that gained a link written in place |"
  echo "| MuPut's file replaced between its look and its open | not sent, exit 1 |"
  echo "| no O_TMPFILE; no /proc/self/fd (a mount namespace hides it) | a hidden named copy, removed however the run ends short of SIGKILL |"
  echo "| a folder with a default ACL (setfacl); root on overlayfs and small tmpfs mounts | as in the table below |"
  echo
  echo "Where a file system reserves no space for overwriting (btrfs and other"
  echo "copy-on-write ones need new blocks even inside the old length), the reservation"
  echo "covers only the growth; the build without Linux's calls (\`-DZL_PORTABLE_FILES=ON\`,"
  echo "\`bash scripts/test-portable.sh\`, run by CI)"
  echo "looks up free space instead, and keeps no extended attributes or flags."
  echo
  if [ "$(id -u)" -ne 0 ]; then
    echo "The file systems were not made on this run: that needs root."
    exit 0
  fi
fi
need=()
for tool in setfacl:acl setfattr:attr chattr:e2fsprogs bindfs:bindfs mount.exfat-fuse:exfat-fuse fusefat:fusefat \
  mkfs.vfat:dosfstools mkfs.exfat:exfatprogs mkfs.xfs:xfsprogs mkfs.btrfs:btrfs-progs mkfs.ext4:e2fsprogs; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
bash "$root/scripts/apt-install.sh" ${need[@]+"${need[@]}"} >&2

work="$(mktemp -d)"
mounts=()
loops=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" 2>/dev/null; done
  for l in ${loops[@]+"${loops[@]}"}; do losetup -d "$l" 2>/dev/null; done
  rm -rf "$work" 2>/dev/null
}
trap cleanup EXIT
umask 022
head -c 70000 /dev/urandom > "$work/new.bin"  # the handheld's MEMO.TXT: 284 reply blocks

# Sets dev to a loop device holding a fresh file system made by the command given.
# Not called in a subshell: the device must reach loops, for the clean-up.
loop_fs() {
  local image="$work/image.$RANDOM"
  truncate -s 300M "$image"
  dev=$(losetup -f --show "$image") || return 1
  loops+=("$dev")
  "$@" "$dev" >/dev/null 2>&1
}

# Makes the file system NAME at mnt=$work/NAME/mnt; false when it cannot be made
# here. Not called in a subshell: the mount must reach mounts, for the clean-up.
make_fs() {
  local name=$1 under
  mnt="$work/$1/mnt"
  mkdir -p "$mnt"
  case $name in
    ext4) loop_fs mkfs.ext4 -q && mount "$dev" "$mnt" ;;
    xfs) loop_fs mkfs.xfs -q && mount "$dev" "$mnt" ;;
    btrfs) loop_fs mkfs.btrfs -q && mount "$dev" "$mnt" ;;
    tmpfs) mount -t tmpfs -o size=64m none "$mnt" ;;
    overlayfs)
      mkdir -p "$work/$name/"{lower,upper,wk}
      cp "$work/old.bin" "$work/$name/lower/SEED"  # a file of the lower layer, copied up when written
      mount -t overlay overlay -o "lowerdir=$work/$name/lower,upperdir=$work/$name/upper,workdir=$work/$name/wk,index=off" "$mnt" ;;
    vfat-fuse) loop_fs mkfs.vfat && fusefat -o rw+ "$dev" "$mnt" >/dev/null 2>&1 ;;
    exfat-fuse) loop_fs mkfs.exfat && mount.exfat-fuse "$dev" "$mnt" >/dev/null 2>&1 ;;
    bindfs | bindfs-chmod-deny)
      under="$work/$name/under"
      mkdir -p "$under"
      if [ "$name" = bindfs ]; then bindfs "$under" "$mnt"; else bindfs --chmod-deny "$under" "$mnt"; fi ;;
    *) return 1 ;;
  esac || return 1
  mounts+=("$mnt")
}

# One fetch of MEMO.TXT into folder $1 with MuGet -y -e (or MuList -y -e -fMEMO.TXT
# when $2 is list); sets exit_code.
fetch() {
  local folder=$1 tool=${2:-get} zaurus="$work/zaurus.$RANDOM" link="$work/port.$RANDOM" sim_pid
  mkdir -p "$zaurus"
  cp "$work/new.bin" "$zaurus/MEMO.TXT"
  "$bin/zaurus-sim" --dir "$zaurus" --link "$link" --time-limit 60 >/dev/null 2>&1 &
  sim_pid=$!
  for _ in $(seq 200); do [ -e "$link" ] && break; sleep 0.05; done
  if [ "$tool" = list ]; then
    (cd "$folder" && MU_TIMEOUT_MS=5000 "$bin/MuList" -y -e "-p$link" -fMEMO.TXT >"$work/list.out" 2>"$work/err")
  else
    (cd "$folder" && MU_TIMEOUT_MS=5000 "$bin/MuGet" -y -e "-p$link" memo.txt >/dev/null 2>"$work/err")
  fi
  exit_code=$?
  wait "$sim_pid" 2>/dev/null
  rm -rf "$zaurus"
}

acl_of() { getfacl -cE "$1" 2>/dev/null; }
entries() { (cd "$1" && ls -A | sort | tr '\n' ' '); }

# Each condition sets up folder $1, runs the tool, and says "yes", "no: why" or
# "n/a: why" (the file system does not have what the condition needs).
cond_new() {
  fetch "$1"
  [ $exit_code = 0 ] && cmp -s "$1/MEMO.TXT" "$work/new.bin" && [ "$(entries "$1")" = "MEMO.TXT " ] ||
    { echo "no: exit $exit_code, $(entries "$1")"; return; }
  echo yes
}
cond_replace() {
  cp "$work/old.bin" "$1/MEMO.TXT"
  chmod 0640 "$1/MEMO.TXT" 2>/dev/null
  local mode
  mode=$(stat -c %a "$1/MEMO.TXT")
  fetch "$1"
  [ $exit_code = 0 ] && cmp -s "$1/MEMO.TXT" "$work/new.bin" && [ "$(entries "$1")" = "MEMO.TXT " ] ||
    { echo "no: exit $exit_code, $(entries "$1")"; return; }
  [ "$(stat -c %a "$1/MEMO.TXT")" = "$mode" ] || { echo "no: mode $(stat -c %a "$1/MEMO.TXT"), was $mode"; return; }
  echo yes
}
cond_links() {
  cp "$work/old.bin" "$1/MEMO.TXT"
  ln "$1/MEMO.TXT" "$1/OTHER.TXT" 2>/dev/null || { echo "n/a: no hard links"; return; }
  fetch "$1"
  [ $exit_code = 0 ] && cmp -s "$1/MEMO.TXT" "$work/new.bin" && [ "$(entries "$1")" = "MEMO.TXT OTHER.TXT " ] ||
    { echo "no: exit $exit_code, $(entries "$1")"; return; }
  cmp -s "$1/OTHER.TXT" "$work/new.bin" && { echo yes; return; }
  # bindfs keeps each name's size for a while: the folder underneath tells.
  [ -n "$underneath" ] && cmp -s "$underneath/$(basename "$1")/OTHER.TXT" "$work/new.bin" &&
    { echo "yes (underneath; the other name shows its old size until bindfs's cache lets go)"; return; }
  echo "no: the other name differs"
}
cond_xattr() {
  cp "$work/old.bin" "$1/MEMO.TXT"
  setfattr -n user.origin -v zaurus "$1/MEMO.TXT" 2>/dev/null || { echo "n/a: no user.* attributes"; return; }
  fetch "$1"
  [ $exit_code = 0 ] && cmp -s "$1/MEMO.TXT" "$work/new.bin" || { echo "no: exit $exit_code"; return; }
  [ "$(getfattr --only-values -n user.origin "$1/MEMO.TXT" 2>/dev/null)" = zaurus ] || { echo "no: attribute lost"; return; }
  echo yes
}
cond_acl() {
  cp "$work/old.bin" "$1/MEMO.TXT"
  chmod 0640 "$1/MEMO.TXT" 2>/dev/null
  setfacl -m u:nobody:r "$1/MEMO.TXT" 2>/dev/null && setfacl -d -m u:nobody:rw "$1" 2>/dev/null ||
    { echo "n/a: no ACLs"; return; }
  local before
  before=$(acl_of "$1/MEMO.TXT")
  fetch "$1"
  [ $exit_code = 0 ] && cmp -s "$1/MEMO.TXT" "$work/new.bin" || { echo "no: exit $exit_code"; return; }
  [ "$(acl_of "$1/MEMO.TXT")" = "$before" ] || { echo "no: ACL changed"; return; }
  echo yes
}
cond_default_acl() {
  setfacl -d -m u:nobody:rw "$1" 2>/dev/null || { echo "n/a: no ACLs"; return; }
  cp "$work/old.bin" "$1/MEMO.TXT"
  setfacl -b "$1/MEMO.TXT"
  chmod 0640 "$1/MEMO.TXT" 2>/dev/null
  local mode
  mode=$(stat -c %a "$1/MEMO.TXT")
  : > "$1/PLAIN" && acl_of "$1/PLAIN" > "$work/plain.acl" && rm "$1/PLAIN"  # what a plain create gets
  fetch "$1"
  [ $exit_code = 0 ] && cmp -s "$1/MEMO.TXT" "$work/new.bin" || { echo "no: exit $exit_code"; return; }
  getfattr -n system.posix_acl_access "$1/MEMO.TXT" >/dev/null 2>&1 && { echo "no: the folder's ACL was taken"; return; }
  [ "$(stat -c %a "$1/MEMO.TXT")" = "$mode" ] || { echo "no: mode $(stat -c %a "$1/MEMO.TXT"), was $mode"; return; }
  rm "$1/MEMO.TXT"
  fetch "$1"
  [ "$(acl_of "$1/MEMO.TXT")" = "$(cat "$work/plain.acl")" ] || { echo "no: a new file differs from a plain create"; return; }
  echo yes
}
cond_flags() {
  cp "$work/old.bin" "$1/MEMO.TXT"
  chattr +d "$1/MEMO.TXT" 2>/dev/null || { echo "n/a: no inode flags"; return; }
  fetch "$1"
  [ $exit_code = 0 ] && cmp -s "$1/MEMO.TXT" "$work/new.bin" || { echo "no: exit $exit_code"; return; }
  lsattr "$1/MEMO.TXT" 2>/dev/null | cut -d' ' -f1 | grep -q d || { echo "no: no-dump lost"; return; }
  echo yes
}
cond_listing() {
  printf 'an earlier listing, longer than this one will be\n%.0s' $(seq 2000) > "$1/MEMO.TXT"
  fetch "$1" list
  [ $exit_code = 0 ] && [ "$(entries "$1")" = "MEMO.TXT " ] && cmp -s "$1/MEMO.TXT" "$work/list.out" ||
    { echo "no: exit $exit_code, $(entries "$1")"; return; }
  echo yes
}

head -c 5000 /dev/urandom > "$work/old.bin"
conditions=(new replace links xattr acl default_acl flags listing)
describe() {
  case $1 in
    new) echo "a new file" ;;
    replace) echo "a file replaced, its mode kept" ;;
    links) echo "a file with a second hard link (written in place)" ;;
    xattr) echo "a user.* attribute kept" ;;
    acl) echo "an access ACL kept, folder with a default ACL" ;;
    default_acl) echo "no ACL taken from the folder's default; a new file as a plain create" ;;
    flags) echo "chattr +d (no-dump) kept" ;;
    listing) echo "MuList -f over a longer listing" ;;
  esac
}

echo "| file system | condition | held |"
echo "|---|---|---|"
for fs in ext4 xfs btrfs tmpfs overlayfs vfat-fuse exfat-fuse bindfs bindfs-chmod-deny; do
  make_fs "$fs" || { echo "| $fs | (not made here) | not tried |"; continue; }
  underneath=""
  [ -d "$work/$fs/under" ] && underneath="$work/$fs/under"
  n=0
  for c in "${conditions[@]}"; do
    n=$((n + 1))
    folder="$mnt/case$n"
    mkdir -p "$folder"
    echo "| $fs | $(describe "$c") | $("cond_$c" "$folder") |"
  done
  if [ "$fs" = overlayfs ]; then
    # The lower layer's file, with a hard link there, copied up when it is written.
    ln "$work/overlayfs/lower/SEED" "$work/overlayfs/lower/OTHER" 2>/dev/null
    mv "$mnt/SEED" "$mnt/MEMO.TXT" 2>/dev/null
    fetch "$mnt"
    held=yes
    [ $exit_code = 0 ] && cmp -s "$mnt/MEMO.TXT" "$work/new.bin" || held="no: exit $exit_code"
    echo "| $fs | a lower-layer file with a hard link | $held |"
  fi
done
# A disk that can hold the fetched copy but not the target grown to it as well.
mnt="$work/full/mnt"
mkdir -p "$mnt"
if mount -t tmpfs -o size=128k none "$mnt"; then
  mounts+=("$mnt")
  printf old > "$mnt/MEMO.TXT" && ln "$mnt/MEMO.TXT" "$mnt/OTHER.TXT"
  head -c $((4096 * 11)) /dev/zero > "$mnt/FILLER"  # 20 of 32 pages left; the copy takes 18
  fetch "$mnt"
  held=yes
  [ $exit_code = 1 ] && [ "$(cat "$mnt/MEMO.TXT")" = old ] && [ "$(cat "$mnt/OTHER.TXT")" = old ] &&
    [ "$(entries "$mnt")" = "FILLER MEMO.TXT OTHER.TXT " ] || held="no: exit $exit_code, $(entries "$mnt")"
  echo "| tmpfs, nearly full | a hard-linked file that the disk cannot take twice: exit 1, left as it was | $held |"
fi
