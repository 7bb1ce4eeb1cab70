#!/usr/bin/env bash
# Build and run the benchmarks; each prints its figures beside its floor. Ends with one table of
# every aim (figure, ours, floor, ratio, aim, met), also written to $BUILD_DIR/bench/summary.tsv.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ondara_install_deps
ondara_build
mkdir -p "$BUILD_DIR/bench"
export ONDARA_BENCH_SUMMARY="$BUILD_DIR/bench/summary.tsv"
rows="$ONDARA_BENCH_SUMMARY.rows"
: >"$rows"
for bench in "$BUILD_DIR"/bin/*_bench; do
  echo "== $(basename "$bench")"
  ONDARA_BENCH_SUMMARY="$rows" "$bench"
done
{
  printf 'figure\tours\tfloor\tratio\taim\tmet\n'
  cat "$rows"
} >"$ONDARA_BENCH_SUMMARY"
rm -f "$rows"
echo
echo "== summary ($ONDARA_BENCH_SUMMARY)"
awk -F'\t' '{ for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END { for (r = 1; r <= NR; r++) { line = ""; for (i = 1; i <= 6; i++) line = line sprintf("%-*s  ", width[i], cell[r, i]); print line } }' \
  "$ONDARA_BENCH_SUMMARY"
