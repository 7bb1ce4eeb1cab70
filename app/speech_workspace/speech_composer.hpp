#pragma once
// The single-text composer: the editor with its placeholder and processed preview, the
// instructions panel below it, and the action row (import, counter, instructions toggle,
// generate). The screen holds the composer's text and decides what shows.

#include <QFrame>
#include <functional>
#include <optional>

#include "app/speech_workspace/speech_instructions_panel.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"

class QAbstractButton;
class QLabel;

namespace ondara::app {

class AppModalPanelControl;
class PillButton;
class ProcessedPreviewPlacement;

class SpeechComposerPanel final : public AppShellPanel {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<QString()> text;
    // The editor's write of the text.
    std::function<void(const QString&)> editText;
    std::function<TextRange()> selection;
    std::function<void(TextRange)> setSelection;
    std::function<void(bool)> setEditing;
    std::function<void(bool)> showProcessedPreview;
    std::function<void()> importText;
    std::function<void()> toggleInstructions;
    std::function<void()> submit;
  };

  // What the composer shows.
  struct View {
    QString text;
    bool canGenerate = false;
    bool busy = false;
    std::optional<QString> processedPreview;
    bool showingProcessedPreview = false;
    // The room the editor keeps free at its bottom for the processed preview's panel.
    double processedPreviewRoom = 0;
    double panelHeight = 0;
    double editorHeight = 0;
    // The instructions content's height while the instructions panel shows.
    std::optional<double> instructionsHeight;
    // How far the instructions' room is open (0 to 1); the stack's spill grows with it.
    double instructionsRoom = 1;
  };

  SpeechComposerPanel(Hooks hooks, SpeechInstructionsPanel::Hooks instructionsHooks,
                      QWidget* parent);
  ~SpeechComposerPanel() override;

  SpeechInstructionsPanel& instructionsPanel() const { return *instructionsPanel_; }
  void render(const View& view);
  // The toggle under the screen's panel flag, whether the model takes instructions or tags,
  // and whether the panel offers nothing for it.
  void renderInstructionsToggle(bool panelOpen, bool accepts, bool offersNothing, bool visible);

 protected:
  // The surface behind the panel draws it.
  void paintEvent(QPaintEvent*) override {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Hooks hooks_;
  PanelSurfaceBacking* surface_ = nullptr;
  // Sizes the editor to the frame's height and lays the stack over the frame, spilling beyond
  // each edge where it is taller.
  void placeEditorStack();

  QWidget* editorFrame_ = nullptr;
  QWidget* editorStack_ = nullptr;
  // The last render's heights: the panel (the frame's wish), the editor area, and the
  // instructions content with how far its room is open.
  int panelHeight_ = 0;
  int editorHeight_ = 0;
  std::optional<double> instructionsHeight_;
  double instructionsRoom_ = 0;
  QWidget* editorArea_ = nullptr;
  OndaraStableTextEditor* editor_ = nullptr;
  QLabel* placeholder_ = nullptr;
  QAbstractButton* previewPill_ = nullptr;
  QWidget* previewPanel_ = nullptr;
  QLabel* previewText_ = nullptr;
  ProcessedPreviewPlacement* previewPlacement_ = nullptr;
  SpeechInstructionsPanel* instructionsPanel_ = nullptr;
  AppModalPanelControl* importButton_ = nullptr;
  QLabel* counter_ = nullptr;
  SpeechInstructionsToggle* instructionsToggle_ = nullptr;
  PillButton* generateButton_ = nullptr;
};

}  // namespace ondara::app
