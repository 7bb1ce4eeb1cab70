#pragma once
// The composer's instructions panel: the instructions editor with its preset chips, and the
// OmniVoice and VoxCPM inline-tag palettes. The screen holds the texts and decides what shows.

#include <QFrame>
#include <QList>
#include <functional>

#include "app/speech_workspace/speech_screen_rules.hpp"

namespace ondara::app {

class OndaraStableTextEditor;
class PillButton;

class SpeechInstructionsPanel final : public QFrame {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<QString()> instructions;
    std::function<void(const QString&)> setInstructions;
    // A preset chip's text, to apply to the instructions.
    std::function<void(const QString&)> applyPreset;
    std::function<void(const QString&)> insertInlineTag;
  };

  SpeechInstructionsPanel(Hooks hooks, QWidget* parent);

  // Shows the parts of `kind`, fading the panel in or out with `shown`.
  void render(SpeechInstructionsComposerKind kind, bool shown, bool supportsInstructions);

 private:
  Hooks hooks_;
  QWidget* field_ = nullptr;
  OndaraStableTextEditor* editor_ = nullptr;
  QList<PillButton*> presetChips_;
  QWidget* omnivoiceTags_ = nullptr;
  QWidget* voxcpmTags_ = nullptr;
};

}  // namespace ondara::app
