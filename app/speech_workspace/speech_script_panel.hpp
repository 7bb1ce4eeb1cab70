#pragma once
// The script mode's panel: the block list (speaker menu, editor, playback, regenerate or preview
// per block, add, split, merge and delete) with the analysing card over it, and the action bar
// with analyse, clear and generate-all.

#include <qcoro/qcorotask.h>

#include <QFont>
#include <QHash>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/speech_workspace/speech_workspace_services.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "core/viewmodel/display_state.hpp"

class QFrame;
class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace ondara::core {
class SpeechWorkspaceModel;
}

namespace ondara::app {

class PillButton;
class OndaraStableTextEditor;

// Whether one block can be generated now, and the panel's enabled tests.
bool canGenerateScriptBlock(const core::SpeechWorkspaceModel& viewModel,
                            const core::SpeechScriptBlock& block, bool selectedModelAvailable);
// Nothing generates, generates segments or analyses the script.
bool speechScriptIdle(const core::SidecarDisplayState& state);
bool scriptHasContent(const core::SidecarDisplayState& state);
bool canAnalyzeScript(const core::SidecarDisplayState& state);
bool canGenerateScript(const core::SpeechWorkspaceModel& viewModel, bool selectedModelAvailable);
// "Speaker 03" reads as number 3 when the role is not the narrator's; any other name stays.
QString scriptSpeakerDisplayName(const QString& displayName, const QString& roleKind);
// A block with its own audio that can be generated now can be regenerated.
bool canRegenerateScriptBlock(const core::SpeechWorkspaceModel& viewModel,
                              const core::SpeechScriptBlock& block, bool selectedModelAvailable);
// The key of the regenerate button's help text, by the first rule that holds.
QString scriptBlockRegenerateHintKey(const core::SpeechWorkspaceModel& viewModel,
                                     const core::SpeechScriptBlock& block);
// The status chip's key: absent without changes since the last generation.
std::optional<QString> scriptStatusKey(const core::SpeechWorkspaceModel& viewModel);

// A block editor's height for `text` in `font` at `width`: the larger of one line and the text
// wrapped at width − 20 (at least 160), each with 16 of padding, in whole points.
int scriptBlockEditorHeight(const QString& text, int width, const QFont& font);

// Tells `onHoverChanged` when the pointer enters or leaves its content; a repeated report of the
// same state tells nothing.
class ScriptHoverReader final : public QWidget {
  Q_OBJECT

 public:
  ScriptHoverReader(QWidget* content, std::function<void(bool)> onHoverChanged, QWidget* parent);
  bool isHovering() const { return isHovering_; }
  void setHovering(bool hovering);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<void(bool)> onHoverChanged_;
  bool isHovering_ = false;
};

// What the panel reads from and asks of the screen that holds it.
struct SpeechScriptPanelHost {
  core::SpeechWorkspaceModel& viewModel;
  const SpeechWorkspaceServices& services;
  // The block whose regenerate or preview runs, none when no block operation runs.
  std::function<std::optional<QString>()> generatingScriptBlockID;
  std::function<void(std::optional<QString>)> setGeneratingScriptBlockID;
  std::function<void(bool)> setShowingScriptAnalysisConfirmation;
  std::function<void()> refresh;
};

class SpeechScriptPanel final : public AppShellPanel {
  Q_OBJECT

 public:
  SpeechScriptPanel(SpeechScriptPanelHost host, QWidget* parent);

  void render();
  // Runs one block's regenerate or preview unless a block operation runs already; the row shows
  // the generating card until it returns.
  void runScriptBlockOperation(const QString& blockID,
                               std::function<QCoro::Task<void>(QString)> operation);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The surface behind the panel draws it.
  void paintEvent(QPaintEvent*) override {}

 private:
  // The parts of a row that follow the state without a rebuild.
  struct RowControls {
    QWidget* body = nullptr;
    QWidget* toolbar = nullptr;
    PillButton* play = nullptr;
    PillButton* regenerate = nullptr;
    PillButton* preview = nullptr;
    PillButton* split = nullptr;
    PillButton* merge = nullptr;
    PillButton* remove = nullptr;
    QWidget* generating = nullptr;
    QPushButton* speaker = nullptr;
  };
  // Puts the list in the blocks' order: a block keeps its row (its editor, focus, caret and
  // hover), a new one gets a stand-in of its estimated height until it comes into view.
  void syncRows();
  // Builds the rows whose stand-ins lie in or near the visible part of the list.
  void buildVisibleRows();
  QWidget* row(const core::SpeechScriptBlock& block);
  // The speaker menu's entries and label for the block, built again only when they change.
  void renderSpeakerMenu(QPushButton& button, const core::SpeechScriptBlock& block);
  QWidget* addBlockControl(const QString& blockID);
  void renderRow(const core::SpeechScriptBlock& block, const RowControls& controls);
  // Gives a block editor the height its whole text takes at its present width.
  static void fitEditor(OndaraStableTextEditor& editor);
  void analyze();
  // The status chip's text, symbol and colours from the state and the appearance.
  void renderStatus();

  SpeechScriptPanelHost host_;
  QString structure_;
  QWidget* list_;
  QVBoxLayout* rows_;
  QHash<QString, OndaraStableTextEditor*> editors_;
  QHash<QString, RowControls> rowControls_;
  // Per block: its built row or its stand-in, and its add strip.
  QHash<QString, QWidget*> builtRows_;
  QHash<QString, QWidget*> pendingRows_;
  QHash<QString, QWidget*> addControls_;
  // A built row's height beyond its editor, for the stand-ins' estimate.
  int rowChromeHeight_ = 40;
  // The caret each block's editor last reported (its location splits the block there).
  QHash<QString, qsizetype> cursorLocations_;
  QWidget* analysisOverlay_;
  QWidget* scroll_;
  QLabel* summary_;
  QFrame* status_;
  QLabel* statusIcon_;
  QLabel* statusText_;
  PillButton* analyze_;
  PillButton* clear_;
  PillButton* generate_;
  QShortcut* shortcut_;
};

}  // namespace ondara::app
