#pragma once
// The desktop's open panel for media choices: a modal QFileDialog for one existing file whose
// type is audio or video.

#include <QFileDialog>
#include <memory>

#include "core/export/open_panel_presenter.hpp"

namespace ondara::app {

class FileDialogOpenPanelPresenter final : public core::OpenPanelPresenter {
 public:
  std::optional<QString> runOpenPanel(const core::OpenPanelRequest& request) override;
  // The dialog for `request`, set up but not shown.
  static std::unique_ptr<QFileDialog> makeDialog(const core::OpenPanelRequest& request);
  // "*.wav *.mp3 ..." of every audio and/or video type the system knows.
  static QStringList mediaNamePatterns(bool audio, bool video);
};

// The application's one open panel.
FileDialogOpenPanelPresenter& openPanelPresenter();

}  // namespace ondara::app
