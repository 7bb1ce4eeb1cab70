#pragma once
// The texts and values voice design sends with a preview or a save: the description with its
// identity note, the summary, the preview fingerprint that ties a preview to its draft, the
// sampling values per origin model, which preview files the application may delete, and the
// errors the design operations publish. Stateless.

#include <QString>
#include <optional>

#include "core/api/errors.hpp"
#include "core/viewmodel/display_records.hpp"

namespace ondara::core {

struct SidecarDisplayState;

// The trimmed description, followed for a non-empty gender by
// "\nVoice identity note: aim for a <gender in lower case>-coded delivery when that fits the
// prompt.".
QString designTextWithIdentityNote(const QString& description, const QString& gender);

// The trimmed design text when it has at most 160 characters, else its first 157 and "...".
QString voiceDesignSummary(const QString& designText);

// origin + "\n--\n" + sample text + "\n--\n" + design text.
QString voiceDesignPreviewFingerprint(const VoiceDesignDraft& draft);

// What a preview or a save of a draft sends: fixed sampling and the state's steps and CFG scale
// for "voxcpm" and "omnivoice", the state's sampling and no steps for any other origin.
struct VoiceDesignSampling {
  double temperature = 0.9;
  double topP = 1.0;
  double repetitionPenalty = 1.05;
  std::optional<qint64> steps;
  std::optional<double> cfgScale;

  bool operator==(const VoiceDesignSampling&) const = default;
};
VoiceDesignSampling voiceDesignSampling(const QString& originModelID,
                                        const SidecarDisplayState& state);

// Whether the application may delete `path` as a temporary preview: a regular file whose real
// folder is `temporaryFolder` and whose name begins "voice-design-preview-",
// "voice-design-replay-" or "voice-preview-". Any other folder named "temp" may be the user's
// own, so its files are kept; the engine prunes its own previews.
bool isTemporaryVoicePreviewFile(const QString& path, const QString& temporaryFolder);

enum class VoiceDesignIssue {
  sampleRequired,
  instructionsRequired,
  draftMissingForPreview,
  draftMissingForSave,
  nameRequired,
  previewRequired,
};
SidecarUserError voiceDesignError(VoiceDesignIssue issue);

}  // namespace ondara::core
