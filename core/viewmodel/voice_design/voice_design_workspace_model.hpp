#pragma once
// The voice design workspace: settings, drafts, previews and saving; one part of the
// application view model (app_view_model.hpp).

#include <QSet>
#include <QUrl>

#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/display_records.hpp"

namespace ondara::core {

class VoiceDesignWorkspaceModel : public virtual AppViewModelBase {
 public:
  // -- Voice design (core/viewmodel/voice_design/voice_design_workspace.cpp) --
  void setVoiceDesignName(const QString& name);
  void setVoiceDesignGender(const QString& gender);
  // Also remembers the selections.
  void setVoiceDesignLanguage(const QString& language);
  // Each given value is clamped: temperature 0.6...1.3, top-p 0.7...1.0, penalty 1.0...1.3.
  void setVoiceDesignSampling(std::optional<double> temperature, std::optional<double> topP,
                              std::optional<double> repetitionPenalty);
  // Clamped to 4...64.
  void setVoiceDesignSteps(qint64 steps);
  // Clamped to 0...4.
  void setVoiceDesignCFGScale(double scale);
  void setOmniVoiceTags(const QSet<QString>& tags);
  void setVoiceDesignStyleTags(const QString& tags);
  void setVoiceDesignInputText(const QString& text);
  void setVoiceDesignInstructions(const QString& text);
  // Another origin drops the draft and its preview; every call applies the origin's defaults
  // and remembers the selections.
  void setVoiceDesignOriginModelID(const QString& modelID);
  // The language (and with it the origin) a fresh voice design starts with.
  void prepareVoiceDesignForTargetLanguage(const std::optional<QString>& target);
  void prepareVoiceCloneForTargetLanguage(
      const std::optional<QString>& target,
      const std::function<bool(const QString&)>& supportsLanguage);
  // Also remembers the selections.
  void setVoiceCloneLanguage(const QString& language);
  // Asks the text AI for a name (the fallback name when it gives none); never publishes errors.
  QCoro::Task<void> randomizeVoiceDesignName();
  void clearVoiceDesignDraft();
  // Drops the name, the draft and its preview; the design settings stay.
  void resetVoiceDesignDraftState();
  bool hasVoiceDesignDraftContent() const;
  // A new draft from the design settings, then its preview.
  QCoro::Task<void> generateVoiceDesignDraft();
  QCoro::Task<void> previewVoiceDesignSample();
  // Saves the previewed draft as a designed voice; true when it was saved.
  QCoro::Task<bool> saveVoiceDesignToLibrary();
  // The OmniVoice tag text of the state's tags and language for a gender.
  QString omniVoiceDesignText(const QString& gender) const;
  // The latest preview's file when it was made from this draft and still exists.
  std::optional<QString> approvedVoiceDesignPreviewPath(const VoiceDesignDraft& draft) const;
  const std::optional<QUrl>& currentVoiceDesignPreviewAudioURL() const {
    return currentVoiceDesignPreviewAudioURL_;
  }
  const std::optional<QString>& currentVoiceDesignPreviewFingerprint() const {
    return currentVoiceDesignPreviewFingerprint_;
  }

 private:
  // Voice design working state (voice_design_workspace.cpp).
  // Stops a playing design preview and deletes its temporary file.
  void clearVoiceDesignPreview();
  std::optional<QUrl> currentVoiceDesignPreviewAudioURL_;
  std::optional<QString> currentVoiceDesignPreviewFingerprint_;
};

}  // namespace ondara::core
