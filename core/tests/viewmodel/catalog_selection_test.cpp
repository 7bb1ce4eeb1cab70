// The catalogue selection rules: library keys, default models and variants, the transcription
// order, the speech model for a voice, the voice-conversion target check and the healthy update.
#include "core/viewmodel/catalog_selection.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "core/viewmodel/display_state.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using test::managedVoice;
using test::presetVoice;
using test::speechModel;
using test::transcriptionModel;
using test::variant;
// Both notDownloaded and notInstalled count as unready in the rules below. The tables mix them so
// that a rule testing for only one of the two would give a wrong row.
constexpr auto kReady = ModelStatus::available;
constexpr auto kNotDownloaded = ModelStatus::notDownloaded;
constexpr auto kNotInstalled = ModelStatus::notInstalled;

// The key is the task's raw value, a colon and the model ID. The model "m" gets a different key
// under each of four tasks, so one model listed for several tasks does not collide with itself.
// The last row keeps its outer spaces and capitals: the ID is neither trimmed nor lowercased.
TEST(LibrarySelectionID, JoinsTaskRawValueAndUntouchedModelID) {
  const struct {
    ModelLibraryTask task;
    const char* modelID;
    const char* expected;
  } cases[] = {
      {ModelLibraryTask::speech, "qwen3-tts", "tts.speech:qwen3-tts"},
      {ModelLibraryTask::voiceDesign, "m", "tts.voice_design:m"},
      {ModelLibraryTask::voiceClone, "m", "tts.voice_clone:m"},
      {ModelLibraryTask::voiceSwap, "m", "audio.voice_swap:m"},
      {ModelLibraryTask::transcription, "whisper", "stt.transcribe:whisper"},
      {ModelLibraryTask::alignment, "m", "stt.align:m"},
      {ModelLibraryTask::llm, " Mixed Case ", "llm.chat: Mixed Case "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(librarySelectionID(QString::fromUtf8(c.modelID), c.task),
              QString::fromUtf8(c.expected));
  }
}

// Takes the model by value and returns the changed copy, so it can wrap a speechModel call inside
// a table row.
TTSModelOption onSurface(TTSModelOption model, const char* surface) {
  model.primaryUISurface = QString::fromLatin1(surface);
  return model;
}

// The passes run in this order: qwen3-tts on the speech surface whatever its status, a ready model
// on that surface, a ready model on any surface, then the first entry. In the second row qwen3-tts
// sits on voice_design, so it misses the first pass and wins only because it is ready and kokoro
// is not. In the third row it is unready as well, so the choice drops to the first entry, kokoro.
TEST(SelectBestModelID, SpeechModelsFollowThePassOrder) {
  const struct {
    const char* name;
    QList<TTSModelOption> models;
    std::optional<QString> expected;
  } cases[] = {
      {"unready qwen3-tts beats a ready model",
       {speechModel("kokoro", kReady), speechModel("qwen3-tts", kNotDownloaded)},
       QStringLiteral("qwen3-tts")},
      {"qwen3-tts off the speech surface only wins as a ready model anywhere",
       {speechModel("kokoro", kNotInstalled), onSurface(speechModel("qwen3-tts"), "voice_design")},
       QStringLiteral("qwen3-tts")},
      {"unready qwen3-tts off the surface does not count",
       {speechModel("kokoro", kNotInstalled),
        onSurface(speechModel("qwen3-tts", kNotDownloaded), "voice_design")},
       QStringLiteral("kokoro")},
      {"a ready model on the surface beats one off it",
       {onSurface(speechModel("design", kReady), "voice_design"),
        onSurface(speechModel("voxcpm", kReady), "speech")},
       QStringLiteral("voxcpm")},
      {"nothing ready gives the first",
       {speechModel("a", kNotInstalled), speechModel("b", kNotDownloaded)},
       QStringLiteral("a")},
      {"empty list", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(selectBestModelID(c.models), c.expected) << c.name;
}

// Surfaces play no part here. The IDs qwen3-asr and whisper win by name even when unready and
// listed after a ready model. Only when both are absent does readiness decide, and list order
// comes last.
TEST(SelectBestModelID, TranscriptionModelsPreferQwenThenWhisper) {
  const struct {
    const char* name;
    QList<TranscriptionModelOption> models;
    std::optional<QString> expected;
  } cases[] = {
      {"unready qwen3-asr beats ready whisper",
       {transcriptionModel("whisper", kReady), transcriptionModel("qwen3-asr", kNotDownloaded)},
       QStringLiteral("qwen3-asr")},
      {"unready whisper beats another ready model",
       {transcriptionModel("other", kReady), transcriptionModel("whisper", kNotInstalled)},
       QStringLiteral("whisper")},
      {"first ready model",
       {transcriptionModel("x", kNotInstalled), transcriptionModel("y", kReady)},
       QStringLiteral("y")},
      {"nothing ready gives the first",
       {transcriptionModel("x", kNotInstalled), transcriptionModel("y", kNotDownloaded)},
       QStringLiteral("x")},
      {"empty list", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(selectBestModelID(c.models), c.expected) << c.name;
}

TEST(IsSpeechModelReady, NeedsAReadyModelAndAReadyNamedOrAnyVariant) {
  TTSModelOption withVariants = speechModel("m", kReady);
  withVariants.variants = {variant("small", kNotDownloaded), variant("large", kReady)};
  // Copied after the variants are set, so this model still holds the ready "large". Its row can
  // then be false only because of the model's own status.
  TTSModelOption unready = withVariants;
  unready.status = kNotInstalled;
  TTSModelOption noneReady = speechModel("m", kReady);
  noneReady.variants = {variant("small", kNotDownloaded)};

  // A reference is strict: "small" gives false although "large" is ready, and an unknown name does
  // not fall back either. Without a reference one ready variant is enough. A model with no
  // variants ignores the reference, so "anything" gives true on the model's status alone.
  const struct {
    const char* name;
    TTSModelOption model;
    std::optional<QString> ref;
    bool expected;
  } cases[] = {
      {"model not ready", unready, QStringLiteral("large"), false},
      {"no variants", speechModel("m", kReady), QStringLiteral("anything"), true},
      {"named variant ready", withVariants, QStringLiteral("large"), true},
      {"named variant not ready", withVariants, QStringLiteral("small"), false},
      {"named variant missing", withVariants, QStringLiteral("gone"), false},
      {"any variant ready", withVariants, std::nullopt, true},
      {"no variant ready", noneReady, std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSpeechModelReady(c.model, c.ref), c.expected) << c.name;
}

// Reduces a variant to its reference so that a failed comparison shows plain strings, while an
// absent variant stays distinct from one with an empty reference.
std::optional<QString> refOf(const std::optional<ModelVariant>& v) {
  return v ? std::optional<QString>(v->modelRef) : std::nullopt;
}

TEST(PreferredVariant, PrefersTheReadyCurrentReferenceThenAnyReadyThenTheFirst) {
  TTSModelOption model = speechModel("m");
  model.variants = {variant("a", kNotDownloaded), variant("b", kReady), variant("c", kReady)};
  // The current reference "a" exists but is not ready, so it gives way to "b", the first ready
  // variant.
  model.modelRef = QStringLiteral("a");
  EXPECT_EQ(refOf(preferredVariant(model)), QStringLiteral("b"));
  // "c" is both current and ready, so it beats "b" although "b" comes earlier in the list.
  model.modelRef = QStringLiteral("c");
  EXPECT_EQ(refOf(preferredVariant(model)), QStringLiteral("c"));
  // The model reference is still "c", which this list no longer holds, and nothing is ready. The
  // first entry is returned rather than no variant.
  model.variants = {variant("a", kNotDownloaded), variant("b", kNotInstalled)};
  EXPECT_EQ(refOf(preferredVariant(model)), QStringLiteral("a"));
  model.variants.clear();
  EXPECT_EQ(preferredVariant(model), std::nullopt);
}

TEST(PreferredTranscriptionVariant, FallsThroughUnreadySelectedAndCurrentReferences) {
  TranscriptionModelOption model = transcriptionModel("whisper", kReady);
  // Ready and unready variants alternate, so a reference can name either kind, and "tiny" is the
  // first ready one that the fallback must reach.
  model.variants = {variant("tiny", kReady), variant("base", kNotDownloaded),
                    variant("large", kReady), variant("huge", kNotDownloaded)};
  SidecarDisplayState state;
  const std::optional<QString> none;
  // The lookup tries the selected reference, then the model reference, then the first ready
  // variant. In the third row the active variant "large" is ready, yet the result is "tiny", which
  // shows that activeVariant is not read.
  const struct {
    const char* name;
    std::optional<QString> selectedRef;
    std::optional<QString> activeVariant;
    std::optional<QString> modelRef;
    std::optional<QString> expected;
  } cases[] = {
      {"selected ready", QStringLiteral("large"), QStringLiteral("tiny"), QStringLiteral("tiny"),
       QStringLiteral("large")},
      {"selected unready falls to the model reference, not the active variant",
       QStringLiteral("base"), QStringLiteral("tiny"), QStringLiteral("large"),
       QStringLiteral("large")},
      {"an active variant alone is not consulted", QStringLiteral("base"), QStringLiteral("large"),
       none, QStringLiteral("tiny")},
      {"both unready fall to the first ready", QStringLiteral("base"), QStringLiteral("large"),
       QStringLiteral("huge"), QStringLiteral("tiny")},
      {"unknown selected, no model reference", QStringLiteral("gone"), none, none,
       QStringLiteral("tiny")},
  };
  // The state and the model are shared by the rows, so each pass must set all three references,
  // including the empty ones, or a value from the row before would leak in.
  for (const auto& c : cases) {
    state.selectedTranscriptionModelVariantRef = c.selectedRef;
    model.activeVariant = c.activeVariant;
    model.modelRef = c.modelRef;
    EXPECT_EQ(refOf(preferredTranscriptionVariant(model, state)), c.expected) << c.name;
  }
  // The references left by the last row, "gone" and none, match nothing here and no variant is
  // ready, so the first one is returned.
  model.variants = {variant("x", kNotDownloaded), variant("y", kNotDownloaded)};
  EXPECT_EQ(refOf(preferredTranscriptionVariant(model, state)), QStringLiteral("x"));
  model.variants.clear();
  EXPECT_EQ(preferredTranscriptionVariant(model, state), std::nullopt);
}

TEST(TranscriptionModelOrder, QwenThenWhisperThenOthersByNameIgnoringCase) {
  // Has to be a named object: it then lives until the test ends and covers the sort, whereas an
  // unnamed temporary would be destroyed at the end of this line.
  const test::PinnedLocale locale;
  QList<TranscriptionModelOption> models = {
      transcriptionModel("zeta-model", kReady, QStringLiteral("Zeta")),
      transcriptionModel("whisper", kReady, QStringLiteral("Whisper")),
      transcriptionModel("alpha-model", kReady, QStringLiteral("alpha")),
      transcriptionModel("qwen3-asr", kReady, QStringLiteral("Qwen3 ASR")),
  };
  // The first two places go by model ID, the rest by display name. A plain character comparison
  // would put "Zeta" before "alpha", because capitals have lower codes, so the expected order
  // holds only if case is ignored.
  std::sort(models.begin(), models.end(), transcriptionModelOrder);
  QList<QString> order;
  for (const auto& m : models) order.append(m.id);
  EXPECT_EQ(order, (QList<QString>{"qwen3-asr", "whisper", "alpha-model", "zeta-model"}));
  // std::sort requires a strict ordering, in which no element comes before itself. After the sort
  // index 2 is alpha-model, so this checks the comparison by name rather than the fixed places.
  EXPECT_FALSE(transcriptionModelOrder(models[2], models[2]));
}

// An empty selected ID stands for no selection.
SidecarDisplayState stateWithModels(QList<TTSModelOption> models, const QString& selected) {
  SidecarDisplayState state;
  state.models = std::move(models);
  state.selectedModelID = selected;
  return state;
}

// A selection that supports the voice wins outright, even over qwen3-tts. Otherwise the order is a
// supporting qwen3-tts, a ready supporting model, any supporting model, then the selection as it
// was. In the third row turbo is ready but does not support the voice, and voxcpm supports it but
// is not installed, so omnivoice wins. Without omnivoice, voxcpm is taken despite its status.
TEST(PreferredSpeechModelID, ManagedVoicesKeepASupportingSelectionElseSearchCandidates) {
  const TTSModelOption qwenJapanese = speechModel("qwen3-tts", kNotDownloaded, {"ja", "en"});
  const TTSModelOption omni = speechModel("omnivoice", kReady);
  const TTSModelOption turbo = speechModel("chatterbox-turbo", kReady);
  const TTSModelOption voxcpmUnready = speechModel("voxcpm", kNotInstalled, {"ja"});
  const TTSModelOption kokoro = speechModel("kokoro", kReady, {"ja"});
  const VoiceAsset japanese = managedVoice("v", VoiceSourceType::cloned, QStringLiteral("ja"));

  const struct {
    const char* name;
    QList<TTSModelOption> models;
    QString selected;
    std::optional<QString> expected;
  } cases[] = {
      {"selected omnivoice supports it", {qwenJapanese, omni}, "omnivoice", "omnivoice"},
      {"first qwen3-tts supporting it, even unready",
       {voxcpmUnready, omni, qwenJapanese},
       "kokoro",
       "qwen3-tts"},
      {"first ready supporting candidate", {turbo, voxcpmUnready, omni}, "", "omnivoice"},
      {"first supporting candidate whatever its status", {turbo, voxcpmUnready}, "", "voxcpm"},
      {"nothing supports it: the selection unchanged", {kokoro, turbo}, "kokoro", "kokoro"},
      {"nothing supports it and nothing selected", {turbo}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preferredSpeechModelID(japanese, stateWithModels(c.models, c.selected)), c.expected)
        << c.name;
  }
}

// Candidates are the listed models that the voice itself names, so a ready and selected qwen3-tts
// loses to qwen3-tts-custom-voice in the fourth row. When none of the named models is listed, the
// selection comes back unchanged although the voice does not name it, and an empty selection gives
// no result.
TEST(PreferredSpeechModelID, PresetVoicesStayWithTheirCompatibleModels) {
  const TTSModelOption kokoroUnready = speechModel("kokoro", kNotDownloaded);
  const TTSModelOption kokoro = speechModel("kokoro", kReady);
  const TTSModelOption custom = speechModel("qwen3-tts-custom-voice", kReady);
  const TTSModelOption customUnready = speechModel("qwen3-tts-custom-voice", kNotInstalled);
  const TTSModelOption qwen = speechModel("qwen3-tts", kReady);
  const VoiceAsset forBoth =
      presetVoice("p", {"kokoro", "qwen3-tts-custom-voice"}, QStringLiteral("af_bella"));
  const VoiceAsset forMissing = presetVoice("p", {"not-in-catalogue"}, QStringLiteral("x"));

  const struct {
    const char* name;
    VoiceAsset asset;
    QList<TTSModelOption> models;
    QString selected;
    std::optional<QString> expected;
  } cases[] = {
      {"only for a missing model: the selection", forMissing, {qwen}, "qwen3-tts", "qwen3-tts"},
      {"only for a missing model, nothing selected", forMissing, {qwen}, "", std::nullopt},
      {"compatible selection kept",
       forBoth,
       {kokoro, custom},
       "qwen3-tts-custom-voice",
       "qwen3-tts-custom-voice"},
      {"first ready candidate",
       forBoth,
       {qwen, kokoroUnready, custom},
       "qwen3-tts",
       "qwen3-tts-custom-voice"},
      {"first candidate when none is ready", forBoth, {kokoroUnready, customUnready}, "", "kokoro"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preferredSpeechModelID(c.asset, stateWithModels(c.models, c.selected)), c.expected)
        << c.name;
  }
}

// GoogleTest builds a new fixture for each test, so each gets its own directory, which is deleted
// with its recordings when the fixture is destroyed.
class VoiceSwapTargets : public ::testing::Test {
 protected:
  // Writes a real file because the target check looks at the disk, not just at the stored path.
  // The file is closed when the function returns, before a check can run. EXPECT_TRUE is used
  // since ASSERT macros work only in functions returning void.
  VoiceAsset targetWithRecording(const QString& id) {
    VoiceAsset asset = managedVoice(id);
    const QString path = dir_.filePath(id + QStringLiteral(".wav"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    asset = test::edited(asset, [&](test::VoiceFields& f) { f.referenceAudioPath = path; });
    return asset;
  }

  QTemporaryDir dir_;
};

TEST_F(VoiceSwapTargets, ClearsAnUnusableTargetWithoutChoosingAnother) {
  const VoiceAsset usable = targetWithRecording(QStringLiteral("usable"));
  // Each unusable voice fails in one way only. This one has an existing recording, so just its
  // text, made of white space, can rule it out.
  VoiceAsset blankText =
      test::edited(targetWithRecording(QStringLiteral("blank")),
                   [&](test::VoiceFields& f) { f.referenceText = QStringLiteral(" \n\t"); });
  VoiceAsset removedFile = targetWithRecording(QStringLiteral("removed"));
  // Creating the file and then deleting it leaves the path set but pointing at nothing, a
  // different case from noPath, which has no path at all.
  ASSERT_TRUE(QFile::remove(*removedFile.referenceAudioPath()));
  VoiceAsset noPath = test::edited(managedVoice(QStringLiteral("nopath")),
                                   [&](test::VoiceFields& f) { f.referenceAudioPath.reset(); });

  // The usable voice is in the list of each row that expects an empty result, so those rows prove
  // that the target is cleared and not replaced. With an empty voice list even an unknown target
  // stays.
  const struct {
    const char* name;
    QList<VoiceAsset> assets;
    QString selected;
    QString expected;
  } cases[] = {
      {"usable target kept", {removedFile, usable}, "usable", "usable"},
      {"reference file removed", {usable, removedFile}, "removed", ""},
      {"blank reference text", {usable, blankText}, "blank", ""},
      {"no reference path", {usable, noPath}, "nopath", ""},
      {"not in the list", {usable}, "elsewhere", ""},
      {"empty voice list changes nothing", {}, "elsewhere", "elsewhere"},
  };
  for (const auto& c : cases) {
    SidecarDisplayState state;
    state.voiceAssets = c.assets;
    state.selectedVoiceSwapVoiceAssetID = c.selected;
    const bool changed = syncSelectedVoiceSwapSelection(state);
    EXPECT_EQ(state.selectedVoiceSwapVoiceAssetID, c.expected) << c.name;
    // The return value must say whether the selection was altered: false for "usable" kept as
    // "usable", true for "blank" turned into an empty ID.
    EXPECT_EQ(changed, c.selected != c.expected) << c.name;
  }
}

// Adds nothing to the shared fixture, which supplies model_ and home_. It only gives these tests a
// suite name of their own.
class VoiceSwapTargetsOnTheViewModel : public test::FakeSidecarViewModelTest {};

TEST_F(VoiceSwapTargetsOnTheViewModel, ANewVoiceListDropsATargetWhoseRecordingWasDeleted) {
  TTSModelOption conversion = speechModel("chatterbox-vc", kReady);
  // The entry is built with the speech helper, so its task has to be set by hand to make it a
  // conversion model.
  conversion.task = ModelLibraryTask::voiceSwap;
  model_->applyModels({speechModel("kokoro", kReady), conversion});
  VoiceAsset target = test::edited(
      managedVoice(QStringLiteral("cloned:nova")),
      [&](test::VoiceFields& f) { f.referenceAudioPath = home_.file("voices/nova.wav"); });
  // Opening a file for writing does not create missing folders, so the folder must exist first.
  ASSERT_TRUE(QDir().mkpath(home_.file("voices")));
  QFile file(*target.referenceAudioPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("RIFF");
  // Closing writes the buffered bytes out before the view model looks at the file. It also matters
  // for the removal below, since some platforms refuse to delete an open file.
  file.close();
  model_->applyVoiceAssets({target});
  model_->selectVoiceSwapModel(QStringLiteral("chatterbox-vc"));
  model_->selectVoiceSwapVoiceAsset(QStringLiteral("cloned:nova"));
  // Stops the test if the selection was not taken, as the later checks for an empty ID would then
  // pass without proving anything.
  ASSERT_EQ(model_->state().selectedVoiceSwapVoiceAssetID, "cloned:nova");

  model_->applyVoiceAssets({target});
  EXPECT_EQ(model_->state().selectedVoiceSwapVoiceAssetID, "cloned:nova") << "still usable";

  // The voice value itself stays the same from here on. Only the disk has changed, so the clearing
  // below must come from a new look at the file.
  ASSERT_TRUE(QFile::remove(*target.referenceAudioPath()));
  model_->applyModels({speechModel("kokoro", kReady), conversion});
  EXPECT_EQ(model_->state().selectedVoiceSwapVoiceAssetID, "") << "a new model list checks it";

  // Selecting does not check the recording: the target is accepted although its file is gone. That
  // restores a selection for the next voice list to clear, separately from the model list.
  model_->selectVoiceSwapVoiceAsset(QStringLiteral("cloned:nova"));
  ASSERT_EQ(model_->state().selectedVoiceSwapVoiceAssetID, "cloned:nova");
  model_->applyVoiceAssets({target});
  EXPECT_EQ(model_->state().selectedVoiceSwapVoiceAssetID, "") << "a new voice list checks it";
}

// The update comes as a list of small changes, applied here one at a time so that the order can be
// checked as well as the final state.
TEST(HealthyStateChanges, PublishesPhaseVersionRequestThenClearsEveryErrorField) {
  SidecarDisplayState state;
  state.phase = SidecarPhase::unavailable;
  state.errorCode = QStringLiteral("health_check_failed");
  state.errorMessage = QStringLiteral("down");
  state.suggestion = QStringLiteral("restart");
  state.errorPresentationID = QStringLiteral("id-1");
  const HealthSnapshot health{QStringLiteral("ok"), QStringLiteral("1.2.3"),
                              QStringLiteral("req-9")};

  const QList<DisplayStateChange> changes =
      healthyStateChanges(health, SidecarPhase::connectedExternal);
  // One change each for phase, version and request ID, plus four for the error fields. It must be
  // an assertion that stops the test, because the lines below index into the list.
  ASSERT_EQ(changes.size(), 7);
  changes[0](state);
  EXPECT_EQ(state.phase, SidecarPhase::connectedExternal);
  // The phase is published on its own. The version must not arrive until the second change, nor
  // the request ID until a later one.
  EXPECT_NE(state.version, QStringLiteral("1.2.3"));
  changes[1](state);
  EXPECT_EQ(state.version, QStringLiteral("1.2.3"));
  EXPECT_FALSE(state.requestID);
  // The remaining changes run together, so the order among them is not pinned down by this test.
  for (qsizetype i = 2; i < changes.size(); ++i) changes[i](state);
  EXPECT_EQ(state.requestID, QStringLiteral("req-9"));
  // These are optionals, so the test is whether a value is present. An error field set to an empty
  // string would still fail; it has to be reset.
  EXPECT_FALSE(state.errorCode || state.errorMessage || state.suggestion ||
               state.errorPresentationID);
}

}  // namespace
}  // namespace ondara::core
