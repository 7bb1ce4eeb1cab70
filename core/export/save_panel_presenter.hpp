#pragma once
// What the core asks of the desktop around it: a modal save panel (with an optional format menu),
// the file browser and the web browser. The application implements them; tests fake them.

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/export/audio_export_format.hpp"

namespace ondara::core {

struct SavePanelRequest {
  // The name field's first text ("ondara-speech.wav").
  QString fileName;
  // The format menu's entries; empty for a panel without one.
  QList<AudioExportFormat> formats;
  qsizetype selectedFormatIndex = 0;
  // With a format menu: the file name without extension ("ondara-speech"); a change of format
  // sets the name field to it with the new format's extension.
  QString defaultBaseName;
  bool canCreateDirectories = true;
  bool showsExtension = true;
  // Without a format menu: the one file type the panel allows, by its extension ("m4b"), added
  // to a name typed without one; any audio file when the desktop knows no type for the
  // extension; empty for any file.
  QString allowedExtension;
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
  // Opens a web address with the default browser when isOpenableExternalURL allows it; false
  // when refused or when nothing opened it.
  bool openExternalURL(const QUrl& url);

 protected:
  // Hands an address that passed the rule to the system.
  virtual bool openURL(const QUrl& url);
};

// The addresses the application hands to the system's URL handler: https with a host, or http to a
// loopback host. Anything else (file:, custom schemes, plain http elsewhere) could start another
// program or leave the machine unencrypted.
bool isOpenableExternalURL(const QUrl& url);
// Opens `url` through `shell` when both exist; an address refused or not opened is logged.
void openExternalURL(DesktopShell* shell, const std::optional<QUrl>& url);

}  // namespace ondara::core
