/*
 * Turns a comma-separated voice description into one canonical attribute list. The vocabulary
 * table is built once; normalize_instructions indexes it under both languages, cuts the
 * description at commas and looks each trimmed, lower-cased piece up. Matches are kept in input
 * order, and only after the last piece is the output language chosen, so the whole list comes out
 * in English or in Chinese, never mixed. A piece that does not fit raises an error instead of
 * being dropped.
 */
#include "ondara_sidecar/adapters/omnivoice_cues.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <map>
#include <tuple>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::adapters::omnivoice_cues {
namespace {

// English labels must be lower-case here, because pieces are lower-cased before they are compared
// with them.
AttributeGroups build_groups() {
  AttributeGroups groups = {
      {"gender", {{"male", "男"}, {"female", "女"}}},
      {"age",
       {{"child", "儿童"},
        {"teenager", "少年"},
        {"young adult", "青年"},
        {"middle-aged", "中年"},
        {"elderly", "老年"}}},
      {"pitch",
       {{"very low pitch", "极低音调"},
        {"low pitch", "低音调"},
        {"moderate pitch", "中音调"},
        {"high pitch", "高音调"},
        {"very high pitch", "极高音调"}}},
      {"style", {{"whisper", "耳语"}}},
  };
  AttributeEntries accents;
  for (const char* nationality : {"american", "british", "australian", "canadian", "indian",
                                  "chinese", "korean", "japanese", "portuguese", "russian"}) {
    // Both sides of an accent entry hold the same English text, such as "american accent";
    // normalize_instructions writes the list in English when an accent is chosen.
    const std::string label = std::string(nationality) + " accent";
    accents.emplace_back(label, label);
  }
  groups.emplace_back("accent", std::move(accents));
  AttributeEntries dialects;
  for (const char* dialect : {"河南话", "陕西话", "四川话", "贵州话", "云南话", "桂林话", "济南话",
                              "石家庄话", "甘肃话", "宁夏话", "青岛话", "东北话"}) {
    // A dialect has only its Chinese name, so it fills both sides, and choosing one forces Chinese
    // output.
    dialects.emplace_back(dialect, dialect);
  }
  groups.emplace_back("dialect", std::move(dialects));
  return groups;
}

[[noreturn]] void fail_unsupported_piece() {
  throw OndaraError({
      .code = "omnivoice_cues_unsupported",
      .message = "OmniVoice requires one supported comma-separated attribute per category.",
      .type = "invalid_request_error",
      .status_code = 400,
      .retryable = false,
      .suggestion = "Use attributes such as 'male, middle-aged, low pitch' or '男，中年，低音调'. "
                    "Use qwen3-tts-voice-design for a free-form voice description.",
      .fallback_capability = "tts.voice_design",
  });
}

[[noreturn]] void fail_no_attributes() {
  throw OndaraError({
      .code = "omnivoice_cues_unsupported",
      .message = "Provide voice attributes; do not combine an English accent and Chinese dialect.",
      .type = "invalid_request_error",
      .status_code = 400,
      .retryable = false,
      .suggestion = "Use one gender/age/pitch/style/accent/dialect attribute per category.",
  });
}

// The piece without Unicode white space at its ends, lower-cased, as UTF-8.
std::string normalised_piece(const icu::UnicodeString& piece) {
  // Offsets count UTF-16 units, but moveIndex32 steps by whole code points, so a surrogate pair is
  // not cut in half.
  int32_t begin = 0;
  int32_t end = piece.length();
  while (begin < end && u_isUWhiteSpace(piece.char32At(begin))) begin = piece.moveIndex32(begin, 1);
  while (end > begin) {
    const int32_t last = piece.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(piece.char32At(last))) break;
    end = last;
  }
  icu::UnicodeString inner = piece.tempSubStringBetween(begin, end);
  // The root locale keeps the result independent of the machine's language: under Turkish rules
  // the "I" of "MIDDLE-AGED" would become a dotless letter and miss its entry.
  inner.toLower(icu::Locale::getRoot());
  std::string out;
  inner.toUTF8String(out);
  return out;
}

bool has_han(std::string_view text) {
  int32_t at = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (at < length) {
    UChar32 c = 0;
    // U8_NEXT moves `at` forward and yields a negative value for malformed UTF-8, which fails the
    // range test and is skipped.
    U8_NEXT(text.data(), at, length, c);
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

bool blank(const std::string& value) {
  return normalised_piece(icu::UnicodeString::fromUTF8(value)).empty();
}

}  // namespace

const AttributeGroups& attribute_groups() {
  static const AttributeGroups groups = build_groups();
  return groups;
}

std::string normalize_instructions(const std::optional<std::string>& value, std::string_view text) {
  if (!value || blank(*value)) return "None";
  // label -> (category, English label, Chinese label)
  std::map<std::string, std::tuple<std::string, std::string, std::string>> lookup;
  for (const auto& [category, entries] : attribute_groups()) {
    for (const auto& [english, chinese] : entries) {
      lookup.emplace(english, std::tuple(category, english, chinese));
      // For accents and dialects this second key equals the first, and emplace then leaves the
      // existing entry alone.
      lookup.emplace(chinese, std::tuple(category, english, chinese));
    }
  }
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> choice;
  const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(*value);
  int32_t start = 0;
  // Running up to and including length() closes the last piece, which has no comma after it. Both
  // the ASCII and the full-width comma separate.
  for (int32_t at = 0; at <= whole.length(); ++at) {
    if (at < whole.length() && whole.charAt(at) != u',' && whole.charAt(at) != u'\uFF0C') continue;
    const std::string piece = normalised_piece(whole.tempSubStringBetween(start, at));
    start = at + 1;
    // Doubled or trailing commas are tolerated. A description of commas alone gets past the blank
    // test and ends with an empty `choice`, which fails below.
    if (piece.empty()) continue;
    const auto found = lookup.find(piece);
    if (found == lookup.end()) fail_unsupported_piece();
    const auto& [category, english, chinese] = found->second;
    // A second attribute of a category fails even when it repeats the first: "male, 男" is refused.
    for (const auto& chosen : choice) {
      if (chosen.first == category) fail_unsupported_piece();
    }
    choice.emplace_back(category, std::pair(english, chinese));
  }
  const auto holds = [&choice](const char* category) {
    for (const auto& chosen : choice) {
      if (chosen.first == category) return true;
    }
    return false;
  };
  if (choice.empty() || (holds("accent") && holds("dialect"))) fail_no_attributes();
  // With neither accent nor dialect, `text` decides: "male, low pitch" stays as it is for "Hello"
  // but becomes "男，低音调" for "你好".
  const bool chinese = holds("dialect") || (!holds("accent") && has_han(text));
  std::string out;
  for (const auto& [category, labels] : choice) {
    if (!out.empty()) out += chinese ? "，" : ", ";
    out += chinese ? labels.second : labels.first;
  }
  return out;
}

}  // namespace ondara::sidecar::adapters::omnivoice_cues
