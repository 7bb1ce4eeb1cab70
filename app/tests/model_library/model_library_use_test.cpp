// Using a variant from the model library: the selections each task's use makes in the view
// model's state.
#include <gtest/gtest.h>

#include "app/model_library/model_library_actions.hpp"
#include "support/qt_print.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::app {
namespace {

using core::ModelLibraryTask;
using T = ModelLibraryTask;

// Both variants are available and "-a" is the active one. Tests that use "-b" therefore prove that
// the choice was passed on, since falling back to the active variant would give a different
// reference.
core::TTSModelOption optionWithVariants(const char* id, T task) {
  core::TTSModelOption model;
  model.id = QString::fromLatin1(id);
  model.task = task;
  model.displayName = model.id;
  model.status = core::ModelStatus::available;
  for (const char* suffix : {"-a", "-b"}) {
    core::ModelVariant variant;
    variant.modelRef = model.id + QLatin1String(suffix);
    variant.displayName = variant.modelRef;
    variant.status = core::ModelStatus::available;
    model.variants.append(variant);
  }
  model.activeVariant = model.variants.first().modelRef;
  return model;
}

class ModelLibraryUseTest : public core::test::FakeSidecarViewModelTest {
 protected:
  core::AppViewModel& vm() { return *model_; }
  const core::SidecarDisplayState& state() { return model_->state(); }

  // The library entries are derived from the options in the state, so the options are put into a
  // copy of it and stored with a single `setState`. Adding an entry directly to the library is not
  // possible here.
  void SetUp() override {
    core::SidecarDisplayState next = state();
    next.models = {optionWithVariants("kokoro", T::speech),
                   optionWithVariants("voxcpm", T::voiceDesign),
                   optionWithVariants("chatterbox-vc", T::voiceSwap),
                   optionWithVariants("clone", T::voiceClone)};
    core::TranscriptionModelOption whisper;
    whisper.id = QStringLiteral("whisper");
    whisper.displayName = whisper.id;
    for (const char* ref : {"whisper-a", "whisper-b"}) {
      core::ModelVariant variant;
      variant.modelRef = QString::fromLatin1(ref);
      variant.status = core::ModelStatus::available;
      whisper.variants.append(variant);
    }
    next.transcriptionModels = {whisper};
    core::AlignerModelOption aligner;
    aligner.id = QStringLiteral("aligner");
    next.alignerModels = {aligner};
    vm().setState(std::move(next));
  }

  // Voice clone entries come from a separate call, so both lists are searched. An unknown ID is
  // recorded as a failure but does not stop the test, which goes on with an empty entry.
  core::ModelLibraryEntry entry(const QString& id) {
    QList<core::ModelLibraryEntry> all = vm().modelLibraryEntries();
    all.append(vm().voiceCloneModelLibraryEntries());
    for (const auto& e : all) {
      if (e.id() == id) return e;
    }
    ADD_FAILURE() << id.toStdString();
    return {};
  }
};

TEST_F(ModelLibraryUseTest, EachTaskSelectsItsModelAndVariant) {
  // The steps run on one state and build on each other, so the order matters: later checks rely on
  // selections made earlier.
  useLibraryVariant(vm(), entry("tts.speech:kokoro"), "kokoro-b");
  EXPECT_EQ(state().selectedModelID, QStringLiteral("kokoro"));
  EXPECT_EQ(state().selectedModelVariantRef, QStringLiteral("kokoro-b"));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("tts.speech:kokoro"));

  useLibraryVariant(vm(), entry("tts.voice_design:voxcpm"), "voxcpm-b");
  EXPECT_EQ(state().voiceDesignOriginModelID, QStringLiteral("voxcpm"));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("tts.voice_design:voxcpm"));
  // Using a voice design model moves the library selection but must leave the speech model chosen
  // in the first step untouched.
  EXPECT_EQ(state().selectedModelID, QStringLiteral("kokoro"));

  useLibraryVariant(vm(), entry("audio.voice_swap:chatterbox-vc"), "chatterbox-vc-b");
  EXPECT_EQ(state().selectedVoiceSwapModelID, QStringLiteral("chatterbox-vc"));
  EXPECT_EQ(state().selectedVoiceSwapModelVariantRef, QStringLiteral("chatterbox-vc-b"));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("audio.voice_swap:chatterbox-vc"));

  useLibraryVariant(vm(), entry("stt.transcribe:whisper"), "whisper-b");
  EXPECT_EQ(state().selectedTranscriptionModelID, QStringLiteral("whisper"));
  EXPECT_EQ(state().selectedTranscriptionModelVariantRef, QStringLiteral("whisper-b"));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("stt.transcribe:whisper"));

  // This has to be a copy, because `state()` returns a reference to the live state, which the next
  // call changes. Comparing the whole state afterwards proves that using an aligner changes the
  // library selection and nothing else, even when the given reference names no variant.
  const core::SidecarDisplayState before = state();
  useLibraryVariant(vm(), entry("stt.align:aligner"), "any");
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("stt.align:aligner"));
  core::SidecarDisplayState onlyKey = before;
  onlyKey.selectedLibraryModelID = state().selectedLibraryModelID;
  EXPECT_EQ(state(), onlyKey);

  useLibraryVariant(vm(), entry("tts.voice_clone:clone"), "clone-a");
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("tts.voice_clone:clone"));
}

}  // namespace
}  // namespace ondara::app
