#!/usr/bin/env bash
# Install what is missing, build, and run every test suite through CTest; then the concurrency
# suites under ThreadSanitizer, and the parsing suites and fuzz corpora under AddressSanitizer with
# UBSan.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ondara_install_deps
ondara_build
# The official MCP client for its ctest check; Debian's npm only where no npm command exists (it
# conflicts with a Node.js that brings its own).
if ! command -v npm >/dev/null; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
(cd "$ROOT/tests/e2e/mcp_sdk" && npm ci --prefer-offline --no-audit --no-fund)
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
# The keyring round trips (skipped above) against a private, unlocked test keyring.
bash "$ROOT/scripts/with_keyring.sh" ctest --test-dir "$BUILD_DIR" -R 'SecretService|Keyring' \
  --output-on-failure --timeout 300
# The playback checks again on Qt Multimedia, through a PulseAudio null sink of their own (no
# sound device needed; the daemon runs in its own runtime folder and ends with the checks).
pulse_dir="$(mktemp -d)"
XDG_RUNTIME_DIR="$pulse_dir" HOME="$pulse_dir" pulseaudio -n --daemonize=no \
  --exit-idle-time=-1 -L module-null-sink -L module-native-protocol-unix >/dev/null 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do [ -S "$pulse_dir/pulse/native" ] && break; sleep 0.1; done
XDG_RUNTIME_DIR="$pulse_dir" ctest --test-dir "$BUILD_DIR" -R QtAudioOutputTest \
  --output-on-failure --timeout 120
kill "$pulse_pid"; wait "$pulse_pid" 2>/dev/null || true; rm -rf "$pulse_dir"
# The real application under a virtual X server: screenshots of its welcome screen, main window
# and tray menu in $BUILD_DIR/screenshots.
BUILD_DIR="$BUILD_DIR" bash "$ROOT/scripts/app_screenshots.sh"

# Shut-down leaves threads that would not end in time on purpose (then _exit): no leak reports.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0"
export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
cmake -S "$ROOT" -B "$BUILD_DIR-thread" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DONDARA_SANITIZE=thread -DONDARA_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR-thread" --parallel "$(nproc)"
ctest --test-dir "$BUILD_DIR-thread" -L thread --output-on-failure --parallel "$(nproc)" --timeout 600

# The parsing suites, and every fuzz target over its seed corpus once, in the clang tree.
ondara_build_fuzz
ctest --test-dir "$FUZZ_BUILD_DIR" -L 'address|fuzz' --output-on-failure --parallel "$(nproc)" \
  --timeout 600
