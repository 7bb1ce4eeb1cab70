#include "app/model_library/model_entry_labels.hpp"

#include "app/speech_inspector/model_card_labels.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/lang/language_metadata.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;
using core::ModelLibraryTask;

std::optional<QString> shortTitleKey(const core::ModelLibraryEntry& entry) {
  struct Row {
    const char* modelID;
    const char* key;
  };
  const auto byModel = [&entry](std::initializer_list<Row> rows) -> std::optional<QString> {
    for (const Row& row : rows) {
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

QColor taskTileColor(ModelLibraryTask task) { return taskPresentation(task).tileColor; }

QColor libraryStatusColor(LibraryStatusColor color) {
  switch (color) {
    case LibraryStatusColor::accent:
      return currentAccentColor();
    case LibraryStatusColor::green:
      return system_colors::green();
    case LibraryStatusColor::orange:
      return system_colors::orange();
    case LibraryStatusColor::blue:
      return system_colors::blue();
    case LibraryStatusColor::red:
      return system_colors::red();
  }
  return system_colors::orange();
}

QString variantTitle(const core::ModelVariant& variant, const core::ModelLibraryEntry& entry) {
  if (entry.modelID == QLatin1String("whisper")) return localizedString(variant.displayName);
  const core::ModelLibraryVariantPresentation presentation = entry.presentation(variant);
  QList<QString> parts;
  if (presentation.scale) parts.append(*presentation.scale);
  if (presentation.quantization) parts.append(*presentation.quantization);
  if (parts.isEmpty()) return localizedString(variant.displayName);
  return parts.join(QLatin1Char(' '));
}

QList<QString> languageLabels(const QList<QString>& codes) {
  QList<QString> labels;
  labels.reserve(codes.size());
  for (const QString& code : codes) {
    labels.append(voiceLanguageLabel(core::LanguageMetadata::displayName(code)));
  }
  return labels;
}

QString variantDownloadDetailLine(const core::ModelDownloadState& download) {
  QString line = downloadDetailLabel(download);
  const bool hasFile = download.currentFile && !download.currentFile->isEmpty();
  bool showsFile = false;
  switch (download.status) {
    case JobStatus::queued:
      break;
    case JobStatus::processing:
      showsFile = hasFile && download.downloadedBytes && *download.downloadedBytes != 0;
      break;
    default:
      showsFile = hasFile;
      break;
  }
  if (showsFile) {
    line += QStringView(u"  \u2022  ");
    line += *download.currentFile;
  }
  return line;
}

QString variantPresentationDetailLine(const core::ModelLibraryVariantPresentation& presentation) {
  QList<QString> parts;
  if (presentation.scale) {
    parts.append(localizedFormat(QStringLiteral("model_library.unit.scale"),
                                 localizedString(*presentation.scale)));
  }
  if (presentation.quantization) parts.append(*presentation.quantization);
  for (const QString& tag : presentation.tradeoffTags) parts.append(localizedString(tag));
  return parts.join(QString::fromUtf8(" \u2022 "));
}

std::optional<QString> shortPresentationTitleKey(const core::ModelLibraryEntry& entry) {
  const std::optional<QString> key = shortTitleKey(entry);
  if (!key) return std::nullopt;
  return localizedString(*key);
}

}  // namespace ondara::app
