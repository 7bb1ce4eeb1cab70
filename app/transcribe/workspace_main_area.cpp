/*
 * Stacks a search bar above the transcript text and keeps both in line with the values handed in.
 * State comes in through setValues(), which fills the field, the text view and the match count in
 * turn. Typing, Return and height changes go out through the optional callbacks in actions_.
 * Return only reports the wanted match index; the selection shown follows once that index comes
 * back through setValues().
 */
#include "app/transcribe/workspace_main_area.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

WorkspaceMainArea::WorkspaceMainArea(Actions actions, QWidget* parent)
    : QFrame(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("transcribe.mainArea"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(10);
  searchBar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(searchBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  search_ = new QLineEdit(searchBar_);
  search_->setObjectName(QStringLiteral("transcribe.search.field"));
  search_->setPlaceholderText(localizedString(QStringLiteral("transcribe.search.placeholder")));
  search_->setClearButtonEnabled(true);
  const QColor ink = adaptiveForegroundColor(AppearanceContext::shared().scheme());
  search_->setStyleSheet(
      QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; "
                     "border-radius: 8px; padding: 4px 8px; }")
          .arg(styleSheetColor(ink), styleSheetColor(withOpacity(ink, 0.04)),
               styleSheetColor(withOpacity(ink, 0.12))));
  bar->addWidget(search_, 1);
  count_ = plainTextLabel(QString(), searchBar_, false);
  count_->setObjectName(QStringLiteral("transcribe.search.count"));
  bar->addWidget(count_);
  layout->addWidget(searchBar_);
  searchBar_->hide();
  text_ = new SearchableTranscriptTextView({}, this);
  text_->setObjectName(QStringLiteral("transcribe.transcriptText"));
  layout->addWidget(text_, 1);

  // textEdited fires for the user's typing but not for setText(), so the text written by
  // setValues() is not reported back as a new search.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (actions_.searchTextChanged) actions_.searchTextChanged(text);
  });
  // Return steps to the next match, wrapping.
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    const auto count = text_->coordinator().matches.size();
    // The zero check also guards the modulo below. With 3 matches and index 2 selected, (2 + 1) %
    // 3 gives 0, the first match.
    if (count == 0 || !actions_.selectMatch) return;
    const auto current = text_->selectedMatch().value_or(0);
    actions_.selectMatch(static_cast<int>((current + 1) % count));
  });
}

void WorkspaceMainArea::setValues(const Values& values) {
  values_ = values;
  // Without a transcript the bar stays hidden even when search is switched on.
  searchBar_->setVisible(values.isSearchVisible && values.transcriptText.has_value());
  // Written only when different, because setText() would move the cursor to the end while the user
  // types in the middle.
  if (search_->text() != values.searchText) search_->setText(values.searchText);
  text_->apply({values.transcriptText.value_or(QString()), values.searchText,
                values.selectedMatchIndex, values.isSearchVisible, values.locale});
  // Has to come after apply(), as the count is read from the text view's matches.
  count_->setText(matchCountText());
}

QString WorkspaceMainArea::matchCountText() const {
  const auto count = text_->coordinator().matches.size();
  const auto selected = text_->selectedMatch();
  if (!values_.isSearchVisible || count == 0 || !selected) return QString();
  // The index is zero-based and shown from one: index 0 of 5 matches reads "1/5".
  return QStringLiteral("%1/%2").arg(*selected + 1).arg(count);
}

void WorkspaceMainArea::focusSearchField() {
  search_->setFocus(Qt::ShortcutFocusReason);
  // Selecting the old search text lets the next keystroke replace it.
  search_->selectAll();
}

void WorkspaceMainArea::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Runs on every resize, so a change of width alone reports the same height again.
  if (actions_.reportPanelHeight) actions_.reportPanelHeight(height());
}

}  // namespace ondara::app
