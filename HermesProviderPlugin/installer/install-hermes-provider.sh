#!/bin/bash
# Writes the settings file of the Ondara speech provider for Hermes, config.json in the provider's
# own folder of the Hermes home (${HERMES_HOME:-$HOME/.hermes}/plugins/ondara-speech); the plug-in
# that reads it is not part of Ondara and is not installed here. Each option takes the next word
# as its value, unchanged; nothing outside that folder is written. A replaced file is kept beside
# it as a backup. The last line printed says what was done.
set -euo pipefail
umask 077

fail() {
  printf '%s\n' "$1" >&2
  exit "${2:-1}"
}

base_url=""
tts_model=""
tts_variant=""
tts_language=""
stt_model=""
stt_variant=""
stt_language=""
voice=""

while [ "$#" -gt 0 ]; do
  option="$1"
  case "$option" in
    --base-url | --tts-model | --tts-variant | --tts-language | --stt-model | --stt-variant | \
      --language | --voice) ;;
    *) fail "Unknown option: $option" 2 ;;
  esac
  [ "$#" -ge 2 ] || fail "Missing value for $option" 2
  value="$2"
  shift 2
  case "$value" in
    *[[:cntrl:]]*) fail "The value of $option holds a control character" 2 ;;
  esac
  case "$option" in
    --base-url) base_url="$value" ;;
    --tts-model) tts_model="$value" ;;
    --tts-variant) tts_variant="$value" ;;
    --tts-language) tts_language="$value" ;;
    --stt-model) stt_model="$value" ;;
    --stt-variant) stt_variant="$value" ;;
    --language) stt_language="$value" ;;
    --voice) voice="$value" ;;
  esac
done

[ -n "$base_url" ] || fail "Missing --base-url" 2
case "$base_url" in
  http://127.0.0.1 | http://127.0.0.1:* | http://localhost | http://localhost:* | \
    "http://[::1]" | "http://[::1]:"*) ;;
  *) fail "The engine address must be a local HTTP address: $base_url" 2 ;;
esac

# A JSON string of a value without control characters.
json_string() {
  local text="$1"
  text="${text//\\/\\\\}"
  text="${text//\"/\\\"}"
  printf '"%s"' "$text"
}

# HERMES_HOME as the app reads it for the skills and the MCP entry: blanks around it trimmed, a
# leading "~" the home folder, empty or unset ~/.hermes.
hermes_home="${HERMES_HOME-}"
hermes_home="${hermes_home#"${hermes_home%%[![:space:]]*}"}"
hermes_home="${hermes_home%"${hermes_home##*[![:space:]]}"}"
case "$hermes_home" in
  "") hermes_home="$HOME/.hermes" ;;
  "~") hermes_home="$HOME" ;;
  "~/"*) hermes_home="$HOME/${hermes_home#"~/"}" ;;
esac
while [[ "$hermes_home" == */ && "$hermes_home" != / ]]; do hermes_home="${hermes_home%/}"; done
plugin_dir="$hermes_home/plugins/ondara-speech"
target="$plugin_dir/config.json"
mkdir -p -- "$plugin_dir"

temporary="$(mktemp -- "$plugin_dir/.config.json.XXXXXX")"
trap 'rm -f -- "$temporary"' EXIT
{
  printf '{\n'
  printf '  "base_url": %s,\n' "$(json_string "$base_url")"
  printf '  "stt_language": %s,\n' "$(json_string "$stt_language")"
  printf '  "stt_model": %s,\n' "$(json_string "$stt_model")"
  printf '  "stt_variant": %s,\n' "$(json_string "$stt_variant")"
  printf '  "tts_language": %s,\n' "$(json_string "$tts_language")"
  printf '  "tts_model": %s,\n' "$(json_string "$tts_model")"
  printf '  "tts_variant": %s,\n' "$(json_string "$tts_variant")"
  printf '  "voice": %s\n' "$(json_string "$voice")"
  printf '}\n'
} > "$temporary"
sync -- "$temporary" 2> /dev/null || true

if [ -e "$target" ]; then
  if cmp -s -- "$temporary" "$target"; then
    printf "The Ondara speech provider's settings file %s is up to date.\n" "$target"
    exit 0
  fi
  backup="$target.ondara-backup-$(date -u +%Y%m%dT%H%M%SZ)-$$"
  cp -p -- "$target" "$backup"
fi
mv -f -- "$temporary" "$target"
printf "Wrote the Ondara speech provider's settings file %s.\n" "$target"
