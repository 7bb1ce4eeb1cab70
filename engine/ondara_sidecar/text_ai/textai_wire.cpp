/*
 * Sends one chat request over HTTP with libcurl and returns the answer in the chat-completion
 * shape. The model name's prefix selects the provider, and that choice decides the path, the
 * credential header and the body format; Anthropic requests and answers are translated in both
 * directions, the others use the OpenAI form. Transport failures, statuses outside 200 to 299 and
 * answers that are not JSON leave as ProviderError, with the provider's text made valid UTF-8 and
 * passed through the secret redaction first. Requests share no state apart from the one-time
 * libcurl initialisation.
 */
#include "ondara_sidecar/text_ai/textai_wire.hpp"

#include <curl/curl.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"

namespace ondara::sidecar::textai_wire {
namespace {
using nlohmann::ordered_json;

constexpr double kDefaultTimeoutSeconds = 60;

// These two deleters let unique_ptr release the libcurl objects on every way out of
// chat_completion, including the throws.
struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// call_once makes threads that send their first request together wait for a single global
// initialisation.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// `too_large` records why the transfer was stopped, since libcurl itself reports only a failed
// write.
struct Answer {
  std::string body;
  bool too_large = false;
};

// libcurl calls this for each piece of the body. Returning fewer bytes than were delivered aborts
// the transfer, so an oversized answer is given up early and never held whole. A body of exactly
// kMaxAnswerBytes is still accepted.
size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* answer = static_cast<Answer*>(target);
  const size_t bytes = size * count;
  if (answer->body.size() + bytes > kMaxAnswerBytes) {
    answer->too_large = true;
    return 0;
  }
  answer->body.append(data, bytes);
  return bytes;
}

std::string text_of(const ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  // A value that is not a string, such as a list of content parts, is written as compact JSON. The
  // replace handler keeps ill-formed UTF-8 from making dump throw.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Matches an "o" followed by a digit, or a "gpt-5" start: "o3-mini" does, "gpt-4o" does not.
bool is_openai_reasoning_model(const std::string& model) {
  const std::string lowered = unicode_text::lower(model);
  return (lowered.size() >= 2 && lowered[0] == 'o' && lowered[1] >= '0' && lowered[1] <= '9') ||
         lowered.starts_with("gpt-5");
}

// Names the parameters that do not go into the body as they stand: some are placed by the body
// builders, the others steer the request itself. Everything else is forwarded unchanged.
bool is_passed_through(const std::string& name) {
  return name != "model" && name != "messages" && name != "api_key" && name != "timeout" &&
         name != "api_base" && name != "extra_body";
}

// Members are merged one by one at the top level. They overwrite what is there, so a caller can
// replace even the model or the messages.
void join_extra_body(const ordered_json& params, ordered_json& body) {
  const auto extra = params.find("extra_body");
  if (extra == params.end() || !extra->is_object()) return;
  for (const auto& [name, value] : extra->items()) body[name] = value;
}

ordered_json openai_body(const ordered_json& params, const Route& route) {
  ordered_json body{{"model", route.model},
                    {"messages", params.value("messages", ordered_json::array())}};
  for (const auto& [name, value] : params.items()) {
    if (is_passed_through(name)) body[name] = value;
  }
  // Joined before the token limit is renamed, so a max_tokens that came in through extra_body is
  // renamed as well.
  join_extra_body(params, body);
  // OpenAI's reasoning models refuse max_tokens.
  if (route.provider == "openai" && is_openai_reasoning_model(route.model) &&
      body.contains("max_tokens") && !body.contains("max_completion_tokens")) {
    body["max_completion_tokens"] = body["max_tokens"];
    body.erase("max_tokens");
  }
  return body;
}

// The Messages API takes the system text as a field of its own and requires max_tokens. System
// messages are therefore collected out of the list, joined by a blank line, and the remaining
// messages keep their order.
ordered_json anthropic_body(const ordered_json& params, const Route& route) {
  std::string system;
  ordered_json messages = ordered_json::array();
  for (const auto& message : params.value("messages", ordered_json::array())) {
    if (message.is_object() && message.value("role", "") == "system") {
      if (!system.empty()) system += "\n\n";
      system += text_of(message.value("content", ordered_json("")));
    } else {
      messages.push_back(message);
    }
  }
  // Used when neither limit is given. A null counts as not given, so a null max_tokens still lets
  // max_completion_tokens apply.
  ordered_json max_tokens = 4096;
  if (params.contains("max_tokens") && !params["max_tokens"].is_null()) {
    max_tokens = params["max_tokens"];
  } else if (params.contains("max_completion_tokens") &&
             !params["max_completion_tokens"].is_null()) {
    max_tokens = params["max_completion_tokens"];
  }
  ordered_json body{{"model", route.model}, {"max_tokens", max_tokens}};
  if (!system.empty()) body["system"] = system;
  body["messages"] = std::move(messages);
  for (const auto& [name, value] : params.items()) {
    // Both spellings of the limit are skipped because the chosen value is already in the body;
    // copying them would overwrite it or add a second one.
    if (is_passed_through(name) && name != "max_tokens" && name != "max_completion_tokens") {
      body[name] = value;
    }
  }
  join_extra_body(params, body);
  return body;
}

// A Messages API answer in the chat-completion shape (thinking as reasoning_content).
ordered_json from_anthropic(const ordered_json& answer) {
  std::string content;
  std::string thinking;
  if (answer.is_object() && answer.contains("content") && answer["content"].is_array()) {
    // Text blocks are joined without a separator, thinking blocks likewise but apart from them.
    // Blocks of other types are ignored.
    for (const auto& block : answer["content"]) {
      if (!block.is_object()) continue;
      const std::string type = block.value("type", "");
      if (type == "text") content += text_of(block.value("text", ordered_json("")));
      if (type == "thinking") thinking += text_of(block.value("thinking", ordered_json("")));
    }
  }
  std::string stop =
      answer.is_object() && answer.contains("stop_reason") && answer["stop_reason"].is_string()
          ? answer["stop_reason"].get<std::string>()
          : "";
  // Stop reasons with a chat-completion counterpart are translated: "end_turn" becomes "stop" and
  // "max_tokens" becomes "length". Others pass unchanged, and a missing one ends as a null
  // finish_reason.
  if (stop == "end_turn" || stop == "stop_sequence") stop = "stop";
  if (stop == "max_tokens") stop = "length";
  ordered_json message{{"role", "assistant"}, {"content", content}};
  if (!thinking.empty()) message["reasoning_content"] = thinking;
  ordered_json choice{{"index", 0}, {"message", std::move(message)}};
  choice["finish_reason"] = stop.empty() ? ordered_json(nullptr) : ordered_json(stop);
  return ordered_json{{"object", "chat.completion"},
                      {"model", answer.is_object() ? answer.value("model", "") : ""},
                      {"choices", ordered_json::array({std::move(choice)})}};
}

// At most `bytes` bytes of valid UTF-8 text, never cutting a character.
std::string utf8_prefix(const std::string& text, std::size_t bytes) {
  // The early return also guarantees that text[bytes], the first byte to be dropped, exists. If
  // that byte continues a character, the cut moves back to the character's start: "aé" limited to
  // 2 bytes becomes "a".
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

long timeout_ms(const ordered_json& params) {
  double seconds = kDefaultTimeoutSeconds;
  const auto found = params.find("timeout");
  if (found != params.end() && found->is_number()) seconds = found->get<double>();
  // Infinite, NaN, zero and negative values fall back to the default. Longer times are capped at a
  // day, which also keeps the conversion to long within range.
  if (!std::isfinite(seconds) || seconds <= 0) seconds = kDefaultTimeoutSeconds;
  if (seconds > 24 * 3600) seconds = 24 * 3600;
  // libcurl reads 0 as no time limit, so a value such as 0.0004 s is raised to 1 ms.
  return std::max(1L, static_cast<long>(seconds * 1000));
}

// Turns a libcurl failure into a ProviderError without status or body, since no usable answer
// exists. The key is needed only for the redaction of the message.
[[noreturn]] void throw_transport(CURLcode code, const Answer& answer, const std::string& key) {
  std::string type = "APIConnectionError";
  std::string message;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      message = "connection refused";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      message = "DNS lookup failed";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      type = "Timeout";
      message = "request timed out";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      message = "unsupported Base URL scheme (only http and https)";
      break;
    default:
      // The abort made by `collect` arrives here as a write error, and the flag tells it apart
      // from real connection trouble.
      message = answer.too_large ? "the provider's answer exceeds 16 MiB"
                                 : std::string("connection error: ") + curl_easy_strerror(code);
      if (answer.too_large) type = "APIError";
  }
  throw ProviderError(type, textai_probe_errors::redact_secrets(type + ": " + message, key),
                      std::nullopt, "");
}

}  // namespace

ProviderError::ProviderError(std::string type_name, std::string message,
                             std::optional<int> status_code, std::string body)
    : std::runtime_error(std::move(message)),
      type_name_(std::move(type_name)),
      status_code_(status_code),
      body_(std::move(body)) {}

// Body and status are set only when there are any, so a transport failure yields just a type and a
// message.
textai_probe_errors::ErrorFields ProviderError::fields() const {
  textai_probe_errors::ErrorFields fields;
  fields.type_name = type_name_;
  fields.message = what();
  if (!body_.empty()) fields.body = body_;
  if (status_code_) fields.status_code = std::to_string(*status_code_);
  return fields;
}

// Only the first prefix is removed: "openrouter/openai/x" goes to openrouter with the model
// "openai/x". "openai/" means a compatible server, whereas a name without a known prefix means
// OpenAI itself, and only the latter gets the max_tokens renaming in openai_body.
Route route_of(const std::string& model_name) {
  static constexpr std::pair<const char*, const char*> kPrefixes[] = {
      {"anthropic/", "anthropic"},
      {"openai/", "openai_compatible"},
      {"deepseek/", "deepseek"},
      {"openrouter/", "openrouter"},
  };
  // The naming step keeps a prefix the user typed in capitals ("OpenAI/llama-3"), so the prefix
  // is matched without regard to ASCII case; the model after it keeps its own.
  const auto has_prefix = [&](std::string_view prefix) {
    if (model_name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = model_name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  for (const auto& [prefix, provider] : kPrefixes) {
    if (has_prefix(prefix)) {
      return {provider, model_name.substr(std::string_view(prefix).size())};
    }
  }
  return {"openai", model_name};
}

std::string error_type_for_status(int status) {
  switch (status) {
    case 400:
      return "BadRequestError";
    case 401:
      return "AuthenticationError";
    case 403:
      return "PermissionDeniedError";
    case 404:
      return "NotFoundError";
    case 408:
      return "Timeout";
    case 409:
      return "ConflictError";
    case 422:
      return "UnprocessableEntityError";
    case 429:
      return "RateLimitError";
    case 503:
      return "ServiceUnavailableError";
    default:
      // Other codes from 500 up share one name. What remains, including redirects, which are not
      // followed, becomes "APIError".
      return status >= 500 ? "InternalServerError" : "APIError";
  }
}

// Copies well-formed sequences and replaces a bad byte with U+FFFD, then resumes at the very next
// byte. The bytes E2 82 41 thus give two replacement characters and "A", so a broken sequence
// cannot swallow the text after it.
std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // A length of 0 marks a byte that cannot start a sequence: a stray continuation byte, C0, C1,
    // or F5 and above.
    std::size_t length = 0;
    char32_t low = 0;
    if (lead < 0x80) {
      out += bytes[i++];
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, low = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, low = 0x10000;
    }
    bool valid = length != 0 && i + length <= bytes.size();
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t code = valid ? lead & (0xFF >> (length + 1)) : 0;
    for (std::size_t j = 1; valid && j < length; ++j) {
      const auto next = static_cast<unsigned char>(bytes[i + j]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // `low` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and values
    // above U+10FFFF are refused too.
    valid = valid && code >= low && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

ordered_json read_answer(std::string_view bytes, bool anthropic, int status,
                         const std::string& api_key) {
  // The JSON parser rejects ill-formed UTF-8, so repairing the text first lets an otherwise good
  // answer be read.
  const std::string text = to_valid_utf8(bytes);
  // With exceptions turned off, a failed parse gives a discarded value, which becomes a
  // ProviderError that keeps the HTTP status and the redacted text.
  ordered_json parsed = ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    throw ProviderError("APIError", "APIError: the provider's answer is not JSON", status,
                        textai_probe_errors::redact_secrets(text, api_key));
  }
  return anthropic ? from_anthropic(parsed) : parsed;
}

ordered_json chat_completion(const ordered_json& params) {
  ensure_curl();
  const Route route = route_of(params.value("model", ""));
  const std::string key = params.contains("api_key") && params["api_key"].is_string()
                              ? params["api_key"].get<std::string>()
                              : "";
  std::string base = params.contains("api_base") && params["api_base"].is_string()
                         ? unicode_text::strip(params["api_base"].get<std::string>())
                         : "";
  // Trailing slashes are removed because the paths below begin with one: a base ending in "/v1//"
  // leads to "/v1/chat/completions". For Anthropic the added path brings its own "/v1".
  if (base.empty()) base = textai_prefs::default_external_base_url(route.provider);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const bool anthropic = route.provider == "anthropic";
  const std::string url = base + (anthropic ? "/v1/messages" : "/chat/completions");
  const std::string body = (anthropic ? anthropic_body(params, route) : openai_body(params, route))
                               .dump(-1, ' ', false, ordered_json::error_handler_t::replace);

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw ProviderError("APIConnectionError", "connection error: no curl handle", {}, "");
  curl_slist* raw_headers = curl_slist_append(nullptr, "Content-Type: application/json");
  std::unique_ptr<curl_slist, SlistFree> headers(raw_headers);
  const auto add_header = [&](const std::string& line) {
    // Ownership is given up before the append. On a non-empty list libcurl returns the same head,
    // and reset would otherwise free the very list it is being given.
    headers.release();
    raw_headers = curl_slist_append(raw_headers, line.c_str());
    headers.reset(raw_headers);
  };
  if (anthropic) {
    add_header("x-api-key: " + key);
    add_header("anthropic-version: 2023-06-01");
  } else {
    add_header("Authorization: Bearer " + key);
  }
  Answer answer;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed, so the credentials stay with the configured host and the 3xx
  // status ends in the error branch below.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms(params));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // libcurl stores this pointer without copying the data, so `body` has to live until the transfer
  // ends. The same holds for the header list and `answer`.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) throw_transport(code, answer, key);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    const std::string text = to_valid_utf8(answer.body);
    const std::string type = error_type_for_status(static_cast<int>(status));
    // Redaction comes before the cut to 2000 bytes; the other way round, a key lying across the
    // cut would leave a piece that no longer matches. The exception's body keeps the full redacted
    // text.
    const std::string redacted = textai_probe_errors::redact_secrets(text, key);
    throw ProviderError(type,
                        type + ": the provider answered " + std::to_string(status) + ": " +
                            utf8_prefix(redacted, 2000),
                        static_cast<int>(status), redacted);
  }
  return read_answer(answer.body, anthropic, static_cast<int>(status), key);
}

}  // namespace ondara::sidecar::textai_wire
