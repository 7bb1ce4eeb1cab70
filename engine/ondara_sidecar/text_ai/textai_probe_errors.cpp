/*
 * Turns the exception of a failed LLM connection test into a fixed error code and a JSON reply in
 * English or Chinese. classify_llm_test_error flattens the exception and its causes into one text
 * through view_of and exception_text_blobs, then tests that text in a fixed order in which the
 * first match wins. llm_test_failure takes a code already chosen, looks up its message and logs
 * the exception's own text after redact_secrets has masked keys in it. No state is kept between
 * calls.
 */
#include "ondara_sidecar/text_ai/textai_probe_errors.hpp"

#include <cxxabi.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <typeinfo>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::textai_probe_errors {
namespace {

struct MessageRow {
  const char* code;
  const char* en;
  const char* zh;
};

// The array size must equal the number of rows, as a surplus row would hold null pointers.
// "request_failed" must stay last, because user_message_for_llm_test_error uses the last row for
// unknown codes.
constexpr std::array<MessageRow, 10> kMessages{{
    {"external_text_ai_consent_required",
     "Allow sending text to the selected service in Settings > Text AI first.",
     "请先在设置 > 文本 AI 中明确允许将文本发送到所选服务。"},
    {"api_key_missing", "API key is not configured.", "尚未配置 API Key。"},
    {"invalid_api_key", "API key is invalid. Check the key for the current provider.",
     "API Key 无效，请检查当前提供方的密钥。"},
    {"invalid_model", "Model ID is not accepted by this provider.", "模型 ID 不被当前提供方接受。"},
    {"rate_limited", "The provider rate-limited this request. Try again shortly.",
     "提供方限制了请求频率，请稍后重试。"},
    {"connection_failed", "Could not reach the provider. Check Base URL and network.",
     "无法连接提供方，请检查 Base URL 和网络。"},
    {"timeout", "The connection timed out. Try again.", "连接超时，请重试。"},
    {"litellm_not_installed",
     "LiteLLM is not installed. Install the bundled-litellm dependency group and restart.",
     "未安装 LiteLLM，请安装 bundled-litellm 依赖组后重启。"},
    {"thinking_trace_only", "The model returned thinking output instead of a final answer.",
     "模型返回了思考过程，而不是最终回答。"},
    {"request_failed", "Connection test failed.", "连接测试失败。"},
}};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
  for (std::string_view part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}

// An unanchored search with ICU's Unicode word boundaries and white space.
bool search(const char* pattern, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
  if (U_FAILURE(status)) return false;
  const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
  if (U_FAILURE(status)) return false;
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found;
}

// The unqualified, demangled name of the exception's dynamic type.
std::string type_name_of(const std::exception& error) {
  int status = 0;
  const char* mangled = typeid(error).name();
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // When demangling fails, the mangled name is used, so the result is still usable as text.
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // std::throw_with_nested wraps the thrown type: name the type that was thrown.
  constexpr std::string_view kNested = "std::_Nested_exception<";
  // For example, "std::_Nested_exception<net::Timeout>" is unwrapped to "net::Timeout" and then
  // cut to "Timeout". The classifier searches this name along with the messages.
  if (name.starts_with(kNested) && name.ends_with(">")) {
    name = name.substr(kNested.size(), name.size() - kNested.size() - 1);
  }
  const std::size_t last = name.rfind("::");
  return last == std::string::npos ? name : name.substr(last + 2);
}

// One error's view: its text form and fields; `cause` the error behind it.
struct View {
  const void* identity = nullptr;
  std::string text;
  ErrorFields fields;
};

// Rethrows the exception to learn its dynamic type, so the pointer must not be null. The address
// serves only as an identity for detecting loops.
View view_of(const std::exception_ptr& error) {
  View view;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    view.identity = &caught;
    view.text = caught.what();
    // Tested first, so an error that describes itself supplies its own fields, even if it is an
    // OndaraError too.
    if (const auto* described = dynamic_cast<const DescribedError*>(&caught)) {
      view.fields = described->fields();
    } else if (const auto* ondara = dynamic_cast<const OndaraError*>(&caught)) {
      view.fields.type_name = "OndaraError";
      view.fields.message = ondara->message();
      view.fields.code = ondara->code();
      view.fields.status_code = std::to_string(ondara->status_code());
      view.fields.cause = ondara->cause();
    } else {
      view.fields.type_name = type_name_of(caught);
    }
    // A nested exception is used as the cause only when the fields name none, so an explicit cause
    // takes precedence.
    if (!view.fields.cause) {
      if (const auto* nested = dynamic_cast<const std::nested_exception*>(&caught)) {
        view.fields.cause = nested->nested_ptr();
      }
    }
  } catch (...) {
    // Something thrown that is not a std::exception has no readable text or cause; its identity
    // stays null, which ends the walk in exception_text_blobs.
    view.fields.type_name = "unknown";
  }
  return view;
}

}  // namespace

std::string normalize_test_language(const std::optional<std::string>& language) {
  const std::string value =
      unicode_text::lower(unicode_text::strip(language && !language->empty() ? *language : "en"));
  // Prefix matching accepts "zh-CN" and " ZH_tw " alike; other languages, such as "fr", and blank
  // input give English.
  return value.starts_with("zh") ? "zh" : "en";
}

std::string user_message_for_llm_test_error(const std::string& code,
                                            const std::optional<std::string>& language) {
  const bool zh = normalize_test_language(language) == "zh";
  const MessageRow* row = &kMessages.back();
  for (const MessageRow& candidate : kMessages) {
    if (code == candidate.code) row = &candidate;
  }
  return zh ? row->zh : row->en;
}

// Walks from the outer error to its causes, outermost first. A null pointer gives an empty list.
std::vector<std::string> exception_text_blobs(const std::exception_ptr& error) {
  std::vector<std::string> blobs;
  std::set<const void*> visited;
  std::exception_ptr current = error;
  while (current) {
    View view = view_of(current);
    // A cause chain that leads back to an error already seen would otherwise loop forever.
    if (view.identity && !visited.insert(view.identity).second) break;
    blobs.push_back(view.text);
    blobs.push_back(view.fields.type_name);
    for (const auto* field : {&view.fields.message, &view.fields.body, &view.fields.text,
                              &view.fields.response, &view.fields.status_code}) {
      // The status code is added as a blob of its own, so a bare 401 is found by the number
      // searches even if no message mentions it.
      if (*field) blobs.push_back(**field);
    }
    if (!view.identity) break;
    current = view.fields.cause;
  }
  return blobs;
}

std::string combined_exception_text(const std::exception_ptr& error) {
  std::string text;
  bool first = true;
  for (const std::string& blob : exception_text_blobs(error)) {
    // The newline keeps blobs apart, so a phrase containing a plain space cannot match across the
    // end of one and the start of the next.
    if (!first) text += '\n';
    text += blob;
    first = false;
  }
  return text;
}

bool looks_like_invalid_api_key(const std::string& text, const std::string& lowered) {
  static constexpr std::array<std::string_view, 7> kDirect{
      "authentication",    "authenticationerror", "authentication_error", "authentication fails",
      "incorrect api key", "invalid api key",     "api key is invalid"};
  static constexpr std::array<std::string_view, 14> kPhrases{
      "invalid apikey", "invalid x-api-key",    "invalid x-goog-api-key", "invalid token",
      "invalid key",    "invalid access token", "invalid authentication", "unauthorized",
      "unauthorised",   "permission denied",    "access denied",          "invalid credentials",
      "bad api key",    "wrong api key"};
  static constexpr std::array<std::string_view, 3> kChinese{"密钥", "鉴权", "认证"};
  static constexpr std::array<std::string_view, 7> kFailureWords{
      "invalid", "incorrect", "wrong", "fail", "error", "denied", "mismatch"};
  if (contains_any(lowered, kDirect)) return true;
  if (contains(lowered, "api key provided") && contains(lowered, "invalid")) return true;
  if (contains_any(lowered, kPhrases)) return true;
  // Word boundaries keep longer numbers out: "HTTP 401:" matches but "14013" does not.
  if (search("\\b401\\b", text) || search("\\b403\\b", text)) return true;
  if (contains_any(text, kChinese)) return true;
  // Mentioning a key is not enough; a failure word must appear too. "API key mismatch" matches
  // here, while "API key loaded" does not.
  return (contains(lowered, "api key") || contains(lowered, "apikey")) &&
         contains_any(lowered, kFailureWords);
}

bool looks_like_invalid_model(const std::string& text, const std::string& lowered) {
  static constexpr std::array<std::string_view, 12> kDirect{
      "model_not_found",   "model not found",        "model not exist",      "model_not_exist",
      "unknown model",     "invalid model",          "no such model",        "unsupported model",
      "model unavailable", "model is not available", "model does not exist", "model doesn't exist"};
  static constexpr std::array<std::string_view, 4> kMissing{"not found", "not exist",
                                                            "does not exist", "doesn't exist"};
  if (contains_any(lowered, kDirect)) return true;
  // Allows up to 80 characters on one line between the words, and any white space after "not", so
  // "model abc does not  exist" with two spaces still matches.
  if (search("\\bmodel\\b[^\\n]{0,80}\\bnot\\s+exist\\b", lowered) ||
      search("\\bmodel\\b[^\\n]{0,80}\\bnot\\s+found\\b", lowered)) {
    return true;
  }
  // A 404 alone can also mean a wrong address, so the word "model" is required: "404 page not
  // found" is not taken for a model error.
  if (search("\\b404\\b", text) && search("\\bmodel\\b", lowered)) return true;
  return contains(lowered, "model") && contains_any(lowered, kMissing);
}

std::string classify_llm_test_error(const std::exception_ptr& error) {
  // The consent error is recognised by its exact code on the outermost error, before any text is
  // searched, so wording in its message cannot lead to another result. The error must not be null,
  // because view_of rethrows it.
  if (view_of(error).fields.code ==
      std::optional<std::string>("external_text_ai_consent_required")) {
    return "external_text_ai_consent_required";
  }
  const std::string text = combined_exception_text(error);
  const std::string lowered = unicode_text::lower(text);
  // Must precede the API key test, which could claim the same message if it also holds a word such
  // as "error".
  if (contains(lowered, "not configured")) return "api_key_missing";
  if (contains(lowered, "litellm") && contains(lowered, "not installed")) {
    return "litellm_not_installed";
  }
  // Key problems are tested before rate limits and models, so a text with both 401 and "model not
  // found" gives "invalid_api_key".
  if (looks_like_invalid_api_key(text, lowered)) return "invalid_api_key";
  if (contains(lowered, "rate limit") || contains(lowered, "ratelimit") ||
      search("\\b429\\b", text)) {
    return "rate_limited";
  }
  if (looks_like_invalid_model(text, lowered)) return "invalid_model";
  // Tested before the connection rules: "504 Gateway Timeout" gives "timeout", while a bare 504
  // falls through to "connection_failed".
  if (contains(lowered, "timeout") || contains(lowered, "timed out")) return "timeout";
  static constexpr std::array<std::string_view, 7> kConnection{
      "connection refused",
      "connection error",
      "connection reset",
      "failed to establish a new connection",
      "network is unreachable",
      "name or service not known",
      "dns"};
  if (contains_any(lowered, kConnection) || search("\\b502\\b", text) ||
      search("\\b503\\b", text) || search("\\b504\\b", text)) {
    return "connection_failed";
  }
  return "request_failed";
}

nlohmann::ordered_json llm_test_failure(const std::string& code,
                                        const std::optional<std::string>& language,
                                        const FailureContext& context,
                                        const std::exception_ptr& error) {
  // The error may be null, in which case nothing is logged. The exception's text goes to the log
  // only; the reply carries the fixed message for the code.
  if (error) {
    log::get()->warn("llm.test.failed code={} provider={} model={} error={}", code,
                     context.llm_provider, context.model_id,
                     redact_secrets(view_of(error).text, context.api_key));
  }
  return nlohmann::ordered_json{
      {"success", false},
      {"error", user_message_for_llm_test_error(code, language)},
      {"error_code", code},
      {"model_id", context.model_id},
      {"llm_provider", context.llm_provider},
      {"test_prompt", context.test_prompt},
  };
}

std::string redact_secrets(std::string text, const std::string& api_key) {
  if (!api_key.empty()) {
    // The search resumes three characters on, past the inserted "***". Otherwise a key consisting
    // of an asterisk would be found again in its own replacement without end.
    for (std::size_t at = text.find(api_key); at != std::string::npos;
         at = text.find(api_key, at + 3)) {
      text.replace(at, api_key.size(), "***");
    }
  }
  // "Bearer <token>" in any letter case; the token runs to the next space or quote.
  static constexpr std::string_view kBearer = "bearer";
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The strict comparison guarantees a character after the word, which the gap test below reads;
    // "bearer" at the very end of the text is copied as it is.
    bool bearer = i + kBearer.size() < text.size();
    for (std::size_t j = 0; bearer && j < kBearer.size(); ++j) {
      const char c = text[i + j];
      bearer = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == kBearer[j];
    }
    const auto is_gap = [](char c) { return c == ' ' || c == '\t'; };
    if (!bearer || !is_gap(text[i + kBearer.size()])) {
      result += text[i++];
      continue;
    }
    std::size_t end = i + kBearer.size();
    while (end < text.size() && is_gap(text[end])) ++end;
    const std::size_t token = end;
    while (end < text.size() &&
           std::string_view(" \t\r\n\"',;}").find(text[end]) == std::string_view::npos)
      ++end;
    // The word and its gap are copied unchanged and only the token is masked: "BEARER  abc123,
    // next" becomes "BEARER  ***, next".
    result.append(text, i, token - i);
    if (end > token) result += "***";
    i = end;
  }
  return result;
}

}  // namespace ondara::sidecar::textai_probe_errors
