#pragma once
// What the text-AI tasks share: the chat function they call, the conversion of a chat failure
// into the task's engine error, and id and role normalisation.

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ondara::sidecar::textai_shared {

// Messages ([{role, content}]) and options (an object) in, the answer text out.
using ChatFunction = std::function<std::string(const nlohmann::ordered_json& messages,
                                               const nlohmann::ordered_json& options)>;
using IsConfiguredFunction = std::function<bool()>;

// Always throws OndaraError: a missing consent passes unchanged; the chat client's "not
// configured" becomes 400 with its own message; anything else `code` with the failure's text,
// its status (502 when none) and `generic_suggestion`.
[[noreturn]] void raise_text_ai_error(const std::exception_ptr& failure, const std::string& code,
                                      const std::string& generic_suggestion);

// Lower-case ASCII letters, digits and underscores with a "speaker_", "block_" or "edit_"
// prefix, unique against `existing` ("_2", "_3", ...); `fallback` when nothing is left.
std::string normalize_id(std::string_view value, const std::string& fallback,
                         const std::set<std::string>& existing,
                         const std::optional<std::string>& default_prefix = std::nullopt);

// "narrator", "character", "host", "guest" or "unknown".
std::string normalize_role_kind(std::string_view value);

}  // namespace ondara::sidecar::textai_shared
