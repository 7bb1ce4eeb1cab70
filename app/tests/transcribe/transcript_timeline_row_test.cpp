// The timeline rows offscreen: the token flow's wrapping, clicks and rubber-band drags, the
// timing badges, which actions a row offers, and the silence row's chips and reason line.

#include "app/transcribe/transcript_timeline_row.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>
#include <QVariantAnimation>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/suggestion_reason.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/settings/settings.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/transcript_fixtures.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using Step = TranscriptTokenDragSelection::Step;

TranscriptTimelineToken unitToken(qint64 id, const char* text) {
  return {QStringLiteral("unit:%1").arg(id), QString::fromLatin1(text),
          TranscriptTimelineToken::TimedUnit{id, 0, 1}, std::nullopt};
}

TEST(TokenWrapLayoutTest, RowsBreakOnlyWhenTheNextViewRunsPastTheWidth) {
  const TranscriptTokenWrapLayout layout{4, 4};
  EXPECT_EQ(layout.rows({{60, 10}, {50, 12}}, 100).size(), 2);
  const auto one = layout.rows({{48, 10}, {48, 12}}, 100);
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0], (TranscriptTokenWrapLayout::Row{2, 100, 12}));
  // A view wider than the width gets a row of its own; rows centre their views.
  const auto placed = layout.placements({{150, 10}, {20, 20}, {20, 10}}, 100);
  EXPECT_EQ(placed[0], QRectF(0, 0, 150, 10));
  EXPECT_EQ(placed[1], QRectF(0, 14, 20, 20));
  EXPECT_EQ(placed[2], QRectF(24, 19, 20, 10));
  EXPECT_EQ(layout.sizeThatFits({{150, 10}, {20, 20}}, 100), QSizeF(150, 34));
  EXPECT_EQ(layout.sizeThatFits({}, 100), QSizeF(0, 0));
}

TEST(TokenDragSelectionTest, ADragFromASelectedTokenDeselectsAndRestoresWhatItLeaves) {
  const std::map<QString, QRectF> frames{
      {"a", QRectF(0, 0, 20, 10)}, {"b", QRectF(30, 0, 20, 10)}, {"c", QRectF(60, 0, 20, 10)}};
  std::set<QString> selection{"a", "b"};
  TranscriptTokenDragSelection drag;
  auto step = drag.update({5, 5}, {70, 5}, frames, selection);
  EXPECT_FALSE(drag.selects());
  ASSERT_TRUE(step);
  EXPECT_EQ(*step, (Step{{}, {"a", "b"}}));
  selection.clear();  // the workspace applied it
  // Back to the first token: b was selected at the start and comes back, c is left alone.
  step = drag.update({5, 5}, {10, 5}, frames, selection);
  ASSERT_TRUE(step);
  EXPECT_EQ(*step, (Step{{"b"}, {}}));
  // Moving inside the same tokens sends nothing.
  EXPECT_FALSE(drag.update({5, 5}, {12, 6}, frames, selection));
  drag.end();

  // A drag from the gap selects; tokens already selected ask for nothing.
  selection = {"b", "c"};
  EXPECT_FALSE(drag.update({25, 5}, {70, 5}, frames, selection));
  EXPECT_TRUE(drag.selects());
}

class TimelineRowTest : public ::testing::Test {
 protected:
  TimelineRowValue value() {
    TimelineRowValue row;
    row.segment = test::segment(0, 1.2, 3.5, "hello big world");
    row.text = row.segment.text;
    row.unitTokens = {unitToken(1, "hello"), unitToken(2, "big"), unitToken(3, "world")};
    return row;
  }
  void show(const TimelineRowValue& row) {
    widget_.setActions(actions());
    widget_.setValue(row, 1);
    widget_.resize(700, TranscriptTimelineRow::heightFor(row, 700, widget_.font()));
    widget_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget_));
  }
  TranscriptTimelineRow::Actions actions() {
    TranscriptTimelineRow::Actions a;
    a.onSelect = [this] { ++selects_; };
    a.onToggleToken = [this](const QString& id) { toggled_.append(id); };
    a.onFocus = [this] { ++focuses_; };
    a.onClear = [] {};
    a.onPreviewModification = [] {};
    a.onApplyTokenSelection = [this](const std::set<QString>& select,
                                     const std::set<QString>& deselect) {
      steps_.append({select, deselect});
    };
    return a;
  }
  QPoint centreOf(const QString& id) {
    return widget_.tokenFlow()->tokenFrames().at(id).center().toPoint();
  }
  void drag(QPoint from, QPoint to) {
    auto* flow = widget_.tokenFlow();
    QTest::mousePress(flow, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), flow->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(flow, &move);
    QTest::mouseRelease(flow, Qt::LeftButton, {}, to);
  }

  TranscriptTimelineRow widget_{1};
  int selects_ = 0;
  int focuses_ = 0;
  QList<QString> toggled_;
  QList<Step> steps_;
};

TEST_F(TimelineRowTest, TokenClicksToggleAndDragsSelectWhatTheBandCovers) {
  show(value());
  ASSERT_TRUE(widget_.tokenFlow()->isVisible());
  QTest::mouseClick(widget_.tokenFlow(), Qt::LeftButton, {}, centreOf("unit:2"));
  EXPECT_EQ(toggled_, QList<QString>{"unit:2"});
  drag(centreOf("unit:1"), centreOf("unit:2"));
  ASSERT_EQ(steps_.size(), 1);
  EXPECT_EQ(steps_[0], (Step{{"unit:1", "unit:2"}, {}}));
  EXPECT_GE(selects_, 1);
}

TEST_F(TimelineRowTest, ARemovedRowShowsEveryTokenSelectedIgnoresDragsAndOffersRestore) {
  auto row = value();
  row.isRemoved = true;
  show(row);
  EXPECT_TRUE(widget_.tokenFlow()->isTokenSelected(row.unitTokens[0]));
  drag(centreOf("unit:1"), centreOf("unit:3"));
  EXPECT_TRUE(steps_.isEmpty());
  QTest::mouseClick(widget_.tokenFlow(), Qt::LeftButton, {}, centreOf("unit:3"));
  EXPECT_EQ(toggled_, QList<QString>{"unit:3"});
  EXPECT_EQ(widget_.visibleActionNames(), QStringList{"row.restore"});

  // Mutations disabled: a click toggles nothing either.
  row.areMutationsDisabled = true;
  widget_.setValue(row, 1);
  QTest::mouseClick(widget_.tokenFlow(), Qt::LeftButton, {}, centreOf("unit:3"));
  EXPECT_EQ(toggled_.size(), 1);
}

// The actions live in a menu left of the "…" trigger: closed, nothing but the trigger stands in
// the actions column; open, the menu and its state text lie inside the row and clear of the
// trigger, and its buttons act.
TEST_F(TimelineRowTest, TheActionsOpenInAMenuBesideTheTriggerThatEditingCloses) {
  auto row = value();
  row.isRemoved = true;
  int toggles = 0;
  show(row);
  auto actions = this->actions();
  actions.onToggleRemoved = [&] { ++toggles; };
  widget_.setActions(actions);
  auto* trigger = widget_.menuTrigger();
  QWidget* menu = widget_.actionsMenu();
  EXPECT_TRUE(trigger->isVisible());
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(widget_.statusText(), localizedString("transcribe.timeline.marked_removed"));
  // The trigger fits the actions column, right-aligned, and clear of the text.
  EXPECT_LE(trigger->width(), TimelineColumns::actions);
  EXPECT_EQ(trigger->geometry().right(), widget_.width() - 12 - 1);
  EXPECT_FALSE(trigger->geometry().intersects(widget_.tokenFlow()->geometry()));

  auto* ease = trigger->findChild<QVariantAnimation*>(QStringLiteral("row.menuTransition"));
  ASSERT_NE(ease, nullptr);
  trigger->click();
  ASSERT_TRUE(widget_.isMenuActive());
  // The trigger eases into the open look over 0.14 s.
  EXPECT_EQ(ease->state(), QAbstractAnimation::Running);
  EXPECT_EQ(ease->duration(), 140);
  EXPECT_EQ(ease->easingCurve(), easeInOutCurve());
  EXPECT_EQ(ease->endValue().toDouble(), 1.0);
  ASSERT_TRUE(menu->isVisible());
  EXPECT_TRUE(widget_.rect().contains(menu->geometry()));
  EXPECT_FALSE(menu->geometry().intersects(trigger->geometry()));
  EXPECT_EQ(menu->geometry().right() + 1, trigger->x());
  auto* restore = menu->findChild<QAbstractButton*>("row.restore");
  auto* status = menu->findChild<QLabel*>("row.status");
  ASSERT_TRUE(restore && status);
  EXPECT_TRUE(restore->isVisible() && status->isVisible());
  EXPECT_FALSE(restore->geometry().intersects(status->geometry()));
  EXPECT_TRUE(menu->rect().contains(status->geometry()));
  test::keepPicture(widget_, QStringLiteral("transcribe_row_menu.png"));
  restore->click();
  EXPECT_EQ(toggles, 1);
  // The pointer leaves the menu: only the pin keeps it open.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(menu, &leave);
  core::test::drainEvents();
  EXPECT_TRUE(menu->isVisible());

  // A second click unpins; editing also closes a pinned menu.
  trigger->click();
  EXPECT_FALSE(menu->isVisible());
  trigger->click();
  ASSERT_TRUE(menu->isVisible());
  row.isEditing = true;
  widget_.setValue(row, 1);
  EXPECT_FALSE(widget_.isMenuActive());
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(TimelineRowTest, AnEditedRowShowsItsTextInAFieldAndADoneButton) {
  auto row = value();
  row.isEditing = true;
  row.text = QStringLiteral("hello big world");
  QString bound = QStringLiteral("hello big world");
  int modifies = 0;
  auto actions = this->actions();
  actions.readText = [&] { return bound; };
  actions.writeText = [&](const QString& text) { bound = text; };
  actions.onModify = [&] { ++modifies; };
  widget_.setActions(actions);
  widget_.setValue(row, 1);
  widget_.resize(700, TranscriptTimelineRow::heightFor(row, 700, widget_.font()));
  widget_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget_));

  QPlainTextEdit* editor = widget_.editor();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_FALSE(widget_.tokenFlow()->isVisible());
  EXPECT_EQ(editor->toPlainText(), bound);
  EXPECT_TRUE(editor->placeholderText().isEmpty());
  // Four lines high at least, inside the row's insets.
  const int line = QFontMetrics(editor->font()).lineSpacing();
  EXPECT_GE(editor->height(), 4 * line + 16);
  EXPECT_TRUE(widget_.rect().contains(editor->geometry()));
  // The done button stands in for the trigger and clear of the field.
  EXPECT_FALSE(widget_.menuTrigger()->isVisible());
  ASSERT_TRUE(widget_.doneButton()->isVisible());
  EXPECT_FALSE(widget_.doneButton()->geometry().intersects(editor->geometry()));
  widget_.doneButton()->click();
  EXPECT_EQ(modifies, 1);

  // Typing writes the binding; a click into the field focuses the row.
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "!");
  EXPECT_EQ(bound, QStringLiteral("hello big world!"));
  QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(focuses_, 1);

  // The field grows to eight lines, no further.
  row.text = QStringLiteral("line\n").repeated(20);
  const int tall = TranscriptTimelineRow::heightFor(row, 700, widget_.font());
  EXPECT_EQ(tall, 8 * line + 16 + 20);

  // Out of edit mode: the trigger again, no field.
  row.isEditing = false;
  widget_.setValue(row, 1);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_FALSE(widget_.doneButton()->isVisible());
  EXPECT_TRUE(widget_.menuTrigger()->isVisible());
}

TEST_F(TimelineRowTest, TheActionsAndTheBadgeFollowTheRowsInputs) {
  auto row = value();
  row.unitTokens.clear();
  show(row);
  EXPECT_EQ(widget_.visibleActionNames(), (QStringList{"row.play", "row.modify", "row.delete"}));
  row.showsClearAction = true;
  row.preview = TimelineRowPreview::clipModification;
  widget_.setValue(row, 1);
  EXPECT_EQ(widget_.visibleActionNames(),
            (QStringList{"row.play", "row.preview", "row.modify", "row.clear"}));
  row.showsMutationActions = false;
  widget_.setValue(row, 1);
  EXPECT_EQ(widget_.visibleActionNames(), QStringList{"row.play"});
  // Equal inputs draw nothing new.
  EXPECT_FALSE(widget_.setValue(row, 1));

  struct Badge {
    std::optional<QString> origin;
    bool mutations;
    const char* key;
  };
  const Badge badges[] = {{QStringLiteral("estimated"), true, "transcribe.timing.estimated"},
                          {QStringLiteral("mixed"), true, "transcribe.timing.mixed"},
                          {QStringLiteral("model"), false, ""},
                          {std::nullopt, true, ""},
                          {QStringLiteral("other"), false, "transcribe.timing.unknown"}};
  for (const auto& badge : badges) {
    EXPECT_EQ(timelineTimingBadgeKey(badge.origin, badge.mutations),
              QString::fromLatin1(badge.key));
  }
  EXPECT_EQ(timelineTimingHelpKey(QStringLiteral("model")), "transcribe.timing.model_help");
  EXPECT_EQ(timelineTimingHelpKey(QStringLiteral("mixed")), "transcribe.timing.estimated_help");
  EXPECT_EQ(timelineTimingHelpKey(std::nullopt), "transcribe.timing.unknown_help");
}

// The columns stand side by side centred on the row's middle; the actions column (32) is the
// tallest of a one-line row, and a longer text makes the row grow around the same middle.
TEST_F(TimelineRowTest, TheColumnsCentreOnTheRowsMiddle) {
  auto row = value();
  for (int lines : {1, 4}) {
    SCOPED_TRACE(lines);
    if (lines > 1) {
      for (int i = 0; i < 60; ++i) row.unitTokens.append(unitToken(10 + i, "word"));
    }
    show(row);
    const int middle = widget_.height() / 2;
    if (lines == 1) {
      EXPECT_EQ(widget_.height(), 32 + 2 * 10);
    } else {
      EXPECT_GT(widget_.height(), 32 + 2 * 10);
      EXPECT_EQ(widget_.tokenFlow()->y(), 10);
    }
    EXPECT_NEAR(widget_.tokenFlow()->geometry().center().y(), middle, 1);
    EXPECT_NEAR(widget_.menuTrigger()->geometry().center().y(), middle, 1);
  }
  test::keepPicture(widget_, QStringLiteral("transcribe_row_long.png"));
}

// Plain text shows at most three lines, the last ending in an ellipsis; a short text is whole.
TEST_F(TimelineRowTest, PlainTextStopsAtThreeLines) {
  auto row = value();
  row.unitTokens.clear();
  QStringList words;
  for (int i = 0; i < 200; ++i) words.append(QStringLiteral("word%1").arg(i));
  row.text = words.join(QLatin1Char(' '));
  show(row);
  const QTextDocument& document = widget_.textDocument();
  int lines = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    lines += block.layout()->lineCount();
  EXPECT_EQ(lines, 3);
  EXPECT_TRUE(document.toPlainText().endsWith(QChar(0x2026)));
  EXPECT_TRUE(row.text.startsWith(document.toPlainText().chopped(1)));
  EXPECT_LE(widget_.height(), 3 * QFontMetrics(document.defaultFont()).lineSpacing() + 2 * 10 + 4);

  row.text = QStringLiteral("just a few words");
  show(row);
  EXPECT_EQ(widget_.textDocument().toPlainText(), row.text);
}

// The row's point over a position of its plain text.
QPoint plainTextPoint(const TranscriptTimelineRow& row, int position) {
  const QTextBlock block = row.textDocument().findBlock(position);
  const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
  const QPointF inText(line.cursorToX(position - block.position()) + 1, line.y() + line.height() / 2);
  return (row.textRect().topLeft() + inText).toPoint();
}

int pixelsOf(const QImage& image, QColor color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      count += image.pixelColor(x, y).rgb() == color.rgb() ? 1 : 0;
  return count;
}

// Plain text selects by a drag over it, in the palette's highlight colours, and Ctrl+C copies
// it; a click only focuses the row.
TEST_F(TimelineRowTest, PlainTextSelectsByDragAndCopies) {
  auto row = value();
  row.unitTokens.clear();
  show(row);
  ASSERT_FALSE(widget_.tokenFlow()->isVisible());
  const QImage before = widget_.grab().toImage();

  QTest::mousePress(&widget_, Qt::LeftButton, {}, plainTextPoint(widget_, 0));
  QMouseEvent move(QEvent::MouseMove, QPointF(plainTextPoint(widget_, 9)),
                   widget_.mapToGlobal(QPointF(plainTextPoint(widget_, 9))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget_, &move);
  QTest::mouseRelease(&widget_, Qt::LeftButton, {}, plainTextPoint(widget_, 9));
  EXPECT_EQ(widget_.selectedText(), QStringLiteral("hello big"));
  EXPECT_TRUE(toggled_.isEmpty());
  EXPECT_EQ(focuses_, 1);

  QGuiApplication::clipboard()->clear();
  QTest::keyClick(&widget_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello big"));
  QGuiApplication::clipboard()->clear();

  // The highlight is drawn in the palette's colours as they are now.
  const QColor highlight = widget_.palette().color(QPalette::Highlight);
  EXPECT_EQ(pixelsOf(before, highlight), 0);
  EXPECT_GT(pixelsOf(widget_.grab().toImage(), highlight), 20);
  QPalette other = widget_.palette();
  const QColor changed(20, 200, 90);
  other.setColor(QPalette::Highlight, changed);
  widget_.setPalette(other);
  EXPECT_GT(pixelsOf(widget_.grab().toImage(), changed), 20);
  widget_.setPalette(QPalette());

  // A click selects nothing, toggles nothing and focuses the row; the text takes its clicks, so
  // the row is not selected by them.
  QTest::mouseClick(&widget_, Qt::LeftButton, {}, plainTextPoint(widget_, 6));
  EXPECT_TRUE(widget_.selectedText().isEmpty());
  EXPECT_TRUE(toggled_.isEmpty());
  EXPECT_EQ(focuses_, 2);
  EXPECT_EQ(selects_, 0);
  // A click beside the text selects the row and leaves the focus alone.
  QTest::mouseClick(&widget_, Qt::LeftButton, {},
                    QPoint(widget_.textRect().left() - 4, widget_.height() / 2));
  EXPECT_EQ(selects_, 1);
  EXPECT_EQ(focuses_, 2);
}

// Struck text takes the secondary label colour of the appearance shown and the status text the
// ink of a new appearance; the plain text is in the row's medium weight.
TEST_F(TimelineRowTest, StruckTextAndStatusFollowTheAppearance) {
  std::optional<test::StoredSetting> appearance;
  appearance.emplace(core::OndaraSettingKeys::appAppearanceMode,
                     rawValue(AppAppearanceMode::light));
  auto row = value();
  row.unitTokens.clear();
  row.textRuns = {{"plain:0:0", "hello ", false}, {"remove:0:0", "big", true},
                  {"tail:0", " world", false}};
  row.showsMutationActions = true;
  row.modificationStatusTitle = QStringLiteral("transcribe.timeline.marked_removed");
  show(row);
  const auto struck = [this] {
    QTextCursor cursor(const_cast<QTextDocument*>(&widget_.textDocument()));
    cursor.setPosition(8);
    EXPECT_TRUE(cursor.charFormat().fontStrikeOut());
    return cursor.charFormat().foreground().color();
  };
  auto* status = widget_.findChild<QLabel*>(QStringLiteral("row.status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(widget_.textDocument().defaultFont().weight(), QFont::Medium);
  const QColor lightStruck = tones::secondaryText(ColorScheme::light);
  EXPECT_EQ(struck(), lightStruck);
  const QColor lightStatus = status->palette().windowText().color();

  appearance.reset();
  appearance.emplace(core::OndaraSettingKeys::appAppearanceMode,
                     rawValue(AppAppearanceMode::dark));
  EXPECT_NE(status->palette().windowText().color(), lightStatus);
  EXPECT_EQ(status->palette().windowText().color(), currentInk(0.78));
  EXPECT_EQ(struck(), tones::secondaryText(ColorScheme::dark));
  EXPECT_NE(struck(), lightStruck);
}

// A menu button whose action is absent is left out, the delete button too while the row
// has a modification to undo.
TEST_F(TimelineRowTest, ButtonsOfAbsentActionsAreLeftOut) {
  auto row = value();
  row.showsMutationActions = true;
  row.showsClearAction = true;
  row.preview = TimelineRowPreview::rowCut;
  show(row);
  auto none = actions();
  none.onClear = nullptr;
  none.onPreviewModification = nullptr;
  widget_.setActions(none);
  EXPECT_EQ(widget_.visibleActionNames(), (QStringList{"row.play", "row.modify"}));
  none.onClear = [] {};
  none.onPreviewModification = [] {};
  widget_.setActions(none);
  EXPECT_EQ(widget_.visibleActionNames(),
            (QStringList{"row.play", "row.preview", "row.modify", "row.clear"}));
}

// Removing or highlighting a row eases its frame into the new look over 0.16 s.
TEST_F(TimelineRowTest, TheFrameEasesIntoARemovedOrHighlightedLook) {
  auto row = value();
  show(row);
  auto* transition = widget_.findChild<QVariantAnimation*>(QStringLiteral("row.frameTransition"));
  ASSERT_NE(transition, nullptr);
  EXPECT_NE(transition->state(), QAbstractAnimation::Running);
  const QColor rest = widget_.drawnFill();

  row.isHighlighted = true;
  widget_.setValue(row, 1);
  EXPECT_EQ(transition->state(), QAbstractAnimation::Running);
  EXPECT_EQ(transition->duration(), 160);
  EXPECT_EQ(transition->easingCurve(), easeInOutCurve());
  EXPECT_NEAR(widget_.drawnFill().alphaF(), rest.alphaF(), 0.002);
  transition->setCurrentTime(80);
  EXPECT_GT(widget_.drawnFill().alphaF(), rest.alphaF() + 0.005);
  EXPECT_LT(widget_.drawnFill().alphaF(), currentInk(0.05).alphaF() - 0.005);
  transition->setCurrentTime(160);
  EXPECT_EQ(widget_.drawnFill(), currentInk(0.05));
  // The outline is the platform's accent, whatever the look's palette says.
  QPalette themed = widget_.palette();
  themed.setColor(QPalette::Highlight, platformAccentColor() == Qt::red ? Qt::green : Qt::red);
  widget_.setPalette(themed);
  EXPECT_EQ(widget_.drawnStroke(), withAlpha(platformAccentColor(), 0.45));

  // Only these two states ease: another change draws at once.
  row.text = QStringLiteral("hello");
  widget_.setValue(row, 1);
  EXPECT_NE(transition->state(), QAbstractAnimation::Running);
  row.isRemoved = true;
  widget_.setValue(row, 1);
  EXPECT_EQ(transition->state(), QAbstractAnimation::Running);
}

// The rows side by side in each appearance: a row with a struck word, a removed row and a
// marked and an idle silence (the pictures are kept where ONDARA_SNAPSHOT_DIR asks).
TEST(TimelineRowPictureTest, TheRowsInBothAppearances) {
  test::UiFixture fixture;
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const test::StoredSetting appearance(core::OndaraSettingKeys::appAppearanceMode,
                                         rawValue(mode));
    QWidget page;
    page.setAutoFillBackground(true);
    page.resize(720, 4 * 70 + 120);
    TimelineRowValue value;
    value.segment = test::segment(0, 1.2, 3.5, "hello big world");
    value.text = value.segment.text;
    value.unitTokens = {unitToken(1, "hello"), unitToken(2, "big"), unitToken(3, "world")};
    value.selectedUnitIDs = {2};
    value.showsMutationActions = true;
    int y = 8;
    for (const bool removed : {false, true}) {
      auto* row = new TranscriptTimelineRow(1, &page);
      value.isRemoved = removed;
      row->setValue(value, 1);
      row->setGeometry(8, y, 704, TranscriptTimelineRow::heightFor(value, 704, row->font()));
      y += row->height() + 8;
    }
    {
      // A row being edited: the text field and the done button.
      auto* row = new TranscriptTimelineRow(1, &page);
      TimelineRowValue editing = value;
      editing.isRemoved = false;
      editing.isEditing = true;
      row->setValue(editing, 1);
      row->setGeometry(8, y, 704, TranscriptTimelineRow::heightFor(editing, 704, row->font()));
      y += row->height() + 8;
    }
    for (const auto state : {TranscriptEditSuggestionDisplayState::marked,
                             TranscriptEditSuggestionDisplayState::idle}) {
      auto* row = new TranscriptTimelineSilenceRow(&page);
      TimelineSilenceRowValue silence;
      silence.suggestion = test::suggestion("silence_0001", "silence", 3.5, 6, "2500 ms silence");
      silence.suggestion.reason = QStringLiteral("Low audio energy detected.");
      silence.displayState = state;
      row->setValue(silence);
      row->setGeometry(8, y, 704,
                       TranscriptTimelineSilenceRow::heightFor(silence, 704, row->font()));
      y += row->height() + 8;
    }
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(page.grab().toImage().isNull());
    test::keepPicture(page, mode == AppAppearanceMode::light
                                   ? QStringLiteral("transcribe_rows_light.png")
                                   : QStringLiteral("transcribe_rows_dark.png"));
  }
}

// An open menu's row is drawn above its neighbours, so the panel's shadow (blur 12, 6 down)
// spreads over the row under it instead of stopping at its own row's edge; for both kinds of row.
TEST(TimelineRowMenuTest, AnOpenMenuRaisesItsRowAndItsShadowFallsOnTheNextRow) {
  test::UiFixture fixture;
  QWidget page;
  page.setAutoFillBackground(true);
  page.resize(720, 320);
  TimelineRowValue value;
  value.segment = test::segment(0, 1.2, 3.5, "hello big world");
  value.text = value.segment.text;
  value.unitTokens = {unitToken(1, "hello"), unitToken(2, "big"), unitToken(3, "world")};
  value.showsMutationActions = true;
  TimelineSilenceRowValue silenceValue;
  silenceValue.suggestion = test::suggestion("silence_0001", "silence", 3.5, 6, "2500 ms silence");
  auto* segment = new TranscriptTimelineRow(1, &page);
  segment->setActions({});
  segment->setValue(value, 1);
  segment->setGeometry(8, 8, 704, TranscriptTimelineRow::heightFor(value, 704, segment->font()));
  auto* silence = new TranscriptTimelineSilenceRow(&page);
  silence->setValue(silenceValue);
  silence->setGeometry(8, segment->geometry().bottom() + 7, 704,
                       TranscriptTimelineSilenceRow::heightFor(silenceValue, 704, silence->font()));
  auto* last = new TranscriptTimelineRow(1, &page);
  last->setValue(value, 2);
  last->setGeometry(8, silence->geometry().bottom() + 7, 704, segment->height());
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  const auto shadowOf = [&page](QWidget* row) -> QWidget* {
    for (auto* shadow : page.findChildren<QWidget*>(QStringLiteral("row.actionsMenuShadow"),
                                                    Qt::FindDirectChildrenOnly)) {
      if (shadow->geometry().intersects(row->geometry()) &&
          page.children().indexOf(shadow) == page.children().indexOf(row) - 1) {
        return shadow;
      }
    }
    return nullptr;
  };
  const auto check = [&](QWidget* row, QWidget* menu, QWidget* next, const char* name,
                         bool reachesTheNextRow) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_GT(page.children().indexOf(row), page.children().indexOf(next));
    QWidget* shadow = shadowOf(row);
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(core::test::spinUntil([shadow] { return fadeOpacity(*shadow) == 1.0; }));
    const QRect panel(row->mapToParent(menu->pos()), menu->size());
    EXPECT_GT(shadow->geometry().bottom(), panel.bottom() + 12);
    if (!reachesTheNextRow) return;
    // Just under a row of one line, below the panel's middle, the shadow darkens the gap.
    const QPoint under(panel.center().x(), row->geometry().bottom() + 3);
    EXPECT_TRUE(shadow->geometry().contains(under));
    const QImage picture = page.grab().toImage();
    const QColor background = page.palette().color(QPalette::Window);
    EXPECT_LT(qGray(picture.pixel(under * picture.devicePixelRatio())), qGray(background.rgb()));
  };

  // The pointer stays away from the rows: only the pin opens the segment row's menu.
  QCursor::setPos(page.mapToGlobal(QPoint(-100, -100)));
  segment->menuTrigger()->click();
  ASSERT_TRUE(segment->isMenuActive());
  check(segment, segment->actionsMenu(), silence, "segment row", true);
  QWidget* segmentShadow = shadowOf(segment);
  test::keepPicture(page, QStringLiteral("transcribe_row_menu_shadow.png"));
  segment->menuTrigger()->click();
  EXPECT_FALSE(segment->actionsMenu()->isVisible());
  ASSERT_NE(segmentShadow, nullptr);
  EXPECT_TRUE(core::test::spinUntil([segmentShadow] { return segmentShadow->isHidden(); }));

  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(silence->menuTrigger(), &enter);
  ASSERT_TRUE(core::test::spinUntil([silence] { return silence->actionsMenu()->isVisible(); }));
  check(silence, silence->actionsMenu(), last, "silence row", false);
  // The rows' shadows go with their rows.
  delete silence;
  EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("row.actionsMenuShadow")).size(), 1);
}

// The time column explains the segment's timing and each timed word its own; the number, the
// words without timing and the gaps between words explain nothing.
TEST_F(TimelineRowTest, HelpTextsFollowTheTimingOfWhatThePointerIsOver) {
  auto row = value();
  row.segment.timingOrigin = QStringLiteral("estimated");
  row.unitTokens = {unitToken(1, "hello"), unitToken(2, "big")};
  row.unitTokens[0].timingOrigin = QStringLiteral("model");
  row.unitTokens.append(
      {QStringLiteral("text:0:0"), QStringLiteral("!"), std::nullopt, std::nullopt});
  show(row);
  auto* flow = widget_.tokenFlow();
  const QString model = localizedString("transcribe.timing.model_help");
  EXPECT_EQ(flow->helpText(centreOf("unit:1")), model);
  EXPECT_EQ(flow->helpText(centreOf("unit:2")), localizedString("transcribe.timing.unknown_help"));
  EXPECT_EQ(flow->helpText(centreOf("text:0:0")), QString());
  const int timeColumn = 12 + TimelineColumns::index + TimelineColumns::spacing + 10;
  EXPECT_EQ(widget_.helpText({timeColumn, 14}),
            localizedString("transcribe.timing.estimated_help"));
  EXPECT_EQ(widget_.helpText({16, 14}), QString());
  EXPECT_EQ(widget_.helpText(flow->geometry().center()), QString());

  // Over a timed word the window asks the flow, which answers with the word's own timing.
  const QPoint word = centreOf("unit:1");
  QHelpEvent help(QEvent::ToolTip, word, flow->mapToGlobal(word));
  QCoreApplication::sendEvent(flow, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), model);
  QToolTip::hideText();
}

TEST(SilenceRowTest, AMarkedSilenceAddsTheAdoptedChipInTheAccent) {
  TranscriptTimelineSilenceRow row;
  TimelineSilenceRowValue value;
  value.suggestion = test::suggestion("silence_0001", "silence", 1, 3.5, "2500 ms silence", {0});
  row.setValue(value);
  EXPECT_EQ(row.chipColors().size(), 2);
  value.displayState = TranscriptEditSuggestionDisplayState::marked;
  row.setValue(value);
  ASSERT_EQ(row.chipColors().size(), 3);
  const QColor accent = currentAccentColor();
  EXPECT_EQ(row.chipColors()[2], (std::pair{withAlpha(accent, 0.95), withAlpha(accent, 0.14)}));
}

TEST(SilenceRowTest, ChipsDurationAndReason) {
  EXPECT_EQ(silenceDurationText(1, 1.9996), QStringLiteral("1000ms"));
  EXPECT_EQ(silenceDurationText(1, 2), QStringLiteral("1.0s"));
  EXPECT_EQ(silenceDurationText(0, 2.5), QStringLiteral("2.5s"));
  EXPECT_EQ(silenceDurationText(0, 0.4), QStringLiteral("400ms"));

  TranscriptTimelineSilenceRow row;
  TimelineSilenceRowValue value;
  value.suggestion = test::suggestion("silence_0001", "silence", 1, 3.5, "2500 ms silence", {0});
  value.suggestion.reason = QStringLiteral("Low audio energy detected.");
  row.setValue(value);
  EXPECT_EQ(row.reasonText(), localizedSuggestionReason(value.suggestion.reason));
  EXPECT_EQ(row.chipTexts().size(), 2);
  value.suggestion.segmentIDs = {0, 1};
  value.displayState = TranscriptEditSuggestionDisplayState::marked;
  EXPECT_TRUE(row.setValue(value));
  EXPECT_EQ(row.reasonText(),
            localizedString(QStringLiteral("transcribe.timeline.gap_between_segments")));
  EXPECT_EQ(row.chipTexts().last(),
            localizedString(QStringLiteral("transcribe.suggestion.adopted")));
  int toggles = 0;
  row.setActions({{}, {}, {}, [&] { ++toggles; }});
  row.toggleButton()->click();
  EXPECT_EQ(toggles, 1);
  EXPECT_FALSE(row.setValue(value));
}

// A reason longer than two lines is cut at the end of the second with "…"; a short one is drawn
// whole, and the row is as high as the lines drawn.
TEST(SilenceRowTest, ALongReasonEndsItsSecondLineInAnEllipsis) {
  TranscriptTimelineSilenceRow row;
  TimelineSilenceRowValue value;
  value.suggestion = test::suggestion("silence_0001", "silence", 1, 3.5, "", {0});
  QString reason;
  for (int i = 0; i < 60; ++i) reason += QStringLiteral("word%1 ").arg(i);
  value.suggestion.reason = reason.trimmed();
  row.setValue(value);
  row.resize(704, TranscriptTimelineSilenceRow::heightFor(value, 704, row.font()));
  const QFont reasonFont = kitFont(kitFont(row.font(), 12, QFont::Medium), 11, QFont::Normal);
  const QFontMetrics metrics(reasonFont);
  const QString shown = row.shownReasonText();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
  EXPECT_TRUE(value.suggestion.reason.startsWith(shown.chopped(1).trimmed()));
  const int textWidth = 704 - 2 * 12 - TimelineColumns::index - TimelineColumns::range -
                        TimelineColumns::actions - 3 * TimelineColumns::spacing;
  const QRect drawn = metrics.boundingRect(QRect(0, 0, textWidth, 100 * metrics.lineSpacing()),
                                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
  EXPECT_LE(drawn.height(), 2 * metrics.lineSpacing());
  EXPECT_GT(drawn.height(), metrics.lineSpacing());

  value.suggestion.reason = QStringLiteral("Low audio energy detected.");
  row.setValue(value);
  EXPECT_EQ(row.shownReasonText(), row.reasonText());
}

// The duration chip reads as the review panel writes it, in every interface language: a point
// as the decimal separator and no space before the unit.
TEST(SilenceRowTest, TheDurationChipKeepsItsPointInEveryLanguage) {
  struct Case {
    double start;
    double end;
    const char* text;
  };
  const Case cases[] = {{0, 2.5, "2.5s"},      {1, 2, "1.0s"},    {3, 15.26, "12.3s"},
                        {1, 1.9996, "1000ms"}, {0, 0.4, "400ms"}, {2, 2.0004, "0ms"}};
  std::optional<test::StoredLanguage> stored;
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
    stored.reset();
    stored.emplace(language);
    ASSERT_EQ(currentAppLanguage(), language);
    TranscriptTimelineSilenceRow row;
    for (const auto& c : cases) {
      SCOPED_TRACE(rawValue(language).toStdString() + " " + c.text);
      TimelineSilenceRowValue value;
      value.suggestion = test::suggestion("silence_0001", "silence", c.start, c.end, "", {0});
      row.setValue(value);
      ASSERT_EQ(row.chipTexts().size(), 2);
      EXPECT_EQ(row.chipTexts().at(1), QString::fromLatin1(c.text));
      EXPECT_EQ(silenceDurationText(c.start, c.end), QString::fromLatin1(c.text));
    }
  }
}

}  // namespace
}  // namespace ondara::app
