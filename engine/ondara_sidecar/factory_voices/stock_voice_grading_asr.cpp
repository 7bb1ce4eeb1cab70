// The quality audit's recognition check: one worker run per voice and the transcript comparison.
#include <unicode/uchar.h>

#include <algorithm>
#include <stdexcept>

#include "ondara_sidecar/adapters/whisper_listen.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_base.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_grading.hpp"
#include "ondara_sidecar/runtimes/sealed_spawn.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_grading {

namespace fs = std::filesystem;

namespace {

// Without a message the key is left out altogether; asr_check_from_failure later reports that as
// an empty text.
Json error_record(const std::string& reason, const std::optional<std::string>& message) {
  Json record{{"status", "error"}, {"reason", reason}};
  if (message) record["message"] = *message;
  return record;
}

// The whole stream, ill-formed sequences as U+FFFD. Not cut: the run has already collected it,
// so a cut would bound no memory and only turn a long valid answer into invalid JSON.
std::string stream_text(const std::string& bytes) {
  return unicode_text::to_utf8(unicode_text::to_u32(bytes));
}

std::string excerpt(const std::string& text) {
  // Stripping comes first so that surrounding white space does not use up the excerpt's length.
  return unicode_text::truncate_code_points(unicode_text::strip(text), ASR_EXCERPT_CHARACTERS);
}

// Letters and numbers by general category (marks are not among them).
bool is_alphanumeric(char32_t code) {
  const auto type = u_charType(static_cast<UChar32>(code));
  switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// The apostrophe keeps "don't" as one word, while a hyphen splits "well-known" into two.
bool is_word_character(char32_t code) {
  return code == '_' || code == '\'' || is_alphanumeric(code);
}

std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) text += (i ? " " : "") + texts[i];
  return text;
}

using stock_voice_base::detail::member;

}  // namespace

// Blocks until the worker ends or the deadline passes. How the run ended is judged in
// worker_outcome, which needs no process and can be called with plain values.
Json run_worker_command(const std::vector<std::string>& argv, const std::string& input,
                        std::chrono::milliseconds deadline) {
  child_process::ChildRequest request;
  request.argv = argv;
  request.environment = sealed_spawn::worker_environment();
  request.input = input;
  request.timeout = deadline;
  // Past the limit the worker is killed outright, with no polite stop first.
  request.timeout_grace = std::chrono::milliseconds(0);
  const child_process::ChildResult result = child_process::run(request);
  return worker_outcome(result.timed_out, result.exit_status, result.standard_output,
                        result.standard_error);
}

// The tests run from the outside in: a timeout hides the exit status, a non-zero exit hides the
// output, and only the output of a normal exit is parsed. An object is returned as it came,
// including a "status" other than "ok" that the worker set itself.
Json worker_outcome(bool timed_out, int exit_status, const std::string& standard_output,
                    const std::string& standard_error) {
  if (timed_out) return error_record("asr_timeout", "ASR worker timed out.");
  const std::string out = stream_text(standard_output);
  const std::string err = stream_text(standard_error);
  if (exit_status != 0) {
    // The error stream explains a failure best; standard output stands in when the error stream is
    // empty.
    return error_record("asr_worker_failed", excerpt(err.empty() ? out : err));
  }
  // With exceptions switched off, malformed text gives a discarded value, which must be tested
  // before any other use.
  Json value = Json::parse(out, nullptr, false);
  if (value.is_discarded()) return error_record("asr_worker_invalid_json", excerpt(out));
  if (!value.is_object()) return error_record("asr_worker_invalid_payload", std::nullopt);
  return value;
}

std::vector<std::string> whisper_worker_arguments(const fs::path& audio_path,
                                                  const std::string& language,
                                                  const std::optional<std::string>& asr_model_ref) {
  std::vector<std::string> arguments{"--audio", audio_path.string(), "--language", language};
  // An empty reference is treated like a missing one, so the worker never receives "--model-ref"
  // with a blank value.
  if (asr_model_ref && !asr_model_ref->empty()) {
    arguments.push_back("--model-ref");
    arguments.push_back(*asr_model_ref);
  }
  return arguments;
}

Json _run_whisper_worker(const fs::path& audio_path, const std::string& language,
                         const std::optional<std::string>& asr_model_ref) {
  const auto command =
      sealed_spawn::worker_command("ondara_sidecar.stock_voice_listener",
                                   whisper_worker_arguments(audio_path, language, asr_model_ref));
  // Both the arguments and the input come from worker_command and belong together. The limit of
  // 120 s is passed as 120000 ms.
  return run_worker_command(
      command.argv, command.input,
      std::chrono::duration_cast<std::chrono::milliseconds>(ASR_WORKER_TIMEOUT));
}

// Word units need an ASCII letter and at least two pieces separated by white space. "good morning"
// qualifies; "hello" has one piece, and two Cyrillic words have no ASCII letter, so both of those
// are compared by character.
bool _uses_word_units(const std::vector<std::string>& texts) {
  const std::string text = joined(texts);
  // Testing single bytes is enough here: in UTF-8 the bytes of a multi-byte character are all 0x80
  // or higher and cannot pass for an ASCII letter.
  const bool ascii_letter = std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (!ascii_letter) return false;
  std::size_t pieces = 0;
  bool in_piece = false;
  for (const char32_t code : unicode_text::to_u32(text)) {
    const bool space = unicode_text::is_space(code);
    if (!space && !in_piece) ++pieces;
    in_piece = !space;
  }
  return pieces >= 2;
}

// Splits a text into lower-case units for the edit distance, so case and most punctuation do not
// count as differences. "Good morning, Tom" gives good, morning, tom; the single word "Hello"
// gives five letters.
std::vector<std::string> _text_units(const std::vector<std::string>& texts) {
  const std::string text = joined(texts);
  std::vector<std::string> units;
  if (_uses_word_units({text})) {
    std::u32string word;
    for (const char32_t code : unicode_text::to_u32(unicode_text::lower(text))) {
      if (is_word_character(code)) {
        word.push_back(code);
      } else if (!word.empty()) {
        units.push_back(unicode_text::to_utf8(word));
        word.clear();
      }
    }
    // A word that ends the text has no separator after it to push it out.
    if (!word.empty()) units.push_back(unicode_text::to_utf8(word));
    return units;
  }
  for (const char32_t code : unicode_text::to_u32(text)) {
    // The script test keeps characters that are not letters or numbers by category but belong to a
    // known script, such as combining vowel signs in a covered block. White space and characters
    // without a script are dropped.
    if (is_alphanumeric(code) || char_script(code) != "Other") {
      units.push_back(unicode_text::lower(unicode_text::to_utf8(std::u32string(1, code))));
    }
  }
  return units;
}

// Counts the fewest insertions, deletions and substitutions between two unit lists, keeping just
// two rows of the table. "the red cat" against "the cat" as words gives 1.
std::size_t _levenshtein(std::vector<std::string> left, std::vector<std::string> right) {
  // The distance is the same in both directions, so the shorter list can set the row length.
  if (left.size() < right.size()) std::swap(left, right);
  std::vector<std::size_t> previous(right.size() + 1);
  // Row zero is the cost of building the first j units from nothing. It has at least one entry, so
  // back() is valid even for two empty lists.
  for (std::size_t j = 0; j <= right.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= left.size(); ++i) {
    // The braces make a row holding the single value i, the cost of dropping the first i units;
    // parentheses would make i zeros and shift every column.
    std::vector<std::size_t> current{i};
    for (std::size_t j = 1; j <= right.size(); ++j) {
      // The candidates are, in order, dropping a left unit, inserting a right one, and keeping or
      // replacing the pair.
      current.push_back(std::min({previous[j] + 1, current[j - 1] + 1,
                                  previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1)}));
    }
    previous = std::move(current);
  }
  return previous.back();
}

Json _text_match(const std::string& reference, const std::string& transcript) {
  const auto reference_units = _text_units({reference});
  const auto transcript_units = _text_units({transcript});
  const std::size_t distance = _levenshtein(reference_units, transcript_units);
  // The similarity is relative to the reference: 4 edits against 10 reference units give 0.6. The
  // minimum of 1 avoids dividing by zero, so an empty reference scores 1 against an empty
  // transcript.
  const double denominator = static_cast<double>(std::max<std::size_t>(1, reference_units.size()));
  double similarity = 1.0 - static_cast<double>(distance) / denominator;
  // A transcript much longer than the reference can need more edits than the reference has units:
  // 3 edits against 1 unit give -2, held at 0.
  if (!(similarity > 0.0)) similarity = 0.0;
  return Json{{"similarity", round_places(similarity, 3)},
              {"distance", distance},
              {"reference_units", reference_units.size()},
              {"transcript_units", transcript_units.size()},
              {"unit", _uses_word_units({reference, transcript}) ? "word" : "char"}};
}

// Compares language, script and text independently, so one voice can collect a flag from each. A
// "text" that is not a string counts as an empty transcript and still goes through the comparison.
Json asr_check_from_outcome(const VoiceEntry& entry, const Json& outcome) {
  const Json& text = member(outcome, "text");
  const std::string transcript =
      text.is_string() ? unicode_text::strip(text.get<std::string>()) : "";
  const auto expected = adapters::normalize_whisper_language(entry.language);
  const Json& detected = member(outcome, "language");
  Json flags = Json::array();
  // A mismatch needs a known language on both sides; if either is missing or empty, nothing is
  // flagged.
  if (expected && !expected->empty() && detected.is_string() &&
      !detected.get_ref<const std::string&>().empty() &&
      !_language_code_matches(*expected, detected.get<std::string>())) {
    flags.push_back(
        _flag("fail", "asr_language_mismatch",
              "Expected " + *expected + ", ASR detected " + detected.get<std::string>() + "."));
  }
  Json script = _script_check(transcript, entry.language);
  if (script["status"] == "warn") {
    flags.push_back(_flag("warn", "asr_script_mismatch", "Transcript script is unexpected."));
  }
  Json match = _text_match(entry.reference_text, transcript);
  // This is the value rounded to three decimals, so the limits agree with the reported figure:
  // 0.4496 becomes 0.45 and gives the warning, not the failure.
  const double similarity = match["similarity"].get<double>();
  if (similarity < 0.45) {
    flags.push_back(_flag("fail", "asr_text_mismatch", "Transcript is far from reference_text."));
  } else if (similarity < 0.65) {
    flags.push_back(
        _flag("warn", "asr_text_low_similarity", "Transcript differs from reference_text."));
  }
  return Json{{"status", "ok"},
              {"language", detected.is_null() ? Json(nullptr) : detected},
              {"expected_language", expected ? Json(*expected) : Json(nullptr)},
              {"text", transcript},
              {"script", std::move(script)},
              {"text_match", std::move(match)},
              {"flags", std::move(flags)}};
}

Json asr_check_from_failure(const Json& outcome) {
  // "reason" must be present and a string, otherwise the JSON library throws; error_record always
  // sets it.
  const std::string reason = outcome.at("reason").get<std::string>();
  const Json& message = member(outcome, "message");
  return Json{{"status", "skipped"},
              {"reason", reason},
              {"message", message.is_string() ? message : Json("")},
              {"flags", Json::array({_flag("warn", "asr_unavailable", reason)})}};
}

// Each path returns a map with "status" and "flags". A check that was not requested carries no
// flag, while an unknown provider adds a warning and starts no worker.
Json _run_asr_check(const VoiceEntry& entry, const fs::path& manifest_root,
                    const std::string& asr_provider,
                    const std::optional<std::string>& asr_model_ref) {
  if (asr_provider == "none") {
    return Json{{"status", "skipped"}, {"reason", "asr_not_requested"}, {"flags", Json::array()}};
  }
  if (asr_provider != "whisper") {
    return Json{{"status", "skipped"},
                {"reason", "unsupported_asr_provider:" + asr_provider},
                {"flags", Json::array({_flag("warn", "asr_provider_unsupported",
                                             "Unsupported ASR provider: " + asr_provider)})}};
  }
  const fs::path audio_path = _resolve_audio_path(manifest_root, entry.reference_audio_path);
  const Json outcome = _run_whisper_worker(audio_path, entry.language, asr_model_ref);
  // Timeouts, failed runs and unusable output all arrive here as records with status "error", so
  // they end as a skipped check with a warning and do not stop the audit.
  if (outcome.at("status") != "ok") return asr_check_from_failure(outcome);
  return asr_check_from_outcome(entry, outcome);
}

}  // namespace ondara::sidecar::stock_voice_grading
