#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) whose windows an openbox window manager manages, as
# on a teacher's desktop: the manager gives focus to windows, to a dialog and back to its parent.
#   underwm.sh COMMAND [ARG...]
# The command finds the display in DISPLAY; its exit status is the script's.
set -uo pipefail

die() { echo "underwm: $*" >&2; exit 1; }
command -v Xvfb >/dev/null || die "Xvfb not found (package xvfb; scripts/deps.sh test)"
command -v openbox >/dev/null || die "openbox not found (package openbox; scripts/deps.sh test)"

work=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it on descriptor 3.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; die "Xvfb stopped while starting"; }
    sleep 0.1
done
[ -s "$work/display" ] || die "Xvfb gave no display"
export DISPLAY=":$(head -n1 "$work/display")"

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $work/managed" >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
    [ -e "$work/managed" ] && break
    kill -0 "$wm" 2>/dev/null || { cat "$work/openbox.log" >&2; die "openbox stopped while starting"; }
    sleep 0.1
done
[ -e "$work/managed" ] || die "openbox did not start managing the screen"

"$@"
