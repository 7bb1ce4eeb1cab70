#pragma once
// The workspace checkpoint kept across an update relaunch: the user's unfinished input of the
// speech, voice design, voice clone, voice conversion and transcription workspaces, written to a
// file before the update relaunches the application and put back (then deleted) by the next
// launch. Only texts, source file locations, the multi-speaker script and the current
// voice-design draft are kept.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/viewmodel/display_state.hpp"

namespace ondara::core {

// A checkpoint that cannot be written, read or applied.
class WorkspaceCheckpointError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored checkpoint, its fields in the file's order.
struct UpdateWorkspaceCheckpoint {
  qint64 format = 1;
  // The text fields by their key ("input", "instructions", "designName", ...).
  QMap<QString, QString> text;
  // The source media locations by their key ("cloneAudio", ...), only those held.
  QMap<QString, QUrl> sources;
  QList<SpeechScriptSpeaker> speakers;
  QList<SpeechScriptBlock> blocks;
  bool multiBlock = false;
  std::optional<VoiceDesignDraft> voiceDesign;

  UpdateWorkspaceCheckpoint() = default;
  // Every text field (empty ones too), the sources that hold a location, the script and draft.
  explicit UpdateWorkspaceCheckpoint(const SidecarDisplayState& state);

  // Sets the stored texts and file sources (other locations are ignored), the script and the
  // draft. Throws WorkspaceCheckpointError, changing nothing, for a format other than 1.
  void apply(SidecarDisplayState& state) const;

  // The JSON text, members in the layout's order. Throws WorkspaceCheckpointError.
  std::string encoded() const;
  // Throws WorkspaceCheckpointError for a document that is not a checkpoint.
  static UpdateWorkspaceCheckpoint decoded(const QByteArray& bytes);
};

// Writes the checkpoint of `state` to `path`: the folder is created owner-only (0700), the file
// is replaced atomically and is never readable by others (0600). Throws
// WorkspaceCheckpointError.
void saveWorkspaceCheckpoint(const SidecarDisplayState& state, const QString& path);

// When a checkpoint exists at `path`: applies it to a copy of `current`, hands the copy to
// `publish` (one assignment) and deletes the file. A checkpoint that cannot be read, decoded or
// applied (format other than 1) throws WorkspaceCheckpointError and stays in place; a failed
// deletion throws after the state was published.
void restoreWorkspaceCheckpoint(const QString& path, const SidecarDisplayState& current,
                                const std::function<void(SidecarDisplayState)>& publish);

}  // namespace ondara::core
