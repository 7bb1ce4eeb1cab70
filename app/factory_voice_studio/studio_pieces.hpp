#pragma once
// The pieces the studio's details and action bars are made of: information cells, cards, the
// scrolling detail column, pill buttons, segments, the busy indicator, the item's feedback line
// and the action bar. None of them knows the screen.

#include <QList>
#include <QString>
#include <functional>
#include <utility>

#include "app/factory_voice_studio/logic/studio_rules.hpp"

class QLabel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace ondara::app {

class PillButton;
class SegmentedModeControl;

QWidget* makeInfoCell(const QString& labelKey, const QString& value, QWidget* parent);
// The label's font in the monospaced design, its size and weight kept.
void useMonospacedFont(QLabel& label);
// The information cells in an adaptive grid.
QWidget* makeInfoGrid(const QList<QWidget*>& cells, QWidget* parent);
QWidget* makeStudioCard(QWidget* parent, const QString& name);
// A detail's scrolling column (20 around, 100 more at the bottom, 18 apart).
struct DetailScroll {
  QScrollArea* scroll;
  QWidget* content;
  QVBoxLayout* column;
};
DetailScroll makeDetailScroll(const QString& name, QWidget* parent);
// Puts `fresh` where `old` sits in its parent's column and discards `old`.
void replaceInColumn(QWidget& old, QWidget* fresh);
QWidget* makeFeedbackLabel(const ItemFeedback& feedback, QWidget* parent);
QWidget* makeBusyIndicator(QWidget* parent);
// A secondary pill unless `primary`.
PillButton* makeStudioButton(const QString& symbol, const QString& textKey, const QString& name,
                             QWidget* parent, bool primary = false);
// Segments of one width filling the row, each a title key and an object name, the one at
// `selected` chosen (none for -1).
SegmentedModeControl* makeStudioSegments(const QList<std::pair<QString, QString>>& segments,
                                         int selected, QWidget* parent);
// An action bar: the busy indicator first while busy; actions are added to its row.
struct StudioActionBar {
  QWidget* bar;
  QHBoxLayout* row;
  // Adds a button that runs `action` when pressed.
  PillButton* add(const QString& symbol, const QString& textKey, const QString& name, bool enabled,
                  std::function<void()> action);
  // The flexible space and the item's feedback, last.
  QWidget* finish(const FeedbackBoard& feedback, const QString& itemID);
};
StudioActionBar makeStudioActionBar(const QString& name, bool busy, QWidget* parent);

}  // namespace ondara::app
