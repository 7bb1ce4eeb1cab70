#pragma once
// The composer's instructions panel: the instructions editor with its preset chips, and the
// OmniVoice and VoxCPM inline-tag palettes. The screen holds the texts and decides what shows.

#include <QFrame>
#include <QList>
#include <functional>

#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"

class QLabel;

namespace ondara::app {

class OndaraStableTextEditor;

// The composer's toggle of the instructions panel: the sliders symbol and the show or hide
// title, white on the accent where the model takes instructions or tags, neutral (or the accent
// on its tint while open) where it does not, dimmed where it offers nothing.
class SpeechInstructionsToggle final : public HoverTrackingButton {
  Q_OBJECT

 public:
  explicit SpeechInstructionsToggle(QWidget* parent = nullptr);
  // `panelOpen` is the screen's panel flag; `accepts` whether the model takes instructions or
  // inline tags; `offersNothing` whether the panel has nothing to show for it.
  void render(bool panelOpen, bool accepts, bool offersNothing);
  QColor inkColor() const;
  QColor fillColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  bool panelOpen_ = false;
  bool accepts_ = false;
  bool offersNothing_ = false;
};

// A chip of the panel: a preset (capsule) or an inline tag (rounded): the accent on its faint
// tint while enabled, the secondary ink on a faint fill while not.
class SpeechInstructionChip final : public HoverTrackingButton {
  Q_OBJECT

 public:
  enum class Shape { capsule, rounded };
  SpeechInstructionChip(const QString& title, Shape shape, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  Shape shape_;
};

class SpeechInstructionsPanel final : public AppShellPanel {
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
  // Shown over the editor while the instructions are blank.
  QLabel* placeholder_ = nullptr;
  QList<SpeechInstructionChip*> presetChips_;
  QWidget* omnivoiceTags_ = nullptr;
  QWidget* voxcpmTags_ = nullptr;
};

}  // namespace ondara::app
