/*
 * Turns loosely typed JSON job data into the values the history works with, and packs a position
 * in the history into an opaque cursor and back. Fields are fetched with a lookup that yields null
 * for anything absent, then coerced to one type or null, so odd input mostly ends as null instead
 * of an exception. Artifact payloads are built this way and may read a WAV header from disk for a
 * missing sample rate. The cursor functions are a pair and must change together, since one parses
 * what the other writes.
 */
#include "ondara_sidecar/history/history_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "ondara_sidecar/artifacts/project_blobs.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::history {
namespace {

constexpr std::uint16_t kPlainPcmFormatTag = 1;
// The order must agree with base64_digit: "a" is at index 26, "0" at 52. Using "-" and "_" for the
// last two digits keeps "+" and "/" out of URLs.
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group <<= 8;
      if (k < left) group |= static_cast<unsigned char>(bytes[i + k]);
    }
    // A group with n input bytes has n + 1 digits, the rest is padding. The single byte "A" (0x41)
    // gives the group 0x410000, digits 16 and 16, hence "QQ==".
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= left ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
  }
  return out;
}

// Strict but for the padding, which may be missing (query parsers drop a value's "="): padding
// only at the end, no stray bits.
std::optional<std::string> base64url_decode(std::string_view given) {
  // One digit left over carries 6 bits, too few for a byte, so no padding could complete such a
  // text.
  if (given.size() % 4 == 1) return std::nullopt;
  std::string text(given);
  while (text.size() % 4 != 0) text += '=';
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        // Padding may fill only the last two places of the last group, as a byte needs at least
        // two digits.
        if (!last || k < 2) return std::nullopt;
        ++padding;
        group <<= 6;
        continue;
      }
      if (padding > 0) return std::nullopt;
      const int digit = base64_digit(c);
      if (digit < 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(digit);
    }
    const std::size_t bytes = 3 - padding;
    // Bits below the last whole byte must be zero, so that two different digit strings cannot
    // decode to the same bytes. "QQ" decodes to "A", but "QR" leaves 0x1000 in the low 16 bits and
    // is refused.
    if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) {
      return std::nullopt;
    }
    for (std::size_t k = 0; k < bytes; ++k) {
      out += static_cast<char>((group >> (16 - 8 * k)) & 0xff);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> job_task_for(std::string_view short_name) {
  for (const auto& [name, task] : TASK_ALIASES) {
    if (name == short_name) return std::string(task);
  }
  return std::nullopt;
}

// The inverse of job_task_for; if several short names share a task, the first one in TASK_ALIASES
// is returned.
std::optional<std::string> short_name_for(std::string_view job_task) {
  for (const auto& [name, task] : TASK_ALIASES) {
    if (task == job_task) return std::string(name);
  }
  return std::nullopt;
}

bool is_terminal_status(std::string_view status) {
  return std::find(TERMINAL_JOB_STATUSES.begin(), TERMINAL_JOB_STATUSES.end(), status) !=
         TERMINAL_JOB_STATUSES.end();
}

// The alias lookups above compare exactly and do not call this, so a caller that wants case and
// outer white space ignored has to normalize first.
std::string normalize_task_name(std::string_view name) {
  return unicode_text::lower(unicode_text::strip(name));
}

// The ordered object is stored as a vector of pairs; the cast reaches that base to reserve its
// space once, before put fills it.
Json object_with_room(std::size_t members) {
  Json object = Json::object();
  static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>()).reserve(members);
  return object;
}

// Appends without looking for the key, so each key may be put only once per object; a second put
// would leave a duplicate member. The object must already be a JSON object, or get_ref throws.
void put(Json& object, const char* key, Json value) {
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  members.emplace_back(key, std::move(value));
}

bool is_empty(const Json& value) { return !json_text::truthy(value); }

bool non_empty_text(const Json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// Returns a reference into the object, or to one shared null, so the result must not outlive the
// object. As a non-object also gives null, lookups can be chained without type checks between
// them.
const Json& member(const Json& object, std::string_view key) {
  static const Json kNull = nullptr;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

Json _string_value(const Json& value) { return value.is_string() ? value : Json(nullptr); }

// Booleans count as 1.0 and 0.0 here, while _int_value turns them into null. NaN and infinities
// become null.
Json _float_value(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (!value.is_number()) return nullptr;
  const double real = value.get<double>();
  return std::isfinite(real) ? Json(real) : Json(nullptr);
}

Json _int_value(const Json& value) {
  if (value.is_number_integer()) return value;
  if (!value.is_number_float()) return nullptr;
  // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. The range test must come before
  // the cast, which is undefined for values that do not fit.
  const double real = std::trunc(value.get<double>());
  // Only reals strictly inside the 64-bit range convert; 2^63 itself does not.
  if (!std::isfinite(real) || real < -9223372036854775808.0 || real >= 9223372036854775808.0) {
    return nullptr;
  }
  return static_cast<std::int64_t>(real);
}

std::string _timestamp_iso(double seconds) { return timefmt::isoformat_utc(seconds); }

// Only the plain PCM header (format tag 1) gives a rate here; the extensible one reads as
// unknown even with integer PCM inside, which the header reader itself accepts for durations.
std::optional<std::int64_t> _wav_sample_rate(const std::optional<std::string>& path) {
  // A NUL is refused because file functions taking C strings would end the path there and could
  // open another file.
  if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
  try {
    const support::WavHeader header = support::read_wav_file_header(*path);
    if (header.format_tag != kPlainPcmFormatTag) return std::nullopt;
    return header.frame_rate;
  } catch (const support::WavParseError&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

namespace {

// The first non-empty coerced source, else the last one as coerced.
template <class Coerce>
Json first_of(const Json& object, std::initializer_list<std::string_view> keys, Coerce coerce) {
  Json value = nullptr;
  for (const auto key : keys) {
    // Coercion comes before the emptiness test, so a first key of the wrong type, such as a "size"
    // holding text, gives way to the next key.
    value = coerce(member(object, key));
    if (!is_empty(value)) return value;
  }
  return value;
}

}  // namespace

// A value that is not an object gives an empty object, not one with null members.
Json _artifact_payload(const Json& value) {
  if (!value.is_object()) return Json::object();
  const Json path = _string_value(member(value, "path"));
  Json sample_rate = _int_value(member(value, "sample_rate"));
  // The file is opened only if the stored rate is empty, since this costs a disk read per
  // artifact.
  if (is_empty(sample_rate)) {
    const auto rate =
        _wav_sample_rate(path.is_string() ? std::optional(path.get<std::string>()) : std::nullopt);
    sample_rate = rate ? Json(*rate) : Json(nullptr);
  }
  Json payload = object_with_room(7);
  put(payload, "id", _string_value(member(value, "id")));
  put(payload, "path", path);
  put(payload, "media_type", first_of(value, {"media_type", "mediaType"}, _string_value));
  put(payload, "size", first_of(value, {"size", "size_bytes"}, _int_value));
  put(payload, "duration", first_of(value, {"duration", "duration_seconds"}, _float_value));
  put(payload, "sample_rate", std::move(sample_rate));
  put(payload, "created_at", _string_value(member(value, "created_at")));
  return payload;
}

// Finds the last path component, skipping empty and "." parts: "/a/b/./" gives "b". A path of
// slashes only, such as "/", gives an empty string, whereas an empty or non-string path gives
// null.
Json _display_name_from_path(const Json& path) {
  if (!path.is_string() || path.get_ref<const std::string&>().empty()) return nullptr;
  const std::string& text = path.get_ref<const std::string&>();
  std::string last;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view part(text.data() + start, end - start);
    if (!part.empty() && part != ".") last = std::string(part);
    start = end + 1;
  }
  return last;
}

Json _artifact_display_name(const Json& artifact_payload) {
  return _display_name_from_path(member(artifact_payload, "path"));
}

std::optional<std::string> _normalized_path(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // Stripping serves only this blank test; the text goes on with its outer white space kept.
  if (unicode_text::strip(text).empty()) return std::nullopt;
  if (text.find('\0') != std::string::npos) return text;
  try {
    return project_blobs::normalized_path(text);
  } catch (const std::filesystem::filesystem_error&) {
    return text;
  } catch (const std::system_error&) {
    return text;
  }
}

// The number never contains "|", so the first bar always ends it and the job id may hold bars
// itself: 2.5 and "a|b" become "2.5|a|b" and decode to the same pair.
std::string _encode_history_cursor(double updated_at, const std::string& job_id) {
  // The fewest digits in plain decimal notation that read back as the same double: "1",
  // "2.5", "10000000000000000". The longest such text (a subnormal) has under 400 characters.
  char digits[400];
  const auto written =
      std::to_chars(digits, digits + sizeof digits, updated_at, std::chars_format::fixed);
  const std::string time = written.ec == std::errc() ? std::string(digits, written.ptr)
                                                     : json_text::format_double(updated_at);
  return base64url_encode(time + "|" + job_id);
}

// A malformed cursor gives the same nullopt as an absent one, so a caller that must tell them
// apart has to look at the argument too. An empty job id is refused, and the number must fill all
// the text before the bar: "2.5x|a" fails.
std::optional<std::pair<double, std::string>> _decode_history_cursor(
    const std::optional<std::string>& cursor) {
  if (!cursor || cursor->empty()) return std::nullopt;
  const auto text = base64url_decode(*cursor);
  if (!text || !unicode_text::is_valid_utf8(*text)) return std::nullopt;
  const std::size_t bar = text->find('|');
  if (bar == std::string::npos || bar + 1 == text->size()) return std::nullopt;
  const std::string_view time(text->data(), bar);
  double updated_at = 0;
  const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), updated_at);
  // An infinity is a position above or below every entry. NaN is no number: bound to SQLite it
  // reads as NULL, and no entry would follow it.
  if (time.empty() || error != std::errc() || end != time.data() + time.size() ||
      std::isnan(updated_at)) {
    return std::nullopt;
  }
  return std::pair{updated_at, text->substr(bar + 1)};
}

// Anything that hints at a script decides at once, from the cheapest sign to the costliest: the
// exact mode, then the reason containing "script_blocks", then one item whose metadata names a
// speaker. Without such a sign, or with a result that is not an object, the answer is "single".
std::string _speech_generation_source_mode(const Json& result) {
  if (!result.is_object()) return "single";
  const Json mode = _string_value(member(result, "execution_mode"));
  const Json reason = _string_value(member(result, "execution_reason"));
  if (mode == "script_blocks") return "script";
  if (reason.is_string() &&
      reason.get_ref<const std::string&>().find("script_blocks") != std::string::npos) {
    return "script";
  }
  const Json& items = member(result, "items");
  if (items.is_array()) {
    for (const auto& item : items) {
      if (!item.is_object()) continue;
      const Json& metadata = member(item, "metadata");
      for (const char* key : {"speaker_id", "speaker"}) {
        const Json& speaker = member(metadata, key);
        if (speaker.is_string() && !speaker.get_ref<const std::string&>().empty()) return "script";
      }
    }
  }
  return "single";
}

}  // namespace ondara::sidecar::history
