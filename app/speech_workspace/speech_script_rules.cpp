// The script panel's rules: what may run, what the status line and the speaker names read.
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/speech_workspace/speech_script_panel.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::app {

bool speechScriptIdle(const core::SidecarDisplayState& state) {
  return !state.isGenerating && !state.isGeneratingSpeechSegments && !state.isAnalyzingSpeechScript;
}

QString scriptSpeakerDisplayName(const QString& displayName, const QString& roleKind) {
  // The stored name is translated only while it is still the literal "Narrator"; a narrator given
  // another name falls through and keeps it.
  if (roleKind == QLatin1String("narrator") && displayName == QLatin1String("Narrator")) {
    return localizedString("speech.script.narrator");
  }
  const QString prefix = QStringLiteral("Speaker ");
  if (roleKind == QLatin1String("character") && displayName.startsWith(prefix)) {
    // For a character named "Speaker 03" the rest is "03", which parses to 3 and enters the
    // translated pattern as 3. "Speaker 3b" does not parse and "Speaker " leaves an empty rest, so
    // both stay as stored.
    const QString rest = displayName.mid(prefix.size());
    bool ok = false;
    const qint64 number = rest.toLongLong(&ok, 10);
    // toLongLong allows surrounding blanks; the rest must be digits with an optional sign.
    if (ok && !rest.isEmpty() && rest.trimmed() == rest) {
      return localizedFormat(QStringLiteral("speech.script.speaker_num"),
                             static_cast<long long>(number));
    }
  }
  return displayName;
}

bool canGenerateScriptBlock(const core::SpeechWorkspaceModel& viewModel,
                            const core::SpeechScriptBlock& block, bool selectedModelAvailable) {
  const auto& state = viewModel.state();
  if (!speechScriptIdle(state) || !engineIsUsable(state.phase) || !selectedModelAvailable) {
    return false;
  }
  const auto speaker = viewModel.speechScriptSpeaker(block.speakerID);
  // The speaker test must come first, since the voice test dereferences the result. A block whose
  // speaker is not found cannot be generated.
  return speaker && viewModel.speechScriptSpeakerVoiceIsAvailableForCurrentModel(*speaker) &&
         !block.text.trimmed().isEmpty();
}

bool canRegenerateScriptBlock(const core::SpeechWorkspaceModel& viewModel,
                              const core::SpeechScriptBlock& block, bool selectedModelAvailable) {
  const auto& state = viewModel.state();
  // A block without playable audio is refused even when it could be generated: its first audio
  // comes from generating the whole script, as the matching hint key says.
  return !state.isGenerating && !state.isGeneratingSpeechSegments &&
         canGenerateScriptBlock(viewModel, block, selectedModelAvailable) &&
         viewModel.playableSpeechScriptSegment(block.id).has_value();
}

QString scriptBlockRegenerateHintKey(const core::SpeechWorkspaceModel& viewModel,
                                     const core::SpeechScriptBlock& block) {
  const auto& state = viewModel.state();
  // The order decides when several reasons hold at once: a blank block without audio gets the hint
  // about generating the script, not the one about typing text.
  if (state.isGenerating || state.isGeneratingSpeechSegments) {
    return QStringLiteral("speech.script.help.wait_generation");
  }
  if (!viewModel.playableSpeechScriptSegment(block.id)) {
    return QStringLiteral("speech.script.help.generate_full_first");
  }
  if (block.text.trimmed().isEmpty()) return QStringLiteral("speech.script.help.type_text_first");
  const auto speaker = viewModel.speechScriptSpeaker(block.speakerID);
  if (speaker && !viewModel.speechScriptSpeakerVoiceIsAvailableForCurrentModel(*speaker)) {
    return QStringLiteral("speech.script.help.choose_compatible_voice");
  }
  // Reached when no rule above holds, also during analysis or without a usable engine or model, so
  // this key alone does not mean that canRegenerateScriptBlock() is true.
  return QStringLiteral("speech.script.help.regenerate_in_script");
}

std::optional<QString> scriptStatusKey(const core::SpeechWorkspaceModel& viewModel) {
  if (!viewModel.speechScriptHasUnsyncedChangesSinceLastGenerate()) return std::nullopt;
  return viewModel.state().isGeneratingSpeechSegments
             ? QStringLiteral("speech.script.changes_queued")
             : QStringLiteral("speech.script.updated");
}

int scriptBlockEditorHeight(const QString& text, int width, const QFont& font) {
  const QFontMetricsF metrics(font);
  // Each height is rounded up before its padding is added, so a fraction cannot cut the last line:
  // metrics of 15.3 give 16 + 16 = 32, a wrapped text of 45.5 gives 46 + 16 = 62, and 62 is
  // returned.
  const int lineHeight =
      static_cast<int>(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())) + 16;
  const int measureWidth = std::max(width - 20, 160);
  const double measured =
      editorWrappedTextHeight(text.isEmpty() ? QStringLiteral(" ") : text, font, measureWidth);
  const int textHeight = static_cast<int>(std::ceil(measured)) + 16;
  return std::max(lineHeight, textHeight);
}

bool scriptHasContent(const core::SidecarDisplayState& state) {
  // Two blocks or two speakers count as content even when every text is blank; a single block with
  // at most one speaker needs visible text.
  if (state.speechScriptBlocks.size() >= 2 || state.speechScriptSpeakers.size() >= 2) return true;
  return std::any_of(state.speechScriptBlocks.begin(), state.speechScriptBlocks.end(),
                     [](const auto& block) { return !block.text.trimmed().isEmpty(); });
}

bool canAnalyzeScript(const core::SidecarDisplayState& state) {
  return speechScriptIdle(state) && engineIsUsable(state.phase) && scriptHasContent(state);
}

bool canGenerateScript(const core::SpeechWorkspaceModel& viewModel, bool selectedModelAvailable) {
  const auto& state = viewModel.state();
  if (!speechScriptIdle(state) || !engineIsUsable(state.phase) || !selectedModelAvailable) {
    return false;
  }
  // One speaker in use without an available voice holds back the whole script, not just that
  // speaker's blocks.
  if (!viewModel.unavailableSpeechScriptSpeakersUsedByBlocks().isEmpty()) return false;
  if (!viewModel.speechScriptNeedsFullGenerate()) return false;
  // One block that can be generated is enough, so blank blocks among the others do not disable the
  // action.
  return std::any_of(state.speechScriptBlocks.begin(), state.speechScriptBlocks.end(),
                     [&](const auto& block) {
                       return canGenerateScriptBlock(viewModel, block, selectedModelAvailable);
                     });
}

}  // namespace ondara::app
