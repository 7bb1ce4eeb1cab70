#pragma once
// What the text-AI tasks share: the chat function they call, the conversion of a chat failure
// into the task's engine error, and id and role normalisation.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace ondara::sidecar::textai_shared {

// Messages ([{role, content}]) and options (an object) in, the answer text out.
using ChatFunction = std::function<std::string(const nlohmann::ordered_json& messages,
                                               const nlohmann::ordered_json& options)>;
using IsConfiguredFunction = std::function<bool()>;

// The replaceable dependencies of the three task modules, read by each task at the moment of
// use and replaced only through textai_facade::configure_dependencies. Until then they hold the
// Text AI client's chat and configured check (see TaskSlots).
// One replaceable value, under a mutex: libstdc++ 12's std::atomic<std::shared_ptr> leaves a
// load's read unordered before the next store's write (ThreadSanitizer reports the pair).
template <class T>
class TaskSlot {
 public:
  std::shared_ptr<const T> load() const {
    std::lock_guard guard(mutex_);
    return value_;
  }
  void store(std::shared_ptr<const T> value) {
    std::shared_ptr<const T> previous;
    {
      std::lock_guard guard(mutex_);
      previous = std::exchange(value_, std::move(value));
    }
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

struct TaskSlots {
  // Every chat slot starts with the chat of one Text AI client over the settings file (keys in
  // the desktop keyring), the check with that settings' is_textai_prefsured. Reads nothing yet.
  TaskSlots();

  TaskSlot<ChatFunction> voice_titles_chat;
  TaskSlot<ChatFunction> script_split_chat;
  TaskSlot<ChatFunction> trim_plans_chat;
  TaskSlot<IsConfiguredFunction> voice_titles_is_configured;
};
TaskSlots& task_slots();

// Always throws OndaraError: a missing consent passes unchanged; the chat client's "not
// configured" becomes 400 with its own message; anything else `code` with the message of an
// engine or client error ("Text AI request failed." for any other failure, whose text is only
// logged), the client's status when it is an error status (400-599; 502 otherwise) and
// `generic_suggestion`, retryable for client failures only.
[[noreturn]] void raise_text_ai_error(const std::exception_ptr& failure, const std::string& code,
                                      const std::string& generic_suggestion);

// Lower-case ASCII letters, digits and underscores with a "speaker_", "block_" or "edit_"
// prefix, unique against `existing` ("_2", "_3", ...); `fallback` when nothing is left.
std::string normalize_id(std::string_view value, const std::string& fallback,
                         const std::set<std::string>& existing,
                         const std::optional<std::string>& default_prefix = std::nullopt);

// "narrator", "character", "host", "guest" or "unknown".
std::string normalize_role_kind(std::string_view value);

// Null stands for an absent value in both (a missing member reads as null).

// The value's text form (json_text::py_str) trimmed; absent for null or a blank text form.
std::optional<std::string> optional_clean_string(const nlohmann::ordered_json& value);

// A finite double from a JSON number or a decimal text (surrounding white space allowed);
// absent for null, booleans, other kinds, unparsable texts, overflow and non-finite values.
std::optional<double> optional_float(const nlohmann::ordered_json& value);

}  // namespace ondara::sidecar::textai_shared
