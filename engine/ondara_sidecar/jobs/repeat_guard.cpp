/*
 * Hashes the canonical text of a JSON payload after walking the whole tree to check that its
 * strings and object keys are well-formed UTF-8. Both public overloads go through one template, so
 * the two nlohmann types get the same check and the same text settings. Nothing is kept between
 * calls.
 */
#include "ondara_sidecar/jobs/repeat_guard.hpp"

#include <stdexcept>
#include <string_view>

#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/json_text.hpp"

namespace ondara::sidecar::repeat_guard {
namespace {

// The continuation count of a UTF-8 lead byte and the range its first continuation byte must
// lie in (shortest forms only, no surrogates, at most U+10FFFF); a count of -1 for a bad lead.
struct Lead {
  int continuations;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

// Only the first continuation byte ever needs a narrower range: E0 80 80 is refused because 80 is
// below A0 (an overlong form), ED A0 80 because A0 is above 9F (a surrogate). ED must be tested
// before the E1 to EF range that contains it.
Lead classify(unsigned char lead) {
  if (lead < 0x80) return {0};
  if (lead >= 0xC2 && lead <= 0xDF) return {1};
  if (lead == 0xE0) return {2, 0xA0};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2};
  if (lead == 0xF0) return {3, 0x90};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {3};
  return {-1};
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Lead lead = classify(static_cast<unsigned char>(text[i]));
    // A sequence cut off by the end of the text fails here, before its missing bytes are read: for
    // E2 82 alone, 0 + 2 >= 2.
    if (lead.continuations < 0 || i + lead.continuations >= text.size()) return false;
    for (int k = 1; k <= lead.continuations; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? lead.low : 0x80) || c > (k == 1 ? lead.high : 0xBF)) return false;
    }
    i += lead.continuations + 1;
  }
  return true;
}

template <class Json>
void require_utf8(const Json& value) {
  if (value.is_string() && !is_utf8(value.template get_ref<const std::string&>())) {
    throw std::invalid_argument("submission text is not valid UTF-8");
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!is_utf8(it.key())) throw std::invalid_argument("submission key is not valid UTF-8");
      require_utf8(it.value());
    }
  } else if (value.is_array()) {
    for (const auto& item : value) require_utf8(item);
  }
}

template <class Json>
std::string fingerprint(const Json& payload) {
  // Checking first means malformed text is reported as std::invalid_argument before any
  // serialising starts.
  require_utf8(payload);
  return digest::sha256_hex(json_text::dumps(payload, json_text::canonical()));
}

}  // namespace

std::string request_fingerprint(const nlohmann::ordered_json& payload) {
  return fingerprint(payload);
}

std::string request_fingerprint(const nlohmann::json& payload) { return fingerprint(payload); }

}  // namespace ondara::sidecar::repeat_guard
