/*
 * Runs an HTTP server on a thread of its own that answers chat-completions posts with content
 * chosen by the last message, and writes the settings that lead an engine to it. The constructor
 * registers the route, binds a free port and then starts listening, so baseURL() names a real port
 * once the object exists. writeTextaiSettings() builds both the address and the consent hash from
 * that URL, so it needs a provider that is already constructed.
 */
#include "support/fake_chat_provider.hpp"

#include <httplib.h>

#include <QCryptographicHash>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/listening_server.hpp"

namespace ondara::core::test {

FakeChatProvider::FakeChatProvider() : server_(std::make_unique<httplib::Server>()) {
  server_->Post(".*/chat/completions", [](const httplib::Request& request,
                                          httplib::Response& response) {
    const auto body = nlohmann::json::parse(request.body);
    // Only the last message decides the answer. Its content must be a plain string: the conversion
    // throws for an array of content parts.
    const std::string user = body["messages"].back()["content"];
    std::string content = "connection OK.";
    // The first match wins, so a prompt holding both "Voice 1: " and "Script:" gets the voice
    // plan.
    if (user.find("\nCreative seed: ") != std::string::npos) {
      content = R"({"names": ["Aurora", "Ember", "Iris", "Lark"]})";
    } else if (user.find("Transcript:\n[") != std::string::npos) {
      content = R"({"plans": [{"s": [1], "r": "so I think", "why": "filler"}]})";
    } else if (user.find("Voice 1: ") != std::string::npos) {
      content = nlohmann::json::array({{{"display_name", "Amelia News"},
                                        {"language", "en"},
                                        {"reference_text", "Good morning and welcome to the show."},
                                        {"design_prompt", "A bright voice with an easy pace."},
                                        {"summary", "A bright and friendly voice."},
                                        {"reference_text_zh", "早上好，欢迎收看节目。"}}})
                    .dump();
    } else if (user.find("Script:") != std::string::npos) {
      content =
          R"({"speakers": [{"name": "Alice"}], "blocks": [{"speaker": "Alice", "text": "Hi"}]})";
    }
    // The content travels as a string, so a client parses scripted JSON twice: first this
    // envelope, then the text inside the message.
    const nlohmann::json answer = {{"choices",
                                    {{{"message", {{"role", "assistant"}, {"content", content}}},
                                      {"finish_reason", "stop"}}}}};
    response.set_content(answer.dump(), "application/json");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake text-AI provider could not listen");
  listenOnThread(*server_, thread_, "the fake text-AI provider");
}

FakeChatProvider::~FakeChatProvider() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

QString FakeChatProvider::baseURL() const {
  return QStringLiteral("http://127.0.0.1:%1/v1").arg(port_);
}

TranscriptResult fillerTranscript() {
  TranscriptResult transcript;
  transcript.text = QStringLiteral("so um I think");
  TranscriptSegment segment;
  segment.id = 1;
  segment.end = 1.5;
  segment.text = transcript.text;
  transcript.segments = {segment};
  return transcript;
}

void writeTextaiSettings(const CoreHome& home, const FakeChatProvider& provider) {
  const QString base = provider.baseURL();
  // The consent holds for this provider kind at this address.
  const QByteArray scope = QCryptographicHash::hash(
      QStringLiteral("[1, \"openai_compatible\", \"%1\"]").arg(base).toUtf8(),
      QCryptographicHash::Sha256);
  // The scope hashes the exact text, spaces after the commas included, so it must change together
  // with base_url.
  const nlohmann::ordered_json config = {
      {"llm_provider", "external"},
      {"external_provider", "openai_compatible"},
      {"external_provider_configs",
       {{"openai_compatible",
         {{"api_key", kFakeProviderKey},
          {"base_url", base.toStdString()},
          {"model_id", "llama-3"},
          {"sharing_consent_scope", scope.toHex().toStdString()}}}}}};
  home.write(QStringLiteral(".local/share/Ondara/llm-config.json"),
             QByteArray::fromStdString(config.dump()));
}

}  // namespace ondara::core::test
