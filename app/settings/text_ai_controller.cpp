/*
 * Holds the editable state behind the Text AI page and moves it between the stored configuration,
 * a draft per provider and the fields on screen. A load fills drafts, fields and the loaded values
 * together; later edits touch the fields alone, and the rules compare both sides through one
 * snapshot. Setters announce edits by `changed`, and the coroutines announce progress the same
 * way. A save ends with a fresh load, so the comparison starts again from what was stored. Each
 * coroutine of the controller that resumes to touch its state first checks that the controller
 * still exists.
 */
#include "app/settings/text_ai_controller.hpp"

#include <QPointer>

#include "core/viewmodel/storage/storage_settings_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// Passes each request on to the storage settings part of the view model, and answers with no value
// once that part is gone.
class ViewModelTextAIPrefsService final : public TextAIPrefsService {
 public:
  explicit ViewModelTextAIPrefsService(core::AppViewModel& viewModel)
      : viewModel_(&core::viewModelPart<core::StorageSettingsWorkspaceModel>(viewModel)) {}

  QCoro::Task<std::optional<core::TextAIPrefsResponse>> fetch() override {
    if (!viewModel_) co_return std::nullopt;
    co_return co_await viewModel_->fetchTextaiPrefs(true, false);
  }

  QCoro::Task<std::optional<core::TextAIPrefsResponse>> save(TextAISaveRequest r) override {
    if (!viewModel_) co_return std::nullopt;
    co_return co_await viewModel_->saveTextaiPrefs(
        r.apiKey, r.baseURLString, r.modelID, r.llmProvider, r.externalProvider,
        r.onboardTextAIVariant, r.clearAPIKey, r.externalSharingConsent);
  }

  // Swaps the two flags that `fetch` passes; its answer is the one `revealStoredTextAIKey`
  // searches for an unmasked key.
  QCoro::Task<std::optional<core::TextAIPrefsResponse>> fetchRevealed() override {
    if (!viewModel_) co_return std::nullopt;
    co_return co_await viewModel_->fetchTextaiPrefs(false, true);
  }

  QCoro::Task<std::optional<core::LLMTestResponse>> test(QString language) override {
    if (!viewModel_) co_return std::nullopt;
    co_return co_await viewModel_->testLLMConnection(language);
  }

  std::optional<QString> selectedLocalVariant() const override {
    if (!viewModel_) return std::nullopt;
    return viewModel_->state().selectedLLMModelVariantRef;
  }

 private:
  core::ViewModelPointer<core::StorageSettingsWorkspaceModel> viewModel_;
};

}  // namespace

std::unique_ptr<TextAIPrefsService> makeViewModelTextAIPrefsService(core::AppViewModel& viewModel) {
  return std::make_unique<ViewModelTextAIPrefsService>(viewModel);
}

// Fields and loaded values start from the same preset, so before the first load neither the URL
// nor the model counts as an unsaved change. The service is held by reference and must outlive the
// controller.
TextAIController::TextAIController(TextAIPrefsService& service, std::function<QString()> language,
                                   QObject* parent)
    : QObject(parent), service_(service), language_(std::move(language)) {
  const TextAIProviderDraft preset = presetTextAIProviderDraft(state_.externalProvider);
  state_.baseURL = preset.baseURL;
  state_.modelID = preset.modelID;
  state_.loadedBaseURL = preset.baseURL;
  state_.loadedModelID = preset.modelID;
}

// Consent counts only for the provider and URL it was given for. Ticked at URL A, it stops
// applying as soon as the field reads B, and applies again if A is typed back, because editing the
// URL leaves the recorded recipient alone.
bool TextAIController::effectiveSharingConsent() const {
  return state_.sharingConsent &&
         state_.consentRecipient == textAIProviderDraftKey(state_.externalProvider, state_.baseURL);
}

std::optional<core::LLMProviderConfigResponse> TextAIController::storedConfig() const {
  if (!lastLoaded_) return std::nullopt;
  const auto entry = lastLoaded_->externalProviderConfigs.constFind(state_.externalProvider);
  if (entry != lastLoaded_->externalProviderConfigs.constEnd()) return *entry;
  // An identifier outside the known providers may have no entry of its own, so the response's
  // top-level values stand in for it. A known provider without an entry gets no value, and any
  // masked text in its key field then counts as an edited mask.
  if (state_.externalProvider == lastLoaded_->externalProvider &&
      !textAIExternalProviderFromRawValue(state_.externalProvider)) {
    return core::LLMProviderConfigResponse{lastLoaded_->apiKey, lastLoaded_->baseURL,
                                           lastLoaded_->modelID, lastLoaded_->configured,
                                           lastLoaded_->externalSharingConsent};
  }
  return std::nullopt;
}

TextAIPageInputs TextAIController::pageInputs() const {
  TextAIPageInputs in;
  in.providerID = state_.externalProvider;
  // The rules get the consent as it applies to the endpoint on screen, not the raw tick, so
  // changing the URL alone can turn the primary action off.
  in.sharingConsent = effectiveSharingConsent();
  in.loadedSharingConsent = state_.loadedSharingConsent;
  in.apiKey = state_.apiKey;
  in.baseURL = state_.baseURL;
  in.modelID = state_.modelID;
  in.loadedKey = state_.loadedKey;
  in.loadedBaseURL = state_.loadedBaseURL;
  in.loadedModelID = state_.loadedModelID;
  in.loadedExternalProvider = state_.loadedExternalProvider;
  in.prefsLoaded = state_.prefsLoaded;
  in.isSaving = state_.isSaving;
  in.isTesting = state_.isTesting;
  in.storedConfig = storedConfig();
  return in;
}

void TextAIController::clearTestResult() { state_.testResult.reset(); }

void TextAIController::setAPIKey(const QString& key) {
  state_.apiKey = key;
  clearTestResult();
  Q_EMIT changed();
}

void TextAIController::setSharingConsent(bool consent) {
  state_.sharingConsent = consent;
  // Binds the tick to the endpoint shown at this moment; without it the consent would stay tied to
  // an earlier recipient.
  state_.consentRecipient = textAIProviderDraftKey(state_.externalProvider, state_.baseURL);
  clearTestResult();
  Q_EMIT changed();
}

void TextAIController::setBaseURL(const QString& baseURL) {
  // Setting the same text again must not wipe a test result that still describes these fields.
  if (baseURL == state_.baseURL) return;
  state_.baseURL = baseURL;
  clearTestResult();
  Q_EMIT changed();
}

void TextAIController::setModelID(const QString& modelID) {
  if (modelID == state_.modelID) return;
  state_.modelID = modelID;
  clearTestResult();
  Q_EMIT changed();
}

void TextAIController::setFocusedField(std::optional<TextAIProviderField> field) {
  state_.focusedField = field;
  Q_EMIT changed();
}

void TextAIController::selectExternalProvider(const QString& providerID) {
  if (providerID == state_.externalProvider) return;
  state_.externalProvider = providerID;
  // Drafts are swapped only once a load has filled them. Before that just the identifier changes,
  // and the load later replaces it with the stored provider.
  if (state_.prefsLoaded && !state_.isSyncingFromConfig) {
    switchTextAIProvider(providerID);
  } else {
    Q_EMIT changed();
  }
}

// Rebuilds the whole state from one fetch. Without a response nothing changes, including
// `prefsLoaded`.
QCoro::Task<void> TextAIController::loadTextAIConfiguration() {
  QPointer<TextAIController> self(this);
  auto fetch = service_.fetch();
  const std::optional<core::TextAIPrefsResponse> response = co_await fetch;
  if (!self || !response) co_return;
  state_.isSyncingFromConfig = true;
  QHash<QString, TextAIProviderDraft> drafts;
  for (TextAIExternalProvider provider : allTextAIExternalProviders()) {
    const QString id = rawValue(provider);
    const TextAIProviderDraft preset = presetTextAIProviderDraft(id);
    TextAIProviderDraft draft = preset;
    const auto entry = response->externalProviderConfigs.constFind(id);
    if (entry != response->externalProviderConfigs.constEnd()) {
      draft.apiKey = entry->apiKey;
      if (!entry->baseURL.isEmpty()) draft.baseURL = entry->baseURL;
      const QString model = entry->modelID.trimmed();
      if (!model.isEmpty()) draft.modelID = model;
      draft.sharingConsent = entry->externalSharingConsent;
    }
    drafts.insert(id, draft);
  }
  // Replaces the whole map, so edits stashed for other providers do not survive a load, nor the
  // reload after a save.
  state_.providerDrafts = drafts;
  lastLoaded_ = response;
  state_.externalProvider = response->externalProvider;
  state_.activeExternalProvider = response->externalProvider;
  TextAIProviderDraft fields;
  const auto own = drafts.constFind(response->externalProvider);
  if (own != drafts.constEnd()) {
    fields = *own;
  } else {
    fields.apiKey = response->apiKey;
    fields.baseURL = response->baseURL;
    const QString model = response->modelID.trimmed();
    fields.modelID =
        model.isEmpty() ? presetTextAIProviderDraft(response->externalProvider).modelID : model;
  }
  state_.baseURL = fields.baseURL;
  state_.modelID = fields.modelID;
  state_.apiKey = fields.apiKey;
  state_.sharingConsent = response->externalSharingConsent;
  state_.consentRecipient = textAIProviderDraftKey(state_.externalProvider, state_.baseURL);
  state_.loadedSharingConsent = response->externalSharingConsent;
  // Taken from the field just filled, mask included, so an untouched masked key compares equal and
  // is not taken for a new one.
  state_.loadedKey = state_.apiKey;
  state_.loadedBaseURL = response->baseURL;
  state_.loadedModelID = state_.modelID;
  state_.loadedExternalProvider = response->externalProvider;
  state_.prefsLoaded = true;
  state_.apiKeyVisible = false;
  state_.isSyncingFromConfig = false;
  Q_EMIT changed();
}

// Files the fields under the given provider, or under the selected one. The consent is checked
// against that same identifier, because during a switch the selected provider is already the new
// one.
void TextAIController::stashTextAIProviderDraft(std::optional<QString> providerID) {
  const QString id = providerID.value_or(state_.externalProvider);
  state_.providerDrafts.insert(
      id,
      TextAIProviderDraft{state_.apiKey, state_.baseURL, state_.modelID,
                          state_.sharingConsent && state_.consentRecipient ==
                                                       textAIProviderDraftKey(id, state_.baseURL)});
}

void TextAIController::restoreTextAIProviderDraft(const QString& providerID) {
  const auto stored = state_.providerDrafts.constFind(providerID);
  const TextAIProviderDraft draft =
      stored != state_.providerDrafts.constEnd() ? *stored : presetTextAIProviderDraft(providerID);
  state_.apiKeyVisible = false;
  state_.apiKey = draft.apiKey;
  state_.baseURL = draft.baseURL;
  state_.modelID = draft.modelID;
  state_.sharingConsent = draft.sharingConsent;
  // Relies on the selected provider having been set to `providerID` beforehand; otherwise the
  // restored consent would be bound to the wrong recipient.
  state_.consentRecipient = textAIProviderDraftKey(state_.externalProvider, state_.baseURL);
  clearTestResult();
}

void TextAIController::switchTextAIProvider(const QString& providerID) {
  // The fields still belong to the previously active provider, so they must be stashed under it
  // before the restore overwrites them. The loaded values stay as they are, so a switch by itself
  // counts as an unsaved change.
  stashTextAIProviderDraft(state_.activeExternalProvider);
  state_.activeExternalProvider = providerID;
  restoreTextAIProviderDraft(providerID);
  Q_EMIT changed();
}

// Tells whether a field had the focus; with none, nothing is emitted.
bool TextAIController::clearTextAIFieldFocus() {
  if (!state_.focusedField) return false;
  state_.focusedField.reset();
  Q_EMIT changed();
  return true;
}

void TextAIController::toggleTextAIKeyVisibility() {
  state_.apiKeyVisible = !state_.apiKeyVisible;
  Q_EMIT changed();
  // Hiding needs no fetch, nor does a key that is already readable. Otherwise the mask stays on
  // show until the reveal answers.
  if (!state_.apiKeyVisible || !isMaskedKey(state_.apiKey)) return;
  QCoro::connect(revealStoredTextAIKey(), this, [] {});
}

QCoro::Task<void> TextAIController::revealStoredTextAIKey() {
  QPointer<TextAIController> self(this);
  auto fetch = service_.fetchRevealed();
  const std::optional<core::TextAIPrefsResponse> response = co_await fetch;
  if (!self || !response) co_return;
  // Typed over since the load: the reveal has nothing to replace.
  if (!state_.loadedKey || state_.apiKey != *state_.loadedKey) co_return;
  const auto entry = response->externalProviderConfigs.constFind(state_.externalProvider);
  const QString key =
      entry != response->externalProviderConfigs.constEnd() ? entry->apiKey : response->apiKey;
  if (isMaskedKey(key)) co_return;
  state_.apiKey = key;
  // Key and loaded key move together, so revealing does not look like an edit.
  state_.loadedKey = key;
  stashTextAIProviderDraft();
  Q_EMIT changed();
}

QCoro::Task<void> TextAIController::runTextAIPrimaryAction() {
  QPointer<TextAIController> self(this);
  const TextAIPageInputs in = pageInputs();
  // A key that can be neither kept nor sent: the button is disabled, and so is this. Safety
  // rules: a stored key is never used for an endpoint it was not saved for (the secret would
  // reach another server), and an edited masked text is no key: saving it as an empty key would
  // keep, and a test would use, the stored key the user just changed.
  if (hasEditedMaskedKey(in) || needsKeyReentry(in)) co_return;
  // Saving alone is enough when consent is off or the stored key was cleared, provided URL and
  // model are filled: unticking consent on a complete endpoint is saved and never tested here.
  if (canSaveWithoutTest(in) && hasUnsavedChanges(in)) {
    clearTestResult();
    Q_EMIT changed();
    co_await saveTextAIConfiguration();
    co_return;
  }
  if (state_.prefsLoaded && hasAPIKeyInput(in) && !hasUnsavedChanges(in)) {
    co_await testTextAIConnection();
    co_return;
  }
  if (!effectiveSharingConsent()) co_return;
  // Set before the save and cleared after the test, so the button stays disabled across both, even
  // while the reload in between emits `changed`.
  state_.isTesting = true;
  clearTestResult();
  Q_EMIT changed();
  auto save = saveTextAIConfiguration();
  const bool saved = co_await save;
  if (!self) co_return;
  // The test is given only the language, not the field values, so it runs only after they were
  // saved. A failed save leaves no result.
  if (saved) {
    auto test = service_.test(language_());
    std::optional<core::LLMTestResponse> result = co_await test;
    if (!self) co_return;
    state_.testResult = std::move(result);
  }
  state_.isTesting = false;
  Q_EMIT changed();
}

QCoro::Task<void> TextAIController::testTextAIConnection() {
  QPointer<TextAIController> self(this);
  // Checked before any state changes, so without consent an earlier result stays.
  if (!effectiveSharingConsent()) co_return;
  state_.isTesting = true;
  clearTestResult();
  Q_EMIT changed();
  auto test = service_.test(language_());
  std::optional<core::LLMTestResponse> result = co_await test;
  if (!self) co_return;
  state_.testResult = std::move(result);
  state_.isTesting = false;
  Q_EMIT changed();
}

QCoro::Task<bool> TextAIController::saveTextAIConfiguration() {
  QPointer<TextAIController> self(this);
  stashTextAIProviderDraft();
  // A second call during a running save returns false, which also keeps its caller from testing.
  if (state_.isSaving) co_return false;
  const TextAIPageInputs in = pageInputs();
  // A masked text other than the stored key is no key: an empty key would keep the stored one,
  // which the user just edited away from, so nothing is saved.
  if (hasEditedMaskedKey(in)) co_return false;
  state_.isSaving = true;
  Q_EMIT changed();
  TextAISaveRequest request;
  // Only a changed, unmasked key is sent. With "****1234" loaded and untouched the request carries
  // an empty key, which keeps the stored one.
  request.apiKey = apiKeyChanged(in) && !isMaskedKey(state_.apiKey) ? state_.apiKey : QString();
  request.baseURLString = state_.baseURL;
  request.modelID = state_.modelID;
  request.llmProvider = QStringLiteral("external");
  request.externalProvider = state_.externalProvider;
  // The variant chosen in the model library, else the default: see kDefaultOnboardTextaiVariant.
  request.onboardTextAIVariant =
      service_.selectedLocalVariant().value_or(QString::fromLatin1(kDefaultOnboardTextaiVariant));
  // `value_or` covers only a missing variant; one that is present but empty needs this second
  // fallback.
  if (request.onboardTextAIVariant.isEmpty()) {
    request.onboardTextAIVariant = QString::fromLatin1(kDefaultOnboardTextaiVariant);
  }
  // An empty key in the request means "keep", so removing the stored key needs its own flag.
  request.clearAPIKey = storedKeyCleared(in);
  request.externalSharingConsent = effectiveSharingConsent();
  auto save = service_.save(request);
  const std::optional<core::TextAIPrefsResponse> answer = co_await save;
  if (!self) co_return false;
  // Without an answer the fields keep the user's edits and the save can be tried again.
  if (!answer) {
    state_.isSaving = false;
    Q_EMIT changed();
    co_return false;
  }
  // `isSaving` stays set until the reload ends, so no action starts while the fields are being
  // replaced.
  auto reload = loadTextAIConfiguration();
  co_await reload;
  if (!self) co_return false;
  state_.isSaving = false;
  Q_EMIT changed();
  co_return true;
}

}  // namespace ondara::app
