#pragma once
// The editing state of the Text AI page and the operations behind it: loading the engine's
// configuration into the fields, one draft per provider, the sharing consent tied to one
// endpoint, saving, testing, or saving and then testing. Main thread only.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/settings/settings_types.hpp"
#include "app/settings/text_ai/text_ai_rules.hpp"
#include "core/api/textai_records.hpp"

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

// What one save sends.
struct TextAISaveRequest {
  QString apiKey;
  QString baseURLString;
  QString modelID;
  QString llmProvider;
  QString externalProvider;
  QString onboardTextAIVariant;
  bool clearAPIKey = false;
  bool externalSharingConsent = false;

  bool operator==(const TextAISaveRequest&) const = default;
};

// The three engine operations the controller uses; answers arrive on the main thread and are
// absent when the request failed (the view model reports the failure).
class TextAIPrefsService {
 public:
  virtual ~TextAIPrefsService() = default;
  // The configuration with masked keys; the local variant selection follows it.
  virtual QCoro::Task<std::optional<core::TextAIPrefsResponse>> fetch() = 0;
  virtual QCoro::Task<std::optional<core::TextAIPrefsResponse>> save(TextAISaveRequest request) = 0;
  virtual QCoro::Task<std::optional<core::LLMTestResponse>> test(QString language) = 0;
  // The configuration with the stored keys in clear, the selection left alone; none by default.
  virtual QCoro::Task<std::optional<core::TextAIPrefsResponse>> fetchRevealed() {
    co_return std::nullopt;
  }
  // The user's local text-AI variant, when one is selected.
  virtual std::optional<QString> selectedLocalVariant() const = 0;
};

// The service over the application's view model (kept, not owned).
std::unique_ptr<TextAIPrefsService> makeViewModelTextAIPrefsService(core::AppViewModel& viewModel);

// The local text-model variant a save sends when none is selected. The model library lets the
// user choose that variant, and the engine stores any non-empty variant a save sends: sending this
// fixed one on every save of the Text AI page would silently replace the user's choice with it,
// so a save sends the selected variant when there is one.
inline constexpr char kDefaultOnboardTextaiVariant[] = "mlx-community/Qwen3.5-2B-MLX-4bit";

class TextAIController : public QObject {
  Q_OBJECT

 public:
  struct State {
    QString apiKey;
    QString baseURL;
    QString modelID;
    QString externalProvider = QStringLiteral("openai");
    QString activeExternalProvider = QStringLiteral("openai");
    QHash<QString, TextAIProviderDraft> providerDrafts;
    bool sharingConsent = false;
    QString consentRecipient;
    bool loadedSharingConsent = false;
    std::optional<QString> loadedKey;
    QString loadedBaseURL;
    QString loadedModelID;
    QString loadedExternalProvider = QStringLiteral("openai");
    bool isTesting = false;
    bool isSaving = false;
    bool apiKeyVisible = false;
    std::optional<TextAIProviderField> focusedField;
    std::optional<core::LLMTestResponse> testResult;
    bool prefsLoaded = false;
    bool isSyncingFromConfig = false;
  };

  // `language` gives the code a connection test runs in ("en", "ja").
  TextAIController(TextAIPrefsService& service, std::function<QString()> language,
                   QObject* parent = nullptr);

  const State& state() const { return state_; }
  // The consent as it applies to the provider and base URL on screen.
  bool effectiveSharingConsent() const;
  // The page's inputs, consent taken as the effective one.
  TextAIPageInputs pageInputs() const;

  // The page's bindings.
  void setAPIKey(const QString& key);
  void setSharingConsent(bool consent);
  void setBaseURL(const QString& baseURL);
  void setModelID(const QString& modelID);
  void setFocusedField(std::optional<TextAIProviderField> field);
  // The picker: selects the provider and, once loaded and not while a load writes the fields,
  // switches the fields to it.
  void selectExternalProvider(const QString& providerID);

  QCoro::Task<void> loadTextAIConfiguration();
  void switchTextAIProvider(const QString& providerID);
  // True when a field had the focus (the page then ends any editing).
  bool clearTextAIFieldFocus();
  // Shows or hides the key field's text; showing a masked stored key fetches it in clear.
  void toggleTextAIKeyVisibility();
  QCoro::Task<void> revealStoredTextAIKey();
  QCoro::Task<void> runTextAIPrimaryAction();
  // True when the engine accepted the configuration.
  QCoro::Task<bool> saveTextAIConfiguration();
  QCoro::Task<void> testTextAIConnection();

 Q_SIGNALS:
  void changed();

 private:
  void stashTextAIProviderDraft(std::optional<QString> providerID = std::nullopt);
  void restoreTextAIProviderDraft(const QString& providerID);
  // The entry of the last load for the provider on screen.
  std::optional<core::LLMProviderConfigResponse> storedConfig() const;
  void clearTestResult();

  TextAIPrefsService& service_;
  std::function<QString()> language_;
  State state_;
  std::optional<core::TextAIPrefsResponse> lastLoaded_;
};

}  // namespace ondara::app
