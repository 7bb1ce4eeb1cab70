// The overlay flags: at most one overlay open, the parameters each opening sets, and the
// new-voice preparation taken once.
#include "app/shell/modal_state.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <optional>
#include <type_traits>

namespace ondara::app {
namespace {

using core::ModelLibraryTask;

// Which overlay flags are up, in the order model library, voice library, new-voice workflow,
// jobs and progress, speech segments.
std::array<bool, 5> openOverlays(const ModalPresentationState& state) {
  return {state.showingModelLibrary(), state.showingVoiceLibrary(), state.showingNewVoiceWorkflow(),
          state.showingJobsAndProgress(), state.showingSpeechSegments()};
}

// One way of opening an overlay, with the flags that must be up afterwards, in the order
// openOverlays returns them.
struct Opening {
  const char* name;
  std::function<void(ModalPresentationState&)> open;
  std::array<bool, 5> expected;
};

// The list is built on the first call and shared by later ones, so the returned reference stays
// valid for the whole run.
const std::vector<Opening>& openings() {
  static const std::vector<Opening> all{
      {"model library",
       [](auto& s) { s.presentModelLibrary("entry", ModelLibraryTask::llm); },
       {true, false, false, false, false}},
      {"voice library",
       [](auto& s) { s.presentVoiceLibrary(VoiceLibraryEntryContext::speech); },
       {false, true, false, false, false}},
      {"clone workflow",
       [](auto& s) {
         s.presentNewVoiceWorkflow(NewVoiceWorkflow::clone,
                                   NewVoiceWorkflowPreparation::clone("German"));
       },
       {false, false, true, false, false}},
      {"jobs", [](auto& s) { s.presentJobsAndProgress(); }, {false, false, false, true, false}},
      {"segments",
       [](auto& s) {
         // An empty result is enough, since only the flag matters here.
         s.presentSpeechSegments(core::SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {}));
       },
       {false, false, false, false, true}},
  };
  return all;
}

// Tries all 25 ordered pairs of the five openings, each on a fresh state. That includes opening
// the same overlay twice, which must leave it open and not toggle it.
TEST(ModalPresentationState, OpeningAnOverlayClosesWhicheverWasOpen) {
  for (const Opening& first : openings()) {
    for (const Opening& second : openings()) {
      ModalPresentationState state;
      first.open(state);
      second.open(state);
      EXPECT_EQ(openOverlays(state), second.expected) << first.name << " then " << second.name;
    }
  }
}

// Being closed by another overlay lowers the model library's flag but leaves its entry and task
// readable. Opening it without arguments then clears both, so an old entry cannot reappear in a
// library opened for no entry in particular.
TEST(ModalPresentationState, ClosingTheModelLibraryByAnotherOverlayKeepsItsEntryUntilReopened) {
  ModalPresentationState state;
  state.presentModelLibrary("qwen3-tts", ModelLibraryTask::speech);
  state.presentVoiceLibrary(VoiceLibraryEntryContext::voiceSwap);

  EXPECT_FALSE(state.showingModelLibrary());
  EXPECT_EQ(state.modelLibraryInitialEntryID(), "qwen3-tts");
  EXPECT_EQ(state.modelLibraryFocusedTask(), ModelLibraryTask::speech);
  EXPECT_EQ(state.voiceLibraryEntryContext(), VoiceLibraryEntryContext::voiceSwap);

  state.presentModelLibrary();
  EXPECT_TRUE(state.showingModelLibrary());
  EXPECT_EQ(state.modelLibraryInitialEntryID(), std::nullopt);
  EXPECT_EQ(state.modelLibraryFocusedTask(), std::nullopt);
}

TEST(ModalPresentationState, OpeningTheModelLibraryEndsTheCloneWorkflow) {
  ModalPresentationState state;
  state.presentNewVoiceWorkflow(NewVoiceWorkflow::clone,
                                NewVoiceWorkflowPreparation::clone("English"));
  // Asserted first, because without an active workflow the check for its end below would pass for
  // nothing.
  ASSERT_EQ(state.activeNewVoiceWorkflow(), NewVoiceWorkflow::clone);

  state.presentModelLibrary();
  EXPECT_EQ(state.activeNewVoiceWorkflow(), std::nullopt);
  EXPECT_FALSE(state.showingNewVoiceWorkflow());
}

// Taking the preparation returns it and leaves none behind, so a second reader cannot apply it
// again. Dismissing the workflow drops a preparation that nobody took.
TEST(ModalPresentationState, PendingPreparationIsTakenOnceAndDroppedByDismissal) {
  ModalPresentationState state;
  const auto preparation = NewVoiceWorkflowPreparation::design("Japanese");
  state.presentNewVoiceWorkflow(NewVoiceWorkflow::design, preparation);
  EXPECT_EQ(state.takePendingNewVoiceWorkflowPreparation(), preparation);
  EXPECT_EQ(state.takePendingNewVoiceWorkflowPreparation(), NewVoiceWorkflowPreparation::none());

  // Presented anew because the first preparation has already been used up; the dismissal needs a
  // pending one to drop.
  state.presentNewVoiceWorkflow(NewVoiceWorkflow::design, preparation);
  state.dismissNewVoiceWorkflow();
  EXPECT_EQ(state.pendingNewVoiceWorkflowPreparation(), NewVoiceWorkflowPreparation::none());
  // The workflow itself is left for the caller.
  EXPECT_EQ(state.activeNewVoiceWorkflow(), NewVoiceWorkflow::design);
  EXPECT_FALSE(state.showingNewVoiceWorkflow());
}

// Equality covers the kind and the language together. A design without a language is a value of
// its own and does not equal one in English.
TEST(ModalPresentationState, PreparationsDifferByKindAndLanguage) {
  EXPECT_NE(NewVoiceWorkflowPreparation::design("English"),
            NewVoiceWorkflowPreparation::clone("English"));
  EXPECT_NE(NewVoiceWorkflowPreparation::design(std::nullopt),
            NewVoiceWorkflowPreparation::design("English"));
  EXPECT_EQ(NewVoiceWorkflowPreparation::clone("French"),
            NewVoiceWorkflowPreparation::clone("French"));
}

// The cases in the order design, clone, none; only the factories make a value, so a clone has
// its language and a fresh value is none.
TEST(ModalPresentationState, APreparationIsDesignCloneOrNone) {
  using Kind = NewVoiceWorkflowPreparation::Kind;
  // Checked while compiling: reordering the cases stops the build here, before any test runs.
  static_assert(static_cast<int>(Kind::design) == 0 && static_cast<int>(Kind::clone) == 1 &&
                static_cast<int>(Kind::none) == 2);
  // Building a value directly from a kind and a language must not compile. Otherwise a clone could
  // be made with no language, which its factory rules out by asking for one.
  static_assert(
      !std::is_constructible_v<NewVoiceWorkflowPreparation, Kind, std::optional<QString>>);
  EXPECT_EQ(NewVoiceWorkflowPreparation().kind(), Kind::none);
  EXPECT_EQ(NewVoiceWorkflowPreparation(), NewVoiceWorkflowPreparation::none());
  EXPECT_FALSE(NewVoiceWorkflowPreparation::none().language().has_value());
  EXPECT_EQ(NewVoiceWorkflowPreparation::clone("de").kind(), Kind::clone);
  EXPECT_EQ(NewVoiceWorkflowPreparation::clone("de").language(), QStringLiteral("de"));
  EXPECT_EQ(NewVoiceWorkflowPreparation::design(std::nullopt).kind(), Kind::design);
}

// Whether segments may be regenerated follows from the argument: a stored result forbids it, while
// opening without one allows it.
TEST(ModalPresentationState, SegmentsOfAStoredResultCannotBeRegenerated) {
  ModalPresentationState state;
  core::SpeechSegmentResult stored("job-1", {}, 0, 0, 0, {}, {}, {}, {}, {});
  state.presentSpeechSegments(stored);
  EXPECT_EQ(state.speechSegmentsPresentation(), stored);
  EXPECT_FALSE(state.speechSegmentsAllowsRegeneration());

  // Opening again without a result must undo what the stored one set, in the presentation as well
  // as in the permission.
  state.presentSpeechSegments(std::nullopt);
  EXPECT_EQ(state.speechSegmentsPresentation(), std::nullopt);
  EXPECT_TRUE(state.speechSegmentsAllowsRegeneration());

  // Another overlay resets the segment parameters.
  state.presentSpeechSegments(stored);
  state.presentJobsAndProgress();
  EXPECT_EQ(state.speechSegmentsPresentation(), std::nullopt);
  // The permission returns to true, its value when no stored result is shown, so the ban does not
  // outlast the overlay it belonged to.
  EXPECT_TRUE(state.speechSegmentsAllowsRegeneration());
}

// Setting a flag to the value it already has emits nothing, in both directions: jobs opened while
// open, and the model library closed while closed.
TEST(ModalPresentationState, UnchangedValuesAreNotAnnounced) {
  ModalPresentationState state;
  state.presentJobsAndProgress();
  // The spies are attached after the first opening, whose signal is a real change and would
  // otherwise be counted.
  QSignalSpy shownJobs(&state, &ModalPresentationState::showingJobsAndProgressChanged);
  QSignalSpy shownModels(&state, &ModalPresentationState::showingModelLibraryChanged);
  state.presentJobsAndProgress();
  state.setShowingModelLibrary(false);
  EXPECT_TRUE(shownJobs.isEmpty());
  EXPECT_TRUE(shownModels.isEmpty());

  // A sheet closed by the user writes false into its flag.
  state.setShowingJobsAndProgress(false);
  ASSERT_FALSE(shownJobs.isEmpty());
  // The signal carries the new value as its first argument. The last emission is the one that
  // counts, since the test does not fix how many there are.
  EXPECT_FALSE(shownJobs.last().at(0).toBool());
}

}  // namespace
}  // namespace ondara::app
