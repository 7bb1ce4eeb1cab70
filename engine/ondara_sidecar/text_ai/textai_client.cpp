/*
 * Answers chat requests through either an on-device adapter or an external provider, as the
 * preferences say. An external request passes a key check and a consent check, is turned into a
 * parameter object with provider-specific thinking options, and its reply is unpacked. Both routes
 * strip reasoning text from the answer before returning it. The connection test uses the same
 * adapter or external call but turns their failures into a JSON record. The client's own changing
 * state is one cached adapter behind a mutex.
 */
#include "ondara_sidecar/text_ai/textai_client.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/elapsed_time.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_wire.hpp"

namespace ondara::sidecar::textai_client {
namespace {

using textai_prefs::EffectiveTextaiPrefs;

constexpr const char* kNotConfigured = "LLM is not configured. Set API key in Settings.";
constexpr const char* kEmptyAnswer =
    "LLM returned reasoning without final answer content. It may have exhausted the output "
    "budget; retry or use a non-thinking model.";
constexpr const char* kTestInstruction =
    "Return only the final answer. Do not include analysis, reasoning, chain-of-thought, or "
    "thinking process text.";
constexpr const char* kPromptEn =
    "Reply with exactly: connection OK. Do not explain or output your thinking process.";
constexpr const char* kPromptZh = "请只输出这四个中文字符：连接正常。不要解释，不要输出思考过程。";
// Counted in code points, so a Chinese preview has as many characters as an English one.
constexpr std::size_t kPreviewChars = 100;
// Used when the options carry no timeout or one that cannot be read as a number.
constexpr std::int64_t DEFAULT_TIMEOUT = 60;

// ---- thinking-trace patterns ----
// The patterns are written in folded form and matched case-sensitively against a text folded
// character by character (simple case folding): ICU's case-insensitive option folds literals fully,
// so "proceß" would match "process" and "ﬁnal" would match "final".

struct TracePatterns {
  std::unique_ptr<icu::RegexPattern> think_block;
  std::unique_ptr<icu::RegexPattern> final_answer;
  std::unique_ptr<icu::RegexPattern> thinking_prefix;
};

// The patterns are constants, so a failure here is a programming error and is thrown as a
// logic_error on first use.
std::unique_ptr<icu::RegexPattern> compile(const char* pattern, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, status));
  if (U_FAILURE(status)) throw std::logic_error(std::string("bad pattern ") + pattern);
  return compiled;
}

// Compiled once, on first use, and then shared; each call makes its own matcher, which holds the
// changing state. The think pattern is non-greedy so that text between two blocks survives, and
// DOTALL lets a block span lines. Alternatives must stay lower-case, because the text they meet
// has been folded.
const TracePatterns& trace_patterns() {
  static const TracePatterns patterns{
      compile("<think>.*?</think>", UREGEX_DOTALL),
      compile("(?:final answer|最终答案)\\s*[:：]\\s*", 0),
      compile("^\\s*(?:here(?:'| i)s a thinking process|thinking process|reasoning|analysis|"
              "思考过程|思考)\\s*[:：]\\s*",
              0),
  };
  return patterns;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// ---- text forms ----

std::string text_form(const Json& value) {
  // A string is returned without JSON quotes; other values become compact JSON. The replace
  // handler matters because the default one throws on ill-formed UTF-8, which would turn a log
  // line or an error message into a new failure.
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The text of a value that counts as given, else "".
std::string given_text(const Json* value) {
  if (value == nullptr || !json_text::truthy(*value)) return "";
  return text_form(*value);
}

// Gives null for a missing key and also for a value that is not an object, so callers can probe
// untrusted shapes without a check. The pointer refers into the object: read through it before
// erasing that key.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Makes spellings comparable: " OpenAI-Compatible " becomes "openai_compatible". Provider names
// compared with the result must be written with underscores.
std::string normalized_provider(const std::string& provider) {
  std::string value = unicode_text::lower(unicode_text::strip(provider));
  for (char& c : value) {
    if (c == '-') c = '_';
  }
  return value;
}

std::string normalized_model(const std::string& model_id) {
  return unicode_text::lower(unicode_text::strip(model_id));
}

// Takes an optional sign and ASCII digits after trimming, and nothing else: "+12" gives 12, while
// "", "-" and "1.5" give no value.
std::optional<std::int64_t> whole_number_text(std::string_view text) {
  const std::string trimmed = unicode_text::strip(text);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, since signed overflow is undefined. Once the value is at the
    // maximum this stays true for the remaining digits, and the loop goes on so that a later
    // non-digit still rejects the text. The largest negative result is the negated maximum, so the
    // final negation cannot overflow.
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) {
      value = std::numeric_limits<std::int64_t>::max();  // no upper bound worth keeping
      continue;
    }
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Whether a number text beyond the double range is so by being too small: the power of ten of
// its first non-zero digit, with the exponent added, is negative.
bool below_double_range(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  const std::int64_t exponent =
      e == std::string_view::npos ? 0 : whole_number_text(number.substr(e + 1)).value_or(0);
  // Without a decimal point the whole mantissa is the integer part, so the point is taken to stand
  // at its end.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return true;
  const auto place = first < point ? static_cast<std::int64_t>(point - first) - 1
                                   : -static_cast<std::int64_t>(first - point);
  return exponent < -place;
}

std::optional<double> decimal_text(std::string_view text) {
  const std::string trimmed = unicode_text::strip(text);
  std::string_view number = trimmed;
  // from_chars does not accept a leading plus, so it is removed by hand.
  const bool plus = !number.empty() && number.front() == '+';
  if (plus) number.remove_prefix(1);
  // from_chars reads a minus itself; after a "+" any second sign is no number.
  if (number.empty() || number.front() == '+' || (plus && number.front() == '-')) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole text must be used up: "0.7x" stops at the "x" and is no number.
  if (end != number.data() + number.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // A whole number text too small for a double reads as zero, one too large as infinity.
    const double magnitude =
        below_double_range(number) ? 0.0 : std::numeric_limits<double>::infinity();
    return number.front() == '-' ? -magnitude : magnitude;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::int64_t clamp_to_int(double value) {
  constexpr double kMax = 9.2e18;
  if (value >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

using support::elapsed_ms;

Json test_chat(const std::string& prompt) {
  return Json::array({Json{{"role", "system"}, {"content", kTestInstruction}},
                      Json{{"role", "user"}, {"content", prompt}}});
}

Json success_record(const std::string& model_id, const std::string& provider,
                    const std::string& prompt, const std::string& answer) {
  return Json{{"success", true},
              {"model_id", model_id},
              {"llm_provider", provider},
              {"test_prompt", prompt},
              {"response_preview", unicode_text::truncate_code_points(answer, kPreviewChars)}};
}

// This build has no local runtime: its "not installed" failure (503) would read as
// connection_failed, so it keeps the neutral code. Every other adapter failure is classified
// by the text rules.
std::optional<std::string> onboard_failure_code(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OndaraError& failure) {
    if (failure.code() == "mlx_lm_not_installed") return std::string("request_failed");
  } catch (...) {  // NOLINT(bugprone-empty-catch): not the adapter's missing runtime
  }
  return std::nullopt;
}

// Reads the parameters as they were sent, so the log shows the provider's limit under either name,
// or "-" when none was sent.
std::string max_tokens_text(const Json& params) {
  if (const Json* value = member(params, "max_tokens")) return text_form(*value);
  if (const Json* value = member(params, "max_completion_tokens")) return text_form(*value);
  return "-";
}

}  // namespace

// ---- TextaiClientError ----

TextaiClientError::TextaiClientError(std::string message, std::optional<int> status_code,
                                     std::exception_ptr cause)
    : std::runtime_error(message),
      message_(std::move(message)),
      status_code_(status_code),
      cause_(std::move(cause)) {}

// Hands the wrapped exception on as the cause, next to this error's own text. The status code is
// filled in only when one was given.
textai_probe_errors::ErrorFields TextaiClientError::fields() const {
  textai_probe_errors::ErrorFields fields{.type_name = "TextaiClientError", .message = message_};
  if (status_code_) fields.status_code = std::to_string(*status_code_);
  fields.cause = cause_;
  return fields;
}

// ---- coercions ----

namespace detail {

// Turns a loosely typed option into a whole number of at least 1. Values that cannot be converted
// give the fallback, but 0 and -5 are numbers and give 1. The number 2.9 gives 2, whereas the
// string "2.9" is not a whole number and gives the fallback.
std::int64_t _coerce_output_budget(const Json& value, std::int64_t fallback) {
  std::optional<std::int64_t> number;
  if (value.is_boolean()) {
    number = value.get<bool>() ? 1 : 0;
  } else if (value.is_number_unsigned()) {
    // Unsigned has to be tested before the general integer case, which in this JSON library also
    // covers unsigned values. A value above the signed maximum is capped here; read as signed it
    // would turn negative and end up as 1.
    const auto raw = value.get<std::uint64_t>();
    number = raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(raw);
  } else if (value.is_number_integer()) {
    number = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double raw = value.get<double>();
    // NaN and infinity leave the number unset and so lead to the fallback.
    if (std::isfinite(raw)) number = clamp_to_int(raw);
  } else if (value.is_string()) {
    number = whole_number_text(value.get_ref<const std::string&>());
  }
  if (!number) return fallback;
  return std::max<std::int64_t>(1, *number);
}

// Follows the budget rules, so a timeout of 0 or less becomes 1 and does not mean "no limit".
std::int64_t _coerce_timeout(const Json& value, std::int64_t fallback) {
  return _coerce_output_budget(value, fallback);
}

// Accepts booleans, numbers and number texts such as "0.2". No range is enforced, only finiteness:
// "1e400" reads as infinity and gives the fallback, while "1e-400" reads as 0 and is kept.
double _coerce_local_float(const Json& value, double fallback) {
  std::optional<double> number;
  if (value.is_boolean()) {
    number = value.get<bool>() ? 1.0 : 0.0;
  } else if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    number = decimal_text(value.get_ref<const std::string&>());
  }
  if (!number || !std::isfinite(*number)) return fallback;
  return *number;
}

// Used for the log lines. Content that is not a string, such as a list of parts, is counted by the
// length of its JSON text; messages with no content or a null one add nothing.
std::int64_t _message_chars(const Json& messages) {
  std::int64_t total = 0;
  if (!messages.is_array()) return 0;
  for (const Json& message : messages) {
    const Json* content = member(message, "content");
    if (content == nullptr || content->is_null()) continue;
    total += field_reader::code_point_count(text_form(*content));
  }
  return total;
}

}  // namespace detail

// A text folded with simple case folding, and for each of its units the offset of the unit of
// the original it came from (one more entry for the end).
struct FoldedText {
  icu::UnicodeString text;
  std::vector<int32_t> origin;
};

// Matching runs on the folded text but cutting runs on the original, and origin links the two. For
// "A😀" it holds 0, 1, 1, 3: the emoji takes two UTF-16 units that both point to its start.
FoldedText fold_simple(const icu::UnicodeString& text) {
  FoldedText folded;
  for (int32_t at = 0; at < text.length();) {
    const UChar32 c = text.char32At(at);
    const int32_t before = folded.text.length();
    folded.text.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    // Adds as many entries as units were just appended, which keeps origin in step even if folding
    // changes a character's unit count.
    folded.origin.insert(folded.origin.end(), folded.text.length() - before, at);
    at = text.moveIndex32(at, 1);
  }
  // A match may end at the very end of the text, and its end offset is looked up here.
  folded.origin.push_back(text.length());
  return folded;
}

// ---- thinking traces ----

std::string strip_thinking_trace(std::string_view text) {
  // Works in three passes: cut the think blocks, keep what follows a final-answer label, then drop
  // a leading label. Each pass folds the subject again because the offsets hold only for the text
  // they were made from. For "<THINK>plan</THINK> Final Answer: Yes" the first pass leaves "Final
  // Answer: Yes" and the second "Yes", with its capital kept.
  const TracePatterns& patterns = trace_patterns();
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString subject = unicode(text);
  {
    const FoldedText folded = fold_simple(subject);
    std::unique_ptr<icu::RegexMatcher> matcher(patterns.think_block->matcher(folded.text, status));
    icu::UnicodeString kept;
    int32_t from = 0;
    // Copies the stretch before each match and moves past it; the append after the loop adds the
    // tail. A "<think>" without its closing tag does not match and stays in the text.
    while (matcher->find(status) && U_SUCCESS(status)) {
      const int32_t start = folded.origin[matcher->start(status)];
      kept.append(subject, from, start - from);
      from = folded.origin[matcher->end(status)];
    }
    kept.append(subject, from, subject.length() - from);
    subject = kept;
  }
  subject = unicode(unicode_text::strip(utf8(subject)));
  {
    const FoldedText folded = fold_simple(subject);
    std::unique_ptr<icu::RegexMatcher> matcher(patterns.final_answer->matcher(folded.text, status));
    // The first label found anywhere counts, and all text before it is dropped as reasoning.
    if (matcher->find(status) && U_SUCCESS(status)) {
      const int32_t end = folded.origin[matcher->end(status)];
      subject = unicode(unicode_text::strip(utf8(subject.tempSubString(end))));
    }
  }
  {
    const FoldedText folded = fold_simple(subject);
    std::unique_ptr<icu::RegexMatcher> matcher(
        patterns.thinking_prefix->matcher(folded.text, status));
    // Unlike find, lookingAt matches only at the start, so "analysis:" in mid-sentence is left
    // alone. Only the label goes: "Reasoning: it is 4" becomes "it is 4".
    if (matcher->lookingAt(status) && U_SUCCESS(status)) {
      const int32_t end = folded.origin[matcher->end(status)];
      subject = icu::UnicodeString(subject, end);
    }
  }
  return unicode_text::strip(utf8(subject));
}

// Judges by the opening words alone, after trimming white space and surrounding quotes. No colon
// is required, so an ordinary answer that begins with "Analysis" also counts. It must be given the
// raw reply, because stripping removes the very marks it looks for.
bool looks_like_thinking_trace(std::string_view text) {
  std::string value = unicode_text::strip(text);
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && (value[begin] == '"' || value[begin] == '\'')) ++begin;
  while (end > begin && (value[end - 1] == '"' || value[end - 1] == '\'')) --end;
  const std::string lowered = unicode_text::lower(value.substr(begin, end - begin));
  static constexpr std::array<std::string_view, 7> kWords{"<think>",
                                                          "here's a thinking process",
                                                          "here is a thinking process",
                                                          "thinking process",
                                                          "reasoning",
                                                          "analysis",
                                                          "思考"};
  for (std::string_view word : kWords) {
    if (lowered.starts_with(word)) return true;
  }
  return false;
}

// ---- external request parameters ----

namespace detail {

// Adds the routing prefix that LiteLLM reads the provider from: "deepseek-chat" under deepseek
// becomes "deepseek/deepseek-chat", and an openai_compatible model gets "openai/". Other
// providers, openai among them, keep the bare model name.
std::string _litellm_model_name(const EffectiveTextaiPrefs& config) {
  const std::string model_id = unicode_text::strip(config.model_id);
  const std::string provider = normalized_provider(config.external_provider);
  std::string prefix;
  if (provider == "anthropic" || provider == "deepseek" || provider == "openrouter") {
    prefix = provider;
  } else if (provider == "openai_compatible") {
    prefix = "openai";
  }
  if (prefix.empty()) return model_id;
  // The comparison ignores case but returns the name as written, so a name that already has the
  // prefix does not get it twice.
  if (unicode_text::lower(model_id).starts_with(prefix + "/")) return model_id;
  return prefix + "/" + model_id;
}

bool _external_provider_is(const EffectiveTextaiPrefs& config, std::string_view provider) {
  return normalized_provider(config.external_provider) == provider;
}

// The order of the steps sets who wins. Caller options are written over the base entries, the
// configured base URL over both, and the thinking options come last because they read the token
// limit and may remove the temperature.
Json _build_litellm_params(const EffectiveTextaiPrefs& config, const Json& messages,
                           const Json& kwargs, bool disable_thinking, std::int64_t timeout) {
  Json params{{"model", _litellm_model_name(config)},
              {"messages", messages},
              {"api_key", config.api_key},
              {"timeout", timeout}};
  if (kwargs.is_object()) {
    for (const auto& [name, value] : kwargs.items()) params[name] = value;
  }
  std::string base_url = unicode_text::strip(config.base_url);
  if (!base_url.empty()) {
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    params["api_base"] = base_url;
  }
  add_litellm_thinking_options(config, params, disable_thinking);
  return params;
}

}  // namespace detail

void add_litellm_thinking_options(const EffectiveTextaiPrefs& config, Json& params, bool disabled) {
  // The switch is sent both at the top level and inside extra_body. Other entries the caller put
  // in extra_body are kept; a value there that is not an object is replaced.
  if (detail::_external_provider_is(config, "deepseek")) {
    const Json thinking{{"type", disabled ? "disabled" : "enabled"}};
    params["thinking"] = thinking;
    Json extra = Json::object();
    if (const Json* given = member(params, "extra_body"); given && given->is_object()) {
      extra = *given;
    }
    extra["thinking"] = thinking;
    params["extra_body"] = std::move(extra);
    return;
  }
  // Reasoning text is excluded from the reply in both cases; the flag only decides whether the
  // model reasons.
  if (detail::_external_provider_is(config, "openrouter")) {
    params["reasoning"] = disabled ? Json{{"effort", "none"}, {"exclude", true}}
                                   : Json{{"enabled", true}, {"exclude", true}};
    return;
  }
  if (detail::_external_provider_is(config, "openai")) {
    // Temperature is removed for reasoning models whether or not thinking is disabled. Disabling
    // sends no effort setting at all, which leaves the model's default in force.
    const bool supports_reasoning = openai_supports_reasoning_effort(config.model_id);
    if (supports_reasoning) params.erase("temperature");
    if (!disabled && supports_reasoning) params["reasoning_effort"] = "high";
    return;
  }
  if (detail::_external_provider_is(config, "anthropic")) {
    const std::string& model_id = config.model_id;
    // A model that rejects the disabled setting gets no thinking option, and its temperature
    // stays.
    if (disabled && !anthropic_rejects_disabled_thinking(model_id)) {
      params["thinking"] = Json{{"type", "disabled"}};
      return;
    }
    if (disabled) return;
    params.erase("temperature");
    // Null stands for "no limit given" and is coerced to 1024. That is too small for a thinking
    // budget, so without a token limit only models with adaptive thinking get a thinking option.
    Json budget_option = nullptr;
    if (const Json* value = member(params, "max_tokens")) {
      budget_option = *value;
    } else if (const Json* completion = member(params, "max_completion_tokens")) {
      budget_option = *completion;
    }
    add_anthropic_thinking_options(params, model_id,
                                   detail::_coerce_output_budget(budget_option, 1024));
  }
}

void add_anthropic_thinking_options(Json& body, const std::string& model_id,
                                    std::int64_t output_budget) {
  // Adaptive models set their own budget, so the output budget is not used for them.
  if (anthropic_prefers_adaptive_thinking(model_id)) {
    body["thinking"] = Json{{"type", "adaptive"}};
    body["output_config"] = Json{{"effort", "high"}};
    return;
  }
  if (const auto budget = anthropic_reasoning_budget(output_budget)) {
    body["thinking"] = Json{{"type", "enabled"}, {"budget_tokens", *budget}};
  }
}

std::optional<std::int64_t> anthropic_reasoning_budget(std::int64_t output_budget) {
  // Thinking tokens come out of the output budget, so a small one gets none. Otherwise half is
  // used, between 1024 and 32768, which leaves at least 1024 for the answer: 4096 gives 2048, and
  // 100000 gives 32768.
  if (output_budget <= 2048) return std::nullopt;
  return std::min<std::int64_t>(
      {32768, std::max<std::int64_t>(1024, output_budget / 2), output_budget - 1024});
}

// Searches anywhere in the name, so provider prefixes and suffixes after the family name still
// match.
bool anthropic_prefers_adaptive_thinking(const std::string& model_id) {
  const std::string normalized = normalized_model(model_id);
  static constexpr std::array<std::string_view, 4> kAdaptive{"claude-opus-4-6", "claude-sonnet-4-6",
                                                             "claude-opus-4-7", "claude-mythos"};
  for (std::string_view name : kAdaptive) {
    if (normalized.find(name) != std::string::npos) return true;
  }
  return false;
}

bool anthropic_rejects_disabled_thinking(const std::string& model_id) {
  return normalized_model(model_id).find("claude-mythos") != std::string::npos;
}

// Looks at the start of the name: "o" followed by a digit, as in "o3-mini", or "gpt-5". The digit
// check keeps other names that begin with "o" out.
bool openai_supports_reasoning_effort(const std::string& model_id) {
  const std::string normalized = normalized_model(model_id);
  return (normalized.size() >= 2 && normalized[0] == 'o' && normalized[1] >= '0' &&
          normalized[1] <= '9') ||
         normalized.starts_with("gpt-5");
}

namespace detail {

MessageContent _extract_litellm_message_content(const Json& result) {
  if (!result.is_object()) {
    // The limit of 300 code points covers the whole message here, prefix included, so a large odd
    // reply cannot flood the log or the answer.
    throw TextaiClientError(unicode_text::truncate_code_points(
        "Unexpected LiteLLM response format: " + text_form(result), 300));
  }
  return _extract_openai_message_content(result);
}

// Reads the first choice only. A missing or malformed choice or message throws, but absent or null
// content merely gives an empty string, so the caller can report an empty answer separately.
MessageContent _extract_openai_message_content(const Json& result) {
  const auto unexpected = [&result]() {
    return TextaiClientError("Unexpected LLM response format: " +
                             unicode_text::truncate_code_points(json_text::dumps(result), 300));
  };
  const Json* choices = member(result, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty() ||
      !(*choices)[0].is_object()) {
    throw unexpected();
  }
  const Json& choice = (*choices)[0];
  const Json* message = member(choice, "message");
  if (message == nullptr || !message->is_object()) throw unexpected();
  MessageContent out;
  out.content = given_text(member(*message, "content"));
  std::string reasoning = given_text(member(*message, "reasoning_content"));
  // Providers use either of two names for the reasoning text. Only its length is kept, for the
  // log.
  if (reasoning.empty()) reasoning = given_text(member(*message, "reasoning"));
  out.thinking_chars = field_reader::code_point_count(reasoning);
  out.finish_reason = given_text(member(choice, "finish_reason"));
  return out;
}

}  // namespace detail

std::string test_prompt(const std::optional<std::string>& language) {
  // Anything that does not normalise to "zh", no language included, gets the English prompt.
  return textai_probe_errors::normalize_test_language(language) == "zh" ? kPromptZh : kPromptEn;
}

// ---- the client ----

TextaiClient::TextaiClient(ClientParts parts) : parts_(std::move(parts)) {
  // Only parts left empty are filled in, so a caller can supply its own provider call or adapter
  // factory. The preferences get no default and are dereferenced by the methods below, so they
  // must be set.
  if (!parts_.provider_call) parts_.provider_call = textai_wire::chat_completion;
  if (!parts_.make_adapter) {
    parts_.make_adapter = [](const std::string& model_ref) {
      return std::make_shared<adapters::MLXOnboardTextaiAdapter>(model_ref);
    };
  }
}

std::string TextaiClient::chat(const Json& messages, const Json& options) const {
  // Options that are not an object count as none, so the paths below can look up and erase keys
  // freely.
  const Json copy = options.is_object() ? options : Json::object();
  if (_use_onboard_textai()) return _local_chat(messages, copy);
  return _external_chat(messages, copy);
}

bool TextaiClient::_use_onboard_textai() const {
  return parts_.prefs->get_textai_prefs().llm_provider == "local";
}

std::shared_ptr<adapters::OnboardTextaiAdapter> TextaiClient::_get_onboard_textai_adapter(
    const std::string& model_ref) const {
  // Held while the adapter is created, so two simultaneous requests for one model share a single
  // adapter. A request for another model replaces the cached one, and a caller still using the old
  // adapter keeps it alive through its shared pointer.
  std::lock_guard hold(adapter_mutex_);
  if (adapter_ && adapter_ref_ == model_ref) return adapter_;
  // If creation throws, the cached adapter and its name remain a matching pair, because both are
  // assigned afterwards.
  auto created = parts_.make_adapter(model_ref);
  adapter_ = created;
  adapter_ref_ = model_ref;
  return created;
}

std::string TextaiClient::_local_chat(const Json& messages, const Json& options) const {
  const EffectiveTextaiPrefs config = parts_.prefs->get_textai_prefs();
  const auto adapter = _get_onboard_textai_adapter(config.onboard_textai_variant);
  const auto started = std::chrono::steady_clock::now();
  // A missing option becomes JSON null, which the coercions answer with their fallback.
  const auto option = [&options](const char* name) -> Json {
    const Json* value = member(options, name);
    return value ? *value : Json(nullptr);
  };
  adapters::OnboardTextaiRequest request;
  request.messages = messages;
  request.max_tokens = detail::_coerce_output_budget(option("max_tokens"), 1024);
  request.temperature = detail::_coerce_local_float(option("temperature"), 0.7);
  request.top_p = detail::_coerce_local_float(option("top_p"), 1.0);
  request.repetition_penalty = detail::_coerce_local_float(option("repetition_penalty"), 1.0);
  const adapters::OnboardTextaiResult result = adapter->generate(request);
  std::string answer = strip_thinking_trace(result.text);
  // The log shows the limit as the caller gave it, before coercion, or the default when there was
  // none.
  const Json* given_max = member(options, "max_tokens");
  log::get()->info(
      "llm.chat.completed provider=local model={} elapsed_ms={} messages={} prompt_chars={} "
      "response_chars={} max_tokens={}",
      config.onboard_textai_variant, elapsed_ms(started), messages.size(),
      detail::_message_chars(messages), field_reader::code_point_count(answer),
      given_max ? text_form(*given_max) : std::string("1024"));
  return answer;
}

std::string TextaiClient::_external_chat(const Json& messages, Json options) const {
  const EffectiveTextaiPrefs config = parts_.prefs->get_textai_prefs();
  if (config.api_key.empty()) throw TextaiClientError(kNotConfigured);
  // Thinking is off unless the caller passes a false value for disable_thinking.
  bool disable_thinking = true;
  if (const Json* value = member(options, "disable_thinking")) {
    disable_thinking = json_text::truthy(*value);
    // Both control options are erased once read, because the options that remain are copied into
    // the provider's parameters.
    options.erase("disable_thinking");
  }
  std::int64_t timeout = DEFAULT_TIMEOUT;
  if (const Json* value = member(options, "timeout")) {
    timeout = detail::_coerce_timeout(*value, DEFAULT_TIMEOUT);
    options.erase("timeout");
  }
  return _litellm_chat(config, messages, options, disable_thinking, timeout);
}

std::string TextaiClient::_litellm_chat(const EffectiveTextaiPrefs& config, const Json& messages,
                                        const Json& kwargs, bool disable_thinking,
                                        std::int64_t timeout) const {
  // Consent must be exactly "true"; an empty or other value refuses. The check sits here because
  // both chat and the connection test pass through this method, and it runs before the parameters
  // are built.
  if (config.external_sharing_consent != "true") {
    throw OndaraError(
        {.code = "external_text_ai_consent_required",
         .message = "Sending text to the selected external Text AI service is not authorized.",
         .type = "permission_error",
         .status_code = 403,
         .retryable = false,
         .suggestion = "Open Settings > Text AI and explicitly allow sharing with this service."});
  }
  const auto started = std::chrono::steady_clock::now();
  const Json params =
      detail::_build_litellm_params(config, messages, kwargs, disable_thinking, timeout);
  const std::string& provider = config.external_provider;
  const auto count = messages.is_array() ? messages.size() : 0;
  Json completion;
  try {
    completion = parts_.provider_call(params);
  } catch (const std::exception& error) {
    // The key (and any Bearer value) is masked in the provider's text before it is logged or
    // returned: an echoed request would otherwise put the secret in the log and the answer.
    const std::string text = textai_probe_errors::redact_secrets(error.what(), config.api_key);
    log::get()->warn(
        "llm.chat.failed backend=litellm provider={} model={} elapsed_ms={} error={} messages={} "
        "prompt_chars={}",
        provider, config.model_id, elapsed_ms(started), text, count,
        detail::_message_chars(messages));
    // The original exception travels along as the cause, so the connection test can classify the
    // real failure and not just this text.
    throw TextaiClientError("LiteLLM request failed: " + text, std::nullopt,
                            std::current_exception());
  }
  // Outside the try block, so a reply in an unexpected form throws its own message and is not
  // logged as a failed request.
  MessageContent extracted = detail::_extract_litellm_message_content(completion);
  extracted.content = strip_thinking_trace(extracted.content);
  // Checked after stripping, so a reply that held nothing but a think block is reported the same
  // way as one with no content.
  if (extracted.content.empty()) {
    log::get()->warn(
        "llm.chat.empty_content backend=litellm provider={} model={} finish_reason={} "
        "reasoning_chars={} messages={} prompt_chars={}",
        provider, config.model_id, extracted.finish_reason.empty() ? "-" : extracted.finish_reason,
        extracted.thinking_chars, count, detail::_message_chars(messages));
    throw TextaiClientError(kEmptyAnswer);
  }
  log::get()->info(
      "llm.chat.completed backend=litellm provider={} model={} elapsed_ms={} messages={} "
      "prompt_chars={} response_chars={} max_tokens={}",
      provider, config.model_id, elapsed_ms(started), count, detail::_message_chars(messages),
      field_reader::code_point_count(extracted.content), max_tokens_text(params));
  return extracted.content;
}

// ---- connection test ----

Json TextaiClient::test_connection(const std::optional<std::string>& language) const {
  // The preferences are read once and passed down, so the test and the record it returns describe
  // the same configuration.
  const EffectiveTextaiPrefs config = parts_.prefs->get_textai_prefs();
  const std::string prompt = test_prompt(language);
  if (config.llm_provider == "local") return test_onboard_textai(config, prompt, language);
  return test_external_llm(config, prompt, language);
}

Json TextaiClient::test_onboard_textai(const EffectiveTextaiPrefs& config,
                                       const std::string& prompt,
                                       const std::optional<std::string>& language) const {
  const auto adapter = _get_onboard_textai_adapter(config.onboard_textai_variant);
  const textai_probe_errors::FailureContext context{
      .model_id = config.onboard_textai_variant, .llm_provider = "local", .test_prompt = prompt};
  try {
    adapters::OnboardTextaiRequest request;
    request.messages = test_chat(prompt);
    request.max_tokens = 64;
    request.temperature = 0.1;
    const adapters::OnboardTextaiResult result = adapter->generate(request);
    const std::string response = strip_thinking_trace(result.text);
    // Tests the raw text as well as the stripped one: "Reasoning: connection OK" strips to a good
    // answer but still fails, because the model showed its reasoning. The preview is cut from the
    // raw text so that the user can see why.
    if (looks_like_thinking_trace(result.text) || response.empty()) {
      Json failure =
          textai_probe_errors::llm_test_failure("thinking_trace_only", language, context);
      failure["response_preview"] = unicode_text::truncate_code_points(result.text, kPreviewChars);
      return failure;
    }
    return success_record(config.onboard_textai_variant, "local", prompt, response);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // The special code wins when there is one; otherwise the classifier's result is used.
    const std::string code =
        onboard_failure_code(error).value_or(textai_probe_errors::classify_llm_test_error(error));
    return textai_probe_errors::llm_test_failure(code, language, context, error);
  }
}

Json TextaiClient::test_external_llm(const EffectiveTextaiPrefs& config, const std::string& prompt,
                                     const std::optional<std::string>& language) const {
  const textai_probe_errors::FailureContext context{.model_id = config.model_id,
                                                    .llm_provider = "external",
                                                    .test_prompt = prompt,
                                                    .api_key = config.api_key};
  // Answered without a request, so a missing key gets its own code and not a general failure.
  if (config.api_key.empty()) {
    return textai_probe_errors::llm_test_failure("api_key_missing", language, context);
  }
  try {
    // Thinking is disabled so that the 32 tokens go to the answer. The call skips _external_chat,
    // which is why the test timeout is passed directly.
    const std::string answer =
        _litellm_chat(config, test_chat(prompt), Json{{"max_tokens", 32}, {"temperature", 0.1}},
                      true, kTestTimeout);
    return success_record(config.model_id, "external", prompt, answer);
  } catch (...) {
    // Refused consent and an empty answer arrive here as well, so they too become failure records
    // and do not reach the caller as exceptions.
    const std::exception_ptr error = std::current_exception();
    return textai_probe_errors::llm_test_failure(
        textai_probe_errors::classify_llm_test_error(error), language, context, error);
  }
}

}  // namespace ondara::sidecar::textai_client
