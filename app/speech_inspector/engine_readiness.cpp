/*
 * Turns a model library entry and the selection it is shown under into the contents of the engine
 * card and the action behind its button. engineCardContent gathers the parts from the status,
 * variant, tag and button title functions; engineAction is asked separately. The functions keep no
 * state of their own, so a changed selection or language shows only after they are called again. A
 * running runtime installation outranks the other cases in both the status and the button title,
 * and it disables the button.
 */
#include "app/speech_inspector/engine_readiness.hpp"

#include "app/speech_inspector/model_card_labels.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/text_values.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {
namespace {

using core::ModelStatus;

QString statusText(ModelStatus status) { return localizedString(modelStatusTextKey(status)); }

// The status must ask for a runtime and the entry must describe one that can be installed in the
// app. engineButtonTitle and engineAction share this test, so the install title and the install
// action rest on the same condition.
bool canInstallRuntimeInApp(const core::ModelLibraryEntry& entry, ModelStatus status) {
  return needsRuntime(status) && entry.runtimeManagement &&
         entry.runtimeManagement->supportsInAppRuntimeInstall();
}

// The first value key whose marker the lower-cased reference contains.
std::optional<QString> markerValue(
    const QString& ref, std::initializer_list<std::pair<const char*, const char*>> table) {
  // Table order decides when several markers occur: with the quality table, a reference holding
  // both 4bit and 8bit gets the 4bit value. Markers must be written in lower case to match.
  for (const auto& [marker, key] : table) {
    if (ref.contains(QLatin1String(marker))) return QString::fromLatin1(key);
  }
  return std::nullopt;
}

QString tag(const char* nameKey, const QString& valueKey) {
  return localizedString(nameKey) + QStringLiteral(": ") + localizedString(valueKey);
}

}  // namespace

SpeechEngineInfoCardContent engineCardContent(const core::ModelLibraryEntry& entry,
                                              const EngineSelectionContext& context) {
  SpeechEngineInfoCardContent content;
  content.primaryValue = entry.displayName;
  content.variantLabel = engineVariantLabel(entry, context);
  content.summaryTags = engineSummaryTags(entry, context);
  // Title, message and tone are set together or all stay unset, so a host can test any one of
  // them.
  if (auto status = engineStatusPresentation(entry, context)) {
    content.statusTitle = status->title;
    content.statusMessage = status->message;
    content.statusTone = status->tone;
  }
  content.buttonTitle = engineButtonTitle(entry, context);
  content.buttonEnabled = !context.runtimeInstallInFlight;
  return content;
}

std::optional<SpeechEngineStatusPresentation> engineStatusPresentation(
    const core::ModelLibraryEntry& entry, const EngineSelectionContext& context) {
  const bool inspector = context.host == EngineCardHost::inspector;
  // The order of these tests decides which message wins: a running installation, then a model that
  // is not available, then a variant that is not ready. An unready variant is thus reported only
  // for an available model.
  if (context.runtimeInstallInFlight) {
    const QString title = localizedString("model_library.status.installing_runtime");
    return SpeechEngineStatusPresentation{
        title, inspector ? runtimeInstallProgressMessage(entry.runtimeManagement) : title,
        SpeechEngineStatusTone::warning};
  }
  if (context.status != ModelStatus::available) {
    const QString status = statusText(context.status);
    return SpeechEngineStatusPresentation{
        status,
        localizedFormat(QStringLiteral("speech.inspector.engine.download_first"), entry.displayName,
                        status),
        SpeechEngineStatusTone::warning};
  }
  if (!context.variantReady && (!inspector || context.entryIsSelectedSpeechModel)) {
    return SpeechEngineStatusPresentation{
        localizedString("speech.inspector.voice.variant_unavailable"),
        localizedString("speech.inspector.engine.variant_not_installed"),
        SpeechEngineStatusTone::warning};
  }
  return std::nullopt;
}

QString runtimeInstallProgressMessage(
    const std::optional<core::RuntimeManagementDescriptor>& runtime) {
  const QString installing = localizedString("model_library.status.installing_runtime");
  if (!runtime) return installing;
  const QList<QString>& ids = runtime->missingCapabilityIDs.isEmpty()
                                  ? runtime->requiredCapabilityIDs
                                  : runtime->missingCapabilityIDs;
  if (ids.isEmpty())
    return runtimeCapabilityDescription(runtime->capabilityID, runtime->description);
  QList<QString> labels;
  for (const QString& id : ids) {
    const QString key = QStringLiteral("runtime.capability.") + id + QStringLiteral(".title");
    const QString title = localizedString(key);
    // A lookup that returns its own key is taken as having no text, and the raw id is shown in
    // place of the title.
    labels.append(title == key ? id : title);
  }
  return installing + QStringLiteral(": ") + labels.join(QStringLiteral(" + "));
}

// A variant with scale 1.7B and quantization 8bit is labelled "1.7B 8bit"; one with neither shows
// its display name. A reference that matches no variant is shown as it stands, and no reference
// gives no label.
std::optional<QString> engineVariantLabel(const core::ModelLibraryEntry& entry,
                                          const EngineSelectionContext& context) {
  if (!context.variantRef) return std::nullopt;
  for (const core::ModelVariant& variant : entry.variants) {
    if (variant.modelRef != *context.variantRef) continue;
    const core::ModelLibraryVariantPresentation presentation = entry.presentation(variant);
    QList<QString> parts;
    if (presentation.scale) parts.append(*presentation.scale);
    if (presentation.quantization) parts.append(*presentation.quantization);
    return parts.isEmpty() ? variant.displayName : parts.join(QLatin1Char(' '));
  }
  return *context.variantRef;
}

QList<QString> engineSummaryTags(const core::ModelLibraryEntry& entry,
                                 const EngineSelectionContext& context) {
  QList<QString> tags;
  if (entry.modelID == QLatin1String("voxcpm")) tags.append(QStringLiteral("48 kHz"));
  // Lower case lets the markers match however the reference is written: one ending in "1.7B-8bit"
  // gives moderate speed and high quality. The model id excluded below gets no speed tag but can
  // still get a quality tag.
  const QString ref = context.variantRef.value_or(QString()).toLower();
  if (entry.modelID != QLatin1String("qwen3-tts")) {
    if (auto speed = markerValue(ref, {{"82m", "speech.inspector.model.tag.instant"},
                                       {"0.6b", "speech.inspector.model.tag.fast"},
                                       {"1.7b", "speech.inspector.model.tag.moderate"}})) {
      tags.append(tag("speech.inspector.model.tag.speed", *speed));
    }
  }
  if (auto quality = markerValue(ref, {{"4bit", "speech.inspector.model.tag.low"},
                                       {"5bit", "speech.inspector.model.tag.fair"},
                                       {"6bit", "speech.inspector.model.tag.good"},
                                       {"8bit", "speech.inspector.model.tag.high"},
                                       {"bf16", "speech.inspector.model.tag.best"}})) {
    tags.append(tag("speech.inspector.model.tag.quality", *quality));
  }
  if (context.host == EngineCardHost::inspector) {
    // The bound keeps lists of fewer than two tags in range. It counts the tags read, so a third
    // one never replaces a duplicate.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, entry.capabilityTags.size()); ++i) {
      appendUnique(tags, modelCapabilityLabel(entry.capabilityTags[i]));
    }
  }
  const QString languages = localizedString("speech.inspector.model.tag.languages");
  if (entry.modelID == QLatin1String("omnivoice")) {
    tags.append((context.host == EngineCardHost::inspector ? QStringLiteral("600+ ")
                                                           : QStringLiteral("600 ")) +
                languages);
  } else {
    const auto count =
        core::ModelLanguageCatalog::declaredLanguages(entry.modelID, entry.languages).size();
    if (count > 0) tags.append(QString::number(count) + QLatin1Char(' ') + languages);
  }
  return tags;
}

QString engineButtonTitle(const core::ModelLibraryEntry& entry,
                          const EngineSelectionContext& context) {
  if (context.runtimeInstallInFlight)
    return localizedString("model_library.status.installing_runtime");
  if (canInstallRuntimeInApp(entry, context.status)) {
    return localizedString("model_library.action.install_runtime");
  }
  // Reached only when the runtime cannot be installed from here, so the title points to the
  // library.
  if (needsRuntime(context.status)) return localizedString("alert.action.open_model_library");
  if (context.status == ModelStatus::available && context.variantReady) {
    return localizedString("speech.inspector.engine.change");
  }
  return localizedString("speech.inspector.engine.download_install");
}

EngineAction engineAction(const core::ModelLibraryEntry& entry,
                          const EngineSelectionContext& context) {
  // A running installation is not considered here; engineCardContent disables the button during
  // that time.
  if (canInstallRuntimeInApp(entry, context.status)) return EngineAction::installRuntime;
  if (context.host == EngineCardHost::inspector) return EngineAction::openModelChooser;
  return context.status == ModelStatus::available && context.variantReady
             ? EngineAction::openModelChooser
             : EngineAction::openModelLibrary;
}

}  // namespace ondara::app
