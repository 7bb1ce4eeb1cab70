#!/usr/bin/env bash
# Screenshots of the real application under a virtual X server: the start-up welcome screen, the
# main window once the engine runs, and the tray menu (popped directly: a plain X server has no
# tray host). Everything runs in temporary HOME/XDG folders with the engine on a free port.
# Writes $BUILD_DIR/screenshots/{welcome,main_window,tray_menu}.png, workbench.png (the
# workbench over a scripted running engine, with an engine error banner), jobs_overlay.png (the
# jobs overlay opened from the top bar: a running and a failed download, a generated speech),
# engine_menu.png (the engine status popover opened from its pill, engine running) and
# avatars.png (the worked voice avatars at 96 and 24 points), and fails when one is missing or
# blank.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
OUT="$BUILD_DIR/screenshots"
APP="$BUILD_DIR/bin/Ondara"
SNAPSHOT="$BUILD_DIR/bin/app_ui_snapshot_test"

if [[ -z "${ONDARA_SCREENSHOTS_IN_XVFB:-}" ]]; then
  exec env ONDARA_SCREENSHOTS_IN_XVFB=1 BUILD_DIR="$BUILD_DIR" \
    xvfb-run -a -s "-screen 0 1440x960x24" "$0" "$@"
fi

for program in "$APP" "$SNAPSHOT"; do
  [[ -x "$program" ]] || { echo "missing $program (build Ondara and app_ui_snapshot_test)" >&2; exit 1; }
done

work="$(mktemp -d)"
app_pid=""
cleanup() {
  if [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  # The engine runs in its own session and outlives the application: end it by its pid file.
  local pid_file="$XDG_DATA_HOME/Ondara/sidecar.pid"
  if [[ -f "$pid_file" ]]; then
    local engine_pid
    engine_pid="$(tr -dc '0-9' < "$pid_file")"
    if [[ -n "$engine_pid" ]] && kill -0 "$engine_pid" 2>/dev/null; then
      kill -TERM "$engine_pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$engine_pid" 2>/dev/null || break; sleep 0.2; done
      kill -KILL "$engine_pid" 2>/dev/null || true
    fi
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
# The single-instance socket lives in TMPDIR: another Ondara on this machine must not answer it.
export TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/Ondara" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$TMPDIR"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
mkdir -p "$OUT"
rm -f "$OUT"/welcome.png "$OUT"/main_window.png "$OUT"/tray_menu.png "$OUT"/workbench.png \
  "$OUT"/jobs_overlay.png "$OUT"/engine_menu.png "$OUT"/avatars.png

# Stand-in model snapshots, as the run command provisions them, so the speech model is ready.
"$BUILD_DIR/bin/ondara-stand-ins" > "$work/stand-ins.log" 2>&1 || cat "$work/stand-ins.log" >&2

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
printf '{\n  "settings.defaultSidecarPort": %s\n}\n' "$port" > "$XDG_CONFIG_HOME/Ondara/settings.json"

grab() {
  QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_SCREEN="$1" \
    "$SNAPSHOT" --gtest_filter='UiSnapshot.TheScreenShowsSomething' > "$work/grab.log" 2>&1 \
    || { cat "$work/grab.log" >&2; return 1; }
}

cd "$ROOT"
QT_QPA_PLATFORM=xcb "$APP" > "$work/app.log" 2>&1 &
app_pid=$!

# The welcome screen stays at least two seconds.
sleep 1
grab "$OUT/welcome.png"

# The workbench follows once the engine answers and the warm-up is done.
for _ in $(seq 1 60); do
  if curl -fs "http://127.0.0.1:$port/health" > /dev/null 2>&1; then break; fi
  sleep 0.5
done
sleep 4
grab "$OUT/main_window.png"

QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$OUT" \
  "$SNAPSHOT" --gtest_filter='UiSnapshot.TheTrayMenu*:UiSnapshot.TheWorkbench*:UiSnapshot.TheWorkedVoiceAvatars*:KitSnapshot.*' > "$work/tray.log" 2>&1 \
  || { cat "$work/tray.log" >&2; exit 1; }

status=0
for shot in welcome main_window tray_menu workbench jobs_overlay engine_menu avatars; do
  file="$OUT/$shot.png"
  if [[ ! -s "$file" ]]; then
    echo "screenshot missing or empty: $file" >&2
    status=1
  else
    echo "screenshot: $file"
  fi
done
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "Ondara exited early:" >&2
  cat "$work/app.log" >&2
  status=1
fi
exit "$status"
