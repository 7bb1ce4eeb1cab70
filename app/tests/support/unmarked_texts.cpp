/*
 * Collects the texts that widgets show and reports those with letters outside the pseudo
 * language's markers. `shownTexts` gathers the candidates of one widget, `unmarkedPart` strips
 * what the string tables supplied, and a letter in the remainder makes a report line.
 * `unmarkedTexts` does this for a widget tree and `unmarkedTextsOnScreen` for the visible windows,
 * dropping repeated lines.
 */
#include "support/unmarked_texts.hpp"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <algorithm>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app::test {
namespace {

// Works on whole code points, so letters stored as surrogate pairs count too. Digits, spaces and
// punctuation do not, which lets a text such as "12:30" pass without markers.
bool containsLetter(const QString& text) {
  const QList<uint> scalars = text.toUcs4();
  return std::any_of(scalars.begin(), scalars.end(), [](uint c) { return QChar::isLetter(c); });
}

// Item views show at most this many rows of a level; the rest repeat the same texts.
constexpr int kRowsPerLevel = 200;

void modelTexts(const QAbstractItemModel& model, const QModelIndex& parent, int depth,
                QStringList& texts) {
  const int rows = std::min(model.rowCount(parent), kRowsPerLevel);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < model.columnCount(parent); ++column) {
      const QModelIndex index = model.index(row, column, parent);
      texts << index.data(Qt::DisplayRole).toString() << index.data(Qt::ToolTipRole).toString();
      // Children are looked for under column 0, where Qt models conventionally hang them. The top
      // level has depth 0, so at most five levels are read, which also bounds the walk in a very
      // deep model.
      if (column == 0 && depth < 4) modelTexts(model, index, depth + 1, texts);
    }
  }
}

// Submenus are followed recursively, so their entries are found without the menu being opened.
void actionTexts(const QList<QAction*>& actions, QStringList& texts) {
  for (const QAction* action : actions) {
    if (action->isSeparator() || !action->isVisible()) continue;
    texts << action->text();
    // Without a tooltip of its own an action derives one from its text, which would list the same
    // words twice.
    if (action->toolTip() != action->text()) texts << action->toolTip();
    if (const QMenu* menu = action->menu()) actionTexts(menu->actions(), texts);
  }
}

// The texts `widget` itself shows.
QStringList shownTexts(const QWidget& widget) {
  const QString tip = widget.toolTip();
  // Markup is reduced to its plain text first; otherwise the letters of tag names would count as
  // unmarked text.
  QStringList texts{Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText()
                                             : tip};
  if (widget.isWindow()) texts << widget.windowTitle();
  // The first matching class decides and the rest of the chain is skipped. Tooltip, window title
  // and actions are handled outside the chain because a widget of another kind can have them too.
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    const QString text = label->text();
    texts << (Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText()
                                        : text);
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    texts << button->text();
  } else if (const auto* line = qobject_cast<const QLineEdit*>(&widget)) {
    texts << line->placeholderText();  // the text itself is the user's
  } else if (const auto* edit = qobject_cast<const QTextEdit*>(&widget)) {
    // As with the line edit, the content is left out and just the placeholder is checked.
    texts << edit->placeholderText();
  } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&widget)) {
    texts << plain->placeholderText();
  } else if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
    texts << group->title();
  } else if (const auto* tabs = qobject_cast<const QTabBar*>(&widget)) {
    for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i) << tabs->tabToolTip(i);
  } else if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
    // Entries are read from the closed box as well, so a text does not have to be the current
    // choice to be found.
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  } else if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget)) {
    if (view->model()) modelTexts(*view->model(), view->rootIndex(), 0, texts);
  }
  // A menu's entries are its actions; other widgets, such as tool bars, get here when actions were
  // added to them.
  if (qobject_cast<const QMenu*>(&widget) || !widget.actions().isEmpty())
    actionTexts(widget.actions(), texts);
  return texts;
}

QString unmarkedLine(const QWidget& widget, const QString& text) {
  return QStringLiteral("%1 %2: %3")
      .arg(QString::fromLatin1(widget.metaObject()->className()), widget.objectName(), text);
}

}  // namespace

// Keeps the characters at nesting depth zero. With [ and ] standing for the markers, "[a [b] c] d"
// leaves " d". A closing marker without an opening one is dropped and the depth stays at 0; an
// opening one that is not closed hides the rest of the text.
QString unmarkedPart(const QString& text) {
  QString rest;
  int depth = 0;
  for (const QChar c : text) {
    if (c == QChar(kPseudoOpen)) {
      ++depth;
    } else if (c == QChar(kPseudoClose)) {
      depth = std::max(0, depth - 1);
    } else if (depth == 0) {
      rest += c;
    }
  }
  return rest;
}

QStringList unmarkedTexts(const QWidget& root) {
  QStringList lines;
  QList<const QWidget*> widgets{&root};
  for (const QWidget* child : root.findChildren<QWidget*>()) widgets << child;
  for (const QWidget* widget : widgets) {
    // Visibility is judged relative to `root`, so a tree that has not been shown yet can be
    // checked. The root itself is included even when hidden.
    if (widget != &root && !widget->isVisibleTo(&root)) continue;
    for (const QString& text : shownTexts(*widget)) {
      // The line carries the whole text, marked parts included, so that it can be recognised on
      // screen.
      if (containsLetter(unmarkedPart(text))) lines << unmarkedLine(*widget, text);
    }
  }
  return lines;
}

QStringList unmarkedTextsOnScreen() {
  QStringList lines;
  QSet<QString> seen;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    for (const QString& line : unmarkedTexts(*window)) {
      // A dialog with a parent is reached twice, as a window and as its parent's child, so its
      // lines would repeat. Equal lines from different widgets merge as well.
      if (!seen.contains(line)) lines << line;
      seen.insert(line);
    }
  }
  return lines;
}

}  // namespace ondara::app::test
