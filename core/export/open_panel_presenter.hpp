#pragma once
// The desktop's modal open panel, as the core asks for it. The application implements it with
// its file dialog; tests fake it.

#include <QString>
#include <QStringList>
#include <optional>

namespace ondara::core {

struct OpenPanelRequest {
  // The panel lists audio files, video files or both.
  bool allowsAudio = true;
  bool allowsVideo = true;
  bool allowsMultipleSelection = false;
  bool canChooseDirectories = false;
  bool canChooseFiles = true;
  // When set, the panel lists files matching these patterns ("*.txt") instead of media.
  QStringList namePatterns;
};

class OpenPanelPresenter {
 public:
  virtual ~OpenPanelPresenter() = default;
  // Runs the panel modally; the chosen file's absolute path, none when cancelled.
  virtual std::optional<QString> runOpenPanel(const OpenPanelRequest& request) = 0;
};

}  // namespace ondara::core
