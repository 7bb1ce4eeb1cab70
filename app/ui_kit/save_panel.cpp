/*
 * Runs the save dialog for a core::SavePanelRequest and reaches the desktop's file browser.
 * runSavePanel has makeDialog turn the request into a QFileDialog; when the request offers
 * formats, makeDialog also builds the format menu, whose changes rewrite the dialog's filter and
 * proposed name through a callback. The accepted path and the menu's index come back as a
 * SavePanelChoice, and a cancelled dialog gives nullopt.
 */
#include "app/ui_kit/save_panel.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QUrl>

#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

using core::AudioExportFormat;

// An empty `formats` is replaced by core::allAudioExportFormats(), so the menu follows formats_
// and not the argument. popupButton_ only points into the view and does not own the menu.
AudioExportSaveAccessoryController::AudioExportSaveAccessoryController(
    QList<AudioExportFormat> formats, AudioExportFormat selected, QString defaultBaseName,
    std::function<void(AudioExportFormat, const QString&)> onChange)
    : formats_(formats.isEmpty() ? core::allAudioExportFormats() : std::move(formats)),
      defaultBaseName_(std::move(defaultBaseName)),
      onChange_(std::move(onChange)),
      accessoryView_(std::make_unique<QWidget>()) {
  accessoryView_->setFixedSize(320, 34);
  auto* label = new QLabel(localizedString(QStringLiteral("save_panel.format_label")));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFixedWidth(labelWidth);
  setLookTextColor(*label, [] { return tones::secondaryText(currentColorScheme()); });
  popupButton_ = new QComboBox;
  popupButton_->setFixedWidth(popupWidth);
  for (AudioExportFormat format : formats_) popupButton_->addItem(core::label(format));
  // A `selected` that is not in the list gives -1 and falls back to the first entry.
  const qsizetype index = formats_.indexOf(selected);
  popupButton_->setCurrentIndex(index < 0 ? 0 : static_cast<int>(index));
  auto* stack = new QHBoxLayout(accessoryView_.get());
  stack->setContentsMargins(12, 0, 12, 0);
  stack->setSpacing(12);
  stack->addWidget(label, 0, Qt::AlignVCenter);
  stack->addWidget(popupButton_, 0, Qt::AlignVCenter);
  stack->addStretch(1);
  // Connected after setCurrentIndex, so filling the menu and setting its first choice does not
  // call onChange_.
  connect(popupButton_, &QComboBox::currentIndexChanged, this,
          &AudioExportSaveAccessoryController::formatChanged);
}

AudioExportFormat AudioExportSaveAccessoryController::selectedFormat() const {
  const int index = popupButton_->currentIndex();
  return index >= 0 && index < formats_.size() ? formats_[index] : AudioExportFormat::wav;
}

void AudioExportSaveAccessoryController::formatChanged(int) {
  const AudioExportFormat format = selectedFormat();
  // The name is rebuilt from the default base name, so a name typed into the dialog is replaced
  // when the format changes.
  if (onChange_) onChange_(format, defaultBaseName_ + QLatin1Char('.') + core::rawValue(format));
}

std::unique_ptr<QFileDialog> FileDialogSavePanelPresenter::makeDialog(
    const core::SavePanelRequest& request,
    std::unique_ptr<AudioExportSaveAccessoryController>& accessory) {
  auto dialog = std::make_unique<QFileDialog>(QApplication::activeWindow());
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setOption(QFileDialog::ShowDirsOnly, false);
  if (!request.canCreateDirectories) dialog->setOption(QFileDialog::ReadOnly);
  dialog->selectFile(request.fileName);
  // Without formats the accessory stays null, which runSavePanel reads as index 0.
  if (request.formats.isEmpty()) {
    const QString& extension = request.allowedExtension;
    if (extension.isEmpty()) return dialog;
    if (QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension).isEmpty()) {
      // No file type is known for the extension: the panel allows any audio file.
      dialog->setNameFilter(localizedFormat(
          QStringLiteral("save_panel.filter.audio"),
          FileDialogOpenPanelPresenter::mediaNamePatterns(true, false).join(QLatin1Char(' '))));
      return dialog;
    }
    // For the extension "mid" the filter reads "MID (*.mid)"; the default suffix then completes a
    // name typed without one.
    dialog->setNameFilter(extension.toUpper() + QStringLiteral(" (*.") + extension +
                          QLatin1Char(')'));
    dialog->setDefaultSuffix(extension);
    return dialog;
  }

  // An index outside the list, such as 3 with two formats, falls back to 0. The list has at least
  // one entry here, as the empty case has returned above.
  const qsizetype selectedIndex =
      request.selectedFormatIndex >= 0 && request.selectedFormatIndex < request.formats.size()
          ? request.selectedFormatIndex
          : 0;
  const AudioExportFormat selected = request.formats[selectedIndex];
  QFileDialog* panel = dialog.get();
  dialog->setNameFilter(core::nameFilter(selected));
  accessory = std::make_unique<AudioExportSaveAccessoryController>(
      request.formats, selected, request.defaultBaseName,
      [panel](AudioExportFormat format, const QString& proposedName) {
        panel->setNameFilter(core::nameFilter(format));
        panel->selectFile(proposedName);
      });
  // The accessory sits below the dialog's own rows.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
    // release() hands the view to the grid, whose dialog becomes its parent and deletes it.
    // rowCount() is the index just past the last row, so the view gets a new row across all
    // columns.
    grid->addWidget(accessory->takeAccessoryView().release(), grid->rowCount(), 0, 1,
                    grid->columnCount());
  }
  return dialog;
}

std::optional<core::SavePanelChoice> FileDialogSavePanelPresenter::runSavePanel(
    const core::SavePanelRequest& request) {
  // Declared before the dialog, so it is destroyed after it: the menu's widget goes with the
  // dialog while the controller still exists.
  std::unique_ptr<AudioExportSaveAccessoryController> accessory;
  std::unique_ptr<QFileDialog> dialog = makeDialog(request, accessory);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  const QString path = dialog->selectedFiles().first();
  if (path.isEmpty()) return std::nullopt;
  // The index counts in the order of request.formats, which is also the order of the menu.
  const qsizetype index = accessory ? accessory->popupButton()->currentIndex() : 0;
  return core::SavePanelChoice{QFileInfo(path).absoluteFilePath(), index};
}

bool FreedesktopShell::openFolder(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void FreedesktopShell::revealFile(const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  // The call blocks for up to 3000 ms. An error reply, for instance when no file manager offers
  // the interface, or a timeout leads to opening the parent folder instead.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (reply.type() == QDBusMessage::ReplyMessage) return;
  openFolder(QFileInfo(path).absolutePath());
}

bool FreedesktopShell::openURL(const QUrl& url) { return QDesktopServices::openUrl(url); }

FileDialogSavePanelPresenter& savePanelPresenter() {
  static FileDialogSavePanelPresenter presenter;
  return presenter;
}

FreedesktopShell& desktopShell() {
  static FreedesktopShell shell;
  return shell;
}

}  // namespace ondara::app
