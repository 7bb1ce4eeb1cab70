// The rounded controls of the transcription screens take a press only inside their shape: a
// press in a corner of the rectangle, outside the rounded shape, does nothing.

#include "app/transcribe/rounded_press.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "app/transcribe/logic/timeline_model.hpp"
#include "app/transcribe/model_card.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/setup_bar.hpp"
#include "app/transcribe/silence_parameter_menus.hpp"
#include "app/transcribe/timeline_card.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/transcribe/transcribe_floating_export_bar.hpp"
#include "app/transcribe/transcript_edit_suggestion_row.hpp"
#include "app/transcribe/transcript_timeline_row.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

// A control under test: the widget shown, the part pressed and the number of presses it took.
struct Pressed {
  // Owns the whole widget tree. `target` is a bare pointer to this widget or to a part inside it,
  // so it is valid only while `shown` lives.
  std::shared_ptr<QWidget> shown;
  QWidget* target = nullptr;
  // Shared with the counting closures: `Pressed` is returned by value, yet the test still reads
  // the same count that a closure raises.
  std::shared_ptr<int> presses = std::make_shared<int>(0);
};

// A button shown on its own, counting its clicks.
Pressed button(QAbstractButton* made, QSize size) {
  // Takes ownership of `made`, so callers pass a freshly created button and never delete it.
  Pressed pressed{std::shared_ptr<QWidget>(made), made};
  made->resize(size);
  QObject::connect(made, &QAbstractButton::clicked, made, [count = pressed.presses] { ++*count; });
  return pressed;
}

// A button inside `shown`, counting its clicks.
Pressed inside(std::shared_ptr<QWidget> shown, QAbstractButton* target) {
  // Here `shown` owns `target`, so the button gets no owner of its own; a second one would delete
  // it twice.
  Pressed pressed{std::move(shown), target};
  QObject::connect(target, &QAbstractButton::clicked, target,
                   [count = pressed.presses] { ++*count; });
  return pressed;
}

// A row of width × height whose select action counts.
template <typename Row>
Pressed row(std::unique_ptr<Row> made, QSize size) {
  // Rows report a press through `onSelect`, not through a button signal, so the counter goes into
  // their actions.
  Pressed pressed;
  typename Row::Actions actions;
  actions.onSelect = [count = pressed.presses] { ++*count; };
  made->setActions(std::move(actions));
  made->resize(size);
  // Read before the move below, which leaves `made` null.
  pressed.target = made.get();
  pressed.shown = std::move(made);
  return pressed;
}

TEST(RoundedPressTest, APressInACornerOutsideTheShapeDoesNothing) {
  // Declared before `defaults`, so the folder is removed only after the settings object that was
  // given a path in it.
  QTemporaryDir folder;
  core::UserDefaults defaults(folder.filePath("settings.json"));
  defaults.registerDefaults(core::OndaraSettings::defaults());
  TranscribeWorkspaceDraftStore store;
  TimelineViewState view;
  core::SidecarDisplayState state;
  TimelineModel timeline(store, view, state);

  // Holds a factory, not a widget: each control is built when its turn comes. `std::function` lets
  // lambdas with and without captures share one array.
  struct Case {
    const char* name;
    std::function<Pressed()> make;
  };
  const Case cases[] = {
      {"import media button",
       [] {
         return button(new ImportMediaButton({}, {}), {260, 34});
       }},
      {"source playback button",
       [] {
         return button(new TranscriptionSourcePlaybackButton({}), {30, 30});
       }},
      {"transcribe button",
       [] {
         return button(new TranscribeButton({}), {320, 38});
       }},
      {"model card",
       [] {
         auto column = std::make_shared<TranscriptionModelColumn>(ModelColumnActions{});
         column->setValues({});
         column->resize(300, 50);
         // `column` is copied, not moved, into the call, so the other argument can still use it
         // whichever is evaluated first.
         return inside(column, column->modelButton());
       }},
      {"language chooser",
       [] {
         auto* chooser = new TranscriptionLanguageChooser({});
         // Without its menu the press is a plain click.
         chooser->setMenu(nullptr);
         return button(chooser, {150, 32});
       }},
      {"silence parameter menu",
       [&defaults] {
         auto menus = std::make_shared<SilenceParameterMenus>(defaults);
         menus->resize(400, 44);
         // As for the language chooser: a button with a menu opens it on press instead of giving a
         // plain click.
         menus->minimumButton()->setMenu(nullptr);
         return inside(menus, menus->minimumButton());
       }},
      {"timeline mode switch",
       [&] {
         auto card = std::make_shared<TimelineCard>(timeline, store);
         card->resize(900, 600);
         return inside(card, &card->segmentModeButton());
       }},
      {"painted button",
       [] {
         PaintedButton::Look look;
         // Against a circular corner of radius 10 centred on (10, 10), the press at (1, 1) is
         // about 12.7 away and so outside. The press at (1, 16) lies on the straight part of the
         // left edge, inside.
         look.cornerRadius = 10;
         return button(new PaintedButton(QStringLiteral("Play"), look), {90, 32});
       }},
      {"painted capsule",
       [] {
         PaintedButton::Look look;
         look.cornerRadius = -1;
         return button(new PaintedButton(QStringLiteral("Adopt all"), look), {110, 28});
       }},
      {"round button over the picture",
       [] {
         // For a circle of radius 26 around (26, 26), the corner presses at (1, 1) and (51, 51)
         // are each about 35 away, while (1, 26) is 25 away and just inside.
         auto* round = new SurfaceToolButton();
         setContinuousSurface(*round, kCapsuleRadius, Qt::black, Qt::transparent);
         return button(round, {52, 52});
       }},
      {"switcher row",
       [] {
         auto* switcher = new SurfacePushButton(QStringLiteral("Source"));
         setContinuousSurface(*switcher, 8, Qt::black, Qt::transparent);
         return button(switcher, {96, 24});
       }},
      {"export chip",
       [] {
         TranscriptExportChip::Options options;
         options.icon = QStringLiteral("curlybraces");
         options.label = QStringLiteral("JSON");
         // A disabled button emits no click: the corner checks would then pass for the wrong
         // reason and the edge press would fail.
         options.isEnabled = true;
         options.width = 76;
         auto* chip = new TranscriptExportChip(options, {});
         return button(chip, chip->sizeHint());
       }},
      {"timeline row menu trigger",
       [] {
         auto timelineRow = std::make_shared<TranscriptTimelineRow>(1);
         TimelineRowValue value;
         value.segment = test::segment(0, 1, 2, "hello world");
         value.text = value.segment.text;
         timelineRow->setValue(value, 1);
         timelineRow->resize(800, 60);
         return inside(timelineRow,
                       timelineRow->findChild<QAbstractButton*>(QStringLiteral("row.menu")));
       }},
      {"timeline row",
       [] {
         // Unlike the case before, the press goes to the row itself and counts through `onSelect`.
         auto made = std::make_unique<TranscriptTimelineRow>(1);
         TimelineRowValue value;
         value.segment = test::segment(0, 1, 2, "hello world");
         value.text = value.segment.text;
         made->setValue(value, 1);
         return row(std::move(made), {800, 60});
       }},
      {"silence row",
       [] {
         auto made = std::make_unique<TranscriptTimelineSilenceRow>();
         TimelineSilenceRowValue value;
         value.suggestion = test::suggestion("silence_0001", "silence", 1, 3, "", {0});
         made->setValue(value);
         return row(std::move(made), {800, 60});
       }},
      {"suggestion card",
       [] {
         auto made = std::make_unique<TranscriptEditSuggestionRow>();
         SuggestionRowValue value;
         value.suggestion = test::suggestion("t1", "filler", 1, 2, "um");
         made->setValue(value);
         return row(std::move(made), {600, 120});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so each control is destroyed before the next is built.
    const Pressed pressed = c.make();
    pressed.shown->show();
    // A failed assertion ends the whole test, not just this case; the trace above tells which
    // control it was.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pressed.shown.get()));
    QWidget& target = *pressed.target;
    // Parts inside a larger widget get their size from its layout, so it is checked here. From 20
    // up, the halfway press is at least 9 pixels below the first corner press.
    ASSERT_GE(target.height(), 20);
    // (QTest takes a point of (0, 0) for the centre.)
    QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(1, 1));
    // The last pixel still within the rectangle, so a miss is due to the shape and not to the
    // widget's bounds.
    QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(target.width() - 1, target.height() - 1));
    EXPECT_EQ(*pressed.presses, 0);
    // Inside the shape, beside the content: on the leading edge, halfway down.
    QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(1, target.height() / 2));
    // Proves that the control takes presses at all; without it, one that ignores the mouse would
    // pass the corner checks.
    EXPECT_EQ(*pressed.presses, 1);
  }
}

}  // namespace
}  // namespace ondara::app
