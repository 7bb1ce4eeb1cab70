#pragma once
// The transcript card: title, find, collapse and copy buttons, the search bar and the text
// area: the searchable transcript text (the edited text once the draft edits something) or the
// empty state, dimmed under the transcribing card while a transcription runs.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <functional>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/searchable_transcript_text_view.hpp"
#include "app/transcribe/transcript_placeholders.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

class TranscriptCard final : public QFrame {
  Q_OBJECT

 public:
  // `showCopiedNotice` shows the success notice of a copy.
  TranscriptCard(const core::SidecarDisplayState& state, TranscribeWorkspaceDraftStore& store,
                 std::function<void(const QString&)> showCopiedNotice, QWidget* parent = nullptr);

  void refresh();
  void openTranscriptSearch();
  void closeTranscriptSearch();
  void selectNextTranscriptMatch();
  void selectPreviousTranscriptMatch();
  void copyTranscriptText();
  // Whether a media preview is shown beside the card (collapsing is then ignored).
  void setHasMediaPreview(bool hasPreview);
  // The transcription's smoothed percentage shown on the transcribing card.
  void setTranscribingPercent(std::optional<int> percent);

  QLineEdit& searchField() const { return *searchField_; }
  QLabel& counter() const { return *counter_; }
  SearchableTranscriptTextView& textView() const { return *textView_; }
  QWidget& emptyState() const { return *emptyState_; }
  // The card over the text area while transcribing.
  QFrame& transcribingCard() const { return *transcribingCard_; }
  TranscribingIndicator& transcribingIndicator() const { return *indicator_; }
  // The text area's content (empty state or text), dimmed while transcribing.
  QWidget& textContent() const { return *textContent_; }
  QToolButton& collapseButton() const { return *collapseButton_; }
  bool isSearchVisible() const { return isSearchVisible_; }
  bool isCollapsed() const { return isCollapsed_; }
  int selectionIndex() const { return selectionIndex_; }
  // Off where the screen around the card handles Ctrl+F itself (two shortcuts on one key
  // would cancel each other).
  void setFindShortcutEnabled(bool enabled);

 Q_SIGNALS:
  // The search's visibility, text or selection, or the collapse state, changed.
  void searchStateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QList<TextMatchRange> matches(const QString& text) const;
  void placeTranscribingCard();
  // The text area's fixed height, empty state included.
  void fixAreaHeight();
  // The fills, outlines and tints of the appearance shown now.
  void refreshLook();

  const core::SidecarDisplayState& state_;
  TranscribeWorkspaceDraftStore& store_;
  std::function<void(const QString&)> showCopiedNotice_;
  bool isSearchVisible_ = false;
  bool isCollapsed_ = false;
  bool hasMediaPreview_ = false;
  int selectionIndex_ = 0;
  QShortcut* findShortcut_;
  QToolButton* findButton_;
  QToolButton* collapseButton_;
  QLabel* collapseSymbol_;
  QLabel* collapseText_;
  QToolButton* copyButton_;
  QFrame* searchBar_;
  QLineEdit* searchField_;
  QLabel* searchSymbol_;
  QLabel* emptyHint_;
  QLabel* counter_;
  QToolButton* previousButton_;
  QToolButton* nextButton_;
  QToolButton* closeButton_;
  QFrame* textSurface_;
  QWidget* textContent_;
  QWidget* emptyState_;
  SearchableTranscriptTextView* textView_;
  QFrame* transcribingCard_;
  TranscribingIndicator* indicator_;
};

}  // namespace ondara::app
