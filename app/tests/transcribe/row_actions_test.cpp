// The rows of the timeline and of the review panel call their actions so that an action may
// replace the row's actions while it runs (the panels redraw their rows from inside an action):
// what the running action holds stays alive until it returns.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <functional>
#include <memory>

#include "app/transcribe/logic/review_model.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/transcript_edit_suggestion_row.hpp"
#include "app/transcribe/transcript_timeline_row.hpp"
#include "support/transcript_fixtures.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

// An action that drops every action of its row, then looks whether what it holds is still there.
struct ReplacingAction {
  std::weak_ptr<int> watch;
  std::optional<bool> heldWhileRunning;

  std::function<void()> make(std::function<void()> replaceRowActions) {
    auto held = std::make_shared<int>(0);
    watch = held;
    return [this, held = std::move(held), replace = std::move(replaceRowActions)] {
      // Kept on the stack: the captures themselves go with the row's actions.
      ReplacingAction* const self = this;
      const auto dropRowActions = replace;
      dropRowActions();
      self->heldWhileRunning = !self->watch.expired();
    };
  }
};

TEST(RowActionsTest, AnActionThatReplacesItsRowsActionsRunsToItsEnd) {
  test::UiFixture fixture;
  struct Case {
    const char* name;
    std::function<void(ReplacingAction&)> run;
  };
  const Case cases[] = {
      {"suggestion row, select",
       [](ReplacingAction& action) {
         TranscriptEditSuggestionRow row;
         SuggestionRowValue value;
         value.suggestion = test::suggestion("t1", "filler", 1, 2, "um");
         row.setValue(value);
         row.resize(600, 120);
         row.show();
         TranscriptEditSuggestionRow::Actions actions;
         actions.onSelect = action.make([&row] { row.setActions({}); });
         row.setActions(std::move(actions));
         QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(row.width() - 4, 4));
       }},
      {"suggestion row, adopt",
       [](ReplacingAction& action) {
         TranscriptEditSuggestionRow row;
         SuggestionRowValue value;
         value.suggestion = test::suggestion("t1", "filler", 1, 2, "um");
         value.suggestion.candidateSpans = {{1, 2, "um", {}}};
         row.setValue(value);
         TranscriptEditSuggestionRow::Actions actions;
         actions.onMarkRemove = action.make([&row] { row.setActions({}); });
         row.setActions(std::move(actions));
         row.actionButtons().last()->click();
       }},
      {"timeline row, delete",
       [](ReplacingAction& action) {
         TranscriptTimelineRow row(1);
         TimelineRowValue value;
         value.segment = test::segment(0, 1, 2, "hello world");
         value.text = value.segment.text;
         row.setValue(value, 1);
         TranscriptTimelineRow::Actions actions;
         actions.onToggleRemoved = action.make([&row] { row.setActions({}); });
         row.setActions(std::move(actions));
         row.findChild<QAbstractButton*>(QStringLiteral("row.delete"))->click();
       }},
      {"silence row, adopt",
       [](ReplacingAction& action) {
         TranscriptTimelineSilenceRow row;
         TimelineSilenceRowValue value;
         value.suggestion = test::suggestion("silence_0001", "silence", 1, 3, "", {0});
         row.setValue(value);
         TranscriptTimelineSilenceRow::Actions actions;
         actions.onToggleMarked = action.make([&row] { row.setActions({}); });
         row.setActions(std::move(actions));
         row.toggleButton()->click();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplacingAction action;
    c.run(action);
    EXPECT_EQ(action.heldWhileRunning, true);
  }
}

}  // namespace
}  // namespace ondara::app
