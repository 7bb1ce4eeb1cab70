#pragma once
// The transcription screen's main area below the setup bar. For now one card: the transcript's
// search field (while the search is shown) over its searchable text. It reports the height it
// would like for the transcript panel.

#include <QFrame>
#include <QLocale>
#include <functional>

#include "app/transcribe/searchable_transcript_text_view.hpp"

class QLabel;
class QLineEdit;

namespace ondara::app {

class WorkspaceMainArea final : public QFrame {
  Q_OBJECT

 public:
  struct Values {
    std::optional<QString> transcriptText;
    bool isSearchVisible = false;
    QString searchText;
    int selectedMatchIndex = 0;
    QLocale locale;
  };
  struct Actions {
    std::function<void(const QString&)> searchTextChanged;
    std::function<void(int)> selectMatch;
    std::function<void(double)> reportPanelHeight;
  };

  explicit WorkspaceMainArea(Actions actions, QWidget* parent = nullptr);
  void setValues(const Values& values);
  void focusSearchField();

  QLineEdit* searchField() const { return search_; }
  SearchableTranscriptTextView* textView() const { return text_; }
  // "n/m" of the selected match, empty without matches.
  QString matchCountText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Actions actions_;
  Values values_;
  QWidget* searchBar_;
  QLineEdit* search_;
  QLabel* count_;
  SearchableTranscriptTextView* text_;
};

}  // namespace ondara::app
