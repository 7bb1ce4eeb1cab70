/*
 * Turns model library values into the colours and text lines that its views show. The functions
 * hold no state and do not call each other, so they can be used in any order. Each result is
 * worked out afresh from the arguments and the current look or texts, and the caller keeps it or
 * asks again.
 */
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
  // Reached only by a value outside the enumerators, such as a cast integer; without it such a
  // call would run off the end, which is undefined.
  return system_colors::orange();
}

QString variantTitle(const core::ModelVariant& variant, const core::ModelLibraryEntry& entry) {
  if (entry.modelID == QLatin1String("whisper")) return localizedString(variant.displayName);
  const core::ModelLibraryVariantPresentation presentation = entry.presentation(variant);
  QList<QString> parts;
  if (presentation.scale) parts.append(*presentation.scale);
  if (presentation.quantization) parts.append(*presentation.quantization);
  // With scale "2B" and quantization "8-bit" the title is "2B 8-bit"; one alone stands without a
  // space, and neither gives the display name.
  if (parts.isEmpty()) return localizedString(variant.displayName);
  return parts.join(QLatin1Char(' '));
}

QList<QString> languageLabels(const QList<QString>& codes) {
  QList<QString> labels;
  labels.reserve(codes.size());
  for (const QString& code : codes) {
    // Order and duplicates are kept, so labels match codes index by index.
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
      // A named file stays hidden while the byte count is absent or 0; the presence test must
      // precede the dereference.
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
    // Unlike in variantTitle, the scale is looked up and set in a unit format.
    parts.append(localizedFormat(QStringLiteral("model_library.unit.scale"),
                                 localizedString(*presentation.scale)));
  }
  if (presentation.quantization) parts.append(*presentation.quantization);
  for (const QString& tag : presentation.tradeoffTags) parts.append(localizedString(tag));
  return parts.join(QString::fromUtf8(" \u2022 "));
}
}  // namespace ondara::app
