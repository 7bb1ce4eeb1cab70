#!/usr/bin/env bash
# Install what is missing, build, provision stand-in model snapshots, then start the desktop
# application where a display exists (it launches the engine itself), else run the engine in the
# foreground, following its log.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ondara_install_deps
ondara_build
# Stand-in snapshots for catalogue models the model cache lacks (made here, never downloaded).
"$BUILD_DIR/bin/ondara-stand-ins" || echo "Stand-in snapshots were not provisioned; the engine runs without them." >&2

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD_DIR/bin/Ondara"
fi

DATA_HOME="${XDG_DATA_HOME:-$HOME/.local/share}"
LOG_FILE="$DATA_HOME/Ondara/logs/sidecar.log"
mkdir -p "$(dirname "$LOG_FILE")"
touch "$LOG_FILE"

"$BUILD_DIR/bin/ondara-sidecar" &
ENGINE_PID=$!
tail -n 0 -F "$LOG_FILE" --pid="$ENGINE_PID" &
TAIL_PID=$!
trap 'kill -TERM "$ENGINE_PID" 2>/dev/null || true' INT TERM
status=0
wait "$ENGINE_PID" || status=$?
# A trapped signal interrupts the first wait; wait again for the engine's own exit.
kill -0 "$ENGINE_PID" 2>/dev/null && { wait "$ENGINE_PID" || status=$?; }
kill "$TAIL_PID" 2>/dev/null || true
exit "$status"
