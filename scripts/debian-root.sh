#!/usr/bin/env bash
# Makes a minimal Debian system in a folder and runs commands inside it, for tests on a Debian
# release other than the machine's own.
#
#   scripts/debian-root.sh create ROOT SUITE [debootstrap options...]
#       Removes whatever is at ROOT and bootstraps a fresh minimal SUITE (e.g. trixie) into it
#       (debootstrap --variant=minbase, ca-certificates included; further options, e.g.
#       --arch=i386 or --include=git, go to debootstrap). The archive is the one the machine's
#       apt takes its own release from (DEBIAN_MIRROR overrides it); the root's apt gets SUITE,
#       SUITE-updates and SUITE-security where the machine has them. Package scripts start no
#       services inside (policy-rc.d). At most 15 minutes.
#   scripts/debian-root.sh run ROOT COMMAND [ARGS...]
#       Runs COMMAND inside ROOT as root, with a clean environment (PATH, HOME=/root,
#       LANG=C.UTF-8, DEBIAN_FRONTEND=noninteractive; use "env NAME=VALUE ..." for more), and
#       with /proc, /sys, /dev, a private /dev/pts and a tmpfs on /dev/shm mounted and the
#       machine's resolv.conf copied in. Its exit code is COMMAND's.
#   scripts/debian-root.sh copy ROOT DIR
#       Copies this project's work tree (the files git tracks or would add; no build folders)
#       to DIR inside ROOT, replacing what was there.
#   scripts/debian-root.sh remove ROOT
#       Deletes ROOT, after checking that nothing is mounted below it.
#   scripts/debian-root.sh mirror
#       Prints the archive "create" uses.
#
# For example, the project built in a fresh Debian 13:
#     scripts/debian-root.sh create build-x/root trixie
#     scripts/debian-root.sh copy build-x/root /root/ruler
#     scripts/debian-root.sh run build-x/root /root/ruler/scripts/install-deps.sh
#     scripts/debian-root.sh run build-x/root bash -c 'cd /root/ruler && cmake -S . -B build && ...'
#
# The mounts of "run" (and those debootstrap makes) live in a mount namespace of their own,
# with the commands in a PID namespace of their own: when the command ends, every process left
# inside is killed and every mount goes with the namespace, so nothing stays mounted or running
# on the machine, whatever happens. TERM or INT sent to this script is passed on to the command;
# what has not ended 10 seconds later is killed. Needs root (runs itself with sudo otherwise, if
# sudo needs no password or has a terminal to ask for one on).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/.." && pwd)
usage() { sed -n '/^#   scripts/,/^#$/p' "$0" | grep '^#   scripts' | sed 's/^#   /usage: /' >&2; exit 2; }
die() { echo "debian-root.sh: $*" >&2; exit 1; }

# Not root: sudo, where it needs no password or can ask for one on a terminal; a prompt from a
# background job would be lost in other output and hang it.
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then exec sudo -n "$0" "$@"; fi
  if command -v sudo >/dev/null && [ -t 0 ] && [ -t 2 ]; then exec sudo "$0" "$@"; fi
  die "needs root (mounts, chroot): run it as root or with sudo"
fi

# The archive of the machine's own release: the first apt source (one-line or deb822 format)
# that serves the suite named in /etc/os-release. Its security archive likewise, if any.
apt_sources() {  # prints "URI SUITE" for every "deb" source the machine's apt uses
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI SUITE COMPONENTS...
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" { print $2, $3 }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (deb && enabled) for (u in uris) for (s in suites) print uris[u], suites[s]
        deb = 0; enabled = 1; delete uris; delete suites
      }
      BEGIN { enabled = 1 }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[i] = $i }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) suites[i] = $i }
      tolower($1) == "enabled:" { enabled = (tolower($2) != "no") }
      END { flush() }' "$f"
  done
}
host_suite() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }
source_of() {  # source_of SUITE: the first URI that serves SUITE
  apt_sources | awk -v suite="$1" '$2 == suite { print $1; exit }'
}
mirror() {
  if [ -n "${DEBIAN_MIRROR:-}" ]; then echo "$DEBIAN_MIRROR"; return; fi
  local suite uri
  suite=$(host_suite)
  [ -n "$suite" ] || die "no release name in /etc/os-release: set DEBIAN_MIRROR"
  uri=$(source_of "$suite")
  [ -n "$uri" ] || die "apt has no source for $suite: set DEBIAN_MIRROR"
  echo "$uri"
}

check_root_dir() {  # a root must be a plain folder path: it is deleted and mounted upon
  [ -n "$1" ] && [ "$1" != / ] || die "refusing root '$1'"
  case "$1" in *[[:space:]]* | *:*) die "the root's path must have no blanks or colons: '$1'" ;; esac
}
mounted_below() { awk -v r="$1/" 'index($5 "/", r) == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; }

# in_namespaces SETUP COMMAND [ARGS...]: runs the shell code SETUP (with COMMAND's words as its
# arguments, e.g. to mount things) and then COMMAND in a new mount namespace and a new PID
# namespace, whose first process is a shell that passes TERM and INT on to COMMAND. unshare
# itself does not pass signals on (it blocks them while it waits); when it is killed, the
# kernel kills the namespace's first process (--kill-child) and so everything inside.
in_namespaces() {
  local setup=$1
  shift
  unshare --mount --propagation private --pid --fork --kill-child bash -c "
    set -e
    $setup
    set +e
    \"\$@\" &
    child=\$!
    trap 'kill -TERM \$child 2>/dev/null' TERM INT
    while true; do
      wait \$child
      status=\$?
      kill -0 \$child 2>/dev/null || break  # a signal ended the wait, not the command
    done
    exit \$status" in-namespaces "$@" &
  local ns=$! status
  # shellcheck disable=SC2064
  trap "pass_on $ns" TERM INT
  while true; do
    wait "$ns"
    status=$?
    kill -0 "$ns" 2>/dev/null || break
  done
  trap - TERM INT
  [ -z "$killer" ] || kill "$killer" 2>/dev/null || true
  # A signal ends this script too, once the command has ended.
  [ -z "$killer" ] || exit 143
  return $status
}
killer=""
pass_on() {  # pass_on UNSHARE_PID: TERM to the namespace's first process; KILL 10 s later
  local first
  [ -z "$killer" ] || return 0
  first=$(pgrep -P "$1" || true)
  [ -z "$first" ] || kill -TERM "$first" 2>/dev/null || true
  (sleep 10 && kill -KILL "$1" 2>/dev/null) </dev/null >/dev/null 2>&1 &
  killer=$!
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  mirror) mirror ;;

  create)
    [ $# -ge 2 ] || usage
    root=$1 suite=$2
    shift 2
    check_root_dir "$root"
    command -v debootstrap >/dev/null || "$here/install-deps.sh" only debootstrap
    url=$(mirror)
    security=$(source_of "$(host_suite)-security")
    if mounted_below "$root"; then die "something is mounted below $root"; fi
    rm -rf "$root"
    mkdir -p "$root"
    root=$(cd "$root" && pwd)
    # debootstrap mounts /proc and /sys inside the root for the packages' scripts; in a
    # namespace of their own those mounts cannot outlive it.
    in_namespaces : timeout 900 debootstrap --variant=minbase --include=ca-certificates "$@" \
      "$suite" "$root" "$url"
    [ -x "$root/usr/bin/apt-get" ] || exit 0  # a first stage only (--foreign)
    {
      echo "deb $url $suite main"
      echo "deb $url $suite-updates main"
      [ -z "$security" ] || echo "deb $security $suite-security main"
    } >"$root/etc/apt/sources.list"
    printf '#!/bin/sh\n# Package scripts start no services in this root.\nexit 101\n' \
      >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d" ;;

  run)
    [ $# -ge 2 ] || usage
    root=$1
    shift
    check_root_dir "$root"
    [ -x "$root/bin/sh" ] || die "no system at $root (scripts/debian-root.sh create first)"
    root=$(cd "$root" && pwd)
    rm -f "$root/etc/resolv.conf"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    export root
    # The root is bound onto itself first: as on a machine, its / is a mount, which a root made
    # inside it (the Debian 13 leg run in a Debian 13 root) needs to make its mounts private.
    in_namespaces '
      mount --bind "$root" "$root"
      mount -t proc proc "$root/proc"
      mount --rbind /sys "$root/sys"
      mount --make-rslave "$root/sys"
      mount --bind /dev "$root/dev"
      # A terminal instance of its own, and the multiplexer that belongs to it.
      mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
      mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
      mount -t tmpfs -o mode=1777 shm "$root/dev/shm"' \
      chroot "$root" /usr/bin/env -i \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 TERM="${TERM:-dumb}" DEBIAN_FRONTEND=noninteractive "$@" ;;

  copy)
    [ $# -eq 2 ] || usage
    root=$1 dir=$2
    check_root_dir "$root"
    case "$dir" in /?*) ;; *) die "DIR must be an absolute path inside the root: '$dir'" ;; esac
    [ -d "$root/usr" ] || die "no system at $root"
    rm -rf "${root:?}$dir"
    mkdir -p "$root$dir"
    # The files a clone would have, as they are now in the work tree (local changes included).
    # (Run as root, git would refuse a work tree that another user owns.)
    (cd "$project" && git -c safe.directory="$project" ls-files -z --cached --others \
      --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar -c --null -T - -f -) | tar -x -C "$root$dir" -f - ;;

  remove)
    [ $# -eq 1 ] || usage
    check_root_dir "$1"
    [ -e "$1" ] || exit 0
    root=$(cd "$1" && pwd)
    if mounted_below "$root"; then die "something is still mounted below $root"; fi
    rm -rf "$root" ;;

  *) usage ;;
esac
