// The shared controls of the segment sheets offscreen: detail values cut to two lines in the
// middle, text boxes cut to five lines, and the selection menu's check and label.
#include "app/speech_workspace/segment_sheet_controls.hpp"
#include "app/ui_kit/ui_fonts.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include "app/speech_workspace/segment_rules.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

constexpr QChar kEllipsis(0x2026);

TEST(SegmentSheetControls, ADetailValueOfThreeLinesShowsTwoCutInTheMiddle) {
  QWidget host;
  QWidget* field = segmentDetailField(QStringLiteral("speech.segment.voice"),
                                      QStringLiteral("alpha first line\nbeta second line\n"
                                                     "gamma third line"),
                                      &host);
  field->setFixedWidth(240);
  host.resize(260, 200);
  host.show();
  auto* value = field->findChild<LineLimitedLabel*>(QStringLiteral("segmentDetailValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->isCut());
  EXPECT_EQ(value->text().count(QLatin1Char('\n')), 1) << value->text().toStdString();
  EXPECT_TRUE(value->text().startsWith(QStringLiteral("alpha first line")));
  EXPECT_TRUE(value->text().endsWith(QStringLiteral("gamma third line")));
  EXPECT_TRUE(value->text().contains(kEllipsis));
  EXPECT_EQ(value->toolTip(), value->wholeText());
  EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
  // The caption is the key's text, upper-cased.
  auto* caption = field->findChild<QLabel*>(QStringLiteral("segmentDetailCaption"));
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), localizedString(QStringLiteral("speech.segment.voice")).toUpper());

  // A value that fits stays whole.
  QWidget* shortField =
      segmentDetailField(QStringLiteral("speech.segment.voice"), QStringLiteral("Alice"), &host);
  shortField->setFixedWidth(240);
  shortField->show();
  auto* whole = shortField->findChild<LineLimitedLabel*>(QStringLiteral("segmentDetailValue"));
  EXPECT_FALSE(whole->isCut());
  EXPECT_EQ(whole->text(), QStringLiteral("Alice"));
}

// A detail field's caption and value, and a text box, take the inks of an appearance chosen
// after they were built.
TEST(SegmentSheetControls, DetailFieldsAndTextBoxesFollowAnAppearanceSwitch) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  QWidget host;
  QWidget* field =
      segmentDetailField(QStringLiteral("speech.segment.voice"), QStringLiteral("Alice"), &host);
  QWidget* box = segmentDetailTextBox(QStringLiteral("speech.segment.script"),
                                      QStringLiteral("Some text"), &host);
  auto* caption = field->findChild<QLabel*>(QStringLiteral("segmentDetailCaption"));
  auto* value = field->findChild<QLabel*>(QStringLiteral("segmentDetailValue"));
  auto* text = box->findChild<QLabel*>(QStringLiteral("segmentDetailText"));
  ASSERT_TRUE(caption && value && text);
  const auto ink = [](const QLabel* label) { return label->palette().color(QPalette::WindowText); };
  EXPECT_EQ(ink(caption), tones::secondaryText(ColorScheme::light));
  EXPECT_EQ(ink(value), tones::ink(ColorScheme::light, 0.7, 0.66));
  EXPECT_TRUE(text->styleSheet().contains(
      styleSheetColor(tones::ink(ColorScheme::light, 0.7, 0.66))));
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  core::test::drainEvents();
  ASSERT_EQ(currentColorScheme(), ColorScheme::dark);
  EXPECT_EQ(ink(caption), tones::secondaryText(ColorScheme::dark));
  EXPECT_EQ(ink(value), tones::ink(ColorScheme::dark, 0.7, 0.66));
  EXPECT_TRUE(
      text->styleSheet().contains(styleSheetColor(tones::ink(ColorScheme::dark, 0.7, 0.66))));
  ASSERT_TRUE(continuousSurfaceColors(*text));
  EXPECT_EQ(continuousSurfaceColors(*text)->fill.color(), currentInk(0.035));
}

TEST(SegmentSheetControls, ATextBoxOfEightLinesShowsFive) {
  QWidget host;
  QStringList lines;
  for (int i = 1; i <= 8; ++i) lines.append(QStringLiteral("line %1").arg(i));
  QWidget* box =
      segmentDetailTextBox(QStringLiteral("speech.segment.script"), lines.join('\n'), &host);
  box->setFixedWidth(300);
  host.resize(320, 400);
  host.show();
  auto* text = box->findChild<LineLimitedLabel*>(QStringLiteral("segmentDetailText"));
  ASSERT_NE(text, nullptr);
  const QStringList shown = text->text().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), 5) << text->text().toStdString();
  EXPECT_EQ(shown.first(), QStringLiteral("line 1"));
  EXPECT_TRUE(shown.last().endsWith(kEllipsis));
}

TEST(SegmentSheetControls, LineLimitsCutEachWayAtTheWidthGiven) {
  QFont font;
  font.setPixelSize(12);
  const QString text = QStringLiteral("one two three four five six seven eight nine ten");
  EXPECT_EQ(lineLimitedText(text, font, 2000, 1, Qt::ElideMiddle), text);
  const QString middle = lineLimitedText(text, font, 120, 1, Qt::ElideMiddle);
  EXPECT_TRUE(middle.startsWith(QStringLiteral("one")));
  EXPECT_TRUE(middle.endsWith(QStringLiteral("ten")));
  EXPECT_TRUE(middle.contains(kEllipsis));
  // A word with no break inside is cut too, not left to overflow the width.
  const QString id = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");
  const QString cutID = lineLimitedText(id, font, 120, 2, Qt::ElideMiddle);
  EXPECT_TRUE(cutID.startsWith(QStringLiteral("0123")));
  EXPECT_TRUE(cutID.endsWith(QStringLiteral("cdef")));
  EXPECT_LT(cutID.size(), id.size());
  const QString end = lineLimitedText(text, font, 120, 1, Qt::ElideRight);
  EXPECT_TRUE(end.startsWith(QStringLiteral("one")));
  EXPECT_TRUE(end.endsWith(kEllipsis));
}

TEST(SegmentSheetControls, TheMenuChecksTheBoundValueAndShowsTheCallersLabel) {
  const QList<SegmentSheetMenu::Option> options = {{QStringLiteral("a"), QStringLiteral("Alpha")},
                                                   {QStringLiteral("b"), QStringLiteral("Beta")}};
  QStringList chosen;
  const auto checks = [](const SegmentSheetMenu& menu) {
    QStringList values;
    for (QAction* item : menu.menu()->actions()) {
      if (item->property("symbol").toString() == QStringLiteral("checkmark")) {
        values.append(item->property("value").toString());
      }
    }
    return values;
  };
  SegmentSheetMenu menu(
      options, QStringLiteral("b"), menuLabel(options, QStringLiteral("b"), {}),
      [&](const QString& value) { chosen.append(value); }, nullptr);
  EXPECT_EQ(menu.label(), QStringLiteral("Beta"));
  EXPECT_EQ(checks(menu), QStringList{QStringLiteral("b")});
  // Choosing tells the caller; the menu writes nothing itself.
  menu.menu()->actions()[0]->trigger();
  EXPECT_EQ(chosen, QStringList{QStringLiteral("a")});
  EXPECT_EQ(checks(menu), QStringList{QStringLiteral("b")});

  // A value no option has: no check, and the label the caller passes.
  SegmentSheetMenu unmatched(options, QStringLiteral("zz"),
                             menuLabel(options, QStringLiteral("zz"), "speech.segment.automatic"),
                             {}, nullptr);
  EXPECT_TRUE(checks(unmatched).isEmpty());
  EXPECT_EQ(unmatched.label(), QStringLiteral("zz"));
  SegmentSheetMenu empty(options, QString(),
                         menuLabel(options, QString(), "speech.segment.automatic"), {}, nullptr);
  EXPECT_EQ(empty.label(), localizedString(QStringLiteral("speech.segment.automatic")));

  // A label wider than the menu keeps its beginning and end around the ellipsis, on one line.
  const QString longLabel =
      QStringLiteral("Beginning ") + QString(80, QLatin1Char('x')) + QStringLiteral(" ending");
  SegmentSheetMenu narrow(options, QString(), longLabel, {}, nullptr);
  narrow.resize(260, narrow.sizeHint().height());
  EXPECT_GE(narrow.sizeHint().width(), 260);
  EXPECT_GE(narrow.minimumSizeHint().width(), 260);
  const QString shown = narrow.shownLabel();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Beg"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("ing"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(kEllipsis));
  EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
  // The cut label leaves 8, a flexible space of at least 8 and 8 more before the chevron.
  EXPECT_LE(narrow.fontMetrics().horizontalAdvance(shown), 260 - 11 - 24 - designPixelSize(10) - 11);
}

// An entry shows its title as it stands ("&" is no mnemonic) and the check mark after it; a click
// on the entry chooses its value.
TEST(SegmentSheetControls, MenuEntriesShowTheTitleAsItStandsThenTheCheckMark) {
  const QList<SegmentSheetMenu::Option> options = {
      {QStringLiteral("mom"), QStringLiteral("Mom & Dad")},
      {QStringLiteral("tom"), QStringLiteral("Tom && Jerry")}};
  QStringList chosen;
  SegmentSheetMenu menu(
      options, QStringLiteral("mom"), menuLabel(options, QStringLiteral("mom"), {}),
      [&](const QString& value) { chosen.append(value); }, nullptr);
  EXPECT_EQ(menu.label(), QStringLiteral("Mom & Dad"));
  const auto items = menu.menu()->actions();
  ASSERT_EQ(items.size(), 2);
  for (qsizetype i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    auto* item = qobject_cast<QWidgetAction*>(items[i]);
    ASSERT_NE(item, nullptr);
    // No mnemonic: the menu's own text reads back the whole title, with no shortcut.
    EXPECT_EQ(item->iconText(), options[i].second);
    EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty());
    QWidget* entry = item->defaultWidget();
    ASSERT_NE(entry, nullptr);
    const bool checked = i == 0;
    EXPECT_EQ(entry->property("checked").toBool(), checked);
    // The entry is as wide as its title, and the mark after it where checked.
    const int title = entry->fontMetrics().horizontalAdvance(options[i].second);
    EXPECT_EQ(entry->sizeHint().width() > title + 24, checked);
  }
  auto* second = qobject_cast<QWidgetAction*>(items[1])->defaultWidget();
  second->resize(second->sizeHint());
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_EQ(chosen, QStringList{QStringLiteral("tom")});
}

}  // namespace
}  // namespace ondara::app

namespace ondara::app {
namespace {

// The muted primary label keeps its symbol and title and the primary's size, without the accent.
TEST(SegmentSheetControls, TheMutedPrimaryButtonDropsTheAccentFill) {
  using Style = SegmentSheetButton::Style;
  SegmentSheetButton primary(Style::primary, "speech.action.cancel", "xmark", nullptr);
  SegmentSheetButton muted(Style::mutedPrimary, "speech.action.cancel", "xmark", nullptr);
  SegmentSheetButton secondary(Style::secondary, "speech.action.cancel", "xmark", nullptr);
  EXPECT_EQ(muted.text(), localizedString("speech.action.cancel"));
  EXPECT_EQ(muted.systemImage(), "xmark");
  EXPECT_EQ(muted.sizeHint(), primary.sizeHint());
  EXPECT_GT(primary.sizeHint().height(), secondary.sizeHint().height());
  EXPECT_EQ(primary.fill(), currentAccentColor());
  EXPECT_NE(muted.fill(), currentAccentColor());
  EXPECT_EQ(primary.textColor(), QColor(Qt::white));
  EXPECT_EQ(muted.textColor(), secondary.textColor());
}

// The steps stepper moves by one within its range from its arrows and keys, reports each new
// value, and holds its value while disabled or at a bound.
TEST(SegmentSheetControls, TheStepperStepsByOneWithinItsRange) {
  QList<int> reported;
  SegmentSheetStepper stepper(
      2, 4, 3, [&](int value) { reported.append(value); }, nullptr);
  stepper.resize(stepper.sizeHint());
  QTest::keyClick(&stepper, Qt::Key_Up);
  QTest::keyClick(&stepper, Qt::Key_Up);                           // at the upper bound: nothing
  QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(9, 20));  // the lower arrow
  QTest::keyClick(&stepper, Qt::Key_Down);
  QTest::keyClick(&stepper, Qt::Key_Down);  // at the lower bound: nothing
  EXPECT_EQ(reported, (QList<int>{4, 3, 2}));
  EXPECT_EQ(stepper.value(), 2);
  QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(9, 4));  // the upper arrow
  EXPECT_EQ(stepper.value(), 3);
  stepper.setEnabled(false);
  stepper.stepBy(1);
  EXPECT_EQ(stepper.value(), 3);
  EXPECT_EQ(reported.size(), 4);
}

}  // namespace
}  // namespace ondara::app
