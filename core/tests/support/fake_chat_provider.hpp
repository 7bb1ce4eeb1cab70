#pragma once
// A text-AI provider on 127.0.0.1 speaking the chat-completions protocol, and the engine's
// settings file that points the text AI at it.

#include <QString>
#include <memory>
#include <thread>

#include "core/api/transcription.hpp"
#include "support/core_home.hpp"

namespace httplib {
class Server;
}

namespace ondara::core::test {

// Answers every chat-completions call with one scripted content, picked by the prompt: voice
// names, transcript edit plans, one planned factory voice ("Amelia News", English), a
// speech-script analysis, else "connection OK.".
class FakeChatProvider {
 public:
  FakeChatProvider();
  ~FakeChatProvider();
  FakeChatProvider(const FakeChatProvider&) = delete;
  FakeChatProvider& operator=(const FakeChatProvider&) = delete;

  // "http://127.0.0.1:<port>/v1"
  QString baseURL() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A one-segment transcript ("so um I think") whose filler the provider plans to cut.
TranscriptResult fillerTranscript();

// The API key the settings file holds.
inline constexpr const char* kFakeProviderKey = "sk-core-secret-9876";

// Writes the engine's text-AI settings into `home`: the external OpenAI-compatible provider at
// `provider` with model "llama-3", the key above, and the sharing consent given.
void writeTextaiSettings(const CoreHome& home, const FakeChatProvider& provider);

}  // namespace ondara::core::test
