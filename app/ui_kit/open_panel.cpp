/*
 * Lets the user choose an existing file, or a folder, in a modal Qt dialog. runOpenPanel has
 * makeDialog turn the request into a configured dialog, waits for it, and returns the first
 * selected path, or nothing when the dialog is cancelled.
 */
#include "app/ui_kit/open_panel.hpp"

#include <QApplication>
#include <QMimeDatabase>
#include <QSet>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

// Patterns are lower-cased before the duplicate check, so "*.WAV" and "*.wav" become one entry.
// With both flags false the list is empty.
QStringList FileDialogOpenPanelPresenter::mediaNamePatterns(bool audio, bool video) {
  QSet<QString> seen;
  QStringList patterns;
  for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
    const QString name = type.name();
    const bool wanted = (audio && name.startsWith(QLatin1String("audio/"))) ||
                        (video && name.startsWith(QLatin1String("video/")));
    if (!wanted) continue;
    for (const QString& pattern : type.globPatterns()) {
      const QString lower = pattern.toLower();
      if (!seen.contains(lower)) {
        seen.insert(lower);
        patterns.append(lower);
      }
    }
  }
  patterns.sort();
  return patterns;
}

std::unique_ptr<QFileDialog> FileDialogOpenPanelPresenter::makeDialog(
    const core::OpenPanelRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(QApplication::activeWindow());
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // A folder dialog appears only when files are ruled out; a request that allows both gets a file
  // dialog.
  if (request.canChooseDirectories && !request.canChooseFiles) {
    dialog->setFileMode(QFileDialog::Directory);
  } else {
    dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                        : QFileDialog::ExistingFile);
  }
  // Patterns named by the request take precedence over the audio and video flags.
  if (!request.namePatterns.isEmpty()) {
    dialog->setNameFilter(request.namePatterns.join(QLatin1Char(' ')));
    return dialog;
  }
  const QStringList patterns = mediaNamePatterns(request.allowsAudio, request.allowsVideo);
  // Without any pattern no filter is set, so the dialog does not narrow the files by name.
  if (!patterns.isEmpty()) {
    const QString label = request.allowsVideo ? QStringLiteral("open_panel.filter.audio_and_video")
                                              : QStringLiteral("open_panel.filter.audio");
    dialog->setNameFilter(localizedFormat(label, patterns.join(QLatin1Char(' '))));
  }
  return dialog;
}

std::optional<QString> FileDialogOpenPanelPresenter::runOpenPanel(
    const core::OpenPanelRequest& request) {
  const auto dialog = makeDialog(request);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

FileDialogOpenPanelPresenter& openPanelPresenter() {
  static FileDialogOpenPanelPresenter presenter;
  return presenter;
}

}  // namespace ondara::app
