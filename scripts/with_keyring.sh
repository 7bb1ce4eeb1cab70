#!/usr/bin/env bash
# Runs a command against a private, unlocked test keyring: its own HOME, XDG folders and D-Bus
# session, all in a temporary folder removed afterwards. ONDARA_TEST_KEYRING=1 tells the tests
# that writing to this keyring is fine; a developer's own keyring is never opened.
set -euo pipefail
if [[ $# -eq 0 ]]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/run"
chmod 0700 "$root/run"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run"
unset GNOME_KEYRING_CONTROL
export ONDARA_TEST_KEYRING=1
exec dbus-run-session -- bash -c '
  printf "test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' with_keyring "$@"
