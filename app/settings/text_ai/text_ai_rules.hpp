#pragma once
// The rules of the Text AI page, apart from any widget: what counts as a new key, an unsaved
// change or a complete endpoint, which action the primary button runs and how it looks, the
// hint under it, the recipient named in the sharing disclosure and the text of a failed test.

#include <QString>
#include <functional>
#include <optional>

#include "app/settings/settings_types.hpp"
#include "core/api/textai_records.hpp"

namespace ondara::app {

// The values the page shows. `sharingConsent` is the consent as it applies to the endpoint on
// screen.
struct TextAIPageInputs {
  QString providerID;
  bool sharingConsent = false;
  bool loadedSharingConsent = false;
  QString apiKey;
  QString baseURL;
  QString modelID;
  std::optional<QString> loadedKey;
  QString loadedBaseURL;
  QString loadedModelID;
  QString loadedExternalProvider;
  bool prefsLoaded = false;
  bool isSaving = false;
  bool isTesting = false;
  // This provider's entry in the last loaded configuration; absent when it has none.
  std::optional<core::LLMProviderConfigResponse> storedConfig;
};

// Empty once white space and line breaks are trimmed from both ends.
bool isBlankText(const QString& text);
// A stored key comes back masked by the engine: "****" for a key of 1 to 4 characters, else an
// asterisk for every character but the last four, which follow.
bool isMaskedKey(const QString& key);

bool hasAPIKeyInput(const TextAIPageInputs& in);
bool apiKeyChanged(const TextAIPageInputs& in);
bool storedKeyCleared(const TextAIPageInputs& in);
bool canSaveWithoutTest(const TextAIPageInputs& in);
bool hasCompleteEndpoint(const TextAIPageInputs& in);
bool hasUnsavedChanges(const TextAIPageInputs& in);
// The key field holds a masked text that is not this provider's stored key: a mask of another
// key, or the stored mask edited in one place with at least half of its asterisks kept at its
// start or end. No key the engine could keep, and none that may be sent; a typed key that merely
// contains "*" is a key.
bool hasEditedMaskedKey(const TextAIPageInputs& in);
// The key field holds this provider's masked stored key while the endpoint moved away from the
// stored one (an empty stored base URL counts as the preset's). A safety rule: saving or testing
// would send the stored secret to a server it was never given to, so the key must be typed again.
bool needsKeyReentry(const TextAIPageInputs& in);

enum class TextAIPrimaryActionMode { save, test, saveAndTest };
TextAIPrimaryActionMode primaryActionMode(const TextAIPageInputs& in);

struct TextAIPrimaryButtonState {
  QString titleKey;
  QString symbol;
  bool enabled = false;

  bool operator==(const TextAIPrimaryButtonState&) const = default;
};
TextAIPrimaryButtonState primaryButtonState(const TextAIPageInputs& in);

// The key of the hint shown while there is no test result.
QString connectionHintKey(const TextAIPageInputs& in);

// The provider's display name (or the identifier itself), then " — " and the base URL without
// user, password, query and fragment; the name alone when the URL does not parse.
QString consentRecipientName(const QString& providerID, const QString& baseURL);

using TextLookup = std::function<QString(const QString& key)>;
// The text of "settings.text_ai.connection.error.<code>" when it has one, else the trimmed
// error text, else the text of "settings.text_ai.connection.failed".
QString connectionErrorMessage(const core::LLMTestResponse& result, const TextLookup& lookup);

// The preset of a provider identifier: empty key, no consent, its endpoint and model; an
// identifier that is no provider gets the custom provider's.
TextAIProviderDraft presetTextAIProviderDraft(const QString& providerID);

}  // namespace ondara::app
