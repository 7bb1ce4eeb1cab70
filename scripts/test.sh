#!/usr/bin/env bash
# Install what is missing, build, and run every test suite through CTest; then the concurrency
# suites under ThreadSanitizer, and the parsing suites and fuzz corpora under AddressSanitizer with
# UBSan. Each stage prints its elapsed seconds; a table of them ends the run, a failed one too.
# A warning fails each of the three builds: the main tree, the ThreadSanitizer tree and the fuzz
# (AddressSanitizer) tree; ONDARA_WARNINGS_AS_ERRORS=OFF in the environment turns that off.
export ONDARA_WARNINGS_AS_ERRORS="${ONDARA_WARNINGS_AS_ERRORS:-ON}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stage_times=()
stage_name=""
stage_start=0
sanitizer_pid=""
print_stage_times() {
  local status=$?
  [[ -n "$sanitizer_pid" ]] && kill -- -"$sanitizer_pid" 2>/dev/null
  [[ -n "$stage_name" ]] && stage_times+=("$stage_name $((SECONDS - stage_start)) failed")
  echo
  echo "== stage times (s)"
  printf '%s\n' "${stage_times[@]}" | awk '{ printf "%-22s %6d %s\n", $1, $2, $3; total += $2 }
    END { printf "%-22s %6d\n", "total", total }'
  return "$status"
}
trap print_stage_times EXIT
# stage NAME COMMAND...: runs the command as one timed stage.
stage() {
  stage_name="$1"
  stage_start=$SECONDS
  echo "== stage $stage_name"
  "${@:2}"
  stage_times+=("$stage_name $((SECONDS - stage_start))")
  echo "== stage $stage_name: $((SECONDS - stage_start)) s"
  stage_name=""
}

# The official MCP client for its ctest check; Debian's npm only where no npm command exists (it
# conflicts with a Node.js that brings its own).
npm_ci() {
  if ! command -v npm >/dev/null; then
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
  fi
  (cd "$ROOT/tests/e2e/mcp_sdk" && npm ci --prefer-offline --no-audit --no-fund)
}

main_suite() {
  ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
}

# The transcription screens' real-engine suites once more, each with all its tests in one
# process: a test's view model, clock and engine must be gone before the next test starts.
transcribe_in_one_process() {
  local suite
  for suite in TranscribeReviewEngineTest TranscribeWorkspaceEngineTest; do
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/app_transcribe_tests" --gtest_filter="$suite.*"
  done
}

# Every test program once more, each with all its cases in one process in a shuffled order, so
# that a case leaving state behind (environment, files, caches, singletons) fails the one after.
# Each starts in an empty folder that is also its HOME, with the environment CTest gives it
# (offscreen Qt) and no desktop session: the keyring and playback cases skip as they do in the
# main suite (their own stages below give them their environment). The programs run side by side;
# a failed one's output, which names its seed (--gtest_random_seed), is printed after them all.
run_shuffled() {
  local program="$1" name status=0 start=$SECONDS
  name="$(basename "$program")"
  mkdir -p "$SHUFFLED_RUNS/$name/home" && mkdir -m 0700 "$SHUFFLED_RUNS/$name/runtime"
  (cd "$SHUFFLED_RUNS/$name/home" &&
    env -u DBUS_SESSION_BUS_ADDRESS -u ONDARA_TEST_KEYRING -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
      -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$PWD" XDG_RUNTIME_DIR="$SHUFFLED_RUNS/$name/runtime" \
      QT_QPA_PLATFORM=offscreen timeout --kill-after=30 1800 "$program" --gtest_shuffle) \
    >"$SHUFFLED_RUNS/$name/output" 2>&1 || status=$?
  if [[ "$status" -eq 0 ]]; then
    echo "$name: $((SECONDS - start)) s"
  else
    echo "$name: $((SECONDS - start)) s, failed (status $status)"
    touch "$SHUFFLED_RUNS/$name/failed"
  fi
}
shuffled_whole() {
  local failed=() output
  SHUFFLED_RUNS="$(mktemp -d)"
  export SHUFFLED_RUNS
  export -f run_shuffled
  find "$BUILD_DIR/bin" -maxdepth 1 -type f -executable \( -name '*_tests' -o -name launcher_test \) \
    -print0 | sort -z | xargs -0 -r -n 1 -P "$(nproc)" bash -c 'run_shuffled "$1"' run_shuffled
  for output in "$SHUFFLED_RUNS"/*/failed; do
    [[ -e "$output" ]] || continue
    output="$(dirname "$output")"
    failed+=("$(basename "$output")")
    echo "== $(basename "$output"), shuffled in one process:"
    cat "$output/output"
  done
  rm -rf "$SHUFFLED_RUNS" || true
  if [[ ${#failed[@]} -gt 0 ]]; then
    echo "failed shuffled in one process: ${failed[*]}" >&2
    return 1
  fi
}

# The core and app suites once more under a decimal-comma locale: numbers in headers, JSON and
# configuration files read and write alike in every locale (QCoreApplication takes the locale
# from the environment).
german_locale_suite() {
  LC_ALL=de_DE.UTF-8 ctest --test-dir "$BUILD_DIR" -L '^(core|app)$' \
    --output-on-failure --parallel "$(nproc)" --timeout 600
}

# The keyring round trips (skipped above) against a private, unlocked test keyring.
keyring_suite() {
  bash "$ROOT/scripts/with_keyring.sh" ctest --test-dir "$BUILD_DIR" -R 'SecretService|Keyring|TextAISettingsEngine' \
    --output-on-failure --timeout 300
}

# The playback checks again on Qt Multimedia (the audio output and the media preview's player),
# through a PulseAudio null sink of their own (no sound device needed; the daemon runs in its own
# runtime folder and ends with the checks).
playback_suite() {
  local pulse_dir pulse_pid status=0
  pulse_dir="$(mktemp -d)"
  XDG_RUNTIME_DIR="$pulse_dir" HOME="$pulse_dir" pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 -L module-null-sink -L module-native-protocol-unix >/dev/null 2>&1 &
  pulse_pid=$!
  for _ in $(seq 50); do [ -S "$pulse_dir/pulse/native" ] && break; sleep 0.1; done
  XDG_RUNTIME_DIR="$pulse_dir" ctest --test-dir "$BUILD_DIR" \
    -R 'QtAudioOutputTest|PreviewPanePlaybackTest' --output-on-failure --timeout 120 || status=$?
  kill "$pulse_pid"; wait "$pulse_pid" 2>/dev/null || true; rm -rf "$pulse_dir"
  return "$status"
}

# The real application under a virtual X server: screenshots of its welcome screen, main window
# and tray menu in $BUILD_DIR/screenshots.
screenshots() { BUILD_DIR="$BUILD_DIR" bash "$ROOT/scripts/app_screenshots.sh"; }

# Shut-down leaves threads that would not end in time on purpose (then _exit): no leak reports.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0"
export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
thread_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR-thread" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DONDARA_SANITIZE=thread -DONDARA_BUILD_BENCH=OFF \
    -DONDARA_WARNINGS_AS_ERRORS="$ONDARA_WARNINGS_AS_ERRORS"
  cmake --build "$BUILD_DIR-thread" --parallel "$(nproc)"
}
thread_suite() {
  ctest --test-dir "$BUILD_DIR-thread" -L thread --output-on-failure --parallel "$(nproc)" \
    --timeout 600
}

# The parsing suites, and every fuzz target over its seed corpus once, in the clang tree.
fuzz_suite() {
  ctest --test-dir "$FUZZ_BUILD_DIR" -L 'address|fuzz' --output-on-failure --parallel "$(nproc)" \
    --timeout 600
}

# The layout report's limits (line caps, includes pointing down, no mutual pairs): no build needed.
layout_limits() { bash "$ROOT/scripts/layout_report.sh"; }

stage install ondara_install_deps
stage layout layout_limits
stage build ondara_build
# The sanitizer trees build in the background at the lowest priority while the main tree's suites
# run: they take only the cores those leave idle. Their log is printed when they fail.
sanitizer_log="$BUILD_DIR/sanitizer-builds.log"
sanitizer_builds() {
  local start=$SECONDS
  thread_build
  echo "== stage thread-build (background): $((SECONDS - start)) s"
  start=$SECONDS
  ondara_build_fuzz
  echo "== stage fuzz-build (background): $((SECONDS - start)) s"
}
sanitizer_start=$SECONDS
# A process group of their own, so that a failed run ends them with itself.
set -m
(renice -n 19 "$BASHPID" >/dev/null || true; sanitizer_builds) >"$sanitizer_log" 2>&1 &
sanitizer_pid=$!
set +m
stage npm-ci npm_ci
stage main-suite main_suite
stage shuffled-whole shuffled_whole
stage one-process transcribe_in_one_process
stage german-locale german_locale_suite
stage keyring keyring_suite
stage playback playback_suite
stage screenshots screenshots
wait_sanitizer_builds() {
  local status=0
  wait "$sanitizer_pid" || status=$?
  sanitizer_pid=""
  if [[ "$status" -ne 0 ]]; then
    cat "$sanitizer_log" >&2
    return "$status"
  fi
  grep '^== stage' "$sanitizer_log"
  echo "sanitizer builds took $((SECONDS - sanitizer_start)) s in all"
}
stage sanitizer-wait wait_sanitizer_builds
stage thread-suite thread_suite
stage fuzz-suite fuzz_suite
