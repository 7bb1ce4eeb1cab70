#!/usr/bin/env bash
# Screenshots of the real application under a virtual X server: the start-up welcome screen, the
# main window once the engine runs, and the tray menu (popped directly: a plain X server has no
# tray host). Everything runs in temporary HOME/XDG folders with the engine on a free port.
# Writes $BUILD_DIR/screenshots/: welcome.png and main_window.png (the real application with the
# real engine), then one picture per snapshot test (SNAPSHOT_TESTS below: the tray menu, the
# workbench with an engine error banner, the Text AI alert sheet, the jobs overlay opened from the
# top bar with a running and a failed download and a generated speech, the engine status popover
# opened from its pill, the worked voice avatars at 96 and 24 points, the workbench with the
# sidebar collapsed, the player bar playing a file with levels and bands, the audio export panel
# with its format menu at MP3), then the speech workspace's and the speech inspector's pictures
# from their real-engine tests (result, segments, regeneration, script, playback; the settings
# and generations tabs, the model chooser and the OmniVoice language picker), the transcription
# workspace with a searched transcript and its timeline with one row and one word struck through
# (transcribe_timeline) and the editor with an adopted silence row and the export bar's cut chips
# (transcribe_editor) from its real-engine test, its review panel's silence tab and the clip
# modification sheet from the review's real-engine test, the voice conversion screen with a
# finished conversion from its real-engine test, the voices page with the presets and a clone and
# the voice library overlay of the conversion screen with the clone checked from theirs, the
# factory voice studio opened from the voices page (a published voice with its detail, a draft
# below it) and its preset tab from the same test with developer tools on, the voice
# design screen (a preview, a designed voice listed), the voice clone screen and the new-voice
# chooser from theirs, the open-source licences sheet with espeak-ng in view from its test, the About sheet offering an update from a loopback feed, and fails when one of REQUIRED is missing or blank. While the first instance runs, a second Ondara must exit 0 and
# leave the first running. To add a picture: its test to SNAPSHOT_TESTS, its name to REQUIRED.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
OUT="$BUILD_DIR/screenshots"
APP="$BUILD_DIR/bin/Ondara"
SNAPSHOT="$BUILD_DIR/bin/app_ui_snapshot_test"
# The speech workspace's and the speech inspector's pictures come from their real-engine tests.
SPEECH_SNAPSHOT="$BUILD_DIR/bin/app_speech_workspace_engine_test"
INSPECTOR_SNAPSHOT="$BUILD_DIR/bin/app_speech_inspector_engine_test"
# The transcription screen's picture comes from its real-engine test.
TRANSCRIBE_SNAPSHOT="$BUILD_DIR/bin/app_transcribe_workspace_engine_test"
# The review panel's and the clip sheet's pictures come from the review's real-engine test.
REVIEW_SNAPSHOT="$BUILD_DIR/bin/app_transcribe_review_engine_test"
# The voice conversion screen's picture comes from its real-engine test.
VOICE_SWAP_SNAPSHOT="$BUILD_DIR/bin/app_voice_swap_engine_test"
# The voices page's and the voice library overlay's pictures come from their real-engine test.
VOICES_SNAPSHOT="$BUILD_DIR/bin/app_voices_engine_test"
# The voice design screen's picture comes from its real-engine test.
VOICE_DESIGN_SNAPSHOT="$BUILD_DIR/bin/app_voice_design_engine_test"
# The voice clone screen's picture comes from its real-engine test.
VOICE_CLONE_SNAPSHOT="$BUILD_DIR/bin/app_voice_clone_engine_test"
# The history screen's pictures (list, grid, confirmation, audit centre, artifact detail) come
# from its real-engine window test.
HISTORY_SNAPSHOT="$BUILD_DIR/bin/app_history_window_engine_test"
# The request-audit workspace's picture comes from its real-engine test.
REQUEST_AUDIT_SNAPSHOT="$BUILD_DIR/bin/app_request_audit_engine_test"
# The models workspace's, the detail card's and the model library sheet's pictures come from the
# model library's real-engine test; the variant states from the sheet over a scripted catalogue.
MODELS_SNAPSHOT="$BUILD_DIR/bin/app_model_library_engine_test"
MODEL_STATES_SNAPSHOT="$BUILD_DIR/bin/app_model_library_overlay_test"
# The Hermes provider sheet's picture comes from its real-engine test.
HERMES_SHEET_SNAPSHOT="$BUILD_DIR/bin/app_hermes_provider_sheet_engine_test"
# The settings pages' pictures (general, engine, Text AI, storage) come from their real-engine
# test.
SETTINGS_SNAPSHOT="$BUILD_DIR/bin/app_settings_workspace_window_engine_test"
# The audiobook screen's pictures (empty, workspace, import review) come from its real-engine test.
AUDIOBOOK_SNAPSHOT="$BUILD_DIR/bin/app_audiobook_workspace_engine_test"
# The licences sheet's picture (the components with espeak-ng in view) comes from its test.
LICENSES_SNAPSHOT="$BUILD_DIR/bin/app_open_source_licenses_sheet_test"
# The About sheet's picture (an update offered by a loopback feed) comes from its real-engine test.
ABOUT_SNAPSHOT="$BUILD_DIR/bin/app_about_sheet_engine_test"
# The Agent API workspace's pictures (Codex connected, the developer section) come from its
# real-engine test.
AGENT_API_SNAPSHOT="$BUILD_DIR/bin/app_agent_api_status_view_engine_test"

if [[ -z "${ONDARA_SCREENSHOTS_IN_XVFB:-}" ]]; then
  exec env ONDARA_SCREENSHOTS_IN_XVFB=1 BUILD_DIR="$BUILD_DIR" \
    xvfb-run -a -s "-screen 0 1440x960x24" "$0" "$@"
fi

for program in "$APP" "$SNAPSHOT" "$SPEECH_SNAPSHOT" "$INSPECTOR_SNAPSHOT" "$TRANSCRIBE_SNAPSHOT" \
    "$REVIEW_SNAPSHOT" "$VOICE_SWAP_SNAPSHOT" "$VOICES_SNAPSHOT" "$VOICE_DESIGN_SNAPSHOT" \
    "$VOICE_CLONE_SNAPSHOT" "$HISTORY_SNAPSHOT" "$REQUEST_AUDIT_SNAPSHOT" "$MODELS_SNAPSHOT" \
    "$MODEL_STATES_SNAPSHOT" \
    "$HERMES_SHEET_SNAPSHOT" \
    "$SETTINGS_SNAPSHOT" \
    "$AUDIOBOOK_SNAPSHOT" \
    "$LICENSES_SNAPSHOT" \
    "$ABOUT_SNAPSHOT" \
    "$AGENT_API_SNAPSHOT"; do
  [[ -x "$program" ]] || { echo "missing $program (build Ondara and app_ui_snapshot_test)" >&2; exit 1; }
done

# Snapshot tests that write their pictures into $OUT, and every picture the script must leave.
SNAPSHOT_TESTS=(
  "UiSnapshot.TheTrayMenu*"
  "UiSnapshot.TheWorkbench*"
  "UiSnapshot.TheAlertSheet*"
  "KitSnapshot.TheJobsOverlay*"
  "KitSnapshot.TheEngineMenu*"
  "UiSnapshot.TheWorkedVoiceAvatars*"
  "KitSnapshot.TheSidebarCollapses*"
  "UiSnapshot.ThePlayerBar*"
  "UiSnapshot.TheExportPanel*"
)
REQUIRED=(welcome main_window tray_menu workbench alert_sheet jobs_overlay engine_menu avatars
  sidebar_collapsed player_bar export_panel)
REQUIRED+=(speech_result speech_segments segment_regeneration speech_script playback)
REQUIRED+=(speech_script_edited)
REQUIRED+=(inspector_settings inspector_generations model_chooser language_picker)
REQUIRED+=(transcribe_workspace)
REQUIRED+=(transcribe_timeline)
REQUIRED+=(transcribe_review transcribe_clip_sheet)
REQUIRED+=(transcribe_editor)
REQUIRED+=(voice_swap)
REQUIRED+=(voices voice_library_overlay factory_voice_studio factory_voice_presets)
REQUIRED+=(voice_design)
REQUIRED+=(voice_clone new_voice_chooser)
REQUIRED+=(history history_grid history_confirm audit_centre artifact_detail)
REQUIRED+=(request_audit)
REQUIRED+=(models model_detail model_library_overlay model_variant_states)
REQUIRED+=(hermes_provider_sheet)
REQUIRED+=(settings_general settings_engine settings_text_ai settings_storage)
REQUIRED+=(audiobook_empty audiobook_workspace audiobook_import_review)
REQUIRED+=(licenses)
REQUIRED+=(about)
REQUIRED+=(agent_api agent_api_developer)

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
for shot in "${REQUIRED[@]}"; do rm -f "$OUT/$shot.png"; done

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

status=0
# A second launch reveals the first instance's window and exits 0; the first runs on.
second_status=0
QT_QPA_PLATFORM=xcb timeout 20 "$APP" > "$work/second.log" 2>&1 || second_status=$?
if [[ "$second_status" -ne 0 ]]; then
  echo "a second Ondara exited with $second_status:" >&2
  cat "$work/second.log" >&2
  status=1
fi

filter="$(IFS=:; echo "${SNAPSHOT_TESTS[*]}")"
QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$OUT" \
  "$SNAPSHOT" --gtest_filter="$filter" > "$work/snapshots.log" 2>&1 \
  || { cat "$work/snapshots.log" >&2; exit 1; }
# The real-engine tests (speech screen, inspector, transcription workspace with its timeline and
# editor, review panel and clip sheet, voice conversion with a finished conversion), each in a
# process of its own as CTest runs them: a test's engine and view model never share a process with
# the next one's.
for program in "$SPEECH_SNAPSHOT" "$INSPECTOR_SNAPSHOT" "$TRANSCRIBE_SNAPSHOT" "$REVIEW_SNAPSHOT" \
    "$VOICE_SWAP_SNAPSHOT" "$VOICES_SNAPSHOT" "$VOICE_DESIGN_SNAPSHOT" "$VOICE_CLONE_SNAPSHOT" \
    "$HISTORY_SNAPSHOT" "$REQUEST_AUDIT_SNAPSHOT" "$MODELS_SNAPSHOT" \
    "$HERMES_SHEET_SNAPSHOT" \
    "$SETTINGS_SNAPSHOT" \
    "$AUDIOBOOK_SNAPSHOT" \
    "$LICENSES_SNAPSHOT" \
    "$ABOUT_SNAPSHOT" \
    "$AGENT_API_SNAPSHOT"; do
  for engine_test in $("$program" --gtest_list_tests \
      | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'); do
    QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$OUT" \
      "$program" --gtest_filter="$engine_test" > "$work/engine_snapshots.log" 2>&1 \
      || { cat "$work/engine_snapshots.log" >&2; exit 1; }
  done
done
QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$OUT" \
  "$MODEL_STATES_SNAPSHOT" --gtest_filter='ModelLibraryOverlayTest.TheDetailShowsEachVariantStatesControls' \
  > "$work/model_states.log" 2>&1 || { cat "$work/model_states.log" >&2; exit 1; }

for shot in "${REQUIRED[@]}"; do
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
