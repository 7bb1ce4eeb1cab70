#pragma once
// Copy-ready example programs that call the local engine: discovery, speech, transcription and
// voice conversion as curl commands, Python, Node.js or OpenAI SDK programs. Every example works
// only against a loopback HTTP origin, reads the token file when it runs (no text holds the
// token), sends it in the token header and follows no redirect. Pure functions.

#include <QString>
#include <optional>

#include "core/viewmodel/display_records.hpp"

namespace ondara::core {

struct AgentManifestExampleTarget {
  enum class Kind { custom, discover, speech, transcribe, voiceSwap };
  Kind kind = Kind::discover;
  // Only for `custom`; no example uses it.
  QString customText;

  static AgentManifestExampleTarget custom(QString text) { return {Kind::custom, std::move(text)}; }
  static AgentManifestExampleTarget discover() { return {Kind::discover, {}}; }
  static AgentManifestExampleTarget speech() { return {Kind::speech, {}}; }
  static AgentManifestExampleTarget transcribe() { return {Kind::transcribe, {}}; }
  static AgentManifestExampleTarget voiceSwap() { return {Kind::voiceSwap, {}}; }
  bool operator==(const AgentManifestExampleTarget& other) const {
    return kind == other.kind && (kind != Kind::custom || customText == other.customText);
  }
};

enum class AgentManifestExampleClient { curl, python, javascript, openAISDK };

// The engine base URL as agent configurations and examples write it: without leading and
// trailing "/".
QString agentBaseURLText(const QString& baseURL);

namespace AgentLocalAPIExamples {

inline constexpr char nonLocalMessage[] = "# Ondara requires a local HTTP engine URL.";

// Scheme exactly "http", a loopback host, no user, password, query or fragment, path "" or "/",
// port absent or 1 to 65535.
bool isLocalBaseURL(const QString& baseURL);
// One POSIX shell word whose value is `text`.
QString shellQuote(const QString& text);
// `text` as a JSON string literal; "/" and non-ASCII characters stay as they are.
QString jsonStringLiteral(const QString& text);
// The base URL without leading and trailing "/", the path (with a leading "/") and "?query".
QString endpointURL(const QString& baseURL, const QString& path,
                    const std::optional<QString>& query = std::nullopt);
// The subshell that reads the token into a private header file and defines `ondara_curl`,
// around `body`.
QString curl(const QString& baseURL, const QString& body, const QString& stateDirectory);

}  // namespace AgentLocalAPIExamples

namespace AgentManifestExampleSnippets {

QString code(AgentManifestExampleClient client, const QString& baseURL,
             const AgentManifestExampleTarget& target, const AgentManifestSnippetContext& context,
             const QString& stateDirectory);

}  // namespace AgentManifestExampleSnippets

}  // namespace ondara::core
