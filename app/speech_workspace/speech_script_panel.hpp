#pragma once
// The script mode's panel: the block list (speaker menu, editor and playback per block, add,
// split, merge and delete) and the action bar with analyse, clear and generate-all.

#include <QHash>
#include <QWidget>

#include "core/viewmodel/display_state.hpp"

class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class SpeechWorkspaceScreen;
class OndaraStableTextEditor;

// Whether one block can be generated now, and the panel's enabled tests.
bool canGenerateScriptBlock(const core::AppViewModel& viewModel,
                            const core::SpeechScriptBlock& block, bool selectedModelAvailable);
bool scriptHasContent(const core::SidecarDisplayState& state);
bool canAnalyzeScript(const core::SidecarDisplayState& state);
bool canGenerateScript(const core::AppViewModel& viewModel, bool selectedModelAvailable);
// "Speaker 03" reads as number 3 when the role is not the narrator's; any other name stays.
QString scriptSpeakerDisplayName(const QString& displayName, const QString& roleKind);

class SpeechScriptPanel final : public QWidget {
  Q_OBJECT

 public:
  SpeechScriptPanel(SpeechWorkspaceScreen& screen, QWidget* parent);

  void render();

 private:
  void rebuildRows();
  QWidget* row(const core::SpeechScriptBlock& block);
  void analyze();

  SpeechWorkspaceScreen& screen_;
  QString structure_;
  QWidget* list_;
  QVBoxLayout* rows_;
  QHash<QString, OndaraStableTextEditor*> editors_;
  QLabel* summary_;
  QLabel* status_;
  QPushButton* analyze_;
  QPushButton* clear_;
  QPushButton* generate_;
  QShortcut* shortcut_;
};

}  // namespace ondara::app
