# Shared by the run and test commands: install what is missing, configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ONDARA_BUILD_DIR:-$ROOT/build}"
# ccache keys on paths relative to the checkout, so clones at other paths share one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# The decimal-comma locale the test command runs the core and app suites under once more.
ondara_enable_german_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf8' && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Generating de_DE.UTF-8"
  "${sudo[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen
}

ondara_install_deps() {
  local wanted missing=()
  # One package a line; a "#" starts a comment, also after a name.
  mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e 's/^[[:space:]]*//' \
    "$ROOT/scripts/deps.txt" | grep -v '^$')
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    ondara_enable_german_locale
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  ondara_enable_german_locale
}

# Warnings fail the build when ONDARA_WARNINGS_AS_ERRORS is ON (scripts/test.sh sets it); every
# configure passes the value, so a tree the tests configured builds as asked by the next command.
ONDARA_WARNINGS_AS_ERRORS="${ONDARA_WARNINGS_AS_ERRORS:-OFF}"

ondara_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DONDARA_WARNINGS_AS_ERRORS="$ONDARA_WARNINGS_AS_ERRORS" "$@"
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}

# The fuzz targets and the parsing suites (clang, libFuzzer's coverage, AddressSanitizer and
# UBSan) in one build folder of their own.
FUZZ_BUILD_DIR="${ONDARA_FUZZ_BUILD_DIR:-$BUILD_DIR-fuzz}"
ondara_build_fuzz() {
  CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DONDARA_FUZZ=ON -DONDARA_BUILD_TESTS=ON -DONDARA_WARNINGS_AS_ERRORS="$ONDARA_WARNINGS_AS_ERRORS"
  cmake --build "$FUZZ_BUILD_DIR" --parallel "$(nproc)" --target ondara_fuzz_targets \
    ondara_address_suites
}
