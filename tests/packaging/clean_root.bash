# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
# Sourced by the clean-system checks: a minimal chroot of this machine's Debian
# release (debootstrap minbase, with its updates and security sources), and an
# X server outside it whose abstract socket reaches in.
#   clean_root_begin OUTPUT_DIR   sets $out (OUTPUT_DIR), $root (the chroot, under
#                                 it) and $t0 (the start); exits 77 (skipped)
#                                 when not root
#   clean_root_create             debootstrap into $root
#   in_root CMD...                CMD in the chroot, with a bare environment
#   clean_root_xvfb               starts Xvfb; its display is $display
#   clean_root_kill PID           to be ended at the end
#   clean_root_kill_group PID     to be ended with its process group at the end
# On exit everything started is ended and $root is removed.
# shellcheck shell=bash disable=SC2034  # the variables set here are the caller's

clean_root_begin() {
  out=$1
  mirror=${ORVICAP_DEBIAN_MIRROR:-http://deb.debian.org/debian}
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: building a chroot needs root"
    exit 77
  fi
  . /etc/os-release
  suite=$VERSION_CODENAME
  root=$out/root
  _clean_root_pids=()
  _clean_root_groups=()
  trap _clean_root_end EXIT
  # Ended from outside (a test's timeout): the chroot and its processes still go.
  trap 'exit 1' INT TERM HUP
  mkdir -p "$out"
  rm -rf "$root"
  # Building a system is heavy on CPU and disk: let the desktop tests that run
  # beside it keep their pace.
  renice -n 15 $$ >/dev/null
  ionice -c 3 -p $$ 2>/dev/null || true
  t0=$(date +%s)
}

clean_root_kill() { _clean_root_pids+=("$1"); }
clean_root_kill_group() { _clean_root_groups+=("$1"); }

_clean_root_end() {
  local p
  for p in "${_clean_root_groups[@]}"; do kill -- "-$p" 2>/dev/null || true; done
  for p in "${_clean_root_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # Nothing is mounted into the chroot; refuse to delete through a mount.
  if [ -d "$root" ]; then
    if findmnt -rno TARGET | grep -Fq "$(readlink -f "$root")"; then
      echo "leaving $root: something is mounted under it" >&2
    else
      rm -rf "$root"
    fi
  fi
}

clean_root_create() {
  echo "== debootstrap $suite (minbase) from $mirror"
  # The mirror is on the network: a download that fails once is tried again.
  local attempt
  for attempt in 1 2 3; do
    rm -rf "$root"
    debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$out/debootstrap.log" 2>&1 && break
    [ "$attempt" -lt 3 ] || { tail -20 "$out/debootstrap.log"; exit 1; }
    echo "debootstrap failed (attempt $attempt), trying again"
    sleep 5
  done
  local security=${mirror%/debian}/debian-security
  cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
SOURCES
  # apt retries what the mirror fails to send once, here and for scripts run in the chroot.
  echo 'Acquire::Retries "5";' >"$root/etc/apt/apt.conf.d/80retries"
}

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

clean_root_xvfb() {
  # A display another session has just left may still be held for a moment, and Xvfb then ends
  # at once: another attempt takes the next free one.
  local attempt
  for attempt in 1 2 3; do
    : >"$out/display"
    Xvfb -displayfd 4 -nolisten tcp -screen 0 1280x1024x24 4>"$out/display" 2>>"$out/xvfb.log" &
    _clean_root_pids+=($!)
    for _ in $(seq 100); do
      [ -s "$out/display" ] && break
      kill -0 "$!" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$out/display" ] && break
    sleep 0.5
  done
  [ -s "$out/display" ] || { cat "$out/xvfb.log"; echo "FAIL: Xvfb did not start" >&2; exit 1; }
  display=:$(head -1 "$out/display")
}
