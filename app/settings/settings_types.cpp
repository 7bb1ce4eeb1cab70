/*
 * Ties each external provider to its identifier and display name, and builds the key that tells
 * one provider endpoint from another. The reverse lookup walks the provider array and compares
 * what rawValue() gives, so a provider missing from the array is never found, even when both
 * switches handle it.
 */
#include "app/settings/settings_types.hpp"

namespace ondara::app {

const std::array<TextAIExternalProvider, 5>& allTextAIExternalProviders() {
  static const std::array<TextAIExternalProvider, 5> providers{
      TextAIExternalProvider::openAI, TextAIExternalProvider::anthropic,
      TextAIExternalProvider::deepSeek, TextAIExternalProvider::openRouter,
      TextAIExternalProvider::openAICompatible};
  return providers;
}

QString rawValue(TextAIExternalProvider provider) {
  switch (provider) {
    case TextAIExternalProvider::openAI:
      return QStringLiteral("openai");
    case TextAIExternalProvider::anthropic:
      return QStringLiteral("anthropic");
    case TextAIExternalProvider::deepSeek:
      return QStringLiteral("deepseek");
    case TextAIExternalProvider::openRouter:
      return QStringLiteral("openrouter");
    case TextAIExternalProvider::openAICompatible:
      return QStringLiteral("openai_compatible");
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; the result
  // is a null string.
  return QString();
}

QString displayName(TextAIExternalProvider provider) {
  switch (provider) {
    case TextAIExternalProvider::openAI:
      return QStringLiteral("OpenAI");
    case TextAIExternalProvider::anthropic:
      return QStringLiteral("Anthropic");
    case TextAIExternalProvider::deepSeek:
      return QStringLiteral("DeepSeek");
    case TextAIExternalProvider::openRouter:
      return QStringLiteral("OpenRouter");
    case TextAIExternalProvider::openAICompatible:
      return QStringLiteral("Custom OpenAI-compatible");
  }
  return QString();
}

std::optional<TextAIExternalProvider> textAIExternalProviderFromRawValue(const QString& raw) {
  for (TextAIExternalProvider provider : allTextAIExternalProviders()) {
    if (rawValue(provider) == raw) return provider;
  }
  return std::nullopt;
}

QString textAIProviderDraftKey(const QString& providerID, const QString& baseURL) {
  // Trimming comes first because a trailing blank would hide the slashes from the loop: "
  // host/v1// " becomes "host/v1". Letter case is kept, so "Host" and "host" give different keys.
  QString endpoint = baseURL.trimmed();
  while (endpoint.endsWith(u'/')) endpoint.chop(1);
  return providerID + u'\n' + endpoint;
}

}  // namespace ondara::app
