// Reading, saving and testing the engine's text-AI configuration. The answers (which may hold
// the provider's key) are handed to the caller only: never logged, published or stored here.
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/storage/storage_settings_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::core {

// withErrorHandling turns a failed engine call into an answer without a value. That case and a
// view model that went away during the wait leave by the same exit, before any member is touched.
QCoro::Task<std::optional<TextAIPrefsResponse>> StorageSettingsWorkspaceModel::fetchTextaiPrefs(
    bool updateSelection, bool revealSecrets) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto fetch = withErrorHandling<TextAIPrefsResponse>(
      [sidecar, revealSecrets] { return sidecar->fetchTextaiPrefs(revealSecrets); },
      AppErrorEntry::textaiPrefsFetchFailed);
  auto answer = co_await fetch;
  if (!self || !answer) co_return std::nullopt;
  // selectOnboardTextaiVariant passes false here: the engine may still hold the previous variant
  // at that moment, and following it would undo the choice just made.
  if (updateSelection) {
    const QString variant = answer.value->onboardTextAIVariant;
    changeState([&](SidecarDisplayState& state) { state.selectedLLMModelVariantRef = variant; });
    // Stored after changeState, because the preferences are written from state_ and would
    // otherwise keep the old variant.
    selectionPreferences_.store(state_);
  }
  co_return answer.value;
}

// The variant in the engine's answer, not the one passed in, becomes the selected one. After a
// failed save neither the state nor the stored preferences change.
QCoro::Task<std::optional<TextAIPrefsResponse>> StorageSettingsWorkspaceModel::saveTextaiPrefs(
    QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
    QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
    std::optional<bool> externalSharingConsent) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto save = withErrorHandling<TextAIPrefsResponse>(
      [=] {
        return sidecar->saveTextaiPrefs(apiKey, baseURLString, modelID, llmProvider,
                                        externalProvider, onboardTextaiVariant, clearAPIKey,
                                        externalSharingConsent);
      },
      AppErrorEntry::textaiPrefsSaveFailed);
  auto answer = co_await save;
  if (!self || !answer) co_return std::nullopt;
  const QString variant = answer.value->onboardTextAIVariant;
  changeState([&](SidecarDisplayState& state) { state.selectedLLMModelVariantRef = variant; });
  selectionPreferences_.store(state_);
  co_return answer.value;
}

// The choice is shown and stored before the first suspension, so it holds locally whatever becomes
// of the engine calls. A successful save then sets it once more from the engine's answer.
QCoro::Task<void> StorageSettingsWorkspaceModel::selectOnboardTextaiVariant(QString variantRef) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  changeState([&](SidecarDisplayState& state) { state.selectedLLMModelVariantRef = variantRef; });
  selectionPreferences_.store(state_);
  auto read = fetchTextaiPrefs(false, false);
  const std::optional<TextAIPrefsResponse> stored = co_await read;
  if (!self) co_return;
  // A failed read is published and the variant is saved all the same.
  auto save = saveTextaiPrefs(QString(), stored ? stored->baseURL : QString(),
                              stored ? stored->modelID : QString(), QStringLiteral("local"),
                              stored ? stored->externalProvider : QStringLiteral("openai"),
                              variantRef, false, std::nullopt);
  co_await save;
}

// Changes no selection and stores nothing; the answer goes to the caller alone.
QCoro::Task<std::optional<LLMTestResponse>> StorageSettingsWorkspaceModel::testLLMConnection(
    QString language) {
  ViewModelPointer<StorageSettingsWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  auto test = withErrorHandling<LLMTestResponse>(
      [sidecar, language] { return sidecar->testLLMConnection(language); },
      AppErrorEntry::llmTestFailed);
  auto answer = co_await test;
  if (!self || !answer) co_return std::nullopt;
  co_return answer.value;
}

}  // namespace ondara::core
