// The display state's defaults, its equality and its preprocessing configuration.
#include "core/viewmodel/display_state.hpp"

#include <gtest/gtest.h>

#include <QUuid>
#include <functional>
#include <vector>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/initial_state.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "support/qt_print.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace {

// Only the id is set, so two items built here can differ in a comparison by their id alone.
SpeechGenerationQueueItem queueItem(const char* id) {
  SpeechGenerationQueueItem item;
  item.id = QString::fromLatin1(id);
  return item;
}

TEST(DisplayState, FreshStateHasTheDocumentedDefaults) {
  SidecarDisplayState state;
  // The address is the one field the test fills in; the checks further down read a record that is
  // otherwise as constructed.
  state.baseURL = QUrl("http://127.0.0.1:19280");
  EXPECT_EQ(state.phase, SidecarPhase::stopped);
  EXPECT_EQ(state.baseURL, QUrl("http://127.0.0.1:19280"));
  EXPECT_FALSE(state.errorPresentationID.has_value());
  EXPECT_FALSE(state.hasLoadedModelCatalog);
  EXPECT_TRUE(state.selectedModelID.isEmpty());
  EXPECT_EQ(state.voiceDesignLanguage, "English");
  EXPECT_EQ(state.voiceDesignGender, "Male");
  EXPECT_EQ(state.voiceCloneLanguage, "English");
  EXPECT_EQ(state.voiceCloneGender, "Male");
  EXPECT_EQ(state.voiceDesignOriginModelID, "qwen3-tts-voice-design");
  // EXPECT_DOUBLE_EQ accepts a few units in the last place, so a default reached by another
  // rounding still passes while a changed default fails.
  EXPECT_DOUBLE_EQ(state.voiceDesignTemperature, 0.9);
  EXPECT_DOUBLE_EQ(state.voiceDesignTopP, 1.0);
  EXPECT_DOUBLE_EQ(state.voiceDesignRepetitionPenalty, 1.05);
  EXPECT_EQ(state.voiceDesignSteps, 16);
  EXPECT_DOUBLE_EQ(state.voiceDesignCFGScale, 2.0);
  EXPECT_DOUBLE_EQ(state.speed, 1.0);
  EXPECT_DOUBLE_EQ(state.speechTemperature, 0.8);
  EXPECT_DOUBLE_EQ(state.speechTopP, 0.9);
  EXPECT_DOUBLE_EQ(state.speechRepetitionPenalty, 1.1);
  EXPECT_EQ(state.speechSteps, 16);
  EXPECT_DOUBLE_EQ(state.speechCFGScale, 2.0);
  EXPECT_DOUBLE_EQ(state.speechPace, 0.5);
  EXPECT_DOUBLE_EQ(state.speechExaggeration, 0.5);
  EXPECT_EQ(state.selectedTranscriptionModelID, "qwen3-asr");
  EXPECT_EQ(state.transcriptionTimestampGranularity, "segment");
  EXPECT_TRUE(state.transcriptionLanguage.isEmpty());
  EXPECT_TRUE(state.voiceSwapSpeechLanguage.isEmpty());
  // More pages are reported before the first one is loaded.
  EXPECT_TRUE(state.hasMoreSpeechHistory);
  EXPECT_TRUE(state.hasMoreTranscriptionHistory);
  EXPECT_TRUE(state.recentSpeechHistory.isEmpty());
  // The braced record stands in parentheses because the preprocessor would otherwise split it at
  // its commas into extra macro arguments.
  EXPECT_EQ(
      state.speechTextCleanupConfiguration(),
      (SpeechTextCleanupBody{
          .normalizeSpacing = true, .fixAbbreviations = true, .stripReferenceNumbers = false}));
}

// The view model's first state sets each default itself; it must agree with the record's.
TEST(DisplayState, TheViewModelsFirstStateIsTheFreshStateAtTheFacadesAddress) {
  // Both records get the same address, so the comparison can fail only through one of the other
  // fields.
  const QUrl address("http://127.0.0.1:19281");
  SidecarDisplayState fresh;
  fresh.baseURL = address;
  // Whole records are compared, so a default changed on one side alone fails here without a check
  // of its own for that field.
  EXPECT_EQ(initialDisplayState(address), fresh);
}

// Each switch is set to the opposite of its default: true, true, false become false, false, true.
// A configuration that ignored a switch and kept the default would therefore differ.
TEST(DisplayState, CleanupConfigurationFollowsTheSwitches) {
  SidecarDisplayState state;
  state.preprocessNormalizeSpacing = false;
  state.preprocessFixAbbreviations = false;
  state.preprocessStripReferenceNumbers = true;
  EXPECT_EQ(
      state.speechTextCleanupConfiguration(),
      (SpeechTextCleanupBody{
          .normalizeSpacing = false, .fixAbbreviations = false, .stripReferenceNumbers = true}));
}

TEST(DisplayState, RepeatedErrorDiffersOnlyByPresentationID) {
  SidecarDisplayState first;
  first.errorCode = "health_check_failed";
  first.errorMessage = "down";
  first.suggestion = "retry";
  SidecarDisplayState second = first;
  // The copy has to be equal before the ids are set; only then can the inequality at the end be
  // put down to them.
  EXPECT_EQ(first, second);
  // Each call creates a new random UUID, so the two records carry different ids although code,
  // message and suggestion stay the same.
  first.errorPresentationID = QUuid::createUuid().toString(QUuid::WithoutBraces);
  second.errorPresentationID = QUuid::createUuid().toString(QUuid::WithoutBraces);
  EXPECT_NE(first, second);
}

TEST(DisplayState, ListsCompareInOrderAndTheTagSetByMembership) {
  SidecarDisplayState first;
  SidecarDisplayState second;
  // The same two ids in swapped order: the queue's order is part of the state, so a then b is not
  // equal to b then a.
  first.speechGenerationQueue = {queueItem("a"), queueItem("b")};
  second.speechGenerationQueue = {queueItem("b"), queueItem("a")};
  EXPECT_NE(first, second);

  // The queues are made equal first, which leaves the tags as the only fields that can decide the
  // next two comparisons.
  second.speechGenerationQueue = first.speechGenerationQueue;
  // The records get the same three tags in different insertion orders. Membership decides, so
  // warm, deep, calm equals calm, warm, deep.
  for (const char* tag : {"warm", "deep", "calm"}) first.voiceDesignOmniVoiceTags.insert(tag);
  for (const char* tag : {"calm", "warm", "deep"}) second.voiceDesignOmniVoiceTags.insert(tag);
  EXPECT_EQ(first, second);
  // Leaves warm and calm against the three tags of the first record, so a missing member is enough
  // to make the states unequal.
  second.voiceDesignOmniVoiceTags.remove("deep");
  EXPECT_NE(first, second);
}

// Writes go through the speech part and are read back from the view model's state, which shows
// that a setter of the part reaches the state the whole view model exposes.
class DisplayStateWritesTest : public test::FakeSidecarViewModelTest {
 protected:
  SpeechWorkspaceModel& speech() { return viewModelPart<SpeechWorkspaceModel>(*model_); }
};

TEST_F(DisplayStateWritesTest, SwitchSettersAssignOnlyTheirFieldAndNumbersAreStoredUnchecked) {
  // A copy taken before any write. These starting values matter: each switch case writes the
  // opposite one, so a setter that did nothing would be noticed.
  const SidecarDisplayState fresh = model_->state();
  EXPECT_TRUE(fresh.preprocessNormalizeSpacing);
  EXPECT_TRUE(fresh.preprocessFixAbbreviations);
  EXPECT_FALSE(fresh.preprocessStripReferenceNumbers);

  // One row pairs a setter call with the same change made by hand on a copy of the state. The name
  // appears in the trace when the row fails.
  struct Case {
    const char* name;
    std::function<void()> write;
    std::function<void(SidecarDisplayState&)> expected;
  };
  // The lambdas run inside this test body, so capturing by reference is enough. The numeric rows
  // use values such as -2.5, -7 and 3.0 to show that the setters store what they are given,
  // without clamping or rejecting it.
  const std::vector<Case> cases = {
      {"normalize spacing off", [&] { speech().setPreprocessNormalizeSpacing(false); },
       [](SidecarDisplayState& s) { s.preprocessNormalizeSpacing = false; }},
      {"fix abbreviations off", [&] { speech().setPreprocessFixAbbreviations(false); },
       [](SidecarDisplayState& s) { s.preprocessFixAbbreviations = false; }},
      {"strip reference numbers on", [&] { speech().setPreprocessStripReferenceNumbers(true); },
       [](SidecarDisplayState& s) { s.preprocessStripReferenceNumbers = true; }},
      {"negative speed", [&] { speech().setSpeed(-2.5); },
       [](SidecarDisplayState& s) { s.speed = -2.5; }},
      {"negative steps", [&] { speech().setSpeechSteps(-7); },
       [](SidecarDisplayState& s) { s.speechSteps = -7; }},
      {"top-p above one", [&] { speech().setSpeechTopP(3.0); },
       [](SidecarDisplayState& s) { s.speechTopP = 3.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied again in each pass because the writes add up: in the second row normalize spacing is
    // still off from the first.
    SidecarDisplayState expected = model_->state();
    // The expectation is built from the state before the write. Built afterwards, it would already
    // contain a stray change to another field and hide it.
    c.expected(expected);
    c.write();
    EXPECT_EQ(model_->state(), expected);
  }
}

TEST_F(DisplayStateWritesTest, TheSameErrorAppliedTwiceIsTwoShowings) {
  const SidecarUserError error(QStringLiteral("health_check_failed"), QStringLiteral("Down."),
                               QStringLiteral("Retry."), QStringLiteral("req-1"));
  model_->applyError(error, SidecarPhase::unavailable);
  // A copy, so that the second applyError cannot change what is compared later.
  const SidecarDisplayState first = model_->state();
  model_->applyError(error, SidecarPhase::unavailable);
  const SidecarDisplayState second = model_->state();

  EXPECT_EQ(second.errorCode, first.errorCode);
  EXPECT_EQ(second.errorMessage, first.errorMessage);
  EXPECT_EQ(second.suggestion, first.suggestion);
  // Both ids must be present before they are compared, since an empty optional also differs from a
  // filled one and would let the next check pass.
  ASSERT_TRUE(first.errorPresentationID && second.errorPresentationID);
  EXPECT_NE(first.errorPresentationID, second.errorPresentationID);
  EXPECT_NE(first, second);
  // Giving the second record the first one's id must make the two equal, which rules out a
  // difference in a field not checked above.
  SidecarDisplayState sameShowing = second;
  sameShowing.errorPresentationID = first.errorPresentationID;
  EXPECT_EQ(sameShowing, first) << "the showing's id is the only difference";
}

}  // namespace
}  // namespace ondara::core
