#pragma once
// What the core asks of the desktop around it: a modal save panel (with an optional format menu)
// and the file browser. The application implements both; tests fake them.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/export/audio_export_format.hpp"

namespace ondara::core {

struct SavePanelRequest {
  // The name field's first text ("ondara-speech.wav").
  QString fileName;
  // The format menu's entries; empty for a panel without one.
  QList<AudioExportFormat> formats;
  qsizetype selectedFormatIndex = 0;
  // With a format menu: the name field's text after the menu changed to a format.
  std::function<QString(AudioExportFormat)> fileNameForFormat;
  bool canCreateDirectories = true;
  bool showsExtension = true;
};

struct SavePanelChoice {
  // The path as chosen (absolute).
  QString path;
  // The index selected in the format menu when the panel closed.
  qsizetype selectedFormatIndex = 0;
};

class SavePanelPresenter {
 public:
  virtual ~SavePanelPresenter() = default;
  // Runs the panel modally; none when the user cancelled or chose nothing.
  virtual std::optional<SavePanelChoice> runSavePanel(const SavePanelRequest& request) = 0;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Opens a folder in the file browser; false when nothing could open it.
  virtual bool openFolder(const QString& path) = 0;
  // Shows the file's folder with the file selected (or the folder alone).
  virtual void revealFile(const QString& path) = 0;
};

}  // namespace ondara::core
