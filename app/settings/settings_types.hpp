#pragma once
// The value types of the settings workspace and its Text AI page: the external text-AI
// providers, the provider fields, the per-provider drafts and the endpoint identity a sharing
// consent belongs to. The sections themselves are OndaraSettingsSection (app/shell/shell_state).

#include <QString>
#include <array>
#include <optional>

namespace ondara::app {

enum class TextAIExternalProvider { openAI, anthropic, deepSeek, openRouter, openAICompatible };

// Every provider in picker order.
const std::array<TextAIExternalProvider, 5>& allTextAIExternalProviders();
// The provider identifier exchanged with the engine ("openai", "openai_compatible"...).
QString rawValue(TextAIExternalProvider provider);
// A fixed name, the same in every interface language.
QString displayName(TextAIExternalProvider provider);
// Exactly one raw value (case-sensitive); absent otherwise.
std::optional<TextAIExternalProvider> textAIExternalProviderFromRawValue(const QString& raw);

enum class TextAIProviderField { apiKey, baseURL, modelID };

// What the page keeps of one provider while another is shown.
struct TextAIProviderDraft {
  QString apiKey;
  QString baseURL;
  QString modelID;
  bool sharingConsent = false;

  bool operator==(const TextAIProviderDraft&) const = default;
};

// The identity of one provider endpoint: the identifier, a line feed, and the base URL trimmed
// of white space and then of every trailing "/".
QString textAIProviderDraftKey(const QString& providerID, const QString& baseURL);

}  // namespace ondara::app
