#pragma once
// The Hermes provider sheet's rules, free of widgets: the selected transcription model, its
// languages and variant labels, and the normalisation of the draft when models change.

#include <QList>
#include <QString>
#include <optional>

#include "core/agent/hermes_provider_installer.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::app {

struct HermesTranscriptionLanguageOption {
  QString code;
  QString name;
  QString flag;

  bool operator==(const HermesTranscriptionLanguageOption&) const = default;
  // Empty code, "Automatic", the globe.
  static HermesTranscriptionLanguageOption automatic();
};

namespace hermes_sheet {

using core::HermesProviderInstallDraft;
using core::ModelLibraryEntry;

std::optional<ModelLibraryEntry> selectedSTTModel(const HermesProviderInstallDraft& draft,
                                                  const QList<ModelLibraryEntry>& sttModels);
// Sorted by label, then Chinese and English moved to the front.
QList<HermesTranscriptionLanguageOption> transcriptionLanguageOptions(
    const std::optional<ModelLibraryEntry>& selected);
HermesTranscriptionLanguageOption selectedTranscriptionLanguage(
    const HermesProviderInstallDraft& draft,
    const QList<HermesTranscriptionLanguageOption>& options);
std::optional<QString> preferredVariantRef(const ModelLibraryEntry& entry);
std::optional<QString> effectiveVariantRef(const HermesProviderInstallDraft& draft,
                                           const std::optional<ModelLibraryEntry>& selected);
QString compactVariantLabel(const QString& reference);
std::optional<QString> sttVariantLabel(const HermesProviderInstallDraft& draft,
                                       const std::optional<ModelLibraryEntry>& selected);
QList<QString> sttSummaryTags(const HermesProviderInstallDraft& draft,
                              const QList<ModelLibraryEntry>& sttModels);
void normalizeSTTVariant(HermesProviderInstallDraft& draft,
                         const QList<ModelLibraryEntry>& sttModels);
void normalizeSTTLanguage(HermesProviderInstallDraft& draft,
                          const QList<ModelLibraryEntry>& sttModels);
// Install is offered only with both lists filled and no install running.
bool isInstallEnabled(bool hasSpeechModels, bool hasTranscriptionModels, bool isInstalling);

}  // namespace hermes_sheet
}  // namespace ondara::app
