/*
 * Derives everything a model card and its variant rows say from one ModelCardInputs value. The
 * free functions map a task or a status to texts, symbols and colours, while ModelCardLabels
 * combines the entry with what the host currently uses. Its methods build on each other: the
 * reference variant leads to the card's status and badge, and a row's state leads to its status
 * line. The checks on the runtime decide which size and detail text a variant gets. Nothing is
 * cached, so each call reads the stored inputs again.
 */
#include "app/speech_inspector/model_card_labels.hpp"

#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;
using core::ModelLibraryTask;
using core::ModelStatus;

const QString kBullet = QStringLiteral(" \u2022 ");

QString filled(const char* key, const QString& argument) {
  return localizedFormat(QString::fromLatin1(key), argument);
}

// The task decides first. Speech and transcription have a title per model and give none for an ID
// outside their lists; voice design, clone, swap and LLM use one title for whatever model the
// entry holds; alignment has none.
std::optional<QString> shortTitleKey(const core::ModelLibraryEntry& entry) {
  struct Row {
    const char* modelID;
    const char* key;
  };
  const auto byModel = [&entry](std::initializer_list<Row> rows) -> std::optional<QString> {
    for (const Row& row : rows) {
      // A match of the whole ID, so "qwen3-tts" does not also catch "qwen3-tts-custom-voice" and
      // the order of the rows does not matter.
      if (entry.modelID == QLatin1String(row.modelID)) return QString::fromLatin1(row.key);
    }
    return std::nullopt;
  };
  switch (entry.task) {
    case ModelLibraryTask::speech:
      return byModel({
          {"kokoro", "model_library.presentation.kokoro.short"},
          {"omnivoice", "model_library.presentation.omnivoice.short"},
          {"qwen3-tts", "model_library.presentation.qwen3_tts.short"},
          {"chatterbox-turbo", "model_library.presentation.chatterbox_turbo.short"},
          {"chatterbox-multilingual", "model_library.presentation.chatterbox_multilingual.short"},
          {"qwen3-tts-custom-voice", "model_library.presentation.qwen3_tts_custom_voice.short"},
          {"voxcpm", "model_library.presentation.voxcpm.short"},
      });
    case ModelLibraryTask::voiceDesign:
      return QStringLiteral("model_library.presentation.voice_design.short");
    case ModelLibraryTask::voiceClone:
      return QStringLiteral("model_library.presentation.voice_clone.short");
    case ModelLibraryTask::voiceSwap:
      return QStringLiteral("model_library.presentation.voice_swap.short");
    case ModelLibraryTask::transcription:
      return byModel({{"whisper", "model_library.presentation.whisper.short"},
                      {"qwen3-asr", "model_library.presentation.qwen3_asr.short"}});
    case ModelLibraryTask::alignment:
      return std::nullopt;
    case ModelLibraryTask::llm:
      return QStringLiteral("model_library.presentation.onboard_textai.short");
  }
  return std::nullopt;
}

}  // namespace

QColor modelChooserSelectionAccent() { return QColor::fromRgbF(0.18f, 0.56f, 1.0f); }

TaskPresentation taskPresentation(core::ModelLibraryTask task) {
  using core::ModelLibraryTask;
  // The badge texts are passed through localizedString by the chooser's badge(), so they act as
  // lookup keys as well. The LLM case leaves the switch for the final return, which also serves a
  // value outside the enumeration.
  switch (task) {
    case ModelLibraryTask::speech:
      return {QStringLiteral("waveform"), QStringLiteral("TTS"),
              QColor::fromRgbF(0.33f, 0.23f, 0.74f)};
    case ModelLibraryTask::voiceDesign:
      return {QStringLiteral("sparkles"), QStringLiteral("Voice Design"),
              QColor::fromRgbF(0.79f, 0.47f, 0.17f)};
    case ModelLibraryTask::voiceClone:
      return {QStringLiteral("waveform.badge.plus"), QStringLiteral("Voice Clone"),
              QColor::fromRgbF(0.69f, 0.21f, 0.30f)};
    case ModelLibraryTask::voiceSwap:
      return {QStringLiteral("arrow.triangle.branch"), QStringLiteral("Voice Conversion"),
              QColor::fromRgbF(0.78f, 0.30f, 0.22f)};
    case ModelLibraryTask::transcription:
      return {QStringLiteral("waveform.badge.magnifyingglass"), QStringLiteral("STT"),
              QColor::fromRgbF(0.16f, 0.36f, 0.74f)};
    case ModelLibraryTask::alignment:
      return {QStringLiteral("text.append"), QStringLiteral("Aligner"),
              QColor::fromRgbF(0.18f, 0.52f, 0.42f)};
    case ModelLibraryTask::llm:
      break;
  }
  return {QStringLiteral("brain"), QStringLiteral("LLM"), QColor::fromRgbF(0.55f, 0.27f, 0.68f)};
}

QString modelStatusTextKey(ModelStatus status) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a status is added. notInstalled shares the final return.
  switch (status) {
    case ModelStatus::available:
      return QStringLiteral("status.model.available");
    case ModelStatus::dependencyMissing:
      return QStringLiteral("status.model.dependency_missing");
    case ModelStatus::notDownloaded:
      return QStringLiteral("status.model.not_downloaded");
    case ModelStatus::notInstalled:
      break;
  }
  return QStringLiteral("status.model.not_installed");
}

StatusColor modelStatusColor(ModelStatus status) {
  // Red is not among the results: it marks a failed or canceled download and is set by
  // variantStatusLine.
  return status == ModelStatus::available ? StatusColor::green : StatusColor::orange;
}

// The pointer leads into the entry held by this object, so it must not outlive it. The first
// variant with the reference is taken, and null means that none has it.
const core::ModelVariant* ModelCardLabels::findVariant(const QString& modelRef) const {
  for (const core::ModelVariant& variant : in_.entry.variants) {
    if (variant.modelRef == modelRef) return &variant;
  }
  return nullptr;
}

// The variant the card speaks for: the host's own for the current model, else the entry's active
// one, else the entry's model reference. The result may be absent or match none of the listed
// variants, and callers have to handle both.
std::optional<QString> ModelCardLabels::referenceVariantRef() const {
  if (in_.isCurrentModel && in_.currentVariantRef) return in_.currentVariantRef;
  if (in_.entry.activeVariant) return in_.entry.activeVariant;
  return in_.entry.modelRef;
}

// The counts over all variants go before the reference variant: one ready variant makes the card
// available even if the reference variant is not downloaded. With none ready, one downloaded
// variant gives notInstalled. Only when nothing is downloaded does the reference variant's own
// status count, and the entry's status if there is no such variant.
ModelStatus ModelCardLabels::cardStatus() const {
  if (in_.entry.readyVariantCount() > 0) return ModelStatus::available;
  if (in_.entry.downloadedVariantCount() > 0) return ModelStatus::notInstalled;
  if (in_.entry.hasDownloadedVariantNeedingRuntime()) return ModelStatus::notInstalled;
  const std::optional<QString> reference = referenceVariantRef();
  if (!reference) return in_.entry.status;
  const core::ModelVariant* variant = findVariant(*reference);
  return variant ? variant->status : in_.entry.status;
}

std::optional<QString> ModelCardLabels::headerVariantBadgeText() const {
  const std::optional<QString> reference = referenceVariantRef();
  if (!reference) return std::nullopt;
  const core::ModelVariant* variant = findVariant(*reference);
  // A reference that matches no variant is shown as it is, so the badge does not vanish.
  return variant ? variantLabel(*variant) : *reference;
}

QString ModelCardLabels::variantCountText() const {
  return QString::number(in_.entry.variants.size()) + QLatin1Char(' ') +
         localizedString(QStringLiteral("inspector.model_chooser.label.variants"));
}

// A true result also means that runtimeManagement is present; variantDetailSummary dereferences it
// on that ground.
bool ModelCardLabels::canInstallRuntime(ModelStatus status) const {
  return (status == ModelStatus::dependencyMissing || status == ModelStatus::notInstalled) &&
         in_.entry.runtimeManagement && in_.entry.runtimeManagement->supportsInAppRuntimeInstall();
}

bool ModelCardLabels::isRuntimeInstallInFlight() const {
  if (!in_.runtimeInstallJob) return false;
  const JobStatus status = in_.runtimeInstallJob->status;
  // A paused job still counts as in flight. Finished, failed and canceled jobs do not, nor does an
  // absent one.
  return status == JobStatus::queued || status == JobStatus::processing ||
         status == JobStatus::paused;
}

QString ModelCardLabels::variantLabel(const core::ModelVariant& variant) const {
  // Whisper variants use their display name as the lookup key. For other models the label is put
  // together from the reference: one with "1.7b" and "8bit" gives "1.7B 8bit", and the plain
  // display name serves when neither part is found.
  if (in_.entry.modelID == QLatin1String("whisper")) return localizedString(variant.displayName);
  QList<QString> parts;
  if (auto scale = variantScaleLabel(variant)) parts.append(*scale);
  if (auto quantization = variantQuantizationLabel(variant)) parts.append(*quantization);
  return parts.isEmpty() ? variant.displayName : parts.join(QLatin1Char(' '));
}

std::optional<QString> ModelCardLabels::variantScaleLabel(const core::ModelVariant& variant) const {
  // Searched from the top, and the first needle contained in the text wins.
  // "whisper-large-v3-turbo" therefore has to stand before "whisper-large-v3", which it contains;
  // the other way round the turbo model would be labelled 1550M instead of 809M.
  static const std::pair<const char*, const char*> kScales[] = {
      {"82m", "82M"},
      {"350m", "350M"},
      {"500m", "500M"},
      {"0.6b", "0.6B"},
      {"0.8b", "0.8B"},
      {"1.7b", "1.7B"},
      {"2b", "2B"},
      {"4b", "4B"},
      {"whisper-tiny", "39M"},
      {"whisper-base", "74M"},
      {"whisper-small", "244M"},
      {"whisper-medium", "769M"},
      {"whisper-large-v3-turbo", "809M"},
      {"whisper-large-v3", "1550M"},
  };
  // Lower-cased, so the needles must be written in lower case. The space keeps a needle from
  // matching across the end of the reference and the start of the name.
  const QString haystack = (variant.modelRef + QLatin1Char(' ') + variant.displayName).toLower();
  for (const auto& [needle, label] : kScales) {
    if (haystack.contains(QLatin1String(needle))) return QString::fromLatin1(label);
  }
  return std::nullopt;
}

std::optional<QString> ModelCardLabels::variantQuantizationLabel(
    const core::ModelVariant& variant) const {
  // Only the reference is searched, not the display name, and the marker is returned in its
  // lower-case form.
  const QString ref = variant.modelRef.toLower();
  for (const char* marker : {"4bit", "5bit", "6bit", "8bit", "bf16", "fp16"}) {
    if (ref.contains(QLatin1String(marker))) return QString::fromLatin1(marker);
  }
  return std::nullopt;
}

QList<QString> ModelCardLabels::variantTradeoffTagKeys(const core::ModelVariant& variant) const {
  using Row = std::pair<const char*, const char*>;
  // The first match wins here too: "large-v3-turbo" gives the high-speed tag only because it
  // stands before "large-v3".
  static const Row kWhisper[] = {
      {"tiny", "model_library.tag.fastest"},
      {"base", "model_library.tag.high_speed"},
      {"small", "model_library.tag.balanced"},
      {"medium", "model_library.tag.higher_accuracy"},
      {"large-v3-turbo", "model_library.tag.high_speed"},
      {"large-v3", "model_library.tag.best_accuracy"},
  };
  static const Row kQwenASR[] = {
      {"0.6b", "model_library.tag.balanced"},
      {"1.7b", "model_library.tag.higher_accuracy"},
  };
  const QString ref = variant.modelRef.toLower();
  // Taken by reference to const auto, so both tables keep their array type and length for the
  // loop. The result holds at most one key.
  auto firstMatch = [&ref](const auto& table) -> QList<QString> {
    for (const auto& [needle, key] : table) {
      if (ref.contains(QLatin1String(needle))) return {QString::fromLatin1(key)};
    }
    return {};
  };
  if (in_.entry.modelID == QLatin1String("whisper")) return firstMatch(kWhisper);
  if (in_.entry.modelID == QLatin1String("qwen3-asr")) return firstMatch(kQwenASR);
  return {};
}

VariantRowState ModelCardLabels::variantRowState(const core::ModelVariant& variant) const {
  VariantRowState state;
  // The two download flags exclude each other. A status in neither group leaves both false, as
  // does a variant without a download.
  if (variant.download) {
    const JobStatus status = variant.download->status;
    state.downloading = status == JobStatus::queued || status == JobStatus::processing ||
                        status == JobStatus::paused;
    state.downloadFailed = status == JobStatus::failed || status == JobStatus::canceled;
  }
  // All three conditions are needed: a current model without a known variant marks no row.
  state.isCurrentVariant =
      in_.isCurrentModel && in_.currentVariantRef && *in_.currentVariantRef == variant.modelRef;
  // A failed or canceled download blocks use even when the status says available. A running one
  // does not clear the flag; variantRowControl looks at `downloading` first.
  state.mayBeUsed = variant.status == ModelStatus::available && !state.downloadFailed;
  return state;
}

VariantStatusLine ModelCardLabels::variantStatusLine(const core::ModelVariant& variant) const {
  const VariantRowState state = variantRowState(variant);
  VariantStatusLine line;
  if (state.downloadFailed) {
    line.dotColor = StatusColor::red;
    // downloadFailed is set only when a download is present, so the dereference needs no check of
    // its own.
    line.text = jobStatusLabel(variant.download->status);
    line.textColor = StatusColor::red;
  } else {
    line.dotColor = modelStatusColor(variant.status);
    line.text = localizedString(modelStatusTextKey(variant.status));
    line.textColor = line.dotColor;
  }
  line.showsCurrentSelection = state.isCurrentVariant;
  return line;
}

std::optional<QString> ModelCardLabels::variantSizeSummary(
    const core::ModelVariant& variant) const {
  QList<QString> parts;
  bool hasModelSize = false;
  // The measured size on disk goes before the approximate footprint, and only one of them is
  // shown.
  if (variant.localSizeBytes) {
    parts.append(
        filled("inspector.model_chooser.label.model_size_arg", byteText(*variant.localSizeBytes)));
    hasModelSize = true;
  } else if (auto footprint = in_.entry.presentation(variant).approximateFootprint) {
    parts.append(filled("inspector.model_chooser.label.model_size_arg", *footprint));
    hasModelSize = true;
  }
  bool hasRuntimeSize = false;
  if (const auto& runtime = in_.entry.runtimeManagement) {
    // The installed size by default. While the variant still needs a runtime that can be installed
    // from here, the approximate size of what is missing replaces it, if known.
    std::optional<qint64> bytes = runtime->installedSizeBytes;
    if (canInstallRuntime(variant.status) && runtime->approximateMissingSizeBytes) {
      bytes = runtime->approximateMissingSizeBytes;
    }
    if (bytes) {
      parts.append(filled("inspector.model_chooser.label.runtime_size_arg", byteText(*bytes)));
      hasRuntimeSize = true;
    }
  }
  // The downloaded bytes only fill in when neither size is known, so the line does not show two
  // figures for the model.
  if (!hasModelSize && !hasRuntimeSize && variant.download) {
    if (auto downloaded = downloadBytesLabel(*variant.download)) {
      parts.append(filled("inspector.model_chooser.label.model_size_arg", *downloaded));
    }
  }
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(kBullet);
}

std::optional<QString> ModelCardLabels::variantDetailSummary(
    const core::ModelVariant& variant) const {
  const auto& runtime = in_.entry.runtimeManagement;
  // Tested before canInstallRuntime, because a variant's status can still ask for the runtime
  // while its job runs. The title is left out in this phase.
  if (isRuntimeInstallInFlight() && runtime) {
    return runtimeCapabilityDescription(runtime->capabilityID, runtime->description);
  }
  if (canInstallRuntime(variant.status)) {
    return runtimeCapabilityTitle(runtime->capabilityID, runtime->title) + kBullet +
           runtimeCapabilityDescription(runtime->capabilityID, runtime->description);
  }
  // The usual case. A "qwen3-asr" reference with "1.7b" and "8bit" gives the scale text, "8bit"
  // and the higher-accuracy tag, in this order with bullets between them.
  QList<QString> parts;
  if (auto scale = variantScaleLabel(variant)) {
    parts.append(filled("inspector.model_chooser.label.scale_arg", localizedString(*scale)));
  }
  if (auto quantization = variantQuantizationLabel(variant)) parts.append(*quantization);
  for (const QString& key : variantTradeoffTagKeys(variant)) parts.append(localizedString(key));
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(kBullet);
}

QString ModelCardLabels::languagesSummary() const {
  QList<QString> names;
  for (const QString& code : in_.entry.languages) {
    // The code is first turned into the English display name, which is what voiceLanguageLabel
    // takes.
    names.append(voiceLanguageLabel(core::LanguageMetadata::displayName(code)));
  }
  return joinedWithOverflow(
      names, localizedString(QStringLiteral("inspector.model_chooser.label.not_listed")), 8);
}

std::optional<QString> shortPresentationTitleKey(const core::ModelLibraryEntry& entry) {
  const std::optional<QString> key = shortTitleKey(entry);
  if (!key) return std::nullopt;
  // Already looked up, so callers show it as it is and must not pass it through localizedString
  // again.
  return localizedString(*key);
}

}  // namespace ondara::app
