#pragma once
// The detail of the selected staged record (header, information cells, editor card, reference
// card, error line) and its action bar; the information cell and preview control are shared
// with the preset detail.

#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "app/factory_voice_studio/logic/studio_rules.hpp"

class QGridLayout;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace ondara::app {

class FactoryVoiceStudioView;
class PillButton;
class SegmentedModeControl;
enum class PillStyle;

QWidget* makeStagedRecordDetail(FactoryVoiceStudioView& view,
                                const FactoryVoiceStagingRecord& record, PillButton*& saveButton,
                                QWidget* parent);
QWidget* makeStagedActionBar(FactoryVoiceStudioView& view, const FactoryVoiceStagingRecord& record,
                             QWidget* parent);

// Shared pieces.
QWidget* makeInfoCell(const QString& labelKey, const QString& value, QWidget* parent);
void addInfoCells(QGridLayout& grid, const QList<QWidget*>& cells);
PillButton* makePreviewButton(FactoryVoiceStudioView& view, const std::optional<QString>& path,
                               const QString& title, QWidget* parent);
QWidget* makeStudioCard(QWidget* parent, const QString& name);
// A detail's scrolling column (20 around, 100 more at the bottom, 18 apart).
struct DetailScroll {
  QScrollArea* scroll;
  QWidget* content;
  QVBoxLayout* column;
};
DetailScroll makeDetailScroll(const QString& name, QWidget* parent);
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
  PillButton* add(const QString& symbol, const QString& textKey, const QString& name,
                   bool enabled, std::function<void()> action);
  // The flexible space and the item's feedback, last.
  QWidget* finish(const FeedbackBoard& feedback, const QString& itemID);
};
StudioActionBar makeStudioActionBar(const QString& name, bool busy, QWidget* parent);

}  // namespace ondara::app
