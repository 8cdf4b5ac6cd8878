#!/usr/bin/env bash
# The standalone saver's full screen (--effect with --fullscreen) on a screen split into two and
# three RandR monitors, as `xrandr --setmonitor` splits one: with no window manager, under openbox
# (which makes full screen on one monitor only), under IceWM (which makes it over several,
# _NET_WM_FULLSCREEN_MONITORS) and drawn through an SDL renderer. Every monitor shows the effect,
# 4:3 in its own middle with black bars, and nothing else the window covers is lit; monitors
# changed while it runs get theirs; Alt+Enter makes it a window and covers them again; the
# pointer, a key or a button ends it. The menu's full
# screen takes only the monitor under the pointer.
set -uo pipefail
bin="$1"
XVFB_SCREEN=2400x900x24
source "$(dirname "$(realpath "$0")")/lib/xvfb_host.sh"
source "$(dirname "$(realpath "$0")")/lib/checks.sh"
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }
root=$("$host" root)
title="Quorbel Nightlights 5.0"
why=""

# Two monitors of 16:10, bars left and right, and a gap below the smaller one; then three, the
# last taller than 4:3, bars above and below, and a gap below the first two.
two=(1440x900+0+0 960x600+1440+0)
two_gaps=(960x300+1440+600)
three=(800x600+0+0 800x600+800+0 800x900+1600+0)
three_gaps=(1600x300+0+600)

# shown MONITOR...: each monitor (WxH+X+Y) shows a picture spread over its 4:3 middle and nothing
# lit outside it; false, with what it found in $why, when not.
shown() {
  why=""
  local m w h x y aw ah ax ay lit count x0 y0 x1 y1
  for m in "$@"; do
    IFS='x+' read -r w h x y <<<"$m"
    # The 4:3 area in the monitor's middle.
    if ((w * 3 >= h * 4)); then ah=$h aw=$(((h * 4 + 1) / 3)); else aw=$w ah=$(((w * 3 + 2) / 4)); fi
    ax=$((x + (w - aw) / 2)) ay=$((y + (h - ah) / 2))
    lit=$("$host" lit "$root" "$x" "$y" "$w" "$h") || { why="$m: cannot be read"; return 1; }
    read -r count x0 y0 x1 y1 <<<"$lit"
    if ((count == 0)); then why="$m: nothing shown"; return 1; fi
    # Within the area (and so the bars black), and over most of it: the effect scatters circles.
    if ((x0 < ax || y0 < ay || x1 >= ax + aw || y1 >= ay + ah)); then
      why="$m: lit at $x0,$y0-$x1,$y1 outside the picture's $ax,$ay ${aw}x$ah"
      return 1
    fi
    if ((x0 > ax + aw / 4 || x1 < ax + aw * 3 / 4 || y0 > ay + ah / 4 || y1 < ay + ah * 3 / 4)); then
      why="$m: lit only at $x0,$y0-$x1,$y1 of the picture's $ax,$ay ${aw}x$ah"
      return 1
    fi
  done
}
# dark RECT...: nothing lit there.
dark() {
  local r w h x y
  for r in "$@"; do
    IFS='x+' read -r w h x y <<<"$r"
    [ "$("$host" lit "$root" "$x" "$y" "$w" "$h")" = 0 ] || { why="$r: lit"; return 1; }
  done
}
# covers LAYOUT GAPS: the saver's window at the monitors' bounds, every monitor showing the
# effect, the gaps dark; false with $why when not within 10 s.
covers() {
  local -n monitors=$1 gaps=$2
  local bounds
  bounds=$(printf '%s\n' "${monitors[@]}" | awk -F'[x+]' '
    { if ($1 + $3 > w) w = $1 + $3; if ($2 + $4 > h) h = $2 + $4 }
    END { printf "%dx%d", w, h }')
  for _ in $(seq 100); do
    local win geometry
    win=$(xdotool search --name "$title" 2>/dev/null | head -1)
    geometry=$(xdotool getwindowgeometry "$win" 2>/dev/null | awk '/Position:/ {p = $2} /Geometry:/ {g = $2} END {print p " " g}')
    if [ "$geometry" = "0,0 $bounds" ] && shown "${monitors[@]}" && dark "${gaps[@]}"; then return 0; fi
    [ "$geometry" = "0,0 $bounds" ] || why="the window at '$geometry', not 0,0 $bounds"
    sleep 0.1
  done
  return 1
}
# saver NAME INPUT...: runs the saver over two monitors, changes them to three while it runs,
# checks both, and ends it with the xdotool command INPUT, which must end it with exit code 0.
saver() {
  local name=$1
  shift
  "$host" monitors "${two[@]}" >/dev/null
  xdotool mousemove 700 450
  "$bin" --effect=2 --fullscreen </dev/null >/dev/null 2>"$tmp/err" &
  local pid=$!
  covers two two_gaps || check false "$name: two monitors: $why"
  "$host" monitors "${three[@]}" >/dev/null
  covers three three_gaps || check false "$name: three monitors, changed while it ran: $why"
  # Alt+Enter: a window on the monitor under the pointer, and again over every monitor.
  xdotool key alt+Return
  local size=""
  for _ in $(seq 100); do
    size=$(xdotool getwindowgeometry "$(xdotool search --name "$title" 2>/dev/null | head -1)" 2>/dev/null | awk '/Geometry:/ {print $2}')
    [ "$size" = 640x480 ] && break
    sleep 0.1
  done
  check '[ "$size" = 640x480 ]' "$name: after Alt+Enter the window is '$size', not 640x480"
  xdotool key alt+Return
  covers three three_gaps || check false "$name: three monitors after Alt+Enter twice: $why"
  check 'kill -0 "$pid" 2>/dev/null' "$name: ended before the input: $(cat "$tmp/err")"
  sleep 0.3
  xdotool "$@"
  if wait_for 3 ended "$pid"; then
    wait "$pid"
    local rc=$?
    check '[ "$rc" -eq 0 ]' "$name: ended by '$*' with exit code $rc: $(cat "$tmp/err")"
  else
    check false "$name: '$*' did not end the saver"
    kill -KILL "$pid"
  fi
  echo "$name: every monitor shown, two then three, Alt+Enter twice, ended by '$*'"
}
# menu NAME: the menu's full screen, the pointer on the second of two monitors, covers that one.
menu() {
  local name=$1
  "$host" monitors "${two[@]}" >/dev/null
  xdotool mousemove 1800 300
  "$bin" --display=window --fullscreen </dev/null >/dev/null 2>"$tmp/err" &
  local pid=$! geometry=""
  for _ in $(seq 100); do
    geometry=$(xdotool getwindowgeometry "$(xdotool search --name "$title" 2>/dev/null | head -1)" 2>/dev/null |
      awk '/Position:/ {p = $2} /Geometry:/ {g = $2} END {print p " " g}')
    [ "$geometry" = "1440,0 960x600" ] && break
    sleep 0.1
  done
  check '[ "$geometry" = "1440,0 960x600" ]' "$name: the menu full screen at '$geometry', not the monitor under the pointer"
  # (The window manager may have shown the window elsewhere first.)
  wait_for 5 dark 1440x860+0+0 ||
    check false "$name: the menu lit the other monitor: $("$host" lit "$root" 0 0 1440 860)"
  kill -TERM "$pid"
  wait "$pid"
  echo "$name: the menu on the monitor under the pointer"
}

saver "no window manager" mousemove_relative -- 30 20
menu "no window manager"
# Drawn through an SDL renderer, as with a GPU: a picture in each monitor too.
export SDL_RENDER_DRIVER=software
saver "no window manager, SDL's renderer" key x
unset SDL_RENDER_DRIVER

mkdir -p "$tmp/home"
if command -v openbox >/dev/null; then
  HOME="$tmp/home" openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  wm=$!
  wait_for 10 xdotool search --class openbox >/dev/null 2>&1 || sleep 1
  saver openbox key x
  menu openbox
  kill "$wm"
  wait "$wm" 2>/dev/null
else
  echo "openbox is not installed: not tried under it"
fi
if command -v icewm >/dev/null; then
  # No task bar: IceWM places it by the monitors it last read, which the test keeps changing, so
  # it may stand lit on a monitor the menu must leave dark.
  mkdir -p "$tmp/home/.icewm"
  echo "ShowTaskBar=0" >"$tmp/home/.icewm/preferences"
  HOME="$tmp/home" icewm >"$tmp/icewm.log" 2>&1 &
  wm=$!
  wait_for 10 xdotool search --class icewm >/dev/null 2>&1 || sleep 1
  saver IceWM click 1
  menu IceWM
  kill "$wm"
  wait "$wm" 2>/dev/null
else
  echo "icewm is not installed: not tried under it"
fi
exit $fail
