#!/usr/bin/env bash
# Builds the fuzz targets and runs them side by side, each for the given number of seconds
# (default 60), at most ONDARA_FUZZ_JOBS (default 9) at once. Each target starts from its seed
# corpus and keeps what it finds in $FUZZ_BUILD_DIR/fuzzing/<target>/corpus; crashes go to
# .../<target>/crashes and the command fails when there is one.
#   bash scripts/fuzz.sh [seconds] [target...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
seconds="${1:-60}"
shift || true
ondara_install_deps
ondara_build_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$ROOT"/engine/fuzz/*_fuzz.cpp "$ROOT"/core/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

seed_corpus() {
  local name="${1%_fuzz}"
  for tree in engine core; do
    if [ -f "$ROOT/$tree/fuzz/${1}.cpp" ]; then echo "$ROOT/$tree/fuzz/corpus/$name"; fi
  done
}

run_target() {
  local target="$1" work="$FUZZ_BUILD_DIR/fuzzing/$1"
  mkdir -p "$work/corpus" "$work/crashes"
  "$FUZZ_BUILD_DIR/bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" "$(seed_corpus "$target")" \
    >"$work/log" 2>&1
}

jobs_at_once="${ONDARA_FUZZ_JOBS:-9}"
failed=()
pids=()
names=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do sleep 1; done
  run_target "$target" &
  pids+=($!)
  names+=("$target")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then failed+=("${names[$i]}"); fi
done
for target in "${targets[@]}"; do
  work="$FUZZ_BUILD_DIR/fuzzing/$target"
  echo "$target: $(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}') runs," \
    "$(ls "$work/crashes" | wc -l) crash files"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "Failed: ${failed[*]} (see $FUZZ_BUILD_DIR/fuzzing/<target>/log)" >&2
  exit 1
fi
