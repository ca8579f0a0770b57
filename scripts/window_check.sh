#!/usr/bin/env bash
# Checks the program's real window on a virtual X display of its own (Xvfb with openbox):
# the window's geometry, title and missing frame; its pictures against the headless
# harness's pictures of the same states (tests/ui/ui_snapshot); no processor time while it
# sits idle; a walk driven by xdotool (a card's hover, the card's click, "Bibliothèque", the
# title bar's close button); the window manager's close; and the fatal line without a display.
#
#   scripts/window_check.sh          the Linux program (build/release)
#   scripts/window_check.sh --wine   the Windows program (build/windows) under Wine
#
# Both programs run with HOME and the XDG folders in an empty temporary folder, so no game is
# found. The screenshots of the last run stay in build/window-check/ for a look.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

wine_mode=0
case "${1:-}" in
"") ;;
--wine) wine_mode=1 ;;
*)
  echo "usage: scripts/window_check.sh [--wine]" >&2
  exit 2
  ;;
esac

# Under Wine, without address-space randomisation, as cmake/wine_run.sh says why.
if [ "$wine_mode" = 1 ] && [ -z "${QM_WINE_FIXED_LAYOUT:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  export QM_WINE_FIXED_LAYOUT=1
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi

snapshot_tool=build/release/tests/ui/ui_snapshot
if [ "$wine_mode" = 1 ]; then
  program=build/windows/src/ui/quillmoor_patcher.exe
  label="Windows (Wine)"
else
  program=build/release/src/ui/quillmoor_patcher
  label=Linux
fi
# The harness's pictures come from the Linux build, also for the Windows program: the two
# windows must show the same pixels.
if [ ! -x "$snapshot_tool" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target ui_snapshot -- -j8
fi
for needed in "$program" "$snapshot_tool"; do
  [ -f "$needed" ] || {
    echo "window check: $needed is missing; build it first" >&2
    exit 2
  }
done

title="Quillmoor Halvern Patcher — Équipe Quillmoor FR"
width=1180
height=740
# Window coordinates of what the walk touches: the first card's centre, the Options screen's
# "Bibliothèque" button, the title bar's close button.
card=(274 345)
library_button=(413 484)
close_button=(1150 18)

work=$(mktemp -d)
out="$root/build/window-check/$([ "$wine_mode" = 1 ] && echo wine || echo linux)"
rm -rf "$out"
mkdir -p "$out" "$work/home/.config" "$work/home/.local/share" "$work/home/.cache"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache"
unset XDG_RUNTIME_DIR WAYLAND_DISPLAY QM_PATCHER_PREVIEW

xvfb_pid=""
openbox_pid=""
program_pid=""
if [ "$wine_mode" = 1 ]; then
  export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
fi
cleanup() {
  [ -z "$program_pid" ] || kill -9 "$program_pid" 2>/dev/null || true
  if [ "$wine_mode" = 1 ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    timeout 30 wineserver -w 2>/dev/null || true
  fi
  [ -z "$openbox_pid" ] || kill "$openbox_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
pass() { echo "  ok    $*"; }
fail() {
  echo "  FAIL  $*"
  failures=$((failures + 1))
}

# Polls a command every 50 ms until it succeeds or the seconds run out.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

start_program() {
  local stderr_file=$1
  if [ "$wine_mode" = 1 ]; then
    (cd "$HOME" && exec wine "$root/$program" >/dev/null 2>"$stderr_file") &
  else
    (cd "$HOME" && exec "$root/$program" >/dev/null 2>"$stderr_file") &
  fi
  program_pid=$!
}

# Whether the program has ended (a child that ended stays a zombie until waited for).
program_ended() {
  [ ! -e "/proc/$program_pid" ] || [ "$(sed 's/^.*) //' "/proc/$program_pid/stat" | cut -d' ' -f1)" = Z ]
}

# Waits (bounded) for the program to end and sets exit_status: its status, or "timeout".
exit_status=""
wait_exit() {
  exit_status=0
  if ! wait_for 10 program_ended; then
    kill -9 "$program_pid" 2>/dev/null || true
    exit_status=timeout
  fi
  wait "$program_pid" || [ "$exit_status" = timeout ] || exit_status=$?
  program_pid=""
}

echo "window check: $label"
began=$SECONDS

# Without a display the program says why on standard error and ends normally.
if [ "$wine_mode" = 1 ]; then
  # The prefix is made on first use; its wineserver must not know of a display here.
  env -u DISPLAY timeout 120 cmake/wine_run.sh "$WINEPREFIX"
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  no_display=(wine "$root/$program")
else
  no_display=("$root/$program")
fi
status=0
(cd "$HOME" && env -u DISPLAY timeout 20 "${no_display[@]}" >"$work/nodisplay.out" 2>"$work/nodisplay.err") ||
  status=$?
if [ "$status" = 0 ] && grep -q '^Erreur fatale GUI : ' "$work/nodisplay.err"; then
  pass "no display: $(head -1 "$work/nodisplay.err"), status 0"
else
  fail "no display: status $status, standard error: $(head -c 300 "$work/nodisplay.err")"
fi

# The display: Xvfb picks a free number and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 10 grep -q '[0-9]' "$work/display" || {
  echo "window check: Xvfb did not start" >&2
  exit 1
}
DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
openbox_pid=$!
wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || {
  echo "window check: openbox did not start" >&2
  exit 1
}
read -r screen_width screen_height < <(xwininfo -root | awk '/^  Width:/ {w = $2} /^  Height:/ {h = $2} END {print w, h}')
# The pointer starts at the centre of the screen, inside the window: out of the way first.
xdotool mousemove 5 5

if [ "$wine_mode" = 1 ]; then
  # The wineserver and Wine's desktop process must see this display: a fresh start.
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  timeout 60 cmake/wine_run.sh "$WINEPREFIX"
fi

# The harness's pictures of the states the walk reaches.
for state in library library_hover options_qm library_back; do
  (cd "$HOME" && "$root/$snapshot_tool" "$state" "$out/$state.expected.png")
done

window=""
window_x=0
window_y=0
find_window() {
  window=$(xdotool search --onlyvisible --name '^Quillmoor Halvern Patcher' 2>/dev/null | head -1)
  [ -n "$window" ]
}

shoot() {
  import -window root -crop "${width}x${height}+${window_x}+${window_y}" +repage "$1"
}

# Waits (bounded) until the window shows the harness's picture of the state; the last
# screenshot and the differing pixels stay in the output folder.
expect_picture() {
  local state=$1 deadline=$((SECONDS + 5)) differing
  while :; do
    shoot "$out/$state.png"
    differing=$(compare -metric AE "$out/$state.png" "$out/$state.expected.png" "$out/$state.diff.png" 2>&1) ||
      true
    if [ "$differing" = 0 ]; then
      rm -f "$out/$state.diff.png"
      pass "picture $state equals the harness's"
      return
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      fail "picture $state: $differing pixels differ from the harness's (see $out)"
      return
    fi
    sleep 0.1
  done
}

# The window at window coordinates (x, y): xdotool's move is relative to the window.
point_at() { xdotool mousemove --window "$window" "$1" "$2"; }
click_at() {
  point_at "$1" "$2"
  xdotool click 1
}
pointer_out() { xdotool mousemove 5 5; }

# Waits (bounded) until two screenshots in a row are the same: the program has drawn what
# the last input asked for, so the next input lands on a settled frame as in the harness.
wait_still() {
  local deadline=$((SECONDS + 5))
  shoot "$work/still_a.png"
  while :; do
    shoot "$work/still_b.png"
    [ "$(compare -metric AE "$work/still_a.png" "$work/still_b.png" null: 2>&1)" != 0 ] || return 0
    [ "$SECONDS" -lt "$deadline" ] || return 0
    mv "$work/still_b.png" "$work/still_a.png"
  done
}

ticks() {
  # Fields 14 and 15 of /proc/PID/stat (after the parenthesised name): user and system time.
  sed 's/^.*) //' "/proc/$program_pid/stat" | awk '{print $12 + $13}'
}

# --- First run: geometry, title, pictures, idle, walk, the close button ---
start_program "$work/run1.err"
if ! wait_for 15 find_window; then
  fail "no window appeared"
  exit 1
fi
read -r window_x window_y window_width window_height < <(xwininfo -id "$window" |
  awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} /^  Width:/ {w = $2}
       /^  Height:/ {h = $2} END {print x, y, w, h}')
centre_x=$(((screen_width - width) / 2))
centre_y=$(((screen_height - height) / 2))
if [ "$window_width" = "$width" ] && [ "$window_height" = "$height" ] && [ "$window_x" = "$centre_x" ] &&
  [ "$window_y" = "$centre_y" ]; then
  pass "geometry ${window_width}x${window_height}+${window_x}+${window_y}, centred on ${screen_width}x${screen_height}"
else
  fail "geometry ${window_width}x${window_height}+${window_x}+${window_y}, expected ${width}x${height}+${centre_x}+${centre_y}"
fi
net_name=$(xprop -id "$window" _NET_WM_NAME)
if [ "$net_name" = "_NET_WM_NAME(UTF8_STRING) = \"$title\"" ]; then
  pass "title \"$title\""
else
  fail "title: $net_name"
fi
motif=$(xprop -id "$window" _MOTIF_WM_HINTS)
frame=$(xprop -id "$window" _NET_FRAME_EXTENTS)
# The hints' flags say decorations are given (bit 1) and the decorations field is 0.
if [[ "$motif" =~ =\ 0x[0-9a-f]*[2367abef],\ 0x[0-9a-f]+,\ 0x0(,|$) ]] && [ "$frame" = "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" ]; then
  pass "borderless (${motif#*= }; frame 0, 0, 0, 0)"
else
  fail "borderless: $motif; $frame"
fi

expect_picture library
before=$(ticks)
sleep 3
after=$(ticks)
if [ "$before" = "$after" ]; then
  pass "idle for 3 s: no processor time (utime + stime stayed $after ticks)"
else
  fail "idle for 3 s: $((after - before)) ticks of processor time"
fi

point_at "${card[@]}"
expect_picture library_hover
click_at "${card[@]}"
wait_still
pointer_out
expect_picture options_qm
click_at "${library_button[@]}"
wait_still
pointer_out
expect_picture library_back
click_at "${close_button[@]}"
wait_exit
if [ "$exit_status" = 0 ] && [ ! -s "$work/run1.err" ]; then
  pass "close button: status 0, nothing on standard error"
else
  fail "close button: status $exit_status, standard error: $(head -c 300 "$work/run1.err")"
fi

# --- Second run: the window manager's close request ---
pointer_out
start_program "$work/run2.err"
if wait_for 15 find_window; then
  expect_picture library
  # The window may be gone before xdotool sends the key's release, which it then reports.
  xdotool key --window "$window" alt+F4 2>/dev/null || true
  wait_exit
  if [ "$exit_status" = 0 ] && [ ! -s "$work/run2.err" ]; then
    pass "alt+F4: status 0, nothing on standard error"
  else
    fail "alt+F4: status $exit_status, standard error: $(head -c 300 "$work/run2.err")"
  fi
else
  fail "no window appeared on the second start"
fi

echo "window check: $label, $failures failure(s), $((SECONDS - began)) s"
[ "$failures" = 0 ]
