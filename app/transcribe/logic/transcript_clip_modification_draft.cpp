/*
 * Maps clip modification modes to text and back; the parser compares against the writer's own
 * output, so the two spellings cannot drift apart.
 */
#include "app/transcribe/logic/transcript_clip_modification_draft.hpp"

namespace ondara::app {

QString rawValue(TranscriptClipModificationMode mode) {
  switch (mode) {
    case TranscriptClipModificationMode::text:
      return QStringLiteral("text");
    case TranscriptClipModificationMode::regenerate:
      return QStringLiteral("regenerate");
    case TranscriptClipModificationMode::rerecord:
      return QStringLiteral("rerecord");
  }
  return {};
}

std::optional<TranscriptClipModificationMode> transcriptClipModificationMode(const QString& raw) {
  // A new mode must be added to this list as well, or its text will not parse back.
  for (const auto mode :
       {TranscriptClipModificationMode::text, TranscriptClipModificationMode::regenerate,
        TranscriptClipModificationMode::rerecord}) {
    if (raw == rawValue(mode)) return mode;
  }
  return std::nullopt;
}

}  // namespace ondara::app
