// Voice design on the view model against a scripted engine: the settings' limits, the origin
// model's defaults, the starting language, the name shuffle, and the draft, preview and save
// with their checks.
#include <gtest/gtest.h>

#include <QFile>

#include "core/viewmodel/voice_design/voice_design_rules.hpp"
#include "support/event_log.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/voice_view_model_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// Every test drives `model_` and reads the outcome back from its state, while `sidecar_` plays the
// engine and records each request it gets. An answer must be queued in the matching script before
// the task that uses it runs, so the helpers below are called ahead of `runTask`.
class VoiceDesignViewModelTest : public test::VoiceViewModelTest {
 protected:
  // A preview file of `seconds` in the temporary folder, answered by the next preview call.
  QString scriptPreview(const QString& name, double seconds = 8.0) {
    const QString path = temporaryFile(name);
    // The file has to be a real WAV, since saving looks at its presence on disk and its length:
    // the default 8 seconds is accepted, while a 4 second file is refused as too short.
    test::writeToneWav(path, seconds);
    SpeechResult result(QUrl::fromLocalFile(path), QStringLiteral("req-preview"),
                        QStringLiteral("qwen3-tts-voice-design"),
                        QStringLiteral("designed-preview"), {}, {}, ArtifactSnapshot{}, {});
    // Queues one answer for one call. A test that previews twice pushes twice, and answers are
    // used in the order they were pushed.
    sidecar_->previewVoiceDesignScript.pushValue(result);
    return path;
  }
  // Fills what a preview needs but leaves the name empty, so a save straight after it stops at the
  // name check.
  void fillDesign(const QString& script = QStringLiteral("Hello there."),
                  const QString& description = QStringLiteral("A warm voice.")) {
    model_->setVoiceDesignInputText(script);
    model_->setVoiceDesignInstructions(description);
  }
  const SidecarDisplayState& state() const { return model_->state(); }
  // Dereferences the optional without a check, so call it only after a step that publishes an
  // error.
  const QString& errorCode() const { return *state().errorCode; }
};

TEST_F(VoiceDesignViewModelTest, SettersClampToTheirRanges) {
  struct Case {
    double in, out;
  };
  // Steps stay within 4 to 64: 100 comes down to 64, 2 goes up to 4, and 20 passes unchanged.
  // `Case` holds doubles so that both loops can share it, hence the casts to `qint64`.
  for (auto [in, out] : {Case{100, 64}, Case{2, 4}, Case{20, 20}}) {
    model_->setVoiceDesignSteps(qint64(in));
    EXPECT_EQ(state().voiceDesignSteps, qint64(out));
  }
  // The CFG scale stays within 0 to 4, and a fraction inside the range such as 1.5 is not rounded.
  for (auto [in, out] : {Case{-1, 0}, Case{5, 4}, Case{1.5, 1.5}}) {
    model_->setVoiceDesignCFGScale(in);
    EXPECT_EQ(state().voiceDesignCFGScale, out);
  }
  // Each value is clamped on its own: temperature 2 drops to 1.3, top-p 0.5 rises to 0.7 and
  // repetition penalty 0.9 rises to 1.0.
  model_->setVoiceDesignSampling(2, 0.5, 0.9);
  EXPECT_EQ(state().voiceDesignTemperature, 1.3);
  EXPECT_EQ(state().voiceDesignTopP, 0.7);
  EXPECT_EQ(state().voiceDesignRepetitionPenalty, 1.0);
  // This reaches the lower temperature limit, 0.6. An absent value means "leave as is", so top-p
  // keeps the 0.7 from the call before instead of going back to a default.
  model_->setVoiceDesignSampling(0.1, std::nullopt, std::nullopt);
  EXPECT_EQ(state().voiceDesignTemperature, 0.6);
  EXPECT_EQ(state().voiceDesignTopP, 0.7);
}

TEST_F(VoiceDesignViewModelTest, OriginDefaultsApplyOnEveryCallAndOnlyToTheirGroup) {
  model_->setVoiceDesignOriginModelID(QStringLiteral("voxcpm"));
  // Choosing the origin that is already chosen still reapplies its defaults, so the 40 set here is
  // back at 10 after the next call.
  model_->setVoiceDesignSteps(40);
  model_->setVoiceDesignOriginModelID(QStringLiteral("voxcpm"));
  EXPECT_EQ(state().voiceDesignSteps, 10);
  // Moves both groups away from their defaults, so that the next switch shows which group it
  // resets. The Qwen origin resets the three sampling values and leaves steps at 10 and the CFG
  // scale at 3.
  model_->setVoiceDesignSampling(1.2, 0.8, 1.2);
  model_->setVoiceDesignCFGScale(3);
  model_->setVoiceDesignOriginModelID(QStringLiteral("qwen3-tts-voice-design"));
  EXPECT_EQ(state().voiceDesignTemperature, 0.9);
  EXPECT_EQ(state().voiceDesignTopP, 1.0);
  EXPECT_EQ(state().voiceDesignRepetitionPenalty, 1.05);
  EXPECT_EQ(state().voiceDesignSteps, 10);
  EXPECT_EQ(state().voiceDesignCFGScale, 3);
  // OmniVoice owns the other group: steps go to 32 and the CFG scale falls from 3 to 2.0.
  model_->setVoiceDesignOriginModelID(QStringLiteral("omnivoice"));
  EXPECT_EQ(state().voiceDesignSteps, 32);
  EXPECT_EQ(state().voiceDesignCFGScale, 2.0);
  // The choice is also written to the stored settings, under a key that must stay the same for the
  // saved choice to be found again.
  EXPECT_EQ(defaults_.value(QStringLiteral("ondara.selection.voice_design.origin_model_id")),
            QVariant(QStringLiteral("omnivoice")));
}

TEST_F(VoiceDesignViewModelTest, AnotherOriginDropsTheDraftStopsItsPreviewAndDeletesItsFile) {
  const QString preview = scriptPreview(QStringLiteral("voice-design-preview-a.wav"));
  fillDesign();
  test::runTask(model_->generateVoiceDesignDraft());
  ASSERT_TRUE(state().currentVoiceDesignDraft);
  // Playback has to be running before the origin changes, otherwise the idle state checked at the
  // end would prove nothing.
  model_->playCurrentSpeech();
  ASSERT_TRUE(model_->playbackSession().playbackState().isPlaying());

  // The draft was made without choosing an origin, so this ID is the one the model starts with.
  // Reapplying the defaults must not count as a change that drops the draft or its file.
  model_->setVoiceDesignOriginModelID(QStringLiteral("qwen3-tts-voice-design"));
  EXPECT_TRUE(state().currentVoiceDesignDraft) << "the same origin keeps the draft";
  EXPECT_TRUE(QFile::exists(preview));

  // A real change of origin clears everything tied to the old draft together: the draft, the
  // playback source, the player state, the file on disk and the preview URL.
  model_->setVoiceDesignOriginModelID(QStringLiteral("voxcpm"));
  EXPECT_FALSE(state().currentVoiceDesignDraft);
  EXPECT_FALSE(model_->playbackSession().currentPlaybackSource());
  EXPECT_EQ(model_->playbackSession().playbackState(), PlaybackState::idle());
  EXPECT_FALSE(QFile::exists(preview));
  EXPECT_FALSE(model_->currentVoiceDesignPreviewAudioURL());
}

TEST_F(VoiceDesignViewModelTest, PreviewFilesOutsideTheApplicationsTemporaryFolderAreKept) {
  // A user's folder that happens to be named "temp", with a name of the preview form.
  const QString elsewhere = home_.file("Music/temp/voice-preview-mine.wav");
  // The file must exist, because the test is about whether it survives when the draft is cleared.
  home_.write("Music/temp/voice-preview-mine.wav", "x");
  SpeechResult result(QUrl::fromLocalFile(elsewhere), {}, {}, {}, {}, {}, ArtifactSnapshot{}, {});
  sidecar_->previewVoiceDesignScript.pushValue(result);
  fillDesign();
  test::runTask(model_->generateVoiceDesignDraft());
  // Clearing forgets the draft but may delete only files in the application's own temporary
  // folder, so this one stays.
  model_->clearVoiceDesignDraft();
  EXPECT_TRUE(QFile::exists(elsewhere));
  // Asks the rule directly. Neither the `voice-preview-` prefix nor a parent folder called "temp"
  // is enough; the path has to belong to the temporary folder passed as the second argument.
  EXPECT_FALSE(isTemporaryVoicePreviewFile(elsewhere, home_.file(".cache/Ondara/temp")));
}

TEST_F(VoiceDesignViewModelTest, PreparingForATargetLanguageChoosesAnOriginThatSpeaksIt) {
  // The starting origin is not kept for Hebrew: the model moves to `voxcpm` and takes over the
  // target as the design language.
  model_->prepareVoiceDesignForTargetLanguage(QStringLiteral("Hebrew"));
  EXPECT_EQ(state().voiceDesignOriginModelID, QStringLiteral("voxcpm"));
  EXPECT_EQ(state().voiceDesignLanguage, QStringLiteral("Hebrew"));
  model_->setVoiceDesignOriginModelID(QStringLiteral("omnivoice"));
  // With no target the language set before, Hebrew, is the one tested. OmniVoice speaks it, so the
  // origin is not switched back to `voxcpm`.
  model_->prepareVoiceDesignForTargetLanguage(std::nullopt);
  EXPECT_EQ(state().voiceDesignOriginModelID, QStringLiteral("omnivoice"))
      << "without a target the current origin stays when it speaks the language";
  EXPECT_EQ(defaults_.value(QStringLiteral("ondara.selection.voice_design.language")),
            QVariant(QStringLiteral("Hebrew")));
}

TEST_F(VoiceDesignViewModelTest, ShuffleFallsBackOnBlankNamesAndOnFailuresAndLogsWhy) {
  // Created before the first shuffle so that it collects the events of all three, which are read
  // together at the end.
  test::EventLog events;
  model_->setVoiceDesignName(QString());
  // The first suggestion is blank and the second usable, yet the result is logged as
  // `fallback_empty_llm`: a blank first name leads to the fallback and "Ada" is not tried.
  sidecar_->suggestVoiceNameScript.pushValue(
      {QStringLiteral("1"), QStringLiteral("llm"), {QStringLiteral("  "), QStringLiteral("Ada")}});
  test::runTask(model_->randomizeVoiceDesignName());
  const QString fallback = state().voiceDesignName;
  EXPECT_FALSE(fallback.isEmpty());
  ASSERT_EQ(sidecar_->voiceNameRequests.size(), 1);
  // The current name is excluded so that a shuffle does not return it. It goes into the list even
  // when empty, which gives one empty string and not an empty list.
  EXPECT_EQ(sidecar_->voiceNameRequests[0].excludedNames, QList<QString>{QString()});
  // The fallback is picked before the call and sent along with it, so the name shown afterwards is
  // the very one the engine was told about.
  EXPECT_EQ(sidecar_->voiceNameRequests[0].fallbackName, fallback);

  // An engine failure also ends in a fallback name. The reason goes to the log only, and the error
  // state stays empty.
  sidecar_->suggestVoiceNameScript.pushFailure(
      SidecarUserError(QStringLiteral("textai_unavailable"), QStringLiteral("No text AI."),
                       std::nullopt, std::nullopt));
  test::runTask(model_->randomizeVoiceDesignName());
  EXPECT_FALSE(state().errorCode) << "a shuffle never publishes";

  // A usable suggestion is trimmed before it becomes the name, so " Nova " is stored and logged as
  // "Nova".
  sidecar_->suggestVoiceNameScript.pushValue(
      {QStringLiteral("1"), QStringLiteral("llm"), {QStringLiteral(" Nova ")}});
  test::runTask(model_->randomizeVoiceDesignName());
  EXPECT_EQ(state().voiceDesignName, QStringLiteral("Nova"));

  // One event per shuffle, in call order: blank suggestion, failure, success. `source` tells the
  // three apart, and the error text is checked for the failed one.
  const auto logged = events.named(QStringLiteral("voice_name.suggestion.completed"));
  ASSERT_EQ(logged.size(), 3U);
  EXPECT_EQ(logged[0].value(QStringLiteral("source")), QStringLiteral("fallback_empty_llm"));
  EXPECT_EQ(logged[0].value(QStringLiteral("workflow")), QStringLiteral("voice_design"));
  EXPECT_EQ(logged[1].value(QStringLiteral("source")), QStringLiteral("fallback_error"));
  EXPECT_FALSE(logged[1].value(QStringLiteral("error")).isEmpty());
  EXPECT_EQ(logged[2].value(QStringLiteral("source")), QStringLiteral("llm"));
  EXPECT_EQ(logged[2].value(QStringLiteral("name")), QStringLiteral("Nova"));
}

TEST_F(VoiceDesignViewModelTest, ASecondShuffleWhileOneWaitsChangesNothing) {
  sidecar_->suggestVoiceNameScript.pushValue(
      {QStringLiteral("1"), QStringLiteral("llm"), {QStringLiteral("Iris")}}, 500ms);
  // The task runs up to its first wait as soon as it is created, so the busy flag is already set
  // on the next line although nothing has awaited it yet.
  QCoro::Task<void> first = model_->randomizeVoiceDesignName();
  ASSERT_TRUE(state().isRandomizingVoiceDesignName);
  // The flag turns this call away before it reaches the engine, so it finishes at once and the
  // call count stays at 1.
  test::runTask(model_->randomizeVoiceDesignName());
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("suggestVoiceName")), 1);
  // The scripted answer is held back by the test clock. Without this step the first task would
  // have nothing to finish on.
  clock().advance(500ms);
  test::runTask(std::move(first));
  EXPECT_EQ(state().voiceDesignName, QStringLiteral("Iris"));
  EXPECT_FALSE(state().isRandomizingVoiceDesignName);
}

TEST_F(VoiceDesignViewModelTest, DraftContentAndResetKeepTheDesignSettings) {
  fillDesign();
  model_->setVoiceDesignStyleTags(QStringLiteral("calm"));
  // Script, description and style tags are settings, not draft content, so they do not count here.
  // Setting a name is what turns the answer to true.
  EXPECT_FALSE(model_->hasVoiceDesignDraftContent());
  model_->setVoiceDesignName(QStringLiteral(" Vera "));
  EXPECT_TRUE(model_->hasVoiceDesignDraftContent());
  model_->setVoiceDesignGender(QStringLiteral("Female"));
  // Clears the name along with any draft, while script, description, tags and gender survive for
  // the next attempt.
  model_->resetVoiceDesignDraftState();
  EXPECT_FALSE(model_->hasVoiceDesignDraftContent());
  EXPECT_EQ(state().voiceDesignInputText, QStringLiteral("Hello there."));
  EXPECT_EQ(state().voiceDesignInstructions, QStringLiteral("A warm voice."));
  EXPECT_EQ(state().voiceDesignStyleTags, QStringLiteral("calm"));
  EXPECT_EQ(state().voiceDesignGender, QStringLiteral("Female"));
}

TEST_F(VoiceDesignViewModelTest,
       GenerationChecksTheScriptFirstAndTheDescriptionExceptForOmniVoice) {
  model_->setVoiceDesignOriginModelID(QStringLiteral("omnivoice"));
  // A description is present and the script is empty, so the error can come only from the script
  // check.
  model_->setVoiceDesignInstructions(QStringLiteral("described"));
  test::runTask(model_->generateVoiceDesignDraft());
  EXPECT_EQ(errorCode(), QStringLiteral("voice_design_sample_required"));

  model_->setVoiceDesignInputText(QStringLiteral("Script."));
  // A description of spaces counts as empty. OmniVoice accepts that, because the chosen gender can
  // supply the design text instead.
  model_->setVoiceDesignInstructions(QStringLiteral("   "));
  scriptPreview(QStringLiteral("voice-design-preview-omni.wav"));
  model_->setVoiceDesignLanguage(QStringLiteral("Chinese"));
  model_->setVoiceDesignGender(QStringLiteral("Female"));
  test::runTask(model_->generateVoiceDesignDraft());
  ASSERT_EQ(sidecar_->voiceDesignPreviews.size(), 1);
  // With no description, the whole design text is the gender, written in the design language:
  // "Female" with Chinese gives 女.
  EXPECT_EQ(sidecar_->voiceDesignPreviews[0].designText, QStringLiteral("女"));
  EXPECT_EQ(sidecar_->voiceDesignPreviews[0].steps, 32);

  // Same script and blank description, but this origin needs a description. The request count
  // stays at 1, so the check stops the draft before the engine is called.
  model_->setVoiceDesignOriginModelID(QStringLiteral("qwen3-tts-voice-design"));
  test::runTask(model_->generateVoiceDesignDraft());
  EXPECT_EQ(errorCode(), QStringLiteral("voice_design_instructions_required"));
  EXPECT_EQ(sidecar_->voiceDesignPreviews.size(), 1);
}

TEST_F(VoiceDesignViewModelTest, PreviewSendsTheIdentityNoteAndTheOriginsSampling) {
  fillDesign(QStringLiteral("Hello there."), QStringLiteral("  A warm voice.  "));
  model_->setVoiceDesignGender(QStringLiteral("Male"));
  // All three values lie inside the allowed ranges, so they reach the state unclamped and the
  // request can be compared with them exactly.
  model_->setVoiceDesignSampling(1.1, 0.9, 1.2);
  scriptPreview(QStringLiteral("voice-design-preview-1.wav"));
  test::runTask(model_->generateVoiceDesignDraft());
  ASSERT_EQ(sidecar_->voiceDesignPreviews.size(), 1);
  const VoiceDesignPreviewRequest& qwen = sidecar_->voiceDesignPreviews[0];
  // The description is trimmed first, then the note follows on a new line with the gender in lower
  // case.
  EXPECT_EQ(qwen.designText,
            QStringLiteral("A warm voice.\nVoice identity note: aim for a male-coded delivery when "
                           "that fits the prompt."));
  EXPECT_EQ(qwen.temperature, 1.1);
  // Steps and CFG scale are left unset for this origin, not sent with a default value.
  EXPECT_FALSE(qwen.steps);
  EXPECT_FALSE(qwen.cfgScale);
  EXPECT_EQ(qwen.language, QStringLiteral("English"));
  EXPECT_EQ(state().lastSpeech->requestID, QStringLiteral("req-preview"));
  EXPECT_EQ(model_->playbackSession().currentPlaybackSource(), PlaybackSource::voiceDesignPreview);
  EXPECT_EQ(model_->playbackSession().playerTitle(), QStringLiteral("Hello there."));
  EXPECT_TRUE(model_->playbackSession().playbackState().isPlaying()) << "autoplay is on";

  model_->setVoiceDesignOriginModelID(QStringLiteral("voxcpm"));
  // These values are stored but do not reach the request: for `voxcpm` the preview carries 0.9,
  // 1.0 and 1.05 whatever the sampling settings say. Steps and CFG scale are sent instead, here
  // with that origin's defaults.
  model_->setVoiceDesignSampling(1.3, 0.7, 1.3);
  // An empty gender drops the identity note, so the design text is just the trimmed description.
  model_->setVoiceDesignGender(QString());
  scriptPreview(QStringLiteral("voice-design-preview-2.wav"));
  test::runTask(model_->generateVoiceDesignDraft());
  ASSERT_EQ(sidecar_->voiceDesignPreviews.size(), 2);
  const VoiceDesignPreviewRequest& voxcpm = sidecar_->voiceDesignPreviews[1];
  EXPECT_EQ(voxcpm.designText, QStringLiteral("A warm voice."));
  EXPECT_EQ(voxcpm.temperature, 0.9);
  EXPECT_EQ(voxcpm.topP, 1.0);
  EXPECT_EQ(voxcpm.repetitionPenalty, 1.05);
  EXPECT_EQ(voxcpm.steps, 10);
  EXPECT_EQ(voxcpm.cfgScale, 2.0);
}

TEST_F(VoiceDesignViewModelTest, ANewPreviewReplacesAndDeletesTheOldFileAFailedOneKeepsIt) {
  const QString first = scriptPreview(QStringLiteral("voice-design-preview-old.wav"));
  fillDesign();
  test::runTask(model_->generateVoiceDesignDraft());
  const QString second = scriptPreview(QStringLiteral("voice-design-preview-new.wav"));
  // The new file takes over as the current preview and the old one is deleted, so repeated
  // previews do not pile up on disk.
  test::runTask(model_->previewVoiceDesignSample());
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_EQ(model_->currentVoiceDesignPreviewAudioURL(), QUrl::fromLocalFile(second));

  // A plain exception carries no error code, so the model publishes its own
  // `voice_design_preview_failed`. The earlier file and URL stay usable, and the busy flag is
  // cleared on failure too.
  sidecar_->previewVoiceDesignScript.pushFailure(std::runtime_error("boom"));
  test::runTask(model_->previewVoiceDesignSample());
  EXPECT_EQ(errorCode(), QStringLiteral("voice_design_preview_failed"));
  EXPECT_TRUE(QFile::exists(second));
  EXPECT_EQ(model_->currentVoiceDesignPreviewAudioURL(), QUrl::fromLocalFile(second));
  EXPECT_FALSE(state().isPreviewingVoiceDesign);
}

TEST_F(VoiceDesignViewModelTest, SaveChecksInOrderBeforeAnyEngineCall) {
  // Each stage below removes one obstacle, so the error code shows which check comes next: draft,
  // name, preview file, then length.
  test::runTask(model_->saveVoiceDesignToLibrary());
  EXPECT_EQ(errorCode(), QStringLiteral("voice_design_draft_missing"));
  EXPECT_EQ(*state().errorMessage, QStringLiteral("Generate a voice design draft before saving."));

  const QString preview = scriptPreview(QStringLiteral("voice-design-preview-s.wav"));
  fillDesign();
  test::runTask(model_->generateVoiceDesignDraft());
  EXPECT_FALSE(test::runTask(model_->saveVoiceDesignToLibrary()));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_design_name_required"));

  model_->setVoiceDesignName(QStringLiteral("Vera"));
  // The model still holds the preview's URL, so this shows that saving checks the disk and does
  // not rely on the URL alone.
  QFile::remove(preview);
  EXPECT_FALSE(test::runTask(model_->saveVoiceDesignToLibrary()));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_design_preview_required"));

  // Four seconds is under the minimum for a reference voice. The suggestion points to the sample
  // text, since a longer script is what gives a longer preview.
  scriptPreview(QStringLiteral("voice-design-preview-short.wav"), 4.0);
  test::runTask(model_->previewVoiceDesignSample());
  EXPECT_FALSE(test::runTask(model_->saveVoiceDesignToLibrary()));
  EXPECT_EQ(errorCode(), QStringLiteral("reference_voice_duration_too_short"));
  EXPECT_TRUE(state().suggestion->contains(QStringLiteral("Voice Design sample text")));
  // None of the four refusals may reach the engine or leave the saving flag set.
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("saveVoiceDesign")), 0);
  EXPECT_FALSE(state().isSavingVoiceDesign);
}

TEST_F(VoiceDesignViewModelTest, OnlyADraftMatchingThePreviewsFingerprintCanBeSaved) {
  scriptPreview(QStringLiteral("voice-design-preview-f.wav"));
  fillDesign();
  test::runTask(model_->generateVoiceDesignDraft());
  model_->setVoiceDesignName(QStringLiteral("Vera"));

  // Another script whose preview fails: the earlier preview is not this draft's.
  model_->setVoiceDesignInputText(QStringLiteral("Another script."));
  // The failed preview still leaves a draft for the new script. The old file exists as well, but
  // it was made from "Hello there.", so saving it would pair a voice with the wrong text.
  sidecar_->previewVoiceDesignScript.pushFailure(std::runtime_error("boom"));
  test::runTask(model_->generateVoiceDesignDraft());
  EXPECT_FALSE(test::runTask(model_->saveVoiceDesignToLibrary()));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_design_preview_required"));

  // The same origin, script and description again: the earlier preview still counts.
  model_->setVoiceDesignInputText(QStringLiteral("Hello there."));
  // This preview fails too, so the save can succeed only through the first file. The name set
  // earlier is still in place, which shows that making a new draft does not clear it.
  sidecar_->previewVoiceDesignScript.pushFailure(std::runtime_error("boom"));
  test::runTask(model_->generateVoiceDesignDraft());
  VoiceAsset saved = test::managedVoice(QStringLiteral("designed:1"), VoiceSourceType::designed);
  sidecar_->saveVoiceDesignScript.pushValue(saved);
  EXPECT_TRUE(test::runTask(model_->saveVoiceDesignToLibrary()));
}

TEST_F(VoiceDesignViewModelTest, SavePutsTheVoiceFirstSelectsItAndClearsTheDraft) {
  // Shares its ID with the voice the engine returns later, so the save has to replace an entry and
  // not just add one.
  VoiceAsset old =
      test::edited(test::managedVoice(QStringLiteral("designed:1"), VoiceSourceType::designed),
                   [&](test::VoiceFields& f) { f.displayName = QStringLiteral("Old"); });
  // The old entry is placed last, so finding the saved voice in front proves that it was moved and
  // not updated in place.
  model_->applyVoiceAssets({test::managedVoice(QStringLiteral("cloned:a")), old});
  const QString preview = scriptPreview(QStringLiteral("voice-design-preview-k.wav"));
  fillDesign();
  model_->setVoiceDesignStyleTags(QStringLiteral("calm, bright"));
  model_->setVoiceDesignGender(QStringLiteral(" Female "));
  test::runTask(model_->generateVoiceDesignDraft());
  model_->setVoiceDesignName(QStringLiteral(" Vera "));
  VoiceAsset saved =
      test::edited(test::managedVoice(QStringLiteral("designed:1"), VoiceSourceType::designed),
                   [&](test::VoiceFields& f) { f.displayName = QStringLiteral("Vera"); });
  sidecar_->saveVoiceDesignScript.pushValue(saved);

  ASSERT_TRUE(test::runTask(model_->saveVoiceDesignToLibrary()));
  ASSERT_EQ(sidecar_->voiceDesignSaves.size(), 1);
  const VoiceDesignSaveRequest& request = sidecar_->voiceDesignSaves[0];
  // Name and gender are trimmed for the request. The tags are split at the comma, trimmed and
  // capitalised: "calm, bright" becomes "Calm" and "Bright".
  EXPECT_EQ(request.displayName, QStringLiteral("Vera"));
  EXPECT_EQ(request.gender, QStringLiteral("Female"));
  EXPECT_EQ(request.styleTags, (QList<QString>{QStringLiteral("Calm"), QStringLiteral("Bright")}));
  EXPECT_EQ(request.previewAudioPath, preview);
  // The summary comes from the description alone, while the design text also carries the identity
  // note.
  EXPECT_EQ(request.summary, QStringLiteral("A warm voice."));
  EXPECT_TRUE(
      request.designText.endsWith(QStringLiteral("female-coded delivery when that fits "
                                                 "the prompt.")));
  // Two entries, not three: the old `designed:1` is gone, the saved one leads and `cloned:a`
  // follows.
  ASSERT_EQ(state().voiceAssets.size(), 2);
  EXPECT_EQ(state().voiceAssets[0].displayName(), QStringLiteral("Vera"));
  EXPECT_EQ(state().voiceAssets[1].id(), QStringLiteral("cloned:a"));
  EXPECT_EQ(state().selectedVoiceAssetID, QStringLiteral("designed:1"));
  EXPECT_TRUE(state().voiceDesignName.isEmpty());
  EXPECT_FALSE(state().currentVoiceDesignDraft);
  // The preview file is removed only after a successful save; a failed save has to keep it.
  EXPECT_FALSE(QFile::exists(preview));
  EXPECT_FALSE(state().isSavingVoiceDesign);
}

TEST_F(VoiceDesignViewModelTest, AFailedSaveKeepsTheDraftNameAndPreview) {
  const QString preview = scriptPreview(QStringLiteral("voice-design-preview-x.wav"));
  fillDesign();
  test::runTask(model_->generateVoiceDesignDraft());
  model_->setVoiceDesignName(QStringLiteral("Vera"));
  // An error that carries its own code is published with that code, unlike a plain exception,
  // which gets a general one.
  sidecar_->saveVoiceDesignScript.pushFailure(
      SidecarUserError(QStringLiteral("voice_duplicate_name"),
                       QStringLiteral("Voice name already exists."), std::nullopt, std::nullopt));
  EXPECT_FALSE(test::runTask(model_->saveVoiceDesignToLibrary()));
  EXPECT_EQ(errorCode(), QStringLiteral("voice_duplicate_name"));
  // Draft, name and file all stay, so the user can change the name and save again without a new
  // preview.
  EXPECT_TRUE(state().currentVoiceDesignDraft);
  EXPECT_EQ(state().voiceDesignName, QStringLiteral("Vera"));
  EXPECT_TRUE(QFile::exists(preview));
}

TEST_F(VoiceDesignViewModelTest, ASecondPreviewOrSaveWhileOneWaitsChangesNothing) {
  fillDesign();
  scriptPreview(QStringLiteral("voice-design-preview-w.wav"));
  test::runTask(model_->generateVoiceDesignDraft());
  model_->setVoiceDesignName(QStringLiteral("Vera"));
  // Fails after a delay on the test clock, which keeps the first preview waiting while the second
  // is tried. The failure leaves the earlier preview in place for the save below.
  sidecar_->previewVoiceDesignScript.pushFailure(std::runtime_error("late"), 300ms);
  QCoro::Task<void> preview = model_->previewVoiceDesignSample();
  test::runTask(model_->previewVoiceDesignSample());
  // Two calls are the draft's own preview and the waiting one; the refused call adds none.
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("previewVoiceDesign")), 2);
  clock().advance(300ms);
  test::runTask(std::move(preview));

  sidecar_->saveVoiceDesignScript.pushValue(
      test::managedVoice(QStringLiteral("designed:2"), VoiceSourceType::designed), 300ms);
  QCoro::Task<bool> save = model_->saveVoiceDesignToLibrary();
  ASSERT_TRUE(state().isSavingVoiceDesign);
  EXPECT_FALSE(test::runTask(model_->saveVoiceDesignToLibrary()));
  // The saving flag is set before the engine call is made. The test waits for that call to arrive,
  // because the clock should move only once the delayed answer is pending.
  ASSERT_TRUE(
      test::spinUntil([&] { return sidecar_->callCount(QStringLiteral("saveVoiceDesign")) == 1; }));
  clock().advance(300ms);
  EXPECT_TRUE(test::runTask(std::move(save)));
  EXPECT_EQ(sidecar_->callCount(QStringLiteral("saveVoiceDesign")), 1);
}

TEST(VoiceDesignRulesTest, SummaryCutsAtOneHundredSixtyCharacters) {
  const QString exact(160, QLatin1Char('a'));
  EXPECT_EQ(voiceDesignSummary(exact), exact);
  const QString longer = QString(200, QLatin1Char('b'));
  // The limit includes the dots: 157 characters plus "..." make 160. A text of exactly 160 is left
  // whole.
  EXPECT_EQ(voiceDesignSummary(longer), QString(157, QLatin1Char('b')) + QStringLiteral("..."));
  EXPECT_EQ(voiceDesignSummary(QStringLiteral("  calm \n")), QStringLiteral("calm"));
}

TEST(VoiceDesignRulesTest, IdentityNoteOnlyForAGender) {
  // A gender of spaces counts as none, so only the trimmed text remains, without a line break or a
  // note.
  EXPECT_EQ(designTextWithIdentityNote(QStringLiteral(" Low. "), QStringLiteral("  ")),
            QStringLiteral("Low."));
  EXPECT_EQ(designTextWithIdentityNote(QStringLiteral("Low."), QStringLiteral("Nonbinary")),
            QStringLiteral("Low.\nVoice identity note: aim for a nonbinary-coded delivery when "
                           "that fits the prompt."));
}

}  // namespace
}  // namespace ondara::core
