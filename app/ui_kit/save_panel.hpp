#pragma once
// The desktop side of exports and folder actions: a non-native file dialog as the save panel,
// with a "Format:" menu for audio, and the file browser through the desktop's services.

#include <QComboBox>
#include <QFileDialog>
#include <QObject>
#include <QWidget>
#include <functional>

#include "core/export/save_panel_presenter.hpp"

namespace ondara::app {

// The save panel's format menu: a right-aligned "Format:" label and a pop-up of the formats in a
// 320 by 34 point container. Every change hands on the format and the default base name with the
// format's extension.
class AudioExportSaveAccessoryController final : public QObject {
  Q_OBJECT
 public:
  static constexpr int labelWidth = 78;
  static constexpr int popupWidth = 132;

  AudioExportSaveAccessoryController(
      QList<core::AudioExportFormat> formats, core::AudioExportFormat selected,
      QString defaultBaseName,
      std::function<void(core::AudioExportFormat, const QString&)> onChange);

  const QList<core::AudioExportFormat>& formats() const { return formats_; }
  QComboBox* popupButton() const { return popupButton_; }
  // Owned by the controller until the panel takes it.
  QWidget* accessoryView() const { return accessoryView_.get(); }
  std::unique_ptr<QWidget> takeAccessoryView() { return std::move(accessoryView_); }
  // The format of the selected index; WAV outside the list.
  core::AudioExportFormat selectedFormat() const;

 public Q_SLOTS:
  void formatChanged(int index);

 private:
  QList<core::AudioExportFormat> formats_;
  QString defaultBaseName_;
  std::function<void(core::AudioExportFormat, const QString&)> onChange_;
  std::unique_ptr<QWidget> accessoryView_;
  QComboBox* popupButton_ = nullptr;
};

// The save panel as a modal QFileDialog (non-native, so that the format menu fits in).
class FileDialogSavePanelPresenter final : public core::SavePanelPresenter {
 public:
  std::optional<core::SavePanelChoice> runSavePanel(const core::SavePanelRequest& request) override;
  // The dialog for `request`, set up but not shown (the screenshot script shows it).
  static std::unique_ptr<QFileDialog> makeDialog(
      const core::SavePanelRequest& request,
      std::unique_ptr<AudioExportSaveAccessoryController>& accessory);
};

// Folders and web addresses through QDesktopServices; a file shown selected through the
// freedesktop file manager interface (org.freedesktop.FileManager1.ShowItems), else its folder
// opened.
class FreedesktopShell final : public core::DesktopShell {
 public:
  bool openFolder(const QString& path) override;
  void revealFile(const QString& path) override;

 protected:
  bool openURL(const QUrl& url) override;
};

// The application's one presenter and shell.
FileDialogSavePanelPresenter& savePanelPresenter();
FreedesktopShell& desktopShell();

}  // namespace ondara::app
