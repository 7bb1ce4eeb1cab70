#pragma once
// The review panel beside the timeline: a title before the first transcript, then the silence
// and Text AI tabs. Each tab shows its analysis error, its suggestion cards (with the bulk
// actions in the silence group), a loading row while its analysis runs, or a placeholder that
// carries the tab's action button. It follows the view model, the draft store and the stored
// silence parameters by itself; the screen calls refresh() after changing the timeline state.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/transcribe/logic/review_model.hpp"

class QHBoxLayout;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
class TranscriptionWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class PaintedButton;
class RoundedBox;
class SilenceParameterMenus;
class TranscriptEditSuggestionRow;

class TranscriptReviewPanel final : public QWidget {
  Q_OBJECT

 public:
  // `reviewTab` ("silence" or "ai") and `view` belong to the screen and outlive the panel.
  TranscriptReviewPanel(core::AppViewModel& viewModel, TimelineModel& timeline,
                        TranscribeWorkspaceDraftStore& store, TimelineViewState& view,
                        QString& reviewTab, core::UserDefaults& defaults,
                        QWidget* parent = nullptr);
  ~TranscriptReviewPanel() override;

  // Redraws everything from the view model, the draft store and the screen state.
  void refresh();
  void selectReviewTab(const QString& tab);
  // The two analyses; nothing while the button is disabled.
  void analyzeEdits();
  void detectSilence();
  ReviewModel reviewModel() const;

  // The pieces, for the screen's tests.
  struct Section {
    QWidget* root = nullptr;
    QHBoxLayout* headerAccessory = nullptr;
    QLabel* errorBanner = nullptr;
    QScrollArea* list = nullptr;
    QVBoxLayout* listLayout = nullptr;
    QWidget* loadingRow = nullptr;
    QWidget* placeholder = nullptr;
    QHBoxLayout* placeholderAccessory = nullptr;
    PaintedButton* actionButton = nullptr;
    QWidget* unitNotice = nullptr;
    QWidget* groupHeader = nullptr;
    PaintedButton* adoptAll = nullptr;
    PaintedButton* clearAll = nullptr;
    QLabel* emptyText = nullptr;
    QList<TranscriptEditSuggestionRow*> rows;
    QList<QString> rowIDs;
  };
  const Section& silenceSection() const { return silence_; }
  const Section& aiSection() const { return ai_; }
  QLabel* title() const { return title_; }
  QWidget* tabBar() const;
  PaintedButton* silenceTab() const { return silenceTab_; }
  PaintedButton* aiTab() const { return aiTab_; }
  QWidget* needsTranscriptState() const { return needsTranscript_; }
  SilenceParameterMenus* silenceParameterMenus() const { return menus_; }
  // Whether the tab's action sits in its header (else in the placeholder).
  bool showsDetectSilenceInHeader() const;
  bool showsAnalyzeEditsInHeader() const;

 Q_SIGNALS:
  // The panel changed the screen's timeline state (highlight, selection, scroll, tab).
  void viewStateChanged();

 private:
  friend struct ReviewPanelAnalysis;
  void buildSection(Section& section, bool isSilence);
  void refreshSection(Section& section, bool isSilence);
  void refreshList(Section& section, const QList<core::TranscriptEditSuggestion>& suggestions,
                   bool isSilence);
  // Sets the colours of the appearance shown now again: the title, the tabs and every piece
  // given to followLook().
  void refreshLook();
  void followLook(std::function<void()> apply);
  void changedViewState();
  const core::SidecarDisplayState& state() const;
  void finishEditAnalysis(const std::optional<core::TranscriptEditSuggestionResponse>& previous);
  void finishSilenceAnalysis(const std::optional<core::TranscriptEditSuggestionResponse>& previous);
  bool isAnalyzeEditsDisabled() const;
  bool isDetectSilenceDisabled() const;

  core::TranscriptionWorkspaceModel& viewModel_;
  TimelineModel& timeline_;
  TranscribeWorkspaceDraftStore& store_;
  TimelineViewState& view_;
  QString& reviewTab_;
  core::UserDefaults& defaults_;

  QLabel* title_ = nullptr;
  RoundedBox* tabBar_ = nullptr;
  PaintedButton* silenceTab_ = nullptr;
  PaintedButton* aiTab_ = nullptr;
  QWidget* needsTranscript_ = nullptr;
  QStackedWidget* sections_ = nullptr;
  SilenceParameterMenus* menus_ = nullptr;
  Section silence_;
  Section ai_;
  bool refreshing_ = false;
  std::vector<std::function<void()>> lookFollowers_;
};

}  // namespace ondara::app
