#!/usr/bin/env bash
# Screenshots of the real application under a virtual X server: the start-up welcome screen, the
# main window once the engine runs, and the tray menu (popped directly: a plain X server has no tray
# host). Everything runs in temporary HOME/XDG folders with the engine on a free port. Writes
# $BUILD_DIR/screenshots/: welcome.png and main_window.png (the real application with the real
# engine, each the main window's own area) and at the end main_window_light.png (the application
# started again with the light appearance stored), then one picture per snapshot test
# (SNAPSHOT_TESTS below: the tray menu, the workbench with an engine error banner, the Text AI alert
# sheet, the jobs overlay opened from the top bar with a running and a failed download and a
# generated speech, the engine status popover opened from its pill, the worked voice avatars at 96
# and 24 points, the workbench with the sidebar collapsed, the player bar playing a file with levels
# and bands, the audio export panel with its format menu at MP3, the start-up welcome screen
# installing and failed in both appearances), then the speech workspace's and
# the speech inspector's pictures from their real-engine tests (result, segments, regeneration,
# script, playback; the settings and generations tabs, the model chooser and the OmniVoice language
# picker), the transcription workspace with a searched transcript and its timeline with one row and
# one word struck through (transcribe_timeline), the video preview of a spoken video
# (transcribe_video_preview) and the editor with an adopted silence row and the export bar's cut
# chips (transcribe_editor) from its real-engine test, its review panel's silence tab and the clip
# modification sheet from the review's real-engine test, the voice conversion screen with a finished
# conversion from its real-engine test, the voices page with the presets and a clone and the voice
# library overlay of the conversion screen with the clone checked from theirs, the factory voice
# studio opened from the voices page (a published voice with its detail, a draft below it) and its
# preset tab from the same test with developer tools on, the voice design screen (a preview, a
# designed voice listed), the voice clone screen, its record mode recording from a file-fed input
# (voice_clone_record) and the new-voice chooser from theirs, the model library sheet in both
# appearances, the General, engine, Text AI and storage settings pages in the light appearance
# (settings_<page>_light), the open-source licences sheet with espeak-ng in view from its test, the About sheet
# offering an update from a loopback feed, and fails when one of REQUIRED is missing or blank. While
# the first instance runs, a second Ondara must exit 0 and leave the first running. To add a
# picture: its test to SNAPSHOT_TESTS, its name to REQUIRED.
# In English every picture taken inside a test is then taken again after a change of look made
# while its screen is shown (light to dark for the dark ones, dark to light for the light ones,
# each with a change of accent theme), and LANGUAGE_SWITCH_SHOTS after a change from English to
# German, as <picture>_switched.png beside the first; the run fails naming every picture whose
# two versions differ in more than 0.5 % of their pixels.
# SCREENSHOT_LANGUAGE=<code> (de, ja, zh-Hans, ko, ...; en when unset) takes all of them in that
# interface language, stored as the app's "settings.appLanguage" and handed to every test program
# as ONDARA_TEST_APP_LANGUAGE, each picture named <picture>_<code>.png (English ones keep their
# names). Every run also takes the pictures of LANGUAGE_SHOTS, each in its own language (the main
# window in German, the general settings page in Japanese, the transcription editor in Simplified
# Chinese), and fails without them.
# SCREENSHOT_LANGUAGE=pseudo runs in English under the pseudo language (every text from the
# string tables between markers) and $BUILD_DIR/screenshots/unmarked_texts.txt lists, per picture
# taken inside a test, the visible texts that bypass the tables; a picture whose test stops on its
# English checks under the markers is only reported missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
OUT="$BUILD_DIR/screenshots"
APP="$BUILD_DIR/bin/Ondara"
SNAPSHOT="$BUILD_DIR/bin/app_ui_kit_tests"
# The pictures of the real-engine tests: each test program with the suites that take them (the
# speech screen, the inspector, the transcription workspace and its review, voice conversion, the
# voices page and voice library overlay, voice design, voice clone, history, the request audit,
# the models workspace, the Hermes sheet, the settings pages, the audiobook screen, the licences
# sheet, the About sheet and the Agent API workspace).
ENGINE_SHOTS=(
  "app_speech_workspace_tests SpeechWorkspaceEngineTest.*"
  "app_speech_inspector_tests SpeechInspectorEngineTest.*:InspectorViewTest.RoleRows*"
  "app_transcribe_tests TranscribeWorkspaceEngineTest.*:TranscribeReviewEngineTest.*"
  "app_voice_swap_tests VoiceSwapEngineTest.*"
  "app_voice_library_tests VoicesEngineTest.*:VoicesStudioEngineTest.*"
  "app_voice_design_tests VoiceDesignEngineTest.*"
  "app_voice_clone_tests VoiceCloneEngineTest.*"
  "app_history_tests HistoryWindowEngineTest.*"
  "app_audit_tests RequestAuditEngineTest.*"
  "app_model_library_tests ModelLibraryEngineTest.*"
  "app_shell_tests HermesProviderSheetEngine.*"
  "app_settings_tests SettingsWindowEngineTest.*"
  "app_audiobook_workspace_tests AudiobookEngineTest.*"
  "app_ui_kit_tests LicensesList.*:LicensesSheetTest.*"
  "app_settings_tests AboutSheet.*:AboutSheetEngine.*"
  "app_agent_api_status_view_tests AgentAPIEngineTest.*"
)
# The pictures every run takes in one more language: "<code> <picture> <program> <test>"; the
# program Ondara is the application's main window.
LANGUAGE_SHOTS=(
  "de main_window Ondara -"
  "ja settings_general app_settings_tests SettingsWindowEngineTest.TheGeneralPageShowsTheEnginesLongTextValues"
  "zh-Hans transcribe_editor app_transcribe_tests TranscribeWorkspaceEngineTest.AnAdoptedSilenceIsClippedAndTheDraftIsSavedAndRestored"
)
# The pictures taken again after a change of interface language from English while shown:
# "<code> <picture> <program> <test>", kept as <picture>_<code>.png (drawn in that language from
# the start) and <picture>_<code>_switched.png. A change of language builds the window's content
# anew, and the screens' own choices (an open tab, a selection, an expanded bar) start afresh, so
# each is taken before the test makes such a choice: the transcription editor as its transcript
# shows, the speech screen with its text before it is generated.
LANGUAGE_SWITCH_SHOTS=(
  "de workbench app_ui_kit_tests UiSnapshot.TheWorkbenchRendersOverARunningEngine"
  "de settings_general app_settings_tests SettingsWindowEngineTest.TheGeneralPageShowsTheEnginesLongTextValues"
  "de transcribe_transcript app_transcribe_tests TranscribeWorkspaceEngineTest.AnAdoptedSilenceIsClippedAndTheDraftIsSavedAndRestored"
  "de speech_screen app_speech_workspace_tests SpeechWorkspaceEngineTest.ControlReturnShowsTheLiveCardThenTheResultThatPlays"
)
LANGUAGE="${SCREENSHOT_LANGUAGE:-en}"
# The stored "settings.appLanguage" of a language code.
language_setting() {
  case "$1" in
    en) echo english ;; zh-Hans) echo simplifiedChinese ;; zh-Hant) echo traditionalChinese ;;
    ja) echo japanese ;; ko) echo korean ;; fr) echo french ;; de) echo german ;;
    ru) echo russian ;; es) echo spanish ;; it) echo italian ;; pt) echo portuguese ;;
    pseudo) echo english ;;
    *) echo "unknown SCREENSHOT_LANGUAGE $1 (en, zh-Hans, zh-Hant, ja, ko, fr, de, ru, es, it, pt, pseudo)" >&2
       return 1 ;;
  esac
}
language_setting "$LANGUAGE" > /dev/null
export ONDARA_TEST_APP_LANGUAGE="$LANGUAGE"
[[ "$LANGUAGE" != pseudo ]] || ONDARA_TEST_APP_LANGUAGE=en
# The model variant states come from the library sheet over a scripted catalogue.
MODEL_STATES_SNAPSHOT="$BUILD_DIR/bin/app_model_library_tests"

if [[ "${SCREENSHOT_LANGUAGE:-}" == "pseudo" ]]; then export ONDARA_PSEUDO_LANGUAGE=1; fi

if [[ -z "${ONDARA_SCREENSHOTS_IN_XVFB:-}" ]]; then
  exec env ONDARA_SCREENSHOTS_IN_XVFB=1 BUILD_DIR="$BUILD_DIR" \
    xvfb-run -a -s "-screen 0 1440x960x24" "$0" "$@"
fi

for shot in "${ENGINE_SHOTS[@]}"; do
  program="$BUILD_DIR/bin/${shot%% *}"
  [[ -x "$program" ]] || { echo "missing $program (build Ondara and the app tests)" >&2; exit 1; }
done
[[ -x "$APP" ]] || { echo "missing $APP (build Ondara)" >&2; exit 1; }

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
  "StartupWelcomeView.PicturesInBothAppearances"
)
REQUIRED=(welcome main_window tray_menu workbench alert_sheet jobs_overlay engine_menu avatars
  sidebar_collapsed player_bar export_panel)
REQUIRED+=(welcome_installing_light welcome_failed_light welcome_installing_dark welcome_failed_dark)
REQUIRED+=(speech_result speech_segments segment_regeneration speech_script playback)
REQUIRED+=(speech_script_edited)
REQUIRED+=(inspector_settings inspector_generations model_chooser language_picker inspector_roles)
REQUIRED+=(transcribe_workspace transcribe_video_preview)
REQUIRED+=(transcribe_timeline)
REQUIRED+=(transcribe_review transcribe_clip_sheet)
REQUIRED+=(transcribe_editor)
REQUIRED+=(voice_swap)
REQUIRED+=(voices voice_library_overlay factory_voice_studio factory_voice_presets)
REQUIRED+=(voice_design)
REQUIRED+=(voice_clone voice_clone_record new_voice_chooser)
REQUIRED+=(history history_grid history_confirm audit_centre artifact_detail)
REQUIRED+=(request_audit)
REQUIRED+=(models model_detail model_library_overlay model_library_overlay_light)
REQUIRED+=(model_variant_states)
REQUIRED+=(main_window_light)
REQUIRED+=(hermes_provider_sheet)
REQUIRED+=(settings_general settings_engine settings_text_ai settings_storage)
REQUIRED+=(settings_general_light settings_engine_light settings_text_ai_light settings_storage_light)
REQUIRED+=(audiobook_empty audiobook_workspace audiobook_import_review)
REQUIRED+=(licenses)
REQUIRED+=(about)
REQUIRED+=(agent_api agent_api_developer)

work="$(mktemp -d)"
app_pid=""
portal_pid=""
bus_pid=""
cleanup() {
  [[ -z "$portal_pid" ]] || kill -TERM "$portal_pid" 2>/dev/null || true
  [[ -z "$bus_pid" ]] || kill -TERM "$bus_pid" 2>/dev/null || true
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
# The pictures of this run, renamed into $OUT at the end when the language is not English.
SHOTS="$OUT"
[[ "$LANGUAGE" == en ]] || SHOTS="$work/shots"
mkdir -p "$SHOTS"
suffix=""
[[ "$LANGUAGE" == en ]] || suffix="_$LANGUAGE"
for shot in "${REQUIRED[@]}"; do rm -f "$OUT/$shot$suffix.png"; done
for shot in "${LANGUAGE_SHOTS[@]}"; do
  read -r code picture _ <<< "$shot"
  rm -f "$OUT/${picture}_$code.png"
done
rm -f "$SHOTS"/*.unmarked.txt "$OUT/unmarked_texts.txt"

# Stand-in model snapshots, as the run command provisions them, so the speech model is ready.
"$BUILD_DIR/bin/ondara-stand-ins" > "$work/stand-ins.log" 2>&1 || cat "$work/stand-ins.log" >&2

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
printf '{\n  "settings.defaultSidecarPort": %s,\n  "settings.appLanguage": "%s"\n}\n' "$port" \
  "$(language_setting "$LANGUAGE")" > "$XDG_CONFIG_HOME/Ondara/settings.json"

# A picture test that failed: the run fails in English; in another language a check of English
# wording may fail while the picture is taken, so it is only reported.
picture_test_failed() {
  if [[ "$LANGUAGE" == en && -z "${2:-}" ]]; then
    cat "$1" >&2
    exit 1
  fi
  echo "note: a picture test failed in ${2:-$LANGUAGE}:" >&2
  grep -E '^\[  FAILED  \]' "$1" | sort -u >&2 || tail -n 5 "$1" >&2
}

# The application's main window: the largest viewable X window named "Ondara" (the menus and
# hidden helper windows are smaller or unmapped). Prints its id, nothing while there is none.
main_window_id() {
  local id best="" best_area=0 geometry width height
  for id in $(xwininfo -root -tree 2>/dev/null | awk '$2 == "\"Ondara\":" { print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    geometry="$(xwininfo -id "$id" 2>/dev/null | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')"
    read -r width height <<< "$geometry"
    if (( width * height > best_area )); then best="$id"; best_area=$(( width * height )); fi
  done
  [[ -n "$best" ]] && echo "$best"
}

# Grabs the main window's own area (not the whole virtual screen) into $1.
grab() {
  local window=""
  for _ in $(seq 1 40); do
    window="$(main_window_id || true)"
    [[ -n "$window" ]] && break
    sleep 0.25
  done
  [[ -n "$window" ]] || { echo "no viewable Ondara window to grab for $1" >&2; return 1; }
  QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_SCREEN="$1" ONDARA_SNAPSHOT_WINDOW="$window" \
    "$SNAPSHOT" --gtest_filter='UiSnapshot.TheScreenShowsSomething' > "$work/grab.log" 2>&1 \
    || { cat "$work/grab.log" >&2; return 1; }
}

# Starts the application and grabs its main window once the engine answers and the warm-up is
# done (into $1); with $2 the welcome screen before that.
launch_and_grab() {
  QT_QPA_PLATFORM=xcb "$APP" > "$work/app.log" 2>&1 &
  app_pid=$!
  if [[ -n "${2:-}" ]]; then
    # The welcome screen stays at least two seconds.
    sleep 1
    grab "$2"
  fi
  for _ in $(seq 1 60); do
    if curl -fs "http://127.0.0.1:$port/health" > /dev/null 2>&1; then break; fi
    sleep 0.5
  done
  sleep 4
  grab "$1"
}

cd "$ROOT"
launch_and_grab "$SHOTS/main_window.png" "$SHOTS/welcome.png"

status=0
# A second launch reveals the first instance's window and exits 0; the first runs on.
second_status=0
QT_QPA_PLATFORM=xcb timeout 20 "$APP" > "$work/second.log" 2>&1 || second_status=$?
if [[ "$second_status" -ne 0 ]]; then
  echo "a second Ondara exited with $second_status:" >&2
  cat "$work/second.log" >&2
  status=1
fi

# The pictures taken inside the test programs. With $1 (look) every test builds its screens in the
# other appearance with another accent theme and takes each picture after the change to its own
# look, as <picture>_switched.png; a test's own checks of the look it asked for may then fail
# before its picture, so a failure is only reported (a missing picture still fails the run).
picture_tests() {
  local switch="${1:-}"
  export ONDARA_SNAPSHOT_SWITCH="$switch"
  failed() { if [[ -n "$switch" ]]; then picture_test_failed "$1" "the $switch switch"; else picture_test_failed "$1"; fi; }
  local filter
  filter="$(IFS=:; echo "${SNAPSHOT_TESTS[*]}")"
  QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$SHOTS" \
    "$SNAPSHOT" --gtest_filter="$filter" > "$work/snapshots.log" 2>&1 \
    || failed "$work/snapshots.log"
  # The real-engine tests (speech screen, inspector, transcription workspace with its timeline and
  # editor, review panel and clip sheet, voice conversion with a finished conversion), each in a
  # process of its own as CTest runs them: a test's engine and view model never share a process
  # with the next one's.
  local shot program engine_test
  for shot in "${ENGINE_SHOTS[@]}"; do
    program="$BUILD_DIR/bin/${shot%% *}"
    for engine_test in $("$program" --gtest_list_tests --gtest_filter="${shot#* }" \
        | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'); do
      QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$SHOTS" \
        "$program" --gtest_filter="$engine_test" > "$work/engine_snapshots.log" 2>&1 \
        || failed "$work/engine_snapshots.log"
    done
  done
  QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$SHOTS" \
    "$MODEL_STATES_SNAPSHOT" --gtest_filter='ModelLibraryOverlayTest.TheDetailShowsEachVariantStatesControls' \
    > "$work/model_states.log" 2>&1 || failed "$work/model_states.log"
  # The transcription screen's model chooser with a download running, over a stand-in engine.
  QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$SHOTS" "$BUILD_DIR/bin/app_speech_inspector_tests" \
    --gtest_filter='EveryHost/ModelChooserHostTest.*/TranscriptionScreen' \
    > "$work/model_chooser.log" 2>&1 || failed "$work/model_chooser.log"
  # The timeline rows and the suggestion cards in the light and the dark appearance.
  QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$SHOTS" "$BUILD_DIR/bin/app_transcribe_tests" \
    --gtest_filter='TimelineRowPictureTest.*:SuggestionRowTest.TheCardsInBothAppearances' \
    > "$work/transcribe_rows.log" 2>&1 || failed "$work/transcribe_rows.log"
  unset ONDARA_SNAPSHOT_SWITCH
}
REQUIRED+=(transcribe_model_chooser)
REQUIRED+=(transcribe_rows_light transcribe_rows_dark)
REQUIRED+=(transcribe_suggestion_cards_light transcribe_suggestion_cards_dark)
rm -f "$SHOTS/transcribe_model_chooser.png" "$SHOTS"/transcribe_rows_*.png \
  "$SHOTS"/transcribe_suggestion_cards_*.png "$SHOTS"/*_switched.png "$OUT"/*_switched.png
# Every picture the test programs take is compared after the look switch, not only REQUIRED.
touch "$work/pictures_start"
picture_tests
mapfile -t taken < <(find "$SHOTS" -maxdepth 1 -name '*.png' ! -name '*_switched.png' \
  -newer "$work/pictures_start" -printf '%f\n' | sed 's/\.png$//' | sort)

# The main window in the light appearance: the application quits and starts again with light
# stored, as after a change in its settings.
kill -TERM "$app_pid"
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "Ondara did not quit on TERM" >&2
  exit 1
fi
# Stores the given "key=value" settings (an empty value removes the key).
store_settings() {
  python3 - "$XDG_CONFIG_HOME/Ondara/settings.json" "$@" <<'PY'
import json, os, sys
with open(sys.argv[1]) as f:
    settings = json.load(f)
for pair in sys.argv[2:]:
    key, value = pair.split("=", 1)
    if value:
        settings[key] = value
    else:
        settings.pop(key, None)
with open(sys.argv[1] + ".tmp", "w") as f:
    json.dump(settings, f, indent=2)
os.replace(sys.argv[1] + ".tmp", sys.argv[1])
PY
}
store_settings settings.appAppearanceMode=light
launch_and_grab "$SHOTS/main_window_light.png"

if [[ "$LANGUAGE" != en ]]; then
  for shot in "${REQUIRED[@]}"; do
    if [[ -f "$SHOTS/$shot.png" ]]; then mv "$SHOTS/$shot.png" "$OUT/$shot$suffix.png"; fi
  done
fi

# The pictures of LANGUAGE_SHOTS this run's language has not taken already.
for shot in "${LANGUAGE_SHOTS[@]}"; do
  read -r code picture program test_name <<< "$shot"
  [[ "$code" == "$LANGUAGE" ]] && continue
  mkdir -p "$work/shots-$code"
  if [[ "$program" == Ondara ]]; then
    kill -TERM "$app_pid"
    for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
    store_settings settings.appAppearanceMode= "settings.appLanguage=$(language_setting "$code")"
    launch_and_grab "$work/shots-$code/$picture.png"
  else
    QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$work/shots-$code" ONDARA_TEST_APP_LANGUAGE="$code" \
      "$BUILD_DIR/bin/$program" --gtest_filter="$test_name" > "$work/language_shot.log" 2>&1 \
      || picture_test_failed "$work/language_shot.log" "$code"
  fi
  if [[ -f "$work/shots-$code/$picture.png" ]]; then
    mv "$work/shots-$code/$picture.png" "$OUT/${picture}_$code.png"
  fi
done

# Every picture taken inside a test, taken again after a change made while its screen is shown
# (picture_tests look), and the pictures of LANGUAGE_SWITCH_SHOTS after a change from English to
# their language; each <picture>_switched.png must match the picture drawn in that look or
# language from the start. The application's own windows (welcome, main_window,
# main_window_light) are grabbed from outside its process: the main window is switched through
# the desktop's colour scheme (below), the welcome screen is switched in its own test's pictures.
if [[ "$LANGUAGE" == en ]]; then
  picture_tests look
  compared=()
  for shot in "${REQUIRED[@]}" "${taken[@]}"; do
    case "$shot" in welcome | main_window | main_window_light) continue ;; esac
    [[ " ${compared[*]} " == *" $shot "* ]] || compared+=("$shot")
  done
  for shot in "${LANGUAGE_SWITCH_SHOTS[@]}"; do
    read -r code picture program test_name <<< "$shot"
    rm -rf "$work/switch-$code"
    for switch in "" language; do
      QT_QPA_PLATFORM=xcb ONDARA_SNAPSHOT_DIR="$work/switch-$code" ONDARA_TEST_APP_LANGUAGE="$code" \
        ONDARA_SNAPSHOT_SWITCH="$switch" "$BUILD_DIR/bin/$program" --gtest_filter="$test_name" \
        > "$work/language_switch.log" 2>&1 || picture_test_failed "$work/language_switch.log" "$code"
    done
    for version in "" _switched; do
      if [[ -f "$work/switch-$code/$picture$version.png" ]]; then
        mv "$work/switch-$code/$picture$version.png" "$OUT/${picture}_$code$version.png"
      fi
    done
    compared+=("${picture}_$code")
  done
  # The application's own window while it runs: under the system appearance it follows the
  # desktop's colour scheme, served here by a stand-in portal on a session bus of its own, and the
  # scheme changes from light to dark and back while the window is shown.
  kill -TERM "$app_pid"
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
  store_settings settings.appAppearanceMode=system settings.appLanguage=english
  { read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS="$bus_address"
  /usr/bin/python3 "$ROOT/scripts/desktop_portal_stand_in.py" 2 > "$work/portal.log" 2>&1 &
  portal_pid=$!
  timeout 10 gdbus wait --session org.freedesktop.portal.Desktop || cat "$work/portal.log" >&2
  launch_and_grab "$work/system_light.png"
  kill -USR1 "$portal_pid"
  sleep 2
  grab "$OUT/main_window_switched.png"
  kill -USR2 "$portal_pid"
  sleep 2
  grab "$OUT/main_window_light_switched.png"
  unset DBUS_SESSION_BUS_ADDRESS
  compared+=(main_window main_window_light)
  if ! ONDARA_SNAPSHOT_COMPARE_DIR="$OUT" ONDARA_SNAPSHOT_COMPARE_NAMES="${compared[*]}" \
      QT_QPA_PLATFORM=offscreen "$SNAPSHOT" \
      --gtest_filter='UiSnapshot.TheSwitchedPicturesMatchThoseDrawnFromTheStart' \
      > "$work/compare.log" 2>&1; then
    echo "pictures that differ after a change made while their screen is shown:" >&2
    grep -E 'after the switch|no switched picture|no picture' "$work/compare.log" >&2 \
      || cat "$work/compare.log" >&2
    status=1
  else
    echo "switched pictures: ${#compared[@]} match those drawn from the start"
  fi
fi

required_files=()
for shot in "${REQUIRED[@]}"; do required_files+=("$OUT/$shot$suffix.png"); done
for shot in "${LANGUAGE_SHOTS[@]}"; do
  read -r code picture _ <<< "$shot"
  required_files+=("$OUT/${picture}_$code.png")
done
for file in "${required_files[@]}"; do
  if [[ ! -s "$file" && "$LANGUAGE" == pseudo && "$file" == *_pseudo.png ]]; then
    # A test whose English checks fail under the markers may stop before its picture.
    echo "note: no picture under the pseudo language: $file" >&2
  elif [[ ! -s "$file" ]]; then
    echo "screenshot missing or empty: $file" >&2
    status=1
  else
    echo "screenshot: $file"
  fi
done
if [[ -n "${ONDARA_PSEUDO_LANGUAGE:-}" ]]; then
  for report in "$SHOTS"/*.unmarked.txt; do
    [[ -e "$report" ]] || continue
    echo "== $(basename "$report" .unmarked.txt)"
    cat "$report"
  done > "$OUT/unmarked_texts.txt"
  echo "texts past the string tables: $OUT/unmarked_texts.txt ($(grep -vc '^== ' "$OUT/unmarked_texts.txt" || true) lines)"
fi
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "Ondara exited early:" >&2
  cat "$work/app.log" >&2
  status=1
fi
exit "$status"
