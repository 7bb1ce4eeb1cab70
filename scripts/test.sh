#!/usr/bin/env bash
# Install what is missing, build, and run every test suite through CTest.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ondara_install_deps
ondara_build
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
