// The composer's text import: a UTF-8 text file, read off the main thread, becomes its text.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The largest text file the composer imports. The file is read off the main thread and capped so
// that a huge file can neither freeze the window nor exhaust memory.
constexpr qint64 kMaximumImportBytes = 4 * 1024 * 1024;

// The text of a file, when it is UTF-8 of at most the import limit.
std::optional<QString> readImportedText(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || file.size() > kMaximumImportBytes) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.read(kMaximumImportBytes + 1);
  if (bytes.size() > kMaximumImportBytes) return std::nullopt;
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
  request.namePatterns = {QStringLiteral("*.txt"), QStringLiteral("*.text")};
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
  auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
  connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher] {
    const std::optional<QString> imported = watcher->result();
    watcher->deleteLater();
    if (!imported) return;
    composerInputText_ = *imported;
    services_.setInputText(*imported);
    refresh();
  });
  watcher->setFuture(QtConcurrent::run([path] { return readImportedText(path); }));
}

}  // namespace ondara::app
