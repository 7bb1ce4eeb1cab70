// The composer's text import: a UTF-8 text file becomes its text.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringDecoder>

#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The whole text of a file, when it is UTF-8.
std::optional<QString> readImportedText(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

}  // namespace

std::unique_ptr<QFileDialog> SpeechWorkspaceScreen::importTextDialog() {
  core::OpenPanelRequest request;
  request.allowsAudio = false;
  request.allowsVideo = false;
  // The plain-text type's own patterns, with the usual extensions first.
  request.namePatterns = {QStringLiteral("*.txt"), QStringLiteral("*.text")};
  const QMimeType plainText = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain"));
  for (const QString& pattern : plainText.globPatterns()) {
    if (!request.namePatterns.contains(pattern)) request.namePatterns.append(pattern);
  }
  // The kit's panel, under the composer's own filter label.
  auto dialog = FileDialogOpenPanelPresenter::makeDialog(request);
  dialog->setNameFilter(localizedFormat(QStringLiteral("speech.composer.import_filter"),
                                        request.namePatterns.join(QLatin1Char(' '))));
  return dialog;
}

void SpeechWorkspaceScreen::importTextFile() {
  const auto dialog = importTextDialog();
  if (dialog->exec() != QDialog::Accepted) return;
  const QStringList files = dialog->selectedFiles();
  if (!files.isEmpty() && !files.first().isEmpty()) importTextFileAt(files.first());
}

void SpeechWorkspaceScreen::importTextFileAt(const QString& path) {
  // Read here, before anything else runs: the text is the composer's when this returns, and
  // nothing typed afterwards can be overwritten by a read that finishes later.
  const std::optional<QString> imported = readImportedText(path);
  if (!imported) return;
  composerInputText_ = *imported;
  services_.setInputText(*imported);
  refresh();
}

}  // namespace ondara::app
