#pragma once
// The transcript's plain text in a read-only, selectable, scrolling view that highlights the
// matches of a search: every match pale yellow, the selected one orange, scrolled into view with
// a short flash. The coordinator compares each new set of values with the last applied one, so
// the text is rebuilt only when the text, the trimmed query, the visibility, the locale or the
// appearance changed; moving between matches recolours two ranges.

#include <QLocale>
#include <QString>
#include <QTextEdit>
#include <optional>

#include "app/transcribe/logic/transcript_search.hpp"

class QTimer;

namespace ondara::app {

class SearchableTranscriptTextView final : public QTextEdit {
  Q_OBJECT

 public:
  struct Values {
    QString text;
    QString searchText;
    int selectedMatchIndex = 0;
    bool isSearchVisible = false;
    QLocale locale;
  };

  // What was applied last, and the current matches.
  struct Coordinator {
    QString previousText;
    QString previousSearchText;
    int previousSelectedMatchIndex = 0;
    bool previousIsSearchVisible = false;
    std::optional<QLocale> previousLocale;
    std::optional<QString> previousAppearance;
    QList<TextMatchRange> matches;
    // How often the text was rebuilt, two ranges recoloured, and a match scrolled to.
    int rebuildCount = 0;
    int recolourCount = 0;
    int scrollCount = 0;
  };

  explicit SearchableTranscriptTextView(const Values& values, QWidget* parent = nullptr);

  // Applies new values by the coordinator's rules.
  void apply(const Values& values);
  const Coordinator& coordinator() const { return coordinator_; }
  // The match drawn orange, by the clamp rule; none without matches.
  std::optional<qsizetype> selectedMatch() const;
  // "dark" or "light", the window's appearance.
  QString appearanceName() const;

 private:
  void rebuild(const QString& text, int selectedIndex);
  void updateHighlights(int selectedIndex);
  void scrollToMatch(int selectedIndex);
  void scrollRangeIntoView(int start, int end);

  Coordinator coordinator_;
  Values last_;
  std::optional<qsizetype> flashing_;
  QTimer* flashTimer_;
};

// The index clamped to the matches: 0 below, the last one above; none without matches.
std::optional<qsizetype> clampedMatchIndex(int index, qsizetype count);

}  // namespace ondara::app
