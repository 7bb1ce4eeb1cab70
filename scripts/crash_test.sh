#!/usr/bin/env bash
# The long form of the crash-consistency test: the engine killed and restarted for many rounds
# (default 50).
#   bash scripts/crash_test.sh [rounds] [seed]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ondara_install_deps
ondara_build
ONDARA_CRASH_ROUNDS="${1:-50}" ONDARA_CRASH_SEED="${2:-}" \
  "$BUILD_DIR/bin/engine_entry_tests" --gtest_filter='CrashConsistencyE2E.*' --gtest_brief=1
