#include "app/settings/text_ai/text_ai_rules.hpp"

#include <QUrl>
#include <algorithm>

namespace ondara::app {

bool isBlankText(const QString& text) { return text.trimmed().isEmpty(); }

bool isMaskedKey(const QString& key) {
  const QList<uint> points = key.toUcs4();
  if (points.size() == 4) return key == QLatin1String("****");
  return points.size() > 4 &&
         std::all_of(points.begin(), points.end() - 4, [](uint point) { return point == u'*'; });
}

bool hasAPIKeyInput(const TextAIPageInputs& in) { return !isBlankText(in.apiKey); }

bool apiKeyChanged(const TextAIPageInputs& in) {
  return hasAPIKeyInput(in) && (!in.loadedKey || in.apiKey != *in.loadedKey);
}

bool storedKeyCleared(const TextAIPageInputs& in) {
  return isBlankText(in.apiKey) && in.loadedKey && !in.loadedKey->isEmpty();
}

bool canSaveWithoutTest(const TextAIPageInputs& in) {
  return (storedKeyCleared(in) || !in.sharingConsent) && !isBlankText(in.baseURL) &&
         !isBlankText(in.modelID);
}

bool hasCompleteEndpoint(const TextAIPageInputs& in) {
  return (hasAPIKeyInput(in) || canSaveWithoutTest(in)) && !isBlankText(in.baseURL) &&
         !isBlankText(in.modelID);
}

bool hasUnsavedChanges(const TextAIPageInputs& in) {
  return apiKeyChanged(in) || storedKeyCleared(in) || in.baseURL != in.loadedBaseURL ||
         in.modelID != in.loadedModelID || in.providerID != in.loadedExternalProvider ||
         in.sharingConsent != in.loadedSharingConsent;
}

namespace {

// The key is the mask edited in one place: the start and end it shares with the mask hold at
// least half of the mask's asterisks. A key typed or pasted over the whole mask keeps few or none.
bool isEditedMask(const QString& key, const QString& mask) {
  const qsizetype shorter = std::min(key.size(), mask.size());
  qsizetype start = 0;
  while (start < shorter && key[start] == mask[start]) ++start;
  qsizetype end = 0;
  while (end < shorter - start && key[key.size() - 1 - end] == mask[mask.size() - 1 - end]) ++end;
  const qsizetype kept =
      QStringView(mask).left(start).count(u'*') + QStringView(mask).right(end).count(u'*');
  return kept > 0 && 2 * kept >= mask.count(u'*');
}

}  // namespace

bool hasEditedMaskedKey(const TextAIPageInputs& in) {
  if (in.storedConfig && in.apiKey == in.storedConfig->apiKey) return false;
  if (isMaskedKey(in.apiKey)) return true;
  return in.storedConfig && isMaskedKey(in.storedConfig->apiKey) &&
         isEditedMask(in.apiKey, in.storedConfig->apiKey);
}

bool needsKeyReentry(const TextAIPageInputs& in) {
  if (!isMaskedKey(in.apiKey) || !in.storedConfig || in.apiKey != in.storedConfig->apiKey) {
    return false;
  }
  // An entry stored without a base URL is loaded with the preset, and the engine resolves it to
  // the same endpoint: the preset on screen is where the key already goes.
  const QString storedURL = in.storedConfig->baseURL.isEmpty()
                                ? presetTextAIProviderDraft(in.providerID).baseURL
                                : in.storedConfig->baseURL;
  return textAIProviderDraftKey(in.providerID, in.baseURL) !=
         textAIProviderDraftKey(in.providerID, storedURL);
}

TextAIPrimaryActionMode primaryActionMode(const TextAIPageInputs& in) {
  const bool unsaved = hasUnsavedChanges(in);
  if (unsaved && canSaveWithoutTest(in)) return TextAIPrimaryActionMode::save;
  if (hasAPIKeyInput(in) && in.sharingConsent && !unsaved) return TextAIPrimaryActionMode::test;
  return TextAIPrimaryActionMode::saveAndTest;
}

TextAIPrimaryButtonState primaryButtonState(const TextAIPageInputs& in) {
  const QString bolt = QStringLiteral("bolt.horizontal");
  const QString disk = QStringLiteral("square.and.arrow.down");
  if (in.isSaving || in.isTesting) {
    return {QStringLiteral("settings.text_ai.connection.testing"), bolt, false};
  }
  if (!in.prefsLoaded)
    return {QStringLiteral("settings.text_ai.connection.save_and_test"), bolt, false};
  // A key that cannot be kept or sent blocks every action until it is typed again. Safety rules:
  // a stored key is never used for an endpoint it was not saved for (the secret would reach
  // another server), and an edited masked text is no key.
  const bool keyUsable = !hasEditedMaskedKey(in) && !needsKeyReentry(in);
  switch (primaryActionMode(in)) {
    case TextAIPrimaryActionMode::save:
      return {QStringLiteral("settings.text_ai.connection.save"), disk, keyUsable};
    case TextAIPrimaryActionMode::test:
      return {QStringLiteral("settings.text_ai.connection.test"), disk, keyUsable};
    case TextAIPrimaryActionMode::saveAndTest:
      return {QStringLiteral("settings.text_ai.connection.save_and_test"), bolt,
              keyUsable && hasAPIKeyInput(in) && in.sharingConsent && hasUnsavedChanges(in) &&
                  !isBlankText(in.baseURL) && !isBlankText(in.modelID)};
  }
  return {};
}

QString connectionHintKey(const TextAIPageInputs& in) {
  if (isBlankText(in.apiKey) || hasEditedMaskedKey(in)) {
    return QStringLiteral("settings.text_ai.connection.helper.need_api_key");
  }
  if (needsKeyReentry(in)) return QStringLiteral("settings.text_ai.connection.helper.reenter_key");
  if (!in.sharingConsent) return QStringLiteral("settings.text_ai.connection.helper.need_consent");
  if (!hasCompleteEndpoint(in))
    return QStringLiteral("settings.text_ai.connection.helper.incomplete");
  if (hasUnsavedChanges(in)) return QStringLiteral("settings.text_ai.connection.helper.unsaved");
  return QStringLiteral("settings.text_ai.connection.helper.ready");
}

namespace {

// The URL text as written (host case and percent escapes kept), without its user, password, query
// and fragment. The text has already parsed as a URL: the first "#" starts the fragment, the first
// "?" the query, and a user part ends at the last "@" of the authority after "//".
QString withoutCredentialsQueryAndFragment(QString text) {
  const qsizetype fragment = text.indexOf(QLatin1Char('#'));
  if (fragment >= 0) text.truncate(fragment);
  const qsizetype query = text.indexOf(QLatin1Char('?'));
  if (query >= 0) text.truncate(query);
  qsizetype start = 0;
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon > 0 && text.at(0).isLetter()) {
    const QStringView scheme = QStringView(text).left(colon);
    const bool isScheme = std::all_of(scheme.begin(), scheme.end(), [](QChar c) {
      return (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'+' || c == u'-' || c == u'.';
    });
    if (isScheme) start = colon + 1;
  }
  if (QStringView(text).mid(start).startsWith(u"//")) {
    const qsizetype authority = start + 2;
    qsizetype end = text.indexOf(QLatin1Char('/'), authority);
    if (end < 0) end = text.size();
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at >= authority) text.remove(authority, at + 1 - authority);
  }
  return text;
}

}  // namespace

QString consentRecipientName(const QString& providerID, const QString& baseURL) {
  const std::optional<TextAIExternalProvider> provider =
      textAIExternalProviderFromRawValue(providerID);
  const QString name = provider ? displayName(*provider) : providerID;
  // An empty text parses as an empty reference: the dash follows the name with nothing after it.
  const QUrl url(baseURL, QUrl::StrictMode);
  if (!baseURL.isEmpty() && !url.isValid()) return name;
  return name + QStringLiteral(" \u2014 ") + withoutCredentialsQueryAndFragment(baseURL);
}

QString connectionErrorMessage(const core::LLMTestResponse& result, const TextLookup& lookup) {
  if (result.errorCode && !isBlankText(*result.errorCode)) {
    const QString key =
        QStringLiteral("settings.text_ai.connection.error.") + result.errorCode->trimmed();
    const QString text = lookup(key);
    if (text != key) return text;
  }
  if (result.error && !isBlankText(*result.error)) return result.error->trimmed();
  return lookup(QStringLiteral("settings.text_ai.connection.failed"));
}

TextAIProviderDraft presetTextAIProviderDraft(const QString& providerID) {
  const std::optional<TextAIExternalProvider> provider =
      textAIExternalProviderFromRawValue(providerID);
  TextAIProviderDraft draft;
  draft.modelID = QStringLiteral("gpt-5.5");
  if (!provider) return draft;
  switch (*provider) {
    case TextAIExternalProvider::openAI:
      draft.baseURL = QStringLiteral("https://api.openai.com/v1");
      break;
    case TextAIExternalProvider::anthropic:
      draft.baseURL = QStringLiteral("https://api.anthropic.com");
      draft.modelID = QStringLiteral("claude-sonnet-4-6");
      break;
    case TextAIExternalProvider::deepSeek:
      draft.baseURL = QStringLiteral("https://api.deepseek.com");
      draft.modelID = QStringLiteral("deepseek-v4-flash");
      break;
    case TextAIExternalProvider::openRouter:
      draft.baseURL = QStringLiteral("https://openrouter.ai/api/v1");
      draft.modelID = QStringLiteral("openai/gpt-5.5");
      break;
    case TextAIExternalProvider::openAICompatible:
      break;
  }
  return draft;
}

}  // namespace ondara::app
