#pragma once
// The voice conversion screen: the model row, the source and target cards, the convert action
// with its hint line, the progress panel or the result card, and the recent conversions column.
// It keeps view-local state only (progress smoothing, the one history request, the armed and
// running removals); every operation goes through its services table.

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/ui_kit/progress_smoothing.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/workspace_page.hpp"
#include "app/voice_library/voices_workspace_view.hpp"
#include "app/voice_swap/logic/voice_swap_rules.hpp"
#include "app/voice_swap/voice_swap_services.hpp"
#include "core/support/task_holder.hpp"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ondara::core {
class VoiceSwapWorkspaceModel;
}

namespace ondara::app {

class SwapPanel;
class SymbolButton;

struct VoiceSwapWorkspaceInputs {
  std::function<void()> openModelLibrary;
  std::function<void()> openVoiceLibrary;
};

class VoiceSwapWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  VoiceSwapWorkspaceView(core::AppViewModel& viewModel, VoiceSwapWorkspaceInputs inputs,
                         VoiceSwapWorkspaceServices services,
                         VoiceScreenEnvironment environment = {}, QWidget* parent = nullptr);
  ~VoiceSwapWorkspaceView() override;

  // The readiness facts of the current state.
  VoiceSwapReadiness readiness() const;
  const ProgressSmoothingState& conversionProgressSmoothing() const { return smoothing_; }
  double conversionProgressStageSpan() const;
  double displayedConversionProgress() const;
  std::optional<double> sourceDurationSeconds() const { return sourceDuration_; }
  bool hasRequestedVoiceSwapHistory() const { return hasRequestedHistory_; }
  const std::optional<QString>& pendingVoiceSwapRemovalID() const { return pendingRemovalID_; }
  const QSet<QString>& removingVoiceSwapIDs() const { return removingIDs_; }

  // The convert button's click: cancels while a conversion runs, else starts one.
  void pressConvertButton();
  // A remove control's click and the pointer leaving it.
  void pressRemove(const core::VoiceSwapHistoryEntry& entry);
  void leaveRemove(const core::VoiceSwapHistoryEntry& entry);

  // The named controls of the sections as drawn now (null when absent).
  SymbolButton* control(const QString& name) const;
  QString hintText() const;
  bool isProgressPanelShown() const;
  bool isResultCardShown() const;
  QString resultCaption() const;
  // The recent rows built so far (they are built as the list scrolls to them).
  int recentRowCount() const;
  QScrollArea* recentScrollArea() const { return recentScroll_; }

 private:
  void stateDidChange();
  // Draws the sections again in the kept frame: the left column's scroll area stays, with its
  // offset, and the focused control's new twin takes the focus.
  void rebuild();
  // The frame of the screen: the row, the left panel with its scroll area, built once.
  void buildFrame();
  // The play buttons take the shared player's state in place.
  void refreshPlayback();
  // What the drawn content was built from: a change of the progress alone redraws only the
  // progress panel's percentage and bar, and a change of what the screen does not show (other
  // models' downloads, speech generations) redraws nothing.
  struct ShownInputs {
    core::SidecarDisplayState state;
    VoiceSwapReadiness readiness;
    ColorScheme scheme;
    QColor accent;
    AppLanguage language;
  };
  ShownInputs currentInputs() const;
  // The part of the view model's state the screen shows.
  core::SidecarDisplayState shownState() const;
  bool onlyProgressChanged() const;
  void showProgress();
  void requestHistoryOnce();
  void probeSourceDuration();
  void tick();
  QWidget* modelRow(QWidget* parent);
  QWidget* sourceCard(QWidget* parent);
  QWidget* targetCard(QWidget* parent);
  QWidget* actionBlock(QWidget* parent);
  QWidget* progressPanel(QWidget* parent);
  QWidget* resultCard(QWidget* parent);
  QWidget* recentColumn(QWidget* parent);
  QWidget* recentRow(const core::VoiceSwapHistoryEntry& entry, QWidget* parent);
  // Builds the next rows once the recent list is scrolled to within a screenful of its end.
  void extendRecentRows(qsizetype atLeast = 0);
  QList<core::TTSModelOption> conversionModels() const;
  std::optional<core::TTSModelOption> conversionModel() const;
  std::optional<core::VoiceAsset> targetAsset() const;

  core::VoiceSwapWorkspaceModel& viewModel_;
  VoiceSwapWorkspaceInputs inputs_;
  VoiceSwapWorkspaceServices services_;
  VoiceScreenEnvironment environment_;
  ProgressSmoothingState smoothing_;
  bool hasRequestedHistory_ = false;
  // The history request while it waits; leaving the screen cancels it.
  core::TaskHolder historyRequest_;
  std::optional<QString> pendingRemovalID_;
  QSet<QString> removingIDs_;
  std::optional<QUrl> probedURL_;
  std::optional<double> sourceDuration_;
  bool wasConverting_ = false;
  std::optional<double> lastProgress_;
  std::uint64_t tickGeneration_ = 0;
  std::optional<ShownInputs> shown_;
  QWidget* content_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  SwapPanel* leftPanel_ = nullptr;
  QScrollArea* leftScroll_ = nullptr;
  QVBoxLayout* leftStack_ = nullptr;
  // The drawn sections of the left column and the recent column.
  QList<QWidget*> sections_;
  // The recent list: its entries in order, how many rows are built, and the offset to keep
  // across a rebuild.
  QList<core::VoiceSwapHistoryEntry> recentEntries_;
  QPointer<QScrollArea> recentScroll_;
  QPointer<QWidget> recentList_;
  qsizetype recentBuilt_ = 0;
  std::optional<int> recentOffset_;
  QLabel* percent_ = nullptr;
  QWidget* bar_ = nullptr;
};

}  // namespace ondara::app
