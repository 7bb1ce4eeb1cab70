#!/usr/bin/env bash
# Build and run the benchmarks; each prints its figures beside its floor.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ondara_install_deps
ondara_build
for bench in "$BUILD_DIR"/bin/*_bench; do
  echo "== $(basename "$bench")"
  "$bench"
done
