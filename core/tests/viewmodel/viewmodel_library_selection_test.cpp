// The library's lists, look-ups and use in the view model, and the appliers of the engine's
// cache-clear answers.
#include <gtest/gtest.h>

#include "core/viewmodel/composition/app_view_model.hpp"
#include "support/qt_print.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::core {
namespace {

using T = ModelLibraryTask;

// The id doubles as the display name, and the model counts as available unless a test changes
// that. The tags matter to the listing: a speech model tagged "voice_design" can be looked up as a
// voice design entry too.
TTSModelOption selectionOption(const char* id, ModelLibraryTask task, QList<QString> tags = {}) {
  TTSModelOption model;
  model.id = QString::fromLatin1(id);
  model.task = task;
  model.displayName = QString::fromLatin1(id);
  model.status = ModelStatus::available;
  model.capabilityTags = std::move(tags);
  return model;
}

// Without a status the download stays empty, which is not the same as a download in some end
// state. With one, the job ID is derived from the reference, so "k-paused" gets "job-k-paused" and
// no two references share a job.
ModelVariant selectionVariant(const char* ref, std::optional<JobStatus> download = std::nullopt) {
  ModelVariant v;
  v.modelRef = QString::fromLatin1(ref);
  v.displayName = v.modelRef;
  v.status = ModelStatus::notDownloaded;
  if (download) {
    ModelDownloadState state;
    state.jobID = QStringLiteral("job-") + v.modelRef;
    state.modelRef = v.modelRef;
    state.status = *download;
    v.download = state;
  }
  return v;
}

// The id tells records of one reference apart, so a test can see which of several survived.
ModelDownloadHistoryEntry recent(const char* id, const char* ref) {
  ModelDownloadHistoryEntry entry;
  entry.id = QString::fromLatin1(id);
  entry.modelRef = QString::fromLatin1(ref);
  return entry;
}

// The order is kept, so comparing the result checks the order of the records as well as their
// presence.
QList<QString> downloadIDsOf(const QList<ModelDownloadHistoryEntry>& entries) {
  QList<QString> ids;
  for (const auto& entry : entries) ids.append(entry.id);
  return ids;
}

class LibrarySelectionTest : public test::FakeSidecarViewModelTest {
 protected:
  AppViewModel& vm() { return *model_; }
  const SidecarDisplayState& state() { return model_->state(); }

  // Writes straight into a copy of the current state, without asking the engine. The three lists
  // are replaced together: one left out becomes empty, while selections made earlier stay.
  void seed(QList<TTSModelOption> models, QList<TranscriptionModelOption> transcription = {},
            QList<ModelDownloadHistoryEntry> downloads = {}) {
    SidecarDisplayState next = state();
    next.models = std::move(models);
    next.transcriptionModels = std::move(transcription);
    next.recentModelDownloads = std::move(downloads);
    vm().setState(std::move(next));
  }
  // Both lists are searched because voice-clone entries are kept out of the general library list.
  // An unknown id marks the test as failed but returns an empty entry, so the test still runs on.
  ModelLibraryEntry entry(const QString& id) {
    QList<ModelLibraryEntry> all = vm().modelLibraryEntries();
    all.append(vm().voiceCloneModelLibraryEntries());
    for (const ModelLibraryEntry& e : all) {
      if (e.id() == id) return e;
    }
    ADD_FAILURE() << "no entry " << id.toStdString();
    return {};
  }
};

TEST_F(LibrarySelectionTest, VoiceConversionLookUpFallsBackToTheDefaultModel) {
  struct Case {
    const char* name;
    QList<TTSModelOption> catalogue;
    const char* selected;
    std::optional<QString> expected;
  };
  // In the second case the default stands behind "other", so a look-up that merely took the first
  // entry would fail. In the last case the selected id exists but belongs to a speech model, so
  // the look-up has to compare tasks as well as ids.
  const Case cases[] = {
      {"selected model",
       {selectionOption("chatterbox-vc", T::voiceSwap), selectionOption("other", T::voiceSwap)},
       "other",
       QStringLiteral("other")},
      {"unknown selection, default listed",
       {selectionOption("other", T::voiceSwap), selectionOption("chatterbox-vc", T::voiceSwap)},
       "gone",
       QStringLiteral("chatterbox-vc")},
      {"unknown selection, no default",
       {selectionOption("other", T::voiceSwap)},
       "gone",
       std::nullopt},
      {"a speech model of that id is no conversion entry",
       {selectionOption("gone", T::speech), selectionOption("chatterbox-vc", T::voiceSwap)},
       "gone",
       QStringLiteral("chatterbox-vc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed(c.catalogue);
    // The copy has to be taken after seeding, since setState replaces the whole state and an older
    // copy would bring the previous case's catalogue back.
    SidecarDisplayState next = state();
    next.selectedVoiceSwapModelID = QString::fromLatin1(c.selected);
    vm().setState(next);
    const std::optional<ModelLibraryEntry> found = vm().selectedVoiceSwapLibraryModel();
    // Comparing optionals makes "nothing found" an expected value like the others and avoids
    // reading an absent entry.
    EXPECT_EQ(found ? std::optional(found->modelID) : std::nullopt, c.expected);
  }
}

TEST_F(LibrarySelectionTest, UsingAnEntrySelectsItForItsTask) {
  TranscriptionModelOption whisper;
  whisper.id = QStringLiteral("whisper");
  whisper.displayName = QStringLiteral("Whisper");
  seed(
      {selectionOption("kokoro", T::speech), selectionOption("voxcpm", T::speech, {"voice_design"}),
       selectionOption("chatterbox-vc", T::voiceSwap), selectionOption("clone", T::voiceClone),
       selectionOption("llm", T::llm)},
      {whisper});
  SidecarDisplayState start = state();
  start.selectedModelID = QStringLiteral("voxcpm");
  vm().setState(start);

  // Entry ids join a task key and the model id. The model was seeded with the speech task, yet its
  // tag gives it this entry under voice design, and using that entry must fill the voice design
  // fields.
  vm().useLibraryModel(entry(QStringLiteral("tts.voice_design:voxcpm")));
  EXPECT_EQ(state().voiceDesignOriginModelID, QStringLiteral("voxcpm"));
  EXPECT_EQ(state().voiceDesignSteps, 10) << "the origin model's own defaults";
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("tts.voice_design:voxcpm"));
  EXPECT_EQ(state().selectedModelID, QStringLiteral("voxcpm")) << "speech selection untouched";
  ASSERT_TRUE(vm().selectedLibraryModel());
  EXPECT_EQ(vm().selectedLibraryModel()->task, T::voiceDesign);

  vm().useLibraryModel(entry(QStringLiteral("tts.speech:kokoro")));
  EXPECT_EQ(state().selectedModelID, QStringLiteral("kokoro"));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("tts.speech:kokoro"));
  EXPECT_EQ(vm().selectedSpeechLibraryModel()->modelID, QStringLiteral("kokoro"));

  vm().useLibraryModel(entry(QStringLiteral("audio.voice_swap:chatterbox-vc")));
  EXPECT_EQ(state().selectedVoiceSwapModelID, QStringLiteral("chatterbox-vc"));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("audio.voice_swap:chatterbox-vc"));

  vm().useLibraryModel(entry(QStringLiteral("stt.transcribe:whisper")));
  EXPECT_EQ(state().selectedTranscriptionModelID, QStringLiteral("whisper"));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("stt.transcribe:whisper"));
  EXPECT_EQ(vm().selectedTranscriptionLibraryModel()->modelID, QStringLiteral("whisper"));

  vm().useLibraryModel(entry(QStringLiteral("llm.chat:llm")));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("llm.chat:llm"));
  EXPECT_EQ(vm().selectedLibraryModel()->modelID, QStringLiteral("llm"));

  // This has to be a copy, because state() returns a reference and the comparison below would
  // otherwise set the new state against itself.
  const SidecarDisplayState before = state();
  vm().useLibraryModel(entry(QStringLiteral("tts.voice_clone:clone")));
  EXPECT_EQ(state().selectedLibraryModelID, QStringLiteral("tts.voice_clone:clone"));
  // Only the key is carried over into the earlier state, so the equality check covers every other
  // compared field, the selections for the other tasks included.
  SidecarDisplayState onlyKey = before;
  onlyKey.selectedLibraryModelID = state().selectedLibraryModelID;
  EXPECT_EQ(state(), onlyKey) << "nothing but the key changes";
  EXPECT_FALSE(vm().selectedLibraryModel()) << "voice-clone entries are not in the library list";
}

TEST_F(LibrarySelectionTest, ListsFollowTheCatalogue) {
  TTSModelOption downloading = selectionOption("kokoro", T::speech);
  downloading.variants = {selectionVariant("k-paused", JobStatus::paused),
                          selectionVariant("k-done", JobStatus::completed)};
  // k-done has two records while k-paused has one, which lets the checks below tell hiding an
  // active download from showing a reference once.
  seed({downloading, selectionOption("clone", T::voiceClone), selectionOption("swap", T::voiceSwap),
        selectionOption("llm", T::llm)},
       {}, {recent("r1", "k-paused"), recent("r2", "k-done"), recent("r3", "k-done")});
  EXPECT_EQ(vm().speechChooserLibraryEntries(), vm().speechModelLibraryEntries());
  EXPECT_EQ(vm().voiceCloneModelLibraryEntries().size(), 1);
  EXPECT_EQ(vm().voiceSwapModelLibraryEntries().size(), 1);
  EXPECT_EQ(vm().llmModelLibraryEntries().size(), 1);
  EXPECT_TRUE(vm().alignerModelLibraryEntries().isEmpty());
  // A paused download still counts as active, a completed one does not.
  EXPECT_EQ(vm().activeModelDownloadRefs(), QSet<QString>{QStringLiteral("k-paused")});
  // r1 is hidden because k-paused is still active, and r3 because r2, which comes first, already
  // stands for k-done. That leaves r2 alone.
  EXPECT_EQ(downloadIDsOf(vm().visibleRecentModelDownloads()),
            QList<QString>{QStringLiteral("r2")});

  // Passing no state removes the variant's download, so k-paused is no longer active and r1
  // returns to its old place ahead of r2.
  vm().replaceDownloadState(QStringLiteral("k-paused"), std::nullopt);
  EXPECT_TRUE(vm().activeModelDownloadRefs().isEmpty());
  EXPECT_EQ(downloadIDsOf(vm().visibleRecentModelDownloads()), (QList<QString>{"r1", "r2"}))
      << "shown again once its download ended";
}

TEST_F(LibrarySelectionTest, ClearAnswersDropDownloadStatesAndRecentRecords) {
  TTSModelOption model = selectionOption("kokoro", T::speech);
  // The checks below address these variants by position: 0 is "a", 1 is "b" and 2 is "c".
  model.variants = {selectionVariant("a", JobStatus::completed),
                    selectionVariant("b", JobStatus::failed),
                    selectionVariant("c", JobStatus::canceled)};
  seed({model}, {},
       {recent("1", "a"), recent("2", "b"), recent("3", "a"), recent("4", "c"), recent("5", "a")});

  // "a" has the records 1, 3 and 5, so removing just the first match would leave two behind.
  vm().removeRecentModelDownload(QStringLiteral("a"));
  EXPECT_EQ(downloadIDsOf(state().recentModelDownloads), (QList<QString>{"2", "4"}));
  // The counter is connected after the first removal, so it counts the publication of the second
  // one alone.
  int published = 0;
  QObject::connect(&vm(), &AppViewModel::stateChanged, [&published] { ++published; });
  vm().removeRecentModelDownload(QStringLiteral("unknown"));
  EXPECT_EQ(downloadIDsOf(state().recentModelDownloads), (QList<QString>{"2", "4"}));
  EXPECT_EQ(published, 1) << "the list is written even when nothing matches";

  ModelDownloadCompletedClearResponse completed;
  vm().applyCompletedModelDownloadClearResponse(completed);
  EXPECT_EQ(downloadIDsOf(state().recentModelDownloads), (QList<QString>{"2", "4"}));

  // The count says zero while two references are listed. The references decide: records 2 and 4
  // go, and so do the downloads of "b" and "c", while "a" keeps its completed state.
  completed.clearedCount = 0;
  completed.modelRefs = {QStringLiteral("b"), QStringLiteral("c")};
  vm().applyCompletedModelDownloadClearResponse(completed);
  EXPECT_TRUE(state().recentModelDownloads.isEmpty());
  EXPECT_FALSE(state().models.at(0).variants.at(1).download);
  EXPECT_FALSE(state().models.at(0).variants.at(2).download);
  EXPECT_TRUE(state().models.at(0).variants.at(0).download);

  ModelDownloadCacheClearResponse cache;
  cache.modelRef = QStringLiteral("a");
  cache.removed = false;
  vm().applyModelDownloadCacheClearResponse(cache);
  EXPECT_FALSE(state().models.at(0).variants.at(0).download) << "applied even when not removed";
  // A reference that no variant carries must leave the catalogue in place.
  cache.modelRef = QStringLiteral("nobody-knows");
  vm().applyModelDownloadCacheClearResponse(cache);
  EXPECT_FALSE(state().models.isEmpty());
}

}  // namespace
}  // namespace ondara::core
