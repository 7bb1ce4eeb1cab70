/*
 * Turns a voice design draft and the display state into the texts, sampling values and errors the
 * workspace works with. A description is trimmed first, then gets its identity note for a request
 * or is shortened into the draft's summary. The fingerprint is computed when a preview is
 * requested and again before a save, so that the two can be compared. The file check reads the
 * disk and decides whether a preview may be deleted, while the remaining functions depend on their
 * arguments alone. Errors are returned as values, and publishing them is left to the caller.
 */
#include "core/viewmodel/voice_design/voice_design_rules.hpp"

#include <QFileInfo>

#include "core/text/long_text_split.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::core {

QString designTextWithIdentityNote(const QString& description, const QString& gender) {
  const QString text = text::trimmedWhitespaceAndNewlines(description);
  const QString trimmedGender = text::trimmedWhitespaceAndNewlines(gender);
  // A gender of blanks counts as none and adds no note. " Female " is trimmed and lowercased, so
  // the note reads "aim for a female-coded delivery".
  if (trimmedGender.isEmpty()) return text;
  return text + QStringLiteral("\nVoice identity note: aim for a ") +
         text::lowercased(trimmedGender) +
         QStringLiteral("-coded delivery when that fits the prompt.");
}

QString voiceDesignSummary(const QString& designText) {
  const QString text = text::trimmedWhitespaceAndNewlines(designText);
  // Counts grapheme clusters rather than UTF-16 units, so an accented letter or a joined emoji
  // counts once. A text of 161 is cut to 157 plus three dots, which again makes 160.
  if (text::graphemeClusters(text).size() <= 160) return text;
  return text::prefixCharacters(text, 157) + QStringLiteral("...");
}

QString voiceDesignPreviewFingerprint(const VoiceDesignDraft& draft) {
  const QString separator = QStringLiteral("\n--\n");
  return draft.originModelID + separator + draft.sampleText + separator + draft.designText;
}

VoiceDesignSampling voiceDesignSampling(const QString& originModelID,
                                        const SidecarDisplayState& state) {
  VoiceDesignSampling sampling;
  // These origins keep the struct's fixed temperature, top-p and penalty, so values set earlier
  // for another origin are not sent with them.
  if (originModelID == QStringLiteral("voxcpm") || originModelID == QStringLiteral("omnivoice")) {
    sampling.steps = state.voiceDesignSteps;
    sampling.cfgScale = state.voiceDesignCFGScale;
    return sampling;
  }
  sampling.temperature = state.voiceDesignTemperature;
  sampling.topP = state.voiceDesignTopP;
  sampling.repetitionPenalty = state.voiceDesignRepetitionPenalty;
  return sampling;
}

bool isTemporaryVoicePreviewFile(const QString& path, const QString& temporaryFolder) {
  const QFileInfo file(path);
  // isFile() follows links, so a symbolic link to a regular file would pass without the separate
  // isSymLink() test.
  if (path.isEmpty() || temporaryFolder.isEmpty() || !file.isFile() || file.isSymLink()) {
    return false;
  }
  // Canonical paths resolve links and "..", so two spellings of one folder compare equal. A folder
  // that does not exist gives an empty path; without the isEmpty() test, two missing folders would
  // match. Files in subfolders are refused.
  const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
  const QString own = QFileInfo(temporaryFolder).canonicalFilePath();
  if (parent.isEmpty() || parent != own) return false;
  const QString name = file.fileName();
  return name.startsWith(QStringLiteral("voice-design-preview-")) ||
         name.startsWith(QStringLiteral("voice-design-replay-")) ||
         name.startsWith(QStringLiteral("voice-preview-"));
}

SidecarUserError voiceDesignError(VoiceDesignIssue issue) {
  switch (issue) {
    case VoiceDesignIssue::sampleRequired:
      return {QStringLiteral("voice_design_sample_required"),
              QStringLiteral("Voice Design needs a short reference script."),
              QStringLiteral("Add one or two lines of text that this voice should speak."),
              std::nullopt};
    case VoiceDesignIssue::instructionsRequired:
      return {QStringLiteral("voice_design_instructions_required"),
              QStringLiteral("Voice Design needs a voice description."),
              QStringLiteral("Describe the tone, pacing, identity, or emotional color you want."),
              std::nullopt};
    case VoiceDesignIssue::draftMissingForPreview:
      return {QStringLiteral("voice_design_draft_missing"),
              QStringLiteral("Generate a voice design draft before previewing."),
              QStringLiteral("Create the draft first, then try the play button again."),
              std::nullopt};
    // Shares its code with the preview case; the message and the hint tell the two apart.
    case VoiceDesignIssue::draftMissingForSave:
      return {QStringLiteral("voice_design_draft_missing"),
              QStringLiteral("Generate a voice design draft before saving."),
              QStringLiteral("Use the draft action to build the designed voice metadata first."),
              std::nullopt};
    case VoiceDesignIssue::nameRequired:
      return {QStringLiteral("voice_design_name_required"),
              QStringLiteral("Voice Design needs a name before saving."),
              QStringLiteral("Enter a voice name, or use the shuffle button to generate one."),
              std::nullopt};
    case VoiceDesignIssue::previewRequired:
      return {QStringLiteral("voice_design_preview_required"),
              QStringLiteral("Generate and approve a voice sample before saving it."),
              QStringLiteral(
                  "Preview the designed voice again, then save the result you want to keep."),
              std::nullopt};
  }
  // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
  // warn when a new issue has no text.
  return {QStringLiteral("voice_design_failed"), QStringLiteral("Voice Design failed."),
          std::nullopt, std::nullopt};
}

}  // namespace ondara::core
