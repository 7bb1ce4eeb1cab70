// The script view model over a fake engine on a manual clock: speakers and their voices, the
// text-AI analysis, the whole-script job from submission to completion, and the draft files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/api/json_codec.hpp"
#include "core/engine_client/media_upload.hpp"
#include "support/event_log.hpp"
#include "support/event_wait.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/run_task.hpp"
#include "support/view_model_fixture.hpp"
#include "support/voice_selection_fixtures.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Reason = AppViewModel::SpeechScriptSpeakerVoiceUnavailableReason;

// Drives a view model against a fake engine whose answers are queued in advance, then checks the
// published state, the requests the fake recorded and the files on disk. The fixture sets up one
// model and one preset voice, script() writes the blocks, and completedJob() with
// withSpokenRequests() builds the job the fake reports. An answer has to be queued before the run
// that consumes it starts, and the script has to exist before withSpokenRequests() reads its
// blocks. Tests that need a run to stand still turn off the clock's automatic advance and move it
// by hand.
ArtifactSnapshot artifact(const QString& id, const QString& path) {
  ArtifactSnapshot snapshot;
  snapshot.id = id;
  snapshot.path = path;
  return snapshot;
}

// The jobs are written as JSON and decoded by the codec, so the keys in the helpers below are the
// wire names. A misspelled key is not caught when the test is built.
JobResponse jobFrom(const json& document) {
  return codec::decodeDocument<JobResponse>(QByteArray::fromStdString(document.dump()));
}

// The model, the fake engine, the clock, the defaults and the home folder come from the base
// fixture. This class adds the temporary audio folder and, for the tests that play audio, an
// output on the manual clock.
class SpeechScriptFlow : public test::FakeSidecarViewModelTest {
 protected:
  // temp_ is the folder the client itself uses for temporary audio. Files the tests put there can
  // therefore count as script drafts, which files in a folder of the test's own would not.
  SpeechScriptFlow() {
    configure();
    temp_ = *client::temporaryAudioFolder();
  }
  // output_ belongs to this class and model_ to its base, so the usual order of destruction would
  // end the output first, while the view model still points at it. The folder is removed with
  // everything a test left in it, so no file carries over to the next one.
  ~SpeechScriptFlow() override {
    // The view model goes before the output it plays through.
    if (output_) model_.reset();
    QDir(temp_).removeRecursively();
  }
  // Kept apart from the constructor because playThroughNullOutput() replaces the view model and
  // needs the same set-up again.
  void configure() {
    TTSModelOption kokoro = test::speechModel("kokoro", ModelStatus::available, {"English"});
    kokoro.voices = {"af_heart", "am_adam"};
    model_->applyModels({kokoro});
    model_->applyVoiceAssets({test::presetVoice("heart", {"kokoro"}, "af_heart", "English")});
    // The copy is taken after the models and voices are applied. One taken before them would, when
    // written back, undo what they put into the state.
    SidecarDisplayState next = state();
    next.phase = SidecarPhase::running;
    model_->setState(next);
  }
  // A view model that plays through the null output on the manual clock, which moves only when
  // told, set up as every case starts.
  void playThroughNullOutput() {
    // Automatic advance is turned off before the output exists, so no playback time passes until a
    // test moves the clock.
    clock_.setAutoAdvance(false);
    output_.emplace(clock_);
    // The environment hands over plain pointers to the clock, the defaults and the output, all of
    // which have to outlive the view model.
    AppViewModelEnvironment environment;
    environment.clock = &clock_;
    environment.defaults = &defaults_;
    environment.audioOutput = &*output_;
    // This ends the earlier view model along with whatever a test had set on it, so the call
    // belongs at the very start of a test. The fake engine is kept, and answers already queued on
    // it stay.
    model_ =
        std::make_unique<AppViewModel>(sidecar_, AppSelectionPreferences(defaults_), environment);
    configure();
  }

  // A reference into the live state, not a snapshot. Tests that compare before and after have to
  // copy the part they need first.
  const SidecarDisplayState& state() const { return model_->state(); }
  // Writes a changed copy of the whole state back, going round the methods that normally set a
  // field. That is how tests reach states no single call produces, such as a block whose speaker
  // does not exist.
  void edit(const std::function<void(SidecarDisplayState&)>& change) {
    SidecarDisplayState next = state();
    change(next);
    model_->setState(next);
  }
  // A script of the narrator and Anna (runtime voice "am_adam").
  void script(const QList<std::pair<QString, QString>>& blocks) {
    model_->selectModel("kokoro");
    model_->setSpeechScriptMultiBlockMode(true);
    model_->addSpeechScriptSpeaker();
    const QString anna = state().speechScriptSpeakers.last().id;
    model_->setSpeechScriptSpeakerDisplayName(anna, "Anna");
    model_->setSpeechScriptSpeakerRuntimeVoice(anna, "am_adam");
    // Switching to script mode may have seeded a block of its own, so the list is emptied before
    // the test's blocks go in.
    edit([&](SidecarDisplayState& next) {
      next.speechScriptBlocks.clear();
      qint64 index = 0;
      for (const auto& [speaker, text] : blocks) {
        next.speechScriptBlocks.append(
            {QStringLiteral("block_%1").arg(++index), speaker == "anna" ? anna : speaker, text, 1});
      }
    });
  }
  // Also creates the file: 0.1 seconds of silence. The same name used twice gives the same path,
  // written again.
  QString tempFile(const QString& name) {
    const QString path = QDir(temp_).filePath(name);
    test::writeSilentWav(path, 0.1);
    return path;
  }
  // Block previews, by either road, answer with the audio in `fileName` and "req_preview".
  void answerBlockPreviewsWith(const QString& fileName) {
    SpeechResult spoken(QUrl::fromLocalFile(tempFile(fileName)), QStringLiteral("req_preview"), {},
                        {}, {}, {}, ArtifactSnapshot{}, {});
    // The artifact starts out empty, and its path is set to the local file behind the audio URL so
    // that the two agree.
    spoken.artifact.path = spoken.audioURL.toLocalFile();
    sidecar_->createSpeechScript.always(spoken);
    sidecar_->speechStreamScript.always(spoken);
  }
  // The base for every job in these tests. Callers change the status, progress or id on a copy,
  // and what they leave alone stays as the engine first accepted it.
  static json acceptedJob() {
    return {{"id", "job_1"},
            {"task", "tts.speech_generation"},
            {"status", "queued"},
            {"progress", 0},
            {"request_id", "req_1"}};
  }
  // A completed job of `items` (id, completed?, error code) with a merged file when `merged`.
  json completedJob(const QList<std::tuple<QString, bool, QString>>& items, bool merged) {
    json list = json::array();
    int completed = 0;
    for (const auto& [id, done, code] : items) {
      json item = {{"id", id.toStdString()},
                   {"status", done ? "completed" : "failed"},
                   {"output_name", id.toStdString()}};
      if (done) {
        ++completed;
        item["artifact"] = {{"id", ("art_" + id).toStdString()},
                            {"path", tempFile("speech-" + id + ".wav").toStdString()}};
      }
      // An empty code leaves the error out altogether, which is a different case from an error
      // with a code.
      if (!code.isEmpty()) item["error"] = {{"code", code.toStdString()}, {"message", "m"}};
      list.push_back(item);
    }
    json result = {{"items_total", items.size()},
                   {"items_completed", completed},
                   {"items_failed", items.size() - completed},
                   {"execution_mode", "script_blocks"},
                   {"items", list}};
    if (merged) {
      result["merged_artifact"] = {{"id", "art_merged"},
                                   {"path", tempFile("speech-merged.wav").toStdString()}};
    }
    json job = acceptedJob();
    job["status"] = "completed";
    job["progress"] = 100;
    job["result"] = result;
    return job;
  }
  // The job with every block's item carrying the request it was spoken with, as the engine
  // answers it, and its place in the merged audio.
  json withSpokenRequests(json completed) {
    // When the app changes the tempo itself, the engine is sent speed 1.0, so the echoed request
    // must say 1.0 as well. With the display speed in its place, the audio would not match the
    // script it was made from.
    const bool tempoByTheApp = model_->shouldUseAppPostProcessedTempo("kokoro");
    double start = 0;
    for (json& item : completed["result"]["items"]) {
      const QString id = QString::fromStdString(item["id"].get<std::string>());
      const SpeechGenerationRequestSnapshot sent = *model_->speechScriptBlockGenerationRequest(id);
      json request = {{"model", sent.modelID.toStdString()},
                      {"voice", sent.voiceID.toStdString()},
                      {"input", sent.input.toStdString()},
                      {"speed", tempoByTheApp ? 1.0 : sent.speed}};
      // Values that are not set are left out of the document instead of being written as null, in
      // the same way for texts and numbers.
      const auto text = [&request](const char* key, const std::optional<QString>& value) {
        if (value) request[key] = value->toStdString();
      };
      const auto number = [&request](const char* key, const auto& value) {
        if (value) request[key] = *value;
      };
      text("model_ref", sent.modelRef);
      text("voice_asset_id", sent.voiceAssetID);
      text("processed_input", sent.processedInput);
      text("instructions", sent.instructions);
      text("language", sent.language);
      number("temperature", sent.temperature);
      number("top_p", sent.topP);
      number("repetition_penalty", sent.repetitionPenalty);
      number("steps", sent.steps);
      number("cfg_scale", sent.cfgScale);
      number("pace", sent.pace);
      number("exaggeration", sent.exaggeration);
      item["request"] = request;
      // Every file lasts 0.1 seconds, so the ranges join without gaps: the first block runs from 0
      // to 0.1, the second from 0.1 to 0.2.
      item["playback_range"] = {
          {"start_seconds", start}, {"end_seconds", start + 0.1}, {"duration_seconds", 0.1}};
      start += 0.1;
    }
    return completed;
  }

  // A wrong size is reported but does not end the test, so the queue must hold at least one item
  // when this is called. The result points into the live state; copy it if the queue is to change.
  const SpeechGenerationQueueItem& onlyItem() const {
    EXPECT_EQ(state().speechGenerationQueue.size(), 1);
    return state().speechGenerationQueue.first();
  }

  QString temp_;
  std::optional<NullAudioOutput> output_;
};

// The script is seeded from the plain text only while it is empty. One call therefore gives two
// blocks here, the trimmed input and the empty block that was asked for, and the script takes over
// the plain text's language.
TEST_F(SpeechScriptFlow, EnsuringTheScriptSeedsOnceAndKeepsTheLanguage) {
  edit([](SidecarDisplayState& next) {
    next.inputText = "  Hello there \n";
    next.speechLanguage = "English";
  });
  model_->addSpeechScriptBlock(std::nullopt);
  ASSERT_EQ(state().speechScriptBlocks.size(), 2);
  EXPECT_EQ(state().speechScriptBlocks[0].text, "Hello there");
  EXPECT_EQ(state().speechScriptBlocks[1].text, "");
  EXPECT_EQ(state().speechScriptLanguage, "English");

  // Copied before the mode is switched off and on. The language is changed to German first, so a
  // second seeding would show itself by putting English back.
  const auto blocks = state().speechScriptBlocks;
  edit([](SidecarDisplayState& next) { next.speechScriptLanguage = "German"; });
  model_->setSpeechScriptMultiBlockMode(false);
  model_->setSpeechScriptMultiBlockMode(true);
  EXPECT_EQ(state().speechScriptBlocks, blocks);
  EXPECT_EQ(state().speechScriptLanguage, "German");

  // Switched on from the screen, an empty script starts with an empty block.
  edit([](SidecarDisplayState& next) {
    next.speechScriptBlocks.clear();
    next.speechScriptSpeakers.clear();
  });
  // Unlike addSpeechScriptBlock above, which took the input as its first block, this road leaves
  // the first block empty.
  model_->setSpeechScriptMultiBlockMode(true);
  EXPECT_EQ(state().speechScriptBlocks.first().text, "");
}

// Covers the numbering of new speakers, the refusal to delete one that speaks a block, and which
// edits raise a block's revision.
TEST_F(SpeechScriptFlow, SpeakersAreNamedByCountAndGuardedWhileInUse) {
  model_->selectModel("kokoro");
  // The voice has to be chosen before script mode is switched on, because the narrator takes the
  // selected voice at the moment it is created.
  model_->selectVoiceAsset("heart");
  model_->setSpeechScriptMultiBlockMode(true);
  const SpeechScriptSpeaker narrator = state().speechScriptSpeakers.first();
  EXPECT_EQ(narrator.id, "speaker_narrator");
  EXPECT_EQ(narrator.voiceAssetID, QString("heart"));
  EXPECT_EQ(narrator.voiceID, "af_heart");

  model_->addSpeechScriptSpeaker();
  EXPECT_EQ(state().speechScriptSpeakers.last().displayName, "Speaker 2");
  EXPECT_TRUE(state().speechScriptSpeakers.last().id.startsWith("speaker_"));
  // "speaker_" has 8 characters and a UUID without braces has 36.
  EXPECT_EQ(state().speechScriptSpeakers.last().id.size(), 8 + 36);
  EXPECT_TRUE(model_->deleteSpeechScriptSpeaker(state().speechScriptSpeakers.last().id));
  // The number comes from the count of speakers, not from a running counter: with the added
  // speaker deleted, the narrator is alone again and the next one is once more "Speaker 2".
  model_->addSpeechScriptSpeaker();
  EXPECT_EQ(state().speechScriptSpeakers.last().displayName, "Speaker 2");

  // The narrator speaks the script's only block, so deleting it would leave that block without a
  // speaker.
  EXPECT_FALSE(model_->deleteSpeechScriptSpeaker(narrator.id));
  const QString first = state().speechScriptBlocks.first().id;
  // Adds a speaker and a block for it in one step, right after the given block. Narrator and
  // "Speaker 2" exist already, which makes the new one "Speaker 3".
  model_->addSpeechScriptSpeakerBlock(first);
  ASSERT_EQ(state().speechScriptBlocks.size(), 2);
  EXPECT_EQ(state().speechScriptBlocks[1].speakerID, state().speechScriptSpeakers.last().id);
  EXPECT_EQ(state().speechScriptSpeakers.last().displayName, "Speaker 3");

  // Merging and editing: the revision follows the text only.
  model_->setSpeechScriptBlockText(first, "A ");
  model_->setSpeechScriptBlockText(state().speechScriptBlocks[1].id, "B");
  // Changing the speaker leaves the revision at 2, the value it reached when the text became "A ".
  // Only the merge below, which changes the text, takes it to 3.
  model_->setSpeechScriptBlockSpeaker(first, state().speechScriptSpeakers.last().id);
  EXPECT_EQ(state().speechScriptBlocks[0].contentRevision, 2);
  model_->mergeSpeechScriptBlockWithPrevious(state().speechScriptBlocks[1].id);
  ASSERT_EQ(state().speechScriptBlocks.size(), 1);
  // The trailing space of "A " is gone: the parts are trimmed before they are joined by an empty
  // line.
  EXPECT_EQ(state().speechScriptBlocks[0].text, "A\n\nB");
  EXPECT_EQ(state().speechScriptBlocks[0].contentRevision, 3);
}

// Clearing deletes the script's draft files and starts over with one empty block of a new
// narrator with the default voice, in script mode; the script language and the input text stay,
// and with the last generation forgotten no edit counts as a change since one.
TEST_F(SpeechScriptFlow, ClearingStartsOverWithOneEmptyNarratorBlock) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  sidecar_->jobStatusScript.pushValue(jobFrom(
      withSpokenRequests(completedJob({{"block_1", true, ""}, {"block_2", true, ""}}, true))));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  const QString draft = tempFile("speech-script-draft-clear.wav");
  model_->registerSpeechScriptDraftArtifact(artifact("draft_clear", draft));
  ASSERT_FALSE(model_->speechScriptDraftArtifacts().isEmpty());
  model_->setSpeechScriptBlockText("block_1", "Changed.");
  // The edit must count as a change here; otherwise the opposite result after the clearing would
  // prove nothing.
  ASSERT_TRUE(model_->speechScriptHasUnsyncedChangesSinceLastGenerate());
  edit([](SidecarDisplayState& next) {
    next.speechScriptLanguage = "German";
    next.inputText = "typed";
  });
  // Script mode is turned off so that the check below can tell that clearing turns it on.
  model_->setSpeechScriptMultiBlockMode(false);

  model_->clearSpeechScriptBlocks();
  EXPECT_FALSE(QFile::exists(draft));
  EXPECT_TRUE(model_->speechScriptDraftArtifacts().isEmpty());
  EXPECT_EQ(state().speechScriptSpeakers,
            (QList<SpeechScriptSpeaker>{
                {"speaker_narrator", "Narrator", "narrator", "af_heart", QString("heart")}}));
  ASSERT_EQ(state().speechScriptBlocks.size(), 1);
  const SpeechScriptBlock& block = state().speechScriptBlocks.first();
  EXPECT_TRUE(block.id.startsWith("block_"));
  // "block_" has 6 characters, followed by a UUID of 36. The new block is not a reused block_1.
  EXPECT_EQ(block.id.size(), 6 + 36);
  EXPECT_EQ(block.speakerID, "speaker_narrator");
  EXPECT_EQ(block.text, "");
  EXPECT_EQ(block.contentRevision, 1);
  EXPECT_TRUE(state().speechScriptIsMultiBlockMode);
  EXPECT_EQ(state().speechScriptLanguage, "German");
  EXPECT_EQ(state().inputText, "typed");
  model_->setSpeechScriptBlockText(block.id, "New words.");
  EXPECT_FALSE(model_->speechScriptHasUnsyncedChangesSinceLastGenerate());
}

TEST_F(SpeechScriptFlow, RenderingSkipsBlankBlocksAndNamesMissingSpeakers) {
  // The second block is blank and appears in neither text. The last one names a speaker that does
  // not exist and is shown under "Speaker". The full text puts the name on a line of its own,
  // while the analysis text puts it in front of the words with a colon.
  script({{"speaker_narrator", "Hello"}, {"anna", "  "}, {"anna", " Hi"}, {"gone", "x"}});
  EXPECT_EQ(model_->speechScriptFullText(), "Narrator\nHello\n\nAnna\nHi\n\nSpeaker\nx");
  EXPECT_EQ(model_->speechScriptAnalysisText(), "Narrator: Hello\n\nAnna: Hi\n\nSpeaker: x");
}

// Asks for the reason a speaker cannot be voiced: first for one model that lists its voices, then
// for several models with and without a list, then with no model at all.
TEST_F(SpeechScriptFlow, VoiceAvailability) {
  // Only Anna speaks a block. The narrator is a speaker too but has nothing to say, which the
  // check on unusable speakers further down relies on.
  script({{"anna", "Hi"}});
  const auto speaker = [](QString voiceID, std::optional<QString> assetID) {
    return SpeechScriptSpeaker{"s", "S", "character", std::move(voiceID), std::move(assetID)};
  };
  struct Case {
    const char* name;
    SpeechScriptSpeaker speaker;
    std::optional<Reason> reason;
    QString displayName;
  };
  const std::vector<Case> cases = {
      {"an offered preset", speaker("af_heart", std::nullopt), std::nullopt, "heart"},
      {"a listed runtime voice, stripped", speaker(" am_adam ", std::nullopt), std::nullopt,
       " am_adam "},
      {"an unlisted runtime voice", speaker("zz", std::nullopt), Reason::speechEngine, "zz"},
      {"default without an asset", speaker("default", std::nullopt), Reason::speechEngine, "Voice"},
      {"a deleted asset", speaker("default", "deleted"), Reason::speechEngine, "Voice"},
  };
  // " am_adam " is matched without its spaces but displayed exactly as stored. A "default" with no
  // asset behind it has no name to show and appears as "Voice".
  for (const Case& c : cases) {
    EXPECT_EQ(model_->speechScriptSpeakerVoiceUnavailableReason(c.speaker), c.reason) << c.name;
    EXPECT_EQ(model_->speechScriptVoiceDisplayName(c.speaker), c.displayName) << c.name;
  }
  // "default" without an asset is usable where the model lists it, or where a built-in model
  // that speaks with it lists no voices.
  TTSModelOption listsDefault = test::speechModel("omnivoice", ModelStatus::available, {"English"});
  listsDefault.voices = {"default"};
  // This replaces the earlier catalogue, so kokoro is now without a voice list. It still refuses
  // "default", as does plugin-tts, while qwen3-tts accepts it: an empty list alone is not enough.
  model_->applyModels({test::speechModel("kokoro", ModelStatus::available, {"English"}),
                       test::speechModel("qwen3-tts", ModelStatus::available, {"English"}),
                       test::speechModel("plugin-tts", ModelStatus::available, {"English"}),
                       listsDefault});
  const struct {
    const char* model;
    QString voiceID;
    std::optional<Reason> reason;
  } defaults[] = {
      {"omnivoice", "default", std::nullopt},
      {"omnivoice", " default\n", std::nullopt},
      {"qwen3-tts", "default", std::nullopt},
      {"qwen3-tts", "af_heart", Reason::speechEngine},
      {"plugin-tts", "default", Reason::speechEngine},
      {"kokoro", "default", Reason::speechEngine},
  };
  for (const auto& c : defaults) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.voiceID.toStdString());
    model_->selectModel(c.model);
    // A selection that did not take would test the previous model again under the wrong name.
    ASSERT_EQ(state().selectedModelID, c.model);
    EXPECT_EQ(model_->speechScriptSpeakerVoiceUnavailableReason(speaker(c.voiceID, std::nullopt)),
              c.reason);
  }
  model_->selectModel("nowhere");
  EXPECT_EQ(model_->speechScriptSpeakerVoiceUnavailableReason(speaker("am_adam", std::nullopt)),
            Reason::speechEngine);
  // Without a model every speaker is unusable: only Anna speaks a block.
  const QList<SpeechScriptSpeaker> unusable = model_->unavailableSpeechScriptSpeakersUsedByBlocks();
  ASSERT_EQ(unusable.size(), 1);
  EXPECT_EQ(unusable.front().displayName, "Anna");

  // The voice selection sent for a speaker.
  model_->selectModel("kokoro");
  EXPECT_EQ(model_->speechScriptVoiceSelection(speaker("", "heart")),
            (SpeechScriptVoiceSelection{"af_heart", std::nullopt, "heart", std::nullopt}));
  EXPECT_EQ(model_->speechScriptVoiceSelection(speaker("", "gone")).voice, state().selectedVoiceID);
}

// Speakers that speak some block and cannot be voiced by the model, in the speakers' order (not
// the blocks').
TEST_F(SpeechScriptFlow, UnavailableSpeakersUsedByBlocksKeepTheSpeakersOrder) {
  struct Row {
    const char* id;
    QString voiceID;
    std::optional<QString> assetID;
    bool used;
    bool available;
  };
  // The rows mix speakers that are in use or idle with voices that are available or not, so a
  // filter that drops one of the two conditions lets a wrong row through.
  const std::vector<Row> rows = {
      {"listed", "am_adam", std::nullopt, true, true},
      {"unlisted", "zz", std::nullopt, true, false},
      {"unlisted_idle", "zz", std::nullopt, false, false},
      {"offered_asset", "af_heart", "heart", true, true},
      {"deleted_asset", "default", "deleted", true, false},
      {"offered_idle", "af_heart", "heart", false, true},
      {"default_voice", "default", std::nullopt, true, false},
      {"deleted_idle", "default", "deleted", false, false},
  };
  model_->selectModel("kokoro");
  model_->setSpeechScriptMultiBlockMode(true);
  QStringList expected;
  edit([&](SidecarDisplayState& next) {
    next.speechScriptSpeakers.clear();
    next.speechScriptBlocks.clear();
    qint64 index = 0;
    for (const Row& row : rows) {
      next.speechScriptSpeakers.append(
          {row.id, QString::fromLatin1(row.id).toUpper(), "character", row.voiceID, row.assetID});
      // Blocks run in the reverse of the speakers' order.
      if (row.used) {
        next.speechScriptBlocks.prepend(
            {QStringLiteral("block_%1").arg(++index), row.id, QStringLiteral("Line"), 1});
      }
      // Collected in the order of the rows, which is the order of the speakers, although the
      // blocks are put in front of one another.
      if (row.used && !row.available) expected.append(row.id);
    }
  });
  // Each speaker is checked alone first. If this holds and the list below is wrong, the fault lies
  // in the filter or the order and not in the judgement of a voice.
  for (const Row& row : rows) {
    const auto speaker = *model_->speechScriptSpeaker(row.id);
    EXPECT_EQ(!model_->speechScriptSpeakerVoiceUnavailableReason(speaker).has_value(),
              row.available)
        << row.id;
  }
  QStringList ids;
  for (const auto& speaker : model_->unavailableSpeechScriptSpeakersUsedByBlocks()) {
    ids.append(speaker.id);
  }
  EXPECT_EQ(ids, expected);
  // Pins the computed list to literal ids: of the eight rows, three are both used and unavailable.
  EXPECT_EQ(expected, (QStringList{"unlisted", "deleted_asset", "default_voice"}));
}

// Runs an analysis from plain input to the finished script, with an answer that has gaps the view
// model must fill.
TEST_F(SpeechScriptFlow, AnalysisReplacesTheScriptAndDropsTheDrafts) {
  edit([](SidecarDisplayState& next) { next.inputText = " Some words "; });
  const QString draft = tempFile("speech-script-draft-old.wav");
  model_->registerSpeechScriptDraftArtifact(artifact("draft_1", draft));
  SpeechScriptAnalysisResponse answer;
  // Two speakers share the id "b", and all three are kept. The blocks below have two empty ids and
  // one speaker nobody defined.
  answer.speakers = {{"a", "Anna", "character"}, {"b", "Ben", "character"}, {"b", "Ben 2", "x"}};
  answer.blocks = {{"", "a", "One"}, {"kept", "nobody", "Two"}, {"", "b", "Three"}};
  // The delay keeps the first analysis running while the second start is made, so the second has
  // something to be turned away by. Only one request may go out.
  sidecar_->speechScriptAnalysisScript.pushValue(answer, std::chrono::milliseconds(100));

  model_->startSpeechScriptAnalysisWithTextAI();
  model_->startSpeechScriptAnalysisWithTextAI();
  EXPECT_TRUE(state().isAnalyzingSpeechScript);
  ASSERT_TRUE(test::spinUntil([this] { return !state().isAnalyzingSpeechScript; }));
  ASSERT_EQ(sidecar_->speechScriptAnalysisRequests.size(), 1);
  // The request carries the script seeded from the input, trimmed and with the narrator's name,
  // not the raw input text.
  EXPECT_EQ(sidecar_->speechScriptAnalysisRequests[0].first, "Narrator: Some words");
  EXPECT_EQ(sidecar_->speechScriptAnalysisRequests[0].second,
            model_->resolvedSpeechLanguageSelection(model_->selectedModel(),
                                                    SpeechLanguageScope::script));

  ASSERT_EQ(state().speechScriptSpeakers.size(), 3);
  QStringList blocks;
  for (const auto& block : state().speechScriptBlocks) {
    blocks.append(block.id + ":" + block.speakerID + ":" + block.text);
  }
  // An empty id is filled from the block's position, so the third block becomes block_3 although
  // it is only the second without an id. The unknown speaker "nobody" is replaced by the first
  // speaker, "a".
  EXPECT_EQ(blocks, (QStringList{"block_1:a:One", "kept:a:Two", "block_3:b:Three"}));
  // The draft belonged to the script that was replaced, so both its file and its registration go.
  EXPECT_FALSE(QFile::exists(draft));
  EXPECT_TRUE(model_->speechScriptDraftArtifacts().isEmpty());
  EXPECT_FALSE(state().lastSpeechSegments);
}

// The engine's own "job_canceled" is a user error like any other: it is published.
TEST_F(SpeechScriptFlow, AnEngineCanceledAnalysisIsPublished) {
  script({{"speaker_narrator", "Text"}});
  const SidecarUserError canceled("job_canceled", "The job was canceled.", "Try again.",
                                  std::nullopt);
  // The failure carries a code, a message and a suggestion, and each must reach the state
  // unchanged.
  sidecar_->speechScriptAnalysisScript.alwaysFail(canceled);
  model_->startSpeechScriptAnalysisWithTextAI();
  ASSERT_TRUE(test::spinUntil([this] { return !state().isAnalyzingSpeechScript; }));
  EXPECT_EQ(state().errorCode, QString("job_canceled"));
  EXPECT_EQ(state().errorMessage, QString("The job was canceled."));
  EXPECT_EQ(state().suggestion, QString("Try again."));
}

TEST_F(SpeechScriptFlow, ACancelledAnalysisDropsItsLateAnswer) {
  script({{"speaker_narrator", "Text"}});
  // A copy, since the comparison after the wait needs the blocks as they were before the analysis
  // started.
  const auto before = state().speechScriptBlocks;
  SpeechScriptAnalysisResponse answer;
  answer.blocks = {{"x", "y", "Other"}};
  // The answer has to be late enough for the cancel to come first, yet early enough to arrive
  // within the wait below.
  sidecar_->speechScriptAnalysisScript.pushValue(answer, std::chrono::milliseconds(100));
  model_->startSpeechScriptAnalysisWithTextAI();
  model_->cancelSpeechScriptAnalysis();
  EXPECT_FALSE(state().isAnalyzingSpeechScript);
  // The fake's answer would come on its 1 ms poll timers: time enough for it to land if the
  // cancel let it.
  QTest::qWait(200);
  EXPECT_EQ(state().speechScriptBlocks, before);
  EXPECT_FALSE(state().isAnalyzingSpeechScript);
}

// A cancel frees Analyze at once: a new start sends its own request while the first one's answer
// is still pending, and only the new answer lands.
TEST_F(SpeechScriptFlow, AnalysisStartsAgainRightAfterACancel) {
  script({{"speaker_narrator", "Text"}});
  SpeechScriptAnalysisResponse first;
  first.blocks = {{"first", "y", "First"}};
  SpeechScriptAnalysisResponse second;
  second.blocks = {{"second", "y", "Second"}};
  // Answers are handed out in the order they were queued: the first start takes the one an hour
  // away and the second takes the one due after 50 ms. If the cancelled request still held the
  // analysis, the second start would send nothing.
  sidecar_->speechScriptAnalysisScript.pushValue(first, std::chrono::hours(1));
  sidecar_->speechScriptAnalysisScript.pushValue(second, std::chrono::milliseconds(50));
  model_->startSpeechScriptAnalysisWithTextAI();
  model_->cancelSpeechScriptAnalysis();
  model_->startSpeechScriptAnalysisWithTextAI();
  // Checked straight after the start and before any waiting, so the cancel must have freed the
  // analysis at once.
  EXPECT_EQ(sidecar_->speechScriptAnalysisRequests.size(), 2);
  EXPECT_TRUE(state().isAnalyzingSpeechScript);
  ASSERT_TRUE(test::spinUntil([this] { return !state().isAnalyzingSpeechScript; }));
  ASSERT_EQ(state().speechScriptBlocks.size(), 1);
  EXPECT_EQ(state().speechScriptBlocks[0].id, "second");
}

// Follows one script from the request through the queue item to the published audio, and then
// checks which later edits make it out of date.
TEST_F(SpeechScriptFlow, AWholeScriptRunsAsOneKeyedSegmentsJob) {
  script({{"speaker_narrator", " Hello there. "}, {"anna", "  "}, {"anna", "Hi Ben."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  // Only block_1 and block_3 are reported, because the blank second block is never sent.
  sidecar_->jobStatusScript.pushValue(
      jobFrom(completedJob({{"block_1", true, ""}, {"block_3", true, ""}}, true)));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));

  ASSERT_EQ(sidecar_->segmentsRequests.size(), 1);
  const SpeechSegmentsRequest& sent = sidecar_->segmentsRequests[0];
  // The key is made for this submission. It lets the engine recognise a repeat of the same request
  // instead of starting a second job.
  EXPECT_TRUE(sent.idempotencyKey.value_or("").startsWith("script_"));
  EXPECT_TRUE(sent.persistSegmentArtifacts);
  EXPECT_TRUE(sent.textCleanup);
  ASSERT_EQ(sent.items.size(), 2);
  EXPECT_EQ(sent.items[0].id, "block_1");
  // The text goes out with its outer spaces. Trimming only decides whether a block counts as
  // blank.
  EXPECT_EQ(sent.items[0].text, " Hello there. ");
  EXPECT_EQ(sent.items[0].outputName, QString("block_1"));
  EXPECT_EQ(sent.items[1].voice, QString("am_adam"));
  EXPECT_EQ(sent.items[1].metadata.value("speaker"), "Anna");

  const SpeechGenerationQueueItem& item = onlyItem();
  EXPECT_EQ(item.status, SpeechGenerationQueueStatus::completed);
  EXPECT_EQ(item.displayMode, SpeechGenerationQueueDisplayMode::scriptBlocks);
  EXPECT_EQ(item.historyID, QString("job_1"));
  EXPECT_EQ(item.progress, 100.0);
  // Once the engine has accepted the job there is nothing left to send again, so the kept request
  // is dropped.
  EXPECT_FALSE(item.pendingScriptSubmission);
  EXPECT_FALSE(item.errorCode);
  ASSERT_TRUE(state().lastSpeech);
  EXPECT_TRUE(state().lastSpeech->audioURL.toLocalFile().endsWith("speech-merged.wav"));
  EXPECT_FALSE(state().isGeneratingSpeechSegments);
  EXPECT_FALSE(model_->currentSpeechSegmentsJobID());
  // One poll of half a second, then the run is held to 1.2 s in all.
  EXPECT_EQ(clock_.totalSlept(), std::chrono::milliseconds(1200));

  EXPECT_FALSE(model_->speechScriptHasUnsyncedChangesSinceLastGenerate());
  // A preprocessing switch is not part of the comparison, so turning it off leaves the script in
  // step with its audio. The new text below does count.
  edit([](SidecarDisplayState& next) { next.preprocessFixAbbreviations = false; });
  EXPECT_FALSE(model_->speechScriptHasUnsyncedChangesSinceLastGenerate());
  model_->setSpeechScriptBlockText("block_3", "Hi Bob.");
  EXPECT_TRUE(model_->speechScriptHasUnsyncedChangesSinceLastGenerate());
}

// Covers the result shown before the engine has reported any item: it is built from the drafts
// that were sent and the script as it stands now.
TEST_F(SpeechScriptFlow, TheInitialResultHoldsAPendingItemPerBlockStillSpoken) {
  script({{"speaker_narrator", "Hello"}, {"anna", "Hi"}, {"anna", "  "}});
  QList<SpeechSegmentDraftItem> drafts;
  // Two of the four drafts no longer have anything to speak: block_3 is blank and block_gone is
  // not in the script. The total stays at 4, two items are listed, and the other two are counted
  // as failed, 4 - 2 = 2.
  for (const char* id : {"block_1", "block_2", "block_3", "block_gone"}) {
    SpeechSegmentDraftItem item(QString::fromLatin1(id), QStringLiteral("Sent text"), {}, {}, {},
                                {}, {}, {});
    drafts.append(item);
  }
  const SpeechSegmentResult local =
      test::runTask(model_->initialSpeechScriptSegmentResult(drafts, "job_7", std::nullopt));
  EXPECT_EQ(local.jobID, "job_7");
  ASSERT_TRUE(local.requestID);
  // Without a request id from the engine a local one is made. The prefix has 10 characters, so
  // mid(10) is the UUID, which must parse and be in upper case.
  EXPECT_TRUE(local.requestID->startsWith("local_req_"));
  EXPECT_EQ(QUuid::fromString(local.requestID->mid(10)).isNull(), false);
  EXPECT_EQ(local.requestID->mid(10), local.requestID->mid(10).toUpper());
  EXPECT_EQ(local.itemsTotal, 4);
  EXPECT_EQ(local.itemsCompleted, 0);
  EXPECT_EQ(local.itemsFailed, 2);
  EXPECT_EQ(local.executionMode, "script_blocks");
  EXPECT_FALSE(local.mergedArtifact);
  ASSERT_EQ(local.items.size(), 2);
  const SpeechSegmentResultItem& anna = local.items[1];
  EXPECT_EQ(anna.id, "block_2");
  EXPECT_EQ(anna.status, "pending");
  EXPECT_EQ(anna.outputName, "block_2");
  EXPECT_EQ(anna.metadata.value("speaker"), "Anna");
  ASSERT_TRUE(anna.request);
  EXPECT_FALSE(anna.artifact);

  const SpeechSegmentResult engine =
      test::runTask(model_->initialSpeechScriptSegmentResult(drafts, "job_7", "req_9"));
  // An id that is passed in is used as it is, with no local one made.
  EXPECT_EQ(engine.requestID, "req_9");
}

// The job is reported without the requests its items were spoken with, so no processed text comes
// back. The history must then store none, rather than an empty string or a copy of the input.
TEST_F(SpeechScriptFlow, ACompletionWithoutProcessedTextStoresNoneSoReuseTakesTheInput) {
  script({{"speaker_narrator", "Hello there."}, {"anna", "Hi Ben."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  sidecar_->jobStatusScript.pushValue(
      jobFrom(completedJob({{"block_1", true, ""}, {"block_2", true, ""}}, true)));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));

  ASSERT_FALSE(state().recentSpeechHistory.isEmpty());
  // Copied, because loading the entry changes the state that the reference would point into.
  const SpeechHistoryEntry entry = state().recentSpeechHistory.first();
  EXPECT_EQ(entry.id, QString("job_1"));
  EXPECT_FALSE(entry.inputText.isEmpty());
  EXPECT_EQ(entry.processedInputText, std::nullopt);
  model_->loadSpeechHistoryEntryResult(entry);
  ASSERT_TRUE(state().lastSpeechGenerationContext);
  // The fallback happens when the entry is loaded: with no processed text stored, the generation
  // context takes the input text.
  EXPECT_EQ(state().lastSpeechGenerationContext->processedInputText, entry.inputText);
}

// The status follows from two things: whether any block succeeded, and whether there is a merged
// file. An item's own error code takes precedence over the general code for a partial failure.
TEST_F(SpeechScriptFlow, CompletionOutcomesOnTheQueueItem) {
  struct Case {
    const char* name;
    QList<std::tuple<QString, bool, QString>> items;
    bool merged;
    SpeechGenerationQueueStatus status;
    std::optional<QString> errorCode;
  };
  const std::vector<Case> cases = {
      {"one failed with its error",
       {{"block_1", true, ""}, {"block_2", false, "c"}},
       true,
       SpeechGenerationQueueStatus::completed,
       QString("c")},
      {"one failed without an error",
       {{"block_1", true, ""}, {"block_2", false, ""}},
       true,
       SpeechGenerationQueueStatus::completed,
       QString("speech_script_partial_failed")},
      {"all failed",
       {{"block_1", false, ""}, {"block_2", false, ""}},
       true,
       SpeechGenerationQueueStatus::failed,
       QString("speech_script_partial_failed")},
      {"no merged audio",
       {{"block_1", true, ""}, {"block_2", true, ""}},
       false,
       SpeechGenerationQueueStatus::failed,
       QString("speech_script_missing_merged_artifact")},
  };
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  for (const Case& c : cases) {
    // onlyItem() expects a single item, and an audio result left over from the case before would
    // hide that a run without a merged file publishes none.
    edit([](SidecarDisplayState& next) {
      next.speechGenerationQueue.clear();
      next.lastSpeech.reset();
    });
    sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
    sidecar_->jobStatusScript.pushValue(jobFrom(completedJob(c.items, c.merged)));
    test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
    const SpeechGenerationQueueItem& item = onlyItem();
    EXPECT_EQ(item.status, c.status) << c.name;
    EXPECT_EQ(item.errorCode, c.errorCode) << c.name;
    EXPECT_EQ(item.historyID, QString("job_1")) << c.name;
    // The audio is published whenever a merged file exists, even in the row where all items failed
    // and the queue item is marked as failed.
    EXPECT_EQ(state().lastSpeech.has_value(), c.merged) << c.name;
  }
}

// A queued job keeps the item queued, any other state makes it generating; the item's progress
// is held within 0…100 and never lowered, while the run's progress takes the value as reported.
TEST_F(SpeechScriptFlow, JobStatesAndProgressOnTheQueueItem) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  // One value below the range, one above it and one lower than its predecessor. The item should
  // show 0, 100 and 100 for them, whereas the run shows 140 and then 30.
  for (double progress : {-5.0, 140.0, 30.0}) {
    json running = acceptedJob();
    running["status"] = "processing";
    running["progress"] = progress;
    sidecar_->jobStatusScript.pushValue(jobFrom(running));
  }
  sidecar_->jobStatusScript.pushValue(
      jobFrom(completedJob({{"block_1", true, ""}, {"block_2", true, ""}}, true)));
  std::vector<std::string> seen;
  // Every state change is recorded, since the steps in between are gone by the time the run ends.
  QObject::connect(
      model_.get(), &AppViewModel::stateChanged, [&seen](const SidecarDisplayState& s) {
        if (s.speechGenerationQueue.isEmpty()) return;
        const SpeechGenerationQueueItem& item = s.speechGenerationQueue.first();
        const char* status = item.status == SpeechGenerationQueueStatus::queued       ? "queued"
                             : item.status == SpeechGenerationQueueStatus::generating ? "generating"
                                                                                      : "other";
        // An entry reads as status, item progress, run progress, with "-" for a value that is not
        // set. "generating 100 30" therefore means that the item stayed at 100 while the run went
        // down to 30.
        const std::string entry =
            std::string(status) + " " +
            (item.progress ? QString::number(*item.progress).toStdString() : "-") + " " +
            (s.speechSegmentsJobProgress
                 ? QString::number(*s.speechSegmentsJobProgress).toStdString()
                 : "-");
        // Most state changes touch neither status nor progress, so an entry equal to the last one
        // is not repeated.
        if (seen.empty() || seen.back() != entry) seen.push_back(entry);
      });
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  const auto contains = [&seen](const std::string& entry) {
    return std::find(seen.begin(), seen.end(), entry) != seen.end();
  };
  EXPECT_TRUE(contains("queued 0 0")) << ::testing::PrintToString(seen);
  // -5 is held at 0 on the item (the run's own progress is then estimated, as no progress was
  // reported).
  EXPECT_TRUE(contains("generating 0 0")) << ::testing::PrintToString(seen);
  EXPECT_TRUE(contains("generating 100 140")) << ::testing::PrintToString(seen);
  EXPECT_TRUE(contains("generating 100 30")) << ::testing::PrintToString(seen);
  for (const std::string& entry : seen) {
    // rfind with position 0 only looks at the start of the entry, so the result is 0 exactly when
    // the entry begins with that text.
    EXPECT_NE(entry.rfind("generating 30", 0), 0u) << "the item's progress went down";
  }
  EXPECT_EQ(onlyItem().status, SpeechGenerationQueueStatus::completed);
}

// A cancelled run marks its item canceled, publishes no result and clears message and
// suggestion.
TEST_F(SpeechScriptFlow, ACancelledRunMarksItsItemCanceledAndPublishesNothing) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  json canceled = acceptedJob();
  canceled["status"] = "canceled";
  sidecar_->jobStatusScript.pushValue(jobFrom(canceled));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  const SpeechGenerationQueueItem& item = onlyItem();
  EXPECT_EQ(item.status, SpeechGenerationQueueStatus::canceled);
  // A cancel is no failure: the item carries its status and neither a code nor a message.
  EXPECT_FALSE(item.errorCode);
  EXPECT_FALSE(item.errorMessage);
  EXPECT_FALSE(state().errorMessage);
  EXPECT_FALSE(state().suggestion);
  EXPECT_FALSE(state().lastSpeech);
  EXPECT_FALSE(state().isGeneratingSpeechSegments);
}

// While a script job runs, its item can be cancelled; a failed engine cancel keeps the run and
// publishes "speech_segments_cancel_failed" with the engine's suggestion.
TEST_F(SpeechScriptFlow, CancellingARunningScriptJobThroughItsItem) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  json running = acceptedJob();
  running["status"] = "processing";
  sidecar_->jobStatusScript.pushValue(jobFrom(running));
  json canceled = acceptedJob();
  canceled["status"] = "canceled";
  // Every status after the first is "canceled", so the run ends at its next poll once the clock
  // moves.
  sidecar_->jobStatusScript.always(jobFrom(canceled));
  // The run waits at its first poll interval until the clock is moved.
  clock_.setAutoAdvance(false);
  // The task starts at once and is kept, so that it can be awaited at the end. Until then its
  // progress is seen only through the state.
  QCoro::Task<void> run = model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt);
  // A cancel needs the job id, which reaches the item only after the submission has been answered.
  ASSERT_TRUE(test::spinUntil([this] {
    const auto& queue = state().speechGenerationQueue;
    return queue.size() == 1 && queue.first().jobID.has_value();
  }));
  ASSERT_EQ(model_->currentSpeechSegmentsJobID(), QString("job_1"));
  // A copy, because it serves as the pattern for the variants below and its id is used after the
  // queue has changed.
  const SpeechGenerationQueueItem item = onlyItem();
  ASSERT_EQ(item.jobID, QString("job_1"));
  EXPECT_TRUE(model_->canCancelSpeechScriptQueueItem(item));

  const auto changed = [&item](const std::function<void(SpeechGenerationQueueItem&)>& change) {
    SpeechGenerationQueueItem other = item;
    change(other);
    return other;
  };
  // Each variant breaks exactly one condition: the item must name the job that is running, be a
  // script item and not have ended.
  const struct {
    const char* name;
    SpeechGenerationQueueItem item;
  } refused[] = {
      {"another job", changed([](auto& i) { i.jobID = QString("job_other"); })},
      {"no job", changed([](auto& i) { i.jobID.reset(); })},
      {"a standard item",
       changed([](auto& i) { i.displayMode = SpeechGenerationQueueDisplayMode::standard; })},
      {"an ended item",
       changed([](auto& i) { i.status = SpeechGenerationQueueStatus::completed; })},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(model_->canCancelSpeechScriptQueueItem(c.item)) << c.name;
  }
  // An unknown item sends no cancel.
  test::runTask(model_->cancelSpeechScriptQueueItem("no-such-item"));
  EXPECT_TRUE(sidecar_->canceledJobIDs.isEmpty());

  sidecar_->cancelJobScript.pushFailure(
      SidecarUserError("engine_busy", "busy", QStringLiteral("Wait a moment."), std::nullopt));
  test::runTask(model_->cancelSpeechScriptQueueItem(item.id));
  // The cancel did reach the engine and was refused there. The recorded id tells this apart from a
  // cancel that was never sent.
  EXPECT_EQ(sidecar_->canceledJobIDs, QStringList{"job_1"});
  EXPECT_EQ(state().errorCode, QString("speech_segments_cancel_failed"));
  EXPECT_EQ(state().errorMessage, QString("Ondara could not cancel the segmented speech job."));
  EXPECT_EQ(state().suggestion, QString("Wait a moment."));
  EXPECT_TRUE(state().isGeneratingSpeechSegments) << "the run goes on";
  EXPECT_EQ(model_->currentSpeechSegmentsJobID(), QString("job_1"));

  sidecar_->cancelJobScript.pushValue(jobFrom(canceled));
  test::runTask(model_->cancelSpeechScriptQueueItem(item.id));
  // The same job id twice: the failed attempt did not prevent a second one.
  EXPECT_EQ(sidecar_->canceledJobIDs, (QStringList{"job_1", "job_1"}));
  // Only now does the run get past its poll interval, read the canceled job and mark the item. The
  // accepted cancel alone does not end the run.
  clock_.setAutoAdvance(true);
  clock_.advance(std::chrono::seconds(10));
  test::runTask(std::move(run));
  EXPECT_EQ(onlyItem().status, SpeechGenerationQueueStatus::canceled);
  EXPECT_FALSE(model_->canCancelSpeechScriptQueueItem(onlyItem()));
}

// A failed submission that kept its keyed request is sent again only to the engine it went to
// and only while no other script retry runs.
TEST_F(SpeechScriptFlow, RecoveringAnUnconfirmedSubmissionChecksTheEngineAndTheRetryFlag) {
  script({{"speaker_narrator", "One."}});
  // This code means that the engine may or may not have taken the job. The request is kept with
  // its key, because sending it under a new one could have the script spoken twice.
  sidecar_->submitSegmentsJobScript.pushFailure(
      SidecarUserError("speech_job_submission_unknown", "maybe", "Check", std::nullopt));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  const QString itemID = onlyItem().id;
  ASSERT_TRUE(onlyItem().pendingScriptSubmission);
  // Overwrites the engine address recorded with the submission, so the mismatch can be tested
  // without a second engine.
  const auto setBase = [&](std::optional<QUrl> base) {
    edit([&](SidecarDisplayState& next) {
      next.speechGenerationQueue.first().pendingScriptSubmissionBaseURL = base;
    });
  };
  const struct {
    const char* name;
    std::optional<QUrl> base;
  } elsewhere[] = {
      {"no recorded engine", std::nullopt},
      {"another engine", QUrl("http://127.0.0.1:2")},
  };
  for (const auto& c : elsewhere) {
    SCOPED_TRACE(c.name);
    setBase(c.base);
    test::runTask(model_->retrySpeechGenerationQueueItem(itemID));
    EXPECT_EQ(state().errorCode, QString("script_submission_engine_changed"));
    EXPECT_EQ(state().errorMessage,
              QString("This script was submitted to a different vezuv evezir address."));
    EXPECT_EQ(state().suggestion,
              QString("Reconnect to the original engine before recovering this submission."));
    // Still the one request of the first attempt, so the refusal came before anything was sent.
    EXPECT_EQ(sidecar_->segmentsRequests.size(), 1);
    EXPECT_EQ(onlyItem().status, SpeechGenerationQueueStatus::failed);
  }

  // The recorded address matches again, which leaves the retry flag as the only reason for the
  // next refusal.
  setBase(sidecar_->currentURL);
  model_->speechScriptRetryInProgress = true;
  test::runTask(model_->retrySpeechGenerationQueueItem(itemID));
  EXPECT_EQ(state().errorCode, QString("speech_generation_in_progress"));
  EXPECT_EQ(sidecar_->segmentsRequests.size(), 1);
  // Set by hand above, so it has to be cleared by hand; otherwise the retry below would be refused
  // as well.
  model_->speechScriptRetryInProgress = false;

  // The same keyed request goes out again into the same item.
  sidecar_->submitSegmentsJobScript.pushFailure(
      SidecarUserError("speech_segments_failed", "no", std::nullopt, std::nullopt));
  test::runTask(model_->retrySpeechGenerationQueueItem(itemID));
  ASSERT_EQ(sidecar_->segmentsRequests.size(), 2);
  // With the same key the engine can tell that both requests are one submission.
  EXPECT_EQ(sidecar_->segmentsRequests[1].idempotencyKey,
            sidecar_->segmentsRequests[0].idempotencyKey);
  EXPECT_EQ(onlyItem().id, itemID);
  // The flag must also be released after a failed retry, or no script could be retried again.
  EXPECT_FALSE(model_->speechScriptRetryInProgress);
}

// A script item with a job is retried after a look-up of that job: a running job is resumed into
// the item, an ended one is generated again as a reuse of its id; a changed script refuses.
TEST_F(SpeechScriptFlow, RetryingAScriptItemLooksUpItsJob) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  // The input is what the retry compares with the script's full text, so passing
  // speechScriptFullText() makes an item that fits the present script and any other text makes one
  // that does not.
  const auto seedItem = [&](const QString& input) {
    SpeechGenerationQueueItem item;
    item.id = QStringLiteral("item-old");
    item.status = SpeechGenerationQueueStatus::failed;
    item.displayMode = SpeechGenerationQueueDisplayMode::scriptBlocks;
    item.jobID = QStringLiteral("job_old");
    item.request.input = input;
    edit([&](SidecarDisplayState& next) { next.speechGenerationQueue = {item}; });
  };
  const auto lookUp = [](const char* status) {
    json job = acceptedJob();
    job["id"] = "job_old";
    job["status"] = status;
    return jobFrom(job);
  };
  const SidecarUserError scriptChanged(
      QStringLiteral("script_retry_script_changed"),
      QStringLiteral("This script generation can't be retried because the script has changed "
                     "since it failed."),
      QStringLiteral("Use Reuse to restore this script version, then click Generate."),
      std::nullopt);

  // Changed before the look-up: nothing is asked.
  seedItem(QStringLiteral("another script"));
  test::runTask(model_->retrySpeechGenerationQueueItem("item-old"));
  EXPECT_EQ(state().errorCode, scriptChanged.code);
  EXPECT_EQ(state().errorMessage, scriptChanged.message);
  EXPECT_EQ(state().suggestion, scriptChanged.suggestion);
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 0);

  // Without a job the current script is generated anew, with no look-up and no reuse.
  seedItem(model_->speechScriptFullText());
  // The item still fits the script but has no job to ask about.
  edit([](SidecarDisplayState& next) { next.speechGenerationQueue.first().jobID.reset(); });
  sidecar_->submitSegmentsJobScript.pushFailure(
      SidecarUserError("speech_segments_failed", "no", std::nullopt, std::nullopt));
  test::runTask(model_->retrySpeechGenerationQueueItem("item-old"));
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 0);
  ASSERT_EQ(sidecar_->segmentsRequests.size(), 1);
  // With no job there is nothing to reuse, so the request must not name one.
  EXPECT_FALSE(sidecar_->segmentsRequests[0].reuseJobID);
  EXPECT_EQ(sidecar_->segmentsRequests[0].items.size(), 2);
  // The failed item stays and the new generation gets an item of its own, hence two.
  EXPECT_EQ(state().speechGenerationQueue.size(), 2);
  EXPECT_FALSE(model_->speechScriptRetryInProgress);
  // The next case expects an empty list, and the recorded requests add up until they are cleared.
  sidecar_->segmentsRequests.clear();

  // Changed during the look-up: nothing is sent.
  seedItem(model_->speechScriptFullText());
  // The edit runs inside the look-up itself, after the first comparison has passed and before the
  // answer is used. Only a second comparison after the look-up can notice it.
  sidecar_->jobStatusScript.push([this, lookUp] {
    model_->setSpeechScriptBlockText("block_2", "Changed.");
    return lookUp("failed");
  });
  test::runTask(model_->retrySpeechGenerationQueueItem("item-old"));
  EXPECT_EQ(state().errorCode, scriptChanged.code);
  // The count is still cumulative. The cases before this one made no look-up, so this is the
  // first.
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 1);
  EXPECT_TRUE(sidecar_->segmentsRequests.isEmpty());
  // Puts the text back so that the following cases run on the script the test started with.
  model_->setSpeechScriptBlockText("block_2", "Two.");

  // Ended jobs are generated again as a reuse of their id, in an item of their own.
  for (const char* status : {"failed", "canceled", "completed", "paused"}) {
    SCOPED_TRACE(status);
    seedItem(model_->speechScriptFullText());
    sidecar_->segmentsRequests.clear();
    sidecar_->jobStatusScript.pushValue(lookUp(status));
    sidecar_->submitSegmentsJobScript.pushFailure(
        SidecarUserError("speech_segments_failed", "no", std::nullopt, std::nullopt));
    test::runTask(model_->retrySpeechGenerationQueueItem("item-old"));
    ASSERT_EQ(sidecar_->segmentsRequests.size(), 1);
    EXPECT_EQ(sidecar_->segmentsRequests[0].reuseJobID, QString("job_old"));
    EXPECT_EQ(state().speechGenerationQueue.size(), 2);
  }

  // Running jobs are followed again in the same item; nothing is sent.
  for (const char* status : {"queued", "processing"}) {
    SCOPED_TRACE(status);
    seedItem(model_->speechScriptFullText());
    sidecar_->segmentsRequests.clear();
    // Clears the count of look-ups from the cases before, so that the 2 below belongs to this
    // round: the look-up that finds the job running and the poll that finds it canceled.
    sidecar_->calls.clear();
    sidecar_->jobStatusScript.pushValue(lookUp(status));
    // Ends the resumed run at its first poll. Without an end the run would go on asking.
    sidecar_->jobStatusScript.pushValue(lookUp("canceled"));
    test::runTask(model_->retrySpeechGenerationQueueItem("item-old"));
    EXPECT_TRUE(sidecar_->segmentsRequests.isEmpty());
    EXPECT_EQ(sidecar_->callCount("getJobStatus"), 2);
    ASSERT_EQ(state().speechGenerationQueue.size(), 1);
    EXPECT_EQ(onlyItem().id, QString("item-old"));
    EXPECT_EQ(onlyItem().status, SpeechGenerationQueueStatus::canceled);
  }

  // A failed look-up: the engine's own error, else "speech_job_observation_failed".
  seedItem(model_->speechScriptFullText());
  sidecar_->jobStatusScript.pushFailure(
      SidecarUserError("job_not_found", "Gone.", QStringLiteral("Look again."), std::nullopt));
  test::runTask(model_->retrySpeechGenerationQueueItem("item-old"));
  EXPECT_EQ(state().errorCode, QString("job_not_found"));
  EXPECT_EQ(state().suggestion, QString("Look again."));
  // A plain exception carries no code of its own, unlike the engine error before it. The item
  // seeded above is still in the queue, so it can be retried a second time.
  sidecar_->jobStatusScript.pushFailure(std::runtime_error("socket"));
  test::runTask(model_->retrySpeechGenerationQueueItem("item-old"));
  EXPECT_EQ(state().errorCode, QString("speech_job_observation_failed"));
  EXPECT_EQ(state().errorMessage, QString("Ondara could not check the original script job."));
  EXPECT_EQ(state().suggestion,
            QString("Check the vezuv evezir, then retry this same script job."));
  EXPECT_FALSE(model_->speechScriptRetryInProgress);
}

// An item that kept its segments request is retried with that request, through a look-up of its
// job, whatever the script says now: an ended job is generated again as a reuse of its id, a
// running one is followed in the same item.
TEST_F(SpeechScriptFlow, RetryingAScriptItemWithItsRetryRequestSendsThatRequest) {
  script({{"speaker_narrator", "One."}});
  SpeechSegmentDraftItem draft(QStringLiteral("kept"), QStringLiteral("Kept words."), {}, {}, {},
                               {}, {}, {});
  // The voice, the 321 ms crossfade and the key are values that a request built from the present
  // script would not contain, so finding them later shows where the request came from.
  const SpeechSegmentsRequest kept(QStringLiteral("kokoro"), {}, QStringLiteral("kept-voice"), {},
                                   {draft}, 321, false, {}, {}, 1.0, {}, {}, {}, {}, {}, {}, {}, {},
                                   {}, false, QStringLiteral("old-key"));
  const auto seedItem = [&] {
    SpeechGenerationQueueItem item;
    item.id = QStringLiteral("item-kept");
    item.status = SpeechGenerationQueueStatus::completed;
    item.displayMode = SpeechGenerationQueueDisplayMode::scriptBlocks;
    item.jobID = QStringLiteral("job_old");
    // Matches no script on purpose. Without the kept request, this item would be refused as
    // changed.
    item.request.input = QStringLiteral("a script that is gone");
    item.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
    // The item is completed but one of its segments failed, which leaves something to retry.
    item.speechSegments->itemsFailed = 1;
    item.scriptRetryRequest = kept;
    edit([&](SidecarDisplayState& next) { next.speechGenerationQueue = {item}; });
  };
  const auto lookUp = [](const char* status) {
    json job = acceptedJob();
    job["id"] = "job_old";
    job["status"] = status;
    return jobFrom(job);
  };

  seedItem();
  sidecar_->jobStatusScript.pushValue(lookUp("completed"));
  sidecar_->submitSegmentsJobScript.pushFailure(
      SidecarUserError("speech_segments_failed", "no", std::nullopt, std::nullopt));
  test::runTask(model_->retrySpeechGenerationQueueItem("item-kept"));
  EXPECT_NE(state().errorCode, QString("script_retry_script_changed"));
  EXPECT_EQ(sidecar_->callCount("getJobStatus"), 1);
  ASSERT_EQ(sidecar_->segmentsRequests.size(), 1);
  const SpeechSegmentsRequest& sent = sidecar_->segmentsRequests[0];
  EXPECT_EQ(sent.voiceID, QString("kept-voice"));
  EXPECT_EQ(sent.crossfadeMilliseconds, 321);
  ASSERT_EQ(sent.items.size(), 1);
  EXPECT_EQ(sent.items[0].text, QString("Kept words."));
  // The kept request is sent with the earlier job's id, so the engine can build on that job.
  EXPECT_EQ(sent.reuseJobID, QString("job_old"));
  EXPECT_TRUE(sent.persistSegmentArtifacts);
  // A fresh key is needed because the job behind the old one has ended. Under the old key the
  // request could be taken for a repeat of that submission.
  EXPECT_NE(sent.idempotencyKey, QString("old-key"));
  EXPECT_EQ(state().speechGenerationQueue.size(), 2);

  // The first half added a second item. Seeding again leaves just the kept one, so the size check
  // below shows that a resumed job adds none.
  seedItem();
  sidecar_->segmentsRequests.clear();
  sidecar_->jobStatusScript.pushValue(lookUp("processing"));
  sidecar_->jobStatusScript.pushValue(lookUp("canceled"));
  test::runTask(model_->retrySpeechGenerationQueueItem("item-kept"));
  EXPECT_TRUE(sidecar_->segmentsRequests.isEmpty());
  ASSERT_EQ(state().speechGenerationQueue.size(), 1);
  EXPECT_EQ(onlyItem().id, QString("item-kept"));
  EXPECT_EQ(onlyItem().status, SpeechGenerationQueueStatus::canceled);
  EXPECT_FALSE(model_->speechScriptRetryInProgress);
}

// A completed run logs its outcome and its persisted state; an engine job ("job_…") is never
// written to the history again, any other id is (as a segment replacement first, then as a
// plain entry when that stores none), and a failed write leaves the item completed.
TEST_F(SpeechScriptFlow, CompletionLogsItsOutcomeAndPersistsOnlyJobsOutsideTheEngine) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  const struct {
    const char* name;
    std::string jobID;
    bool writeFails;
    qsizetype writes;
    QString persisted;
  } cases[] = {
      {"an engine job", "job_1", false, 0, "true"},
      {"another job, written", "scr_1", false, 2, "true"},
      {"another job, the write fails", "scr_2", true, 2, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new log for each case, so the counts of events below refer to this run alone.
    test::EventLog events;
    sidecar_->persistedSegments.clear();
    // The first case writes nothing and leaves its two answers in the queue. Without this line the
    // next cases would receive those instead of their own.
    sidecar_->persistSegmentsHistoryScript.queued.clear();
    edit([](SidecarDisplayState& next) { next.speechGenerationQueue.clear(); });
    json accepted = acceptedJob();
    accepted["id"] = c.jobID;
    json completed = completedJob({{"block_1", true, ""}, {"block_2", false, "c"}}, true);
    completed["id"] = c.jobID;
    sidecar_->submitSegmentsJobScript.pushValue(jobFrom(accepted));
    sidecar_->jobStatusScript.pushValue(jobFrom(completed));
    // Two answers, because the history is tried twice. An empty answer to the segment replacement
    // means that nothing was stored, which leads to the plain entry; in the failing case both
    // attempts throw.
    for (int write = 0; write < 2; ++write) {
      if (c.writeFails) {
        sidecar_->persistSegmentsHistoryScript.pushFailure(std::runtime_error("disk full"));
      } else {
        sidecar_->persistSegmentsHistoryScript.pushValue(std::nullopt);
      }
    }
    test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));

    const QString id = QString::fromStdString(c.jobID);
    // For the ids outside the engine the count is 2 whether the writes succeed or fail. What
    // differs is the "persisted" value in the log.
    EXPECT_EQ(sidecar_->persistedSegments.size(), c.writes);
    const auto done = events.named("speech_script.generate.completed");
    ASSERT_EQ(done.size(), 1u);
    const QString merged = QDir(temp_).filePath("speech-merged.wav");
    EXPECT_EQ(done[0], (test::EventLog::Metadata{{"job_id", id},
                                                 {"merged_path", merged},
                                                 {"merged_exists", "true"},
                                                 {"items_total", "2"},
                                                 {"items_completed", "1"},
                                                 {"items_failed", "1"}}));
    // From here to the end of the loop body this name hides the fixture's state(), so the queue is
    // reached through onlyItem().
    const auto state = events.named("speech_script.generate.persisted_state");
    ASSERT_EQ(state.size(), 1u);
    // An engine job is logged as persisted although no write was made here: the rule is that the
    // engine keeps the history of its own jobs.
    EXPECT_EQ(state[0], (test::EventLog::Metadata{{"job_id", id},
                                                  {"persisted", c.persisted},
                                                  {"merged_path", merged},
                                                  {"merged_exists", "true"}}));
    const auto failed = events.named("speech_script.persist_history.failed");
    if (c.writeFails) {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0], (test::EventLog::Metadata{{"job_id", id}, {"error", "disk full"}}));
    } else {
      EXPECT_TRUE(failed.empty());
    }
    EXPECT_EQ(onlyItem().status, SpeechGenerationQueueStatus::completed);
  }
}

// A script that finishes while the user's queue of files plays leaves its drafts to be settled
// later. The next merged result that waits for playback to end settles them as it loads, whether
// its preview queue played out or another file played to its end: the drafts the script's result
// does not refer to go, the one it refers to stays.
TEST_F(SpeechScriptFlow, APendingMergedResultSettlesTheScriptDraftsWhenItLoads) {
  playThroughNullOutput();
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  // The clock moves in steps of the player's timer.
  const auto playUntil = [this](const std::function<bool()>& done) {
    return test::spinUntil([&] {
      if (done()) return true;
      clock_.advance(std::chrono::milliseconds(100));
      return false;
    });
  };
  // These lie in the home folder and not among the drafts, so settling the drafts cannot touch
  // them. Together they last two seconds, longer than the script job takes.
  QList<BookPlaybackItem> files;
  for (const QString name : {"chapter-1.wav", "chapter-2.wav"}) {
    const QString path = home_.file(name);
    test::writeSilentWav(path, 1.0);
    files.append(BookPlaybackItem(path, name, "c", "Chapter", 1));
  }
  const QString other = home_.file("other.wav");
  test::writeSilentWav(other, 0.2);

  const struct {
    const char* name;
    bool anotherFile;
  } cases[] = {{"the preview queue played out", false}, {"another file played", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the drafts are registered: it creates speech-block_2.wav, the file the
    // kept draft refers to.
    const json completed = completedJob({{"block_1", true, ""}, {"block_2", true, ""}}, true);
    const QString stale = tempFile("speech-script-draft-stale.wav");
    const QString referenced = QDir(temp_).filePath("speech-block_2.wav");
    model_->registerSpeechScriptDraftArtifact(artifact("draft_stale", stale));
    // The draft's id differs from the id of the result's artifact. It is kept because the paths
    // agree.
    model_->registerSpeechScriptDraftArtifact(artifact("draft_kept", referenced));
    sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
    sidecar_->jobStatusScript.pushValue(jobFrom(completed));
    model_->generateAllSpeechScriptBlocks();
    // The run is started without a task to await, so the job id in the state is the sign that the
    // submission was answered.
    ASSERT_TRUE(
        test::spinUntil([this] { return model_->currentSpeechSegmentsJobID().has_value(); }));
    model_->playAudioArtifactQueue(files);
    // Moving the clock drives both the job's polling and the playback, and the script has to
    // finish first.
    ASSERT_TRUE(playUntil([this] { return !state().isGeneratingSpeechSegments; }));
    // The result is held back for a later settlement, since deleting files during playback was put
    // off.
    ASSERT_TRUE(model_->pendingSpeechScriptDraftFinalizationSegments());
    EXPECT_TRUE(QFile::exists(stale)) << "the queue still played when the script finished";

    // A segmented result previewed, its merged file waiting for the preview to end.
    model_->beginSpeechSegmentsPreview("job_2");
    SpeechSegmentResult segments(QStringLiteral("job_2"), {}, 2, 2, 0, {}, {}, {}, {}, {});
    for (const char* id : {"p1", "p2"}) {
      SpeechSegmentResultItem item(id, "completed", {}, {}, {}, {}, {}, {});
      item.artifact =
          artifact(QStringLiteral("art_") + id, tempFile(QStringLiteral("speech-%1.wav").arg(id)));
      segments.items.append(item);
    }
    segments.mergedArtifact = artifact("art_p", tempFile("speech-p-merged.wav"));
    // Puts the segments into the preview queue, so that there is playback for the merged result to
    // wait for.
    model_->previewCompletedSpeechSegment(segments);
    const SpeechResult result(QUrl::fromLocalFile(*segments.mergedArtifact->path), {}, {}, {}, {},
                              {}, *segments.mergedArtifact, segments);
    // True means that the result was taken in for the running preview. It is not loaded yet, which
    // is why the stale draft still exists two lines down.
    ASSERT_TRUE(model_->updateSpeechSegmentsPreviewResult(result));
    // The other file takes the place of the preview, so here the waiting result has to be released
    // by the end of a file that is not part of it.
    if (c.anotherFile) model_->toggleAudioArtifact(other, QStringLiteral("Other"), false);
    EXPECT_TRUE(QFile::exists(stale));

    ASSERT_TRUE(
        playUntil([this] { return !model_->pendingSpeechSegmentsMergedResult.has_value(); }));
    ASSERT_TRUE(state().lastSpeech);
    EXPECT_EQ(state().lastSpeech->audioURL, result.audioURL);
    EXPECT_FALSE(model_->pendingSpeechScriptDraftFinalizationSegments());
    EXPECT_TRUE(model_->speechScriptDraftArtifacts().isEmpty());
    EXPECT_FALSE(QFile::exists(stale)) << "no result refers to it";
    EXPECT_TRUE(QFile::exists(referenced)) << "the script result's own segment";
    // Leaves nothing playing, as the next case starts with a script that must find the player
    // idle.
    model_->stopPlayback();
  }
}

// The script needs a full generation until its audio is there, and again once a block's text,
// the block list, the speed beyond a ten-thousandth or the merged file changes; a blank script
// needs none. Regenerating a block without its audio says to generate the script first.
TEST_F(SpeechScriptFlow, TheScriptAudioStaysCurrentUntilTheScriptChanges) {
  script({{"speaker_narrator", " \n "}});
  EXPECT_FALSE(model_->speechScriptNeedsFullGenerate()) << "a blank script";

  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  EXPECT_TRUE(model_->speechScriptNeedsFullGenerate()) << "nothing generated yet";
  test::runTask(model_->regenerateSpeechScriptBlock("block_1"));
  EXPECT_EQ(state().errorCode, QString("script_block_missing_audio"));
  EXPECT_EQ(state().errorMessage,
            QString("Generate the full script before regenerating an individual block."));
  // The refusal comes before any request, so a block cannot be spoken for a script that has no
  // audio to put it in.
  EXPECT_TRUE(sidecar_->speechRequests.isEmpty());

  // Asked for once, because it decides what the larger change of speed should do below.
  const bool tempoByTheApp = model_->shouldUseAppPostProcessedTempo("kokoro");
  // The items must carry the requests they were spoken with. The later checks compare those with
  // the requests the blocks would give now.
  const json completed =
      withSpokenRequests(completedJob({{"block_1", true, ""}, {"block_2", true, ""}}, true));
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  sidecar_->jobStatusScript.pushValue(jobFrom(completed));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  ASSERT_FALSE(model_->speechScriptNeedsFullGenerate());

  const double speed = state().speed;
  // 0.00005 lies below the tolerance of 0.0001, while the 0.01 used next is a hundred times that
  // tolerance.
  edit([&](SidecarDisplayState& next) { next.speed = speed + 0.00005; });
  EXPECT_FALSE(model_->speechScriptNeedsFullGenerate()) << "within a ten-thousandth";
  edit([&](SidecarDisplayState& next) { next.speed = speed + 0.01; });
  EXPECT_EQ(model_->speechScriptNeedsFullGenerate(), !tempoByTheApp)
      << "a new speed, unless the app applies the tempo afterwards";
  edit([&](SidecarDisplayState& next) { next.speed = speed; });
  ASSERT_FALSE(model_->speechScriptNeedsFullGenerate());

  model_->setSpeechScriptBlockText("block_2", "Two!");
  EXPECT_TRUE(model_->speechScriptNeedsFullGenerate()) << "an edited block";
  // Typing the old text back makes the audio current again, although the block's revision has gone
  // up twice. The comparison is on the content, not on the revision.
  model_->setSpeechScriptBlockText("block_2", "Two.");
  EXPECT_FALSE(model_->speechScriptNeedsFullGenerate());

  model_->addSpeechScriptBlock(QString("block_2"));
  const QString added = state().speechScriptBlocks.last().id;
  // The text matters: a blank block needs no audio and would leave the script current.
  model_->setSpeechScriptBlockText(added, "Three.");
  EXPECT_TRUE(model_->speechScriptNeedsFullGenerate()) << "a block added after the generation";
  test::runTask(model_->regenerateSpeechScriptBlock(added));
  EXPECT_EQ(state().errorCode, QString("script_block_missing_audio"));
  // With the added block gone, the script is the one that was generated, so its audio is good
  // again.
  model_->deleteSpeechScriptBlock(added);
  EXPECT_FALSE(model_->speechScriptNeedsFullGenerate());

  ASSERT_TRUE(state().lastSpeechSegments && state().lastSpeechSegments->mergedArtifact);
  // The block's id has the accented letter as one character, the item's has a plain e followed by
  // a combining accent. The strings differ character by character but are the same under Unicode's
  // canonical equivalence, so block and audio still belong together.
  edit([&](SidecarDisplayState& next) {
    next.speechScriptBlocks[0].id = QString::fromUtf8("block_\u00e9");
    next.lastSpeechSegments->items[0].id = QString::fromUtf8("block_e\u0301");
  });
  EXPECT_FALSE(model_->speechScriptNeedsFullGenerate()) << "canonically equivalent block ids";

  // The result in the state is unchanged and still names the file, so the check must look at the
  // disk.
  QFile::remove(*state().lastSpeechSegments->mergedArtifact->path);
  EXPECT_TRUE(model_->speechScriptNeedsFullGenerate()) << "the merged file is gone";
}

// A block's own audio plays under its speaker's name, else the "speaker" of its metadata, else
// its output name, else "Speech Preview".
TEST_F(SpeechScriptFlow, ABlockSegmentPlaysUnderItsSpeakersName) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  sidecar_->jobStatusScript.pushValue(jobFrom(
      withSpokenRequests(completedJob({{"block_1", true, ""}, {"block_2", true, ""}}, true))));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  const QString anna = state().speechScriptSpeakers.last().id;
  const struct {
    const char* name;
    QMap<QString, QString> metadata;
    std::optional<QString> outputName;
    QString title;
  } cases[] = {
      {"a speaker of the script", {{"speaker_id", anna}, {"speaker", "Other"}}, "out", "Anna"},
      {"the metadata's speaker", {{"speaker_id", "gone"}, {"speaker", "Bob"}}, "out", "Bob"},
      {"the output name", {}, QString("out_2"), "out_2"},
      {"nothing", {}, std::nullopt, "Speech Preview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh start each time (pressing the playing file again would pause it).
    model_->stopPlayback();
    model_->playbackSession().setCurrentPlaybackSource(std::nullopt);
    // Both values are set for every case, because the state keeps what the case before wrote.
    edit([&](SidecarDisplayState& next) {
      SpeechSegmentResultItem& item = next.lastSpeechSegments->items[1];
      item.metadata = c.metadata;
      item.outputName = c.outputName;
    });
    model_->playSpeechScriptBlockSegment("block_2");
    EXPECT_EQ(model_->playbackSession().playerTitle(), c.title);
  }
}

// A block whose speaker's voice is unavailable is neither previewed nor regenerated; a failure
// that is no engine error becomes the preview's or the regeneration's own error.
TEST_F(SpeechScriptFlow, BlockPreviewsAndRegenerationsStopOrFailWithTheirOwnErrors) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  model_->setSpeechScriptSpeakerRuntimeVoice(state().speechScriptSpeakers.last().id, "zz");
  test::runTask(model_->generateSpeechScriptBlockPreview("block_2"));
  EXPECT_EQ(state().errorCode, QString("speech_script_voice_unavailable"));
  EXPECT_EQ(state().errorMessage,
            QString("Anna's voice is not available for the current Speech Engine."));
  EXPECT_TRUE(sidecar_->speechRequests.isEmpty());
  // The preview stopped before it began, so it must not leave the app marked as generating.
  EXPECT_FALSE(state().isGenerating);
  model_->setSpeechScriptSpeakerRuntimeVoice(state().speechScriptSpeakers.last().id, "am_adam");

  const std::runtime_error broken("socket closed");
  // All three ways a block could be spoken fail, so the outcome does not depend on the road taken.
  // The exception is not an engine error and has no code to pass on.
  sidecar_->createSpeechScript.alwaysFail(broken);
  sidecar_->speechStreamScript.alwaysFail(broken);
  sidecar_->submitSpeechJobScript.alwaysFail(broken);
  test::runTask(model_->generateSpeechScriptBlockPreview("block_1"));
  EXPECT_EQ(state().errorCode, QString("speech_script_block_preview_failed"));
  EXPECT_EQ(state().errorMessage, QString("Ondara could not generate this script block preview."));
  EXPECT_EQ(state().suggestion, QString("Check the selected model and vezuv evezir status, then "
                                        "inspect vezuv evezir logs."));
  EXPECT_FALSE(state().isGenerating);

  // With the script's audio there, a regeneration that fails says so in its own words.
  edit([](SidecarDisplayState& next) {
    // Two completed items are enough for the regeneration to get past the
    // "script_block_missing_audio" refusal and reach the failing engine call.
    SpeechSegmentResult segments("job_1", {}, 2, 0, 0, "script_blocks", {}, {}, {}, {});
    for (const QString id : {"block_1", "block_2"}) {
      SpeechSegmentResultItem item(id, "completed", {}, {}, {}, {}, {}, {});
      segments.items.append(item);
    }
    next.lastSpeechSegments = segments;
  });
  test::runTask(model_->regenerateSpeechScriptBlock("block_1"));
  EXPECT_EQ(state().errorCode, QString("speech_script_block_failed"));
  EXPECT_EQ(state().errorMessage, QString("Ondara could not regenerate this script block."));
  EXPECT_FALSE(state().isGenerating);
}

// A regeneration whose block cannot be merged into the script audio still replaces the block;
// the script keeps its old merged audio, and the block's new file stays with the block.
TEST_F(SpeechScriptFlow, ARegenerationWhoseMergeFailsKeepsTheOldMergedAudio) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  sidecar_->jobStatusScript.pushValue(jobFrom(
      withSpokenRequests(completedJob({{"block_1", true, ""}, {"block_2", true, ""}}, true))));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  ASSERT_FALSE(model_->speechScriptNeedsFullGenerate());
  // A copy, as the state's result is replaced by the regeneration.
  const std::optional<SpeechSegmentResult> before = state().lastSpeechSegments;

  const QString broken = QDir(temp_).filePath("speech-block-broken.wav");
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The file exists and has a .wav name, so only reading its content shows that it cannot be
  // merged.
  file.write("not audio");
  file.close();
  // The artifact gives a duration of 0.5 seconds, so the length does not have to be read from the
  // broken file.
  SpeechResult spoken(QUrl::fromLocalFile(broken), QStringLiteral("req_block"), {}, {}, {}, {},
                      ArtifactSnapshot{{}, broken, {}, {}, 0.5, {}, {}}, {});
  sidecar_->createSpeechScript.always(spoken);
  sidecar_->speechStreamScript.always(spoken);
  test::runTask(model_->regenerateSpeechScriptBlock("block_1"));
  // The message reads the code through the optional. That is evaluated only when the check fails,
  // which is exactly when a code is present.
  EXPECT_FALSE(state().errorCode) << state().errorCode->toStdString();
  EXPECT_FALSE(state().isGenerating);
  ASSERT_TRUE(state().lastSpeechSegments);
  const SpeechSegmentResult& after = *state().lastSpeechSegments;
  // No error is published for the failed merge, so the unchanged merged file is the visible sign
  // of it.
  EXPECT_EQ(after.mergedArtifact, before->mergedArtifact);
  ASSERT_TRUE(after.items[0].artifact);
  EXPECT_EQ(after.items[0].artifact->path, broken);
  EXPECT_EQ(after.items[1].id, before->items[1].id);
  EXPECT_TRUE(QFile::exists(broken));
}

// A block preview keeps the other blocks' current audio, also where a block's id is only
// canonically equivalent to its item's.
TEST_F(SpeechScriptFlow, ABlockPreviewKeepsTheOtherBlocksAudio) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  sidecar_->jobStatusScript.pushValue(jobFrom(
      withSpokenRequests(completedJob({{"block_1", true, ""}, {"block_2", true, ""}}, true))));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  ASSERT_FALSE(model_->speechScriptNeedsFullGenerate());
  edit([&](SidecarDisplayState& next) {
    next.speechScriptBlocks[0].id = QString::fromUtf8("block_\u00e9");
    next.lastSpeechSegments->items[0].id = QString::fromUtf8("block_e\u0301");
  });
  // Queued after the full generation, and under its own file name, so the preview's audio does not
  // overwrite a segment of the script.
  answerBlockPreviewsWith("preview-block-2.wav");
  test::runTask(model_->generateSpeechScriptBlockPreview("block_2"));
  ASSERT_FALSE(state().errorCode) << state().errorCode->toStdString();
  ASSERT_TRUE(state().lastSpeechSegments);
  const SpeechSegmentResult& spliced = *state().lastSpeechSegments;
  ASSERT_EQ(spliced.items.size(), 2) << "the first block's audio is kept";
  // The kept item retains its own spelling of the id; it is matched to the block but not renamed
  // after it.
  EXPECT_EQ(spliced.items[0].id, QString::fromUtf8("block_e\u0301"));
  EXPECT_EQ(spliced.items[1].id, QString("block_2"));
  EXPECT_EQ(spliced.itemsCompleted, 2);
}

// A block preview without a script result starts a local one: a "local_script_" job id, every
// block with text counted, the preview's request id, only the previewed block completed.
TEST_F(SpeechScriptFlow, AFirstBlockPreviewStartsALocalScriptResult) {
  script({{"speaker_narrator", "One."}, {"anna", "  "}, {"anna", "Two."}});
  answerBlockPreviewsWith("preview-block.wav");
  test::runTask(model_->generateSpeechScriptBlockPreview("block_3"));
  ASSERT_FALSE(state().errorCode) << state().errorCode->toStdString();
  ASSERT_TRUE(state().lastSpeechSegments);
  const SpeechSegmentResult& local = *state().lastSpeechSegments;
  EXPECT_TRUE(local.jobID.startsWith("local_script_")) << local.jobID.toStdString();
  // Three blocks, one of them blank, give a total of 2. Only the previewed block has an item, so
  // one of the two is completed.
  EXPECT_EQ(local.itemsTotal, 2) << "the blank block is no item";
  EXPECT_EQ(local.requestID, QString("req_preview"));
  EXPECT_EQ(local.executionMode, QString("script_blocks"));
  ASSERT_EQ(local.items.size(), 1);
  EXPECT_EQ(local.items[0].id, QString("block_3"));
  EXPECT_EQ(local.items[0].status, QString("completed"));
  EXPECT_EQ(local.itemsCompleted, 1);
  EXPECT_FALSE(state().isGenerating);
}

// A block preview drops the audio of a block whose text changed since the full generation, keeps
// the still current one, and counts every block with text.
TEST_F(SpeechScriptFlow, ABlockPreviewDropsTheAudioOfABlockEditedSince) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}, {"speaker_narrator", "Three."}});
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  sidecar_->jobStatusScript.pushValue(jobFrom(withSpokenRequests(
      completedJob({{"block_1", true, ""}, {"block_2", true, ""}, {"block_3", true, ""}}, true))));
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  ASSERT_FALSE(model_->speechScriptNeedsFullGenerate());
  // Copied before the preview, to show afterwards that the untouched block has the very same
  // audio.
  const SpeechSegmentResultItem third = state().lastSpeechSegments->items[2];
  model_->setSpeechScriptBlockText("block_1", "One, again.");
  answerBlockPreviewsWith("preview-block-2.wav");
  test::runTask(model_->generateSpeechScriptBlockPreview("block_2"));
  ASSERT_FALSE(state().errorCode) << state().errorCode->toStdString();
  const SpeechSegmentResult& spliced = *state().lastSpeechSegments;
  // Of the three items the edited block's is dropped, so two remain, in the order of the script.
  // The total is still 3 because block_1 has text, though no audio that fits it.
  ASSERT_EQ(spliced.items.size(), 2);
  EXPECT_EQ(spliced.items[0].id, QString("block_2"));
  ASSERT_TRUE(spliced.items[0].artifact);
  EXPECT_EQ(spliced.items[0].artifact->path, QDir(temp_).filePath("preview-block-2.wav"));
  EXPECT_EQ(spliced.items[1].id, third.id);
  EXPECT_EQ(spliced.items[1].artifact, third.artifact);
  EXPECT_EQ(spliced.itemsTotal, 3);
  EXPECT_EQ(spliced.itemsCompleted, 2);
  // The job id is that of the full generation. The preview is put into that result and does not
  // start a local one.
  EXPECT_EQ(spliced.jobID, QString("job_1"));
}

// A block emptied while its preview is being generated is left out of the result its audio
// comes back to: the result holds the blocks that still have text.
TEST_F(SpeechScriptFlow, ABlockEmptiedWhileItsPreviewRunsIsLeftOut) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  clock_.setAutoAdvance(false);
  SpeechResult spoken(QUrl::fromLocalFile(tempFile("preview-emptied.wav")),
                      QStringLiteral("req_preview"), {}, {}, {}, {}, ArtifactSnapshot{}, {});
  spoken.artifact.path = spoken.audioURL.toLocalFile();
  sidecar_->createSpeechScript.pushValue(spoken, 100ms);
  sidecar_->speechStreamScript.pushValue(spoken, 100ms);
  auto run = model_->generateSpeechScriptBlockPreview("block_2");
  // Once the request is recorded, the preview has read the block's text and can no longer be
  // stopped by the text being blank.
  ASSERT_TRUE(test::spinUntil([&] { return sidecar_->speechRequests.size() == 1; }));
  ASSERT_FALSE(run.isReady());
  model_->setSpeechScriptBlockText("block_2", "  ");
  clock_.advance(100ms);
  ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }));
  ASSERT_FALSE(state().errorCode) << state().errorCode->toStdString();
  EXPECT_FALSE(state().isGenerating);
  ASSERT_TRUE(state().lastSpeechSegments);
  // The only audio came for a block that now has no text, so no item is left. The total of 1 is
  // the narrator's block, which has text but no audio.
  EXPECT_TRUE(state().lastSpeechSegments->items.isEmpty());
  EXPECT_EQ(state().lastSpeechSegments->itemsTotal, 1);
  EXPECT_EQ(state().lastSpeechSegments->itemsCompleted, 0);
}

// A preview cancelled by the user, as the engine's "job_canceled" or as the cancellation of the
// request, publishes nothing, leaves the script's result and drafts as they were, and ends.
TEST_F(SpeechScriptFlow, ACancelledBlockPreviewStaysSilent) {
  script({{"speaker_narrator", "One."}, {"anna", "Two."}});
  answerBlockPreviewsWith("preview-block-1.wav");
  // A successful preview first, so that there is a result and a draft which the cancelled ones
  // could damage.
  test::runTask(model_->generateSpeechScriptBlockPreview("block_1"));
  ASSERT_TRUE(state().lastSpeechSegments);
  const SpeechSegmentResult before = *state().lastSpeechSegments;
  const QList<ArtifactSnapshot> drafts = model_->speechScriptDraftArtifacts();
  const struct {
    const char* name;
    std::function<void()> fail;
  } cases[] = {
      {"the engine's job_canceled",
       [this] {
         const SidecarUserError canceled("job_canceled", "The job was canceled.", std::nullopt,
                                         std::nullopt);
         sidecar_->createSpeechScript.alwaysFail(canceled);
         sidecar_->speechStreamScript.alwaysFail(canceled);
       }},
      {"a cancelled request",
       [this] {
         // This exception reports the cancellation of the request itself, not an answer from the
         // engine.
         sidecar_->createSpeechScript.alwaysFail(TaskCancelled());
         sidecar_->speechStreamScript.alwaysFail(TaskCancelled());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.fail();
    test::runTask(model_->generateSpeechScriptBlockPreview("block_2"));
    EXPECT_FALSE(state().errorCode);
    EXPECT_FALSE(state().errorMessage);
    EXPECT_FALSE(state().suggestion);
    EXPECT_FALSE(state().isGenerating);
    // The start time must go as well, or the app would still appear to be counting a generation.
    EXPECT_FALSE(state().speechGenerationStartedAt);
    EXPECT_EQ(state().lastSpeechSegments, before);
    EXPECT_EQ(model_->speechScriptDraftArtifacts(), drafts);
  }
}

// A block's audio that comes while its streamed preview still plays is handed to the stream, which
// takes the file over when it ends, and the block is not played again; once the stream has ended,
// or a regeneration has loaded the new script audio in its place, the block plays from its file.
TEST_F(SpeechScriptFlow, ABlockFinishedWhileItStillStreamsIsHandedToTheStream) {
  playThroughNullOutput();
  TTSModelOption qwen = test::speechModel("qwen3-tts", ModelStatus::available, {"English"});
  qwen.voices = {"ryan"};
  // Replaces the model the fixture set up, because the test needs one whose previews are streamed.
  model_->applyModels({qwen});
  model_->selectModel("qwen3-tts");
  model_->setSpeechScriptMultiBlockMode(true);
  edit([](SidecarDisplayState& next) {
    next.speechScriptBlocks = {{"block_1", "speaker_narrator", "One.", 1}};
  });
  ASSERT_TRUE(model_->shouldUseStreamingSpeechPreviewForCurrentSelection());
  // One second of streamed audio, so the stream plays on until the clock is moved.
  sidecar_->streamEvents.chunks = {{QByteArray(48000, '\1'), 24000}};
  const QString file = tempFile("speech-block-1.wav");

  // Where the stream takes over the file, the artifact's 0.5 is shown; with no duration given, the
  // streamed 1.0 stays. The 0.1 in the last two rows is read from the file, so the block was
  // played from disk.
  const struct {
    const char* name;
    bool regenerate;
    bool streamEnded;
    bool artifactPath;
    std::optional<double> duration;
    bool handedOver;
    double durationAfter;
  } cases[] = {
      {"a preview still streaming", false, false, true, 0.5, true, 0.5},
      {"a preview answered by its audio URL alone", false, false, false, std::nullopt, true, 1.0},
      {"a regeneration", true, false, true, 0.5, false, 0.1},
      {"a preview whose stream has ended", false, true, true, 0.5, false, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_->stopPlayback();
    SpeechResult spoken(QUrl::fromLocalFile(file), QStringLiteral("req_block"), {}, {}, {}, {},
                        ArtifactSnapshot{}, {});
    if (c.artifactPath) spoken.artifact.path = file;
    spoken.artifact.durationSeconds = c.duration;
    if (c.regenerate) {
      // The script audio the block is regenerated in.
      sidecar_->speechStreamScript.pushValue(spoken);
      test::runTask(model_->generateSpeechScriptBlockPreview("block_1"));
      ASSERT_TRUE(state().lastSpeechSegments);
      // The preview made for the set-up must not still be streaming, or the regeneration would not
      // be the only thing that decides the outcome.
      model_->stopPlayback();
    }
    // A stream that is to end first answers two seconds on.
    sidecar_->speechStreamScript.pushValue(
        spoken, c.streamEnded ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(0));
    auto run = c.regenerate ? model_->regenerateSpeechScriptBlock("block_1")
                            : model_->generateSpeechScriptBlockPreview("block_1");
    if (c.streamEnded) {
      ASSERT_TRUE(test::spinUntil(
          [&] { return model_->playbackService().mode() == PlaybackService::Mode::stream; }));
      // The limit is in real time while the loop moves the manual clock by 100 ms a turn. The
      // short wait lets the timers and the task run between the steps.
      const auto deadline = std::chrono::steady_clock::now() + test::kWaitLimit;
      while (!run.isReady() && std::chrono::steady_clock::now() < deadline) {
        clock_.advance(100ms);
        QTest::qWait(1);
      }
    }
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }));
    ASSERT_FALSE(state().errorCode) << state().errorCode->toStdString();
    EXPECT_FALSE(state().isGenerating);
    // Set only while a running stream still has to take the file over. It is a reference into the
    // view model, so it shows the state after the run.
    const auto& pending = model_->pendingStreamingPreviewSpeechResult;
    EXPECT_EQ(pending.has_value(), c.handedOver);
    if (pending) {
      EXPECT_EQ(pending->requestID, QString("req_block"));
    }
    EXPECT_EQ(model_->playbackService().mode(),
              c.handedOver ? PlaybackService::Mode::stream : PlaybackService::Mode::file)
        << "the block plays from its file only once the stream has ended";
    EXPECT_TRUE(model_->playbackSession().playbackState().isPlaying());
    // The path is the block's file in every case, also where the sound still comes from the
    // stream.
    EXPECT_EQ(model_->playbackSession().currentPlaybackPath(), file);
    EXPECT_NEAR(model_->playbackSession().currentPlaybackDuration(), c.durationAfter, 0.01);
  }
  model_->stopPlayback();
}

// Four submissions that do not end in a job. All keep their request, but only the last is a clear
// refusal.
TEST_F(SpeechScriptFlow, RefusedAndUnconfirmedSubmissions) {
  script({{"speaker_narrator", "One."}});
  // An accepted answer for another task, or one without an id, gives the run nothing to follow. It
  // is therefore handled like a submission whose fate is unknown, not like a refusal.
  json wrongTask = acceptedJob();
  wrongTask["task"] = "tts.speech";
  json noID = acceptedJob();
  noID["id"] = "";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString code;
  };
  const std::vector<Case> cases = {
      {"another task", [&] { sidecar_->submitSegmentsJobScript.pushValue(jobFrom(wrongTask)); },
       "speech_job_submission_unknown"},
      {"an empty id", [&] { sidecar_->submitSegmentsJobScript.pushValue(jobFrom(noID)); },
       "speech_job_submission_unknown"},
      {"an unconfirmed submission",
       [&] {
         sidecar_->submitSegmentsJobScript.pushFailure(
             SidecarUserError("speech_job_submission_unknown", "maybe", "Check", std::nullopt));
       },
       "speech_job_submission_unknown"},
      {"a refused submission",
       [&] {
         sidecar_->submitSegmentsJobScript.pushFailure(
             SidecarUserError("speech_segments_failed", "no", std::nullopt, std::nullopt));
       },
       "speech_segments_failed"},
  };
  for (const Case& c : cases) {
    // Each case looks at a single item, so the failed one from the case before has to go.
    edit([](SidecarDisplayState& next) { next.speechGenerationQueue.clear(); });
    c.arrange();
    test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
    const SpeechGenerationQueueItem& item = onlyItem();
    EXPECT_EQ(item.status, SpeechGenerationQueueStatus::failed) << c.name;
    EXPECT_EQ(item.errorCode, c.code) << c.name;
    EXPECT_EQ(state().errorCode, c.code) << c.name;
    // The keyed request stays for a safe resend to the same engine.
    ASSERT_TRUE(item.pendingScriptSubmission) << c.name;
    EXPECT_TRUE(item.pendingScriptSubmission->idempotencyKey.value_or("").startsWith("script_"));
    EXPECT_EQ(item.pendingScriptSubmissionBaseURL, sidecar_->currentURL) << c.name;
    EXPECT_FALSE(state().isGeneratingSpeechSegments) << c.name;
  }
}

// Both refusals are made before the queue is touched, which the two empty lists at the end confirm
// for the two attempts together.
TEST_F(SpeechScriptFlow, NothingIsQueuedForABlankScriptOrAnUnusableVoice) {
  script({{"speaker_narrator", " \n "}});
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(state().errorCode, QString("invalid_input"));
  script({{"anna", "Hi"}});
  // The last speaker is the Anna added by the second script() call, the one who speaks the block.
  model_->setSpeechScriptSpeakerRuntimeVoice(state().speechScriptSpeakers.last().id, "zz");
  test::runTask(model_->generateSpeechScript(std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(state().errorCode, QString("speech_script_voice_unavailable"));
  EXPECT_EQ(state().errorMessage,
            QString("Anna's voice is not available for the current Speech Engine."));
  EXPECT_TRUE(state().speechGenerationQueue.isEmpty());
  EXPECT_TRUE(sidecar_->segmentsRequests.isEmpty());
}

// Three files with plausible names, of which one is an ordinary file in the right folder. The
// others test the location and the kind of file.
TEST_F(SpeechScriptFlow, OnlyRegularFilesOfTheTemporaryFolderAreDrafts) {
  const QString draft = tempFile("speech-script-draft-A.wav");
  QTemporaryDir elsewhere;
  // The path ends the way the temporary audio folder's might, so a check on the ending alone would
  // accept it.
  ASSERT_TRUE(QDir(elsewhere.path()).mkpath("Ondara/temp"));
  const QString lookalike = elsewhere.filePath("Ondara/temp/speech-lookalike.wav");
  test::writeSilentWav(lookalike, 0.1);
  const QString link = QDir(temp_).filePath("speech-link.wav");
  // The link lies in the right folder but leads to a file outside it. Deleting through it, or
  // accepting it as a draft, would reach beyond the folder.
  ASSERT_TRUE(QFile::link(lookalike, link));

  const QList<ArtifactSnapshot> artifacts = {
      artifact("draft_a", draft), artifact("draft_b", lookalike), artifact("draft_c", link)};
  for (const auto& each : artifacts) model_->registerSpeechScriptDraftArtifact(each);
  // The same file under another id is not registered a second time, so the count stays at 1.
  model_->registerSpeechScriptDraftArtifact(artifact("draft_other", draft));
  ASSERT_EQ(model_->speechScriptDraftArtifacts().size(), 1);

  // All three are passed in, but only the real draft is deleted. Discarding applies the same test
  // as registering, whatever the caller hands over.
  model_->discardSpeechScriptDraftArtifacts(artifacts);
  EXPECT_FALSE(QFile::exists(draft));
  EXPECT_TRUE(QFile::exists(lookalike));
  EXPECT_TRUE(QFileInfo(link).isSymLink());

  // Finalising keeps what the result references (here by path under another id).
  const QString kept = tempFile("speech-script-draft-kept.wav");
  const QString dropped = tempFile("speech-script-draft-dropped.wav");
  model_->registerSpeechScriptDraftArtifact(artifact("draft_k", kept));
  model_->registerSpeechScriptDraftArtifact(artifact("draft_d", dropped));
  SpeechSegmentResult result({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  SpeechSegmentResultItem item("block_1", {}, artifact("art_1", kept), {}, {}, {}, {}, {});
  result.items = {item};
  // Clears the whole register, including the entry whose file stays: a file the result refers to
  // is no longer a draft.
  model_->finalizeSpeechScriptDraftArtifacts(result);
  EXPECT_TRUE(QFile::exists(kept));
  EXPECT_FALSE(QFile::exists(dropped));
  EXPECT_TRUE(model_->speechScriptDraftArtifacts().isEmpty());
}

// The six items cover the ways a speaker is found again: by id, by an id with spaces around it, by
// voice when no id is given, and by name under a second metadata key.
TEST_F(SpeechScriptFlow, RestoringAScriptResultRebuildsSpeakersAndBlocks) {
  const auto item = [](QString id, QMap<QString, QString> metadata, QString input, QString voice,
                       std::optional<QString> voiceName) {
    SpeechSegmentResultItem result(std::move(id), "completed", {}, {}, {}, {}, std::move(metadata),
                                   {});
    SpeechSegmentItemRequestSnapshot request({}, {}, std::move(voice), {}, std::move(voiceName), {},
                                             std::move(input), {}, {}, {}, {}, {}, {}, {}, {}, {},
                                             {}, {}, {});
    result.request = request;
    return result;
  };
  // seg_2 gives no usable block id and gets a new one, and block_d is blank and disappears.
  // block_f has the same voice as block_a but its own speaker id, so it becomes a speaker of its
  // own.
  SpeechSegmentResult segments(
      "job_9", {}, 0, 0, 0, "script_blocks", {},
      {item("block_a", {{"speaker_id", "s1"}, {"speaker", "Anna"}}, " One ", "am_adam",
            std::nullopt),
       item("seg_2", {}, "Two", "af_heart", QString("heart")),
       item("block_c", {{"speaker_id", " s1 "}}, "Three", "other", std::nullopt),
       item("block_d", {}, "  ", "zz", std::nullopt),
       item("block_e", {}, "Four", "af_heart", QString("heart")),
       item("block_f", {{"speaker_id", "s3"}, {"speaker_name", "Cleo"}}, "Five", "am_adam",
            std::nullopt)},
      {}, {});
  SpeechHistoryEntry entry;
  entry.modelID = "kokoro";
  entry.instructions = "Calm";
  entry.speed = 1.25;
  entry.topP = 0.5;
  // The entry records no temperature, so this value has to survive the restore.
  const double temperature = state().speechTemperature;
  edit([](SidecarDisplayState& next) { next.inputText = "left over"; });

  // An entry without segments, and one whose segments were not made from script blocks, are both
  // refused. The input text is checked afterwards to show that a refusal changes nothing.
  SpeechHistoryEntry plain = entry;
  EXPECT_FALSE(model_->restoreSpeechScriptBlocks(plain));
  plain.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  plain.speechSegments->items = {item("seg_1", {}, "x", "v", std::nullopt)};
  EXPECT_FALSE(model_->restoreSpeechScriptBlocks(plain));
  EXPECT_EQ(state().inputText, "left over");

  entry.speechSegments = segments;
  ASSERT_TRUE(model_->restoreSpeechScriptBlocks(entry));
  const auto& speakers = state().speechScriptSpeakers;
  ASSERT_EQ(speakers.size(), 3);
  // The first speaker found becomes the narrator in role, whatever its name. The ones after it
  // have the role "speaker".
  EXPECT_EQ(speakers[0], (SpeechScriptSpeaker{"s1", "Anna", "narrator", "am_adam", std::nullopt}));
  EXPECT_TRUE(speakers[1].id.startsWith("speaker_"));
  EXPECT_EQ(speakers[1].displayName, "Speaker 2");
  EXPECT_EQ(speakers[1].roleKind, "speaker");
  EXPECT_EQ(speakers[1].voiceID, "af_heart");
  EXPECT_EQ(speakers[2].displayName, "Cleo");
  QStringList blocks;
  for (const auto& block : state().speechScriptBlocks) {
    // A made-up id is "block_" and an upper-case UUID.
    blocks.append((block.id.size() == 6 + 36 ? QStringLiteral("block_new") : block.id) + ":" +
                  block.text);
  }
  EXPECT_EQ(blocks, (QStringList{"block_a:One", "block_new:Two", "block_c:Three", "block_e:Four",
                                 "block_f:Five"}));
  // Neither of these two blocks names a speaker. They share voice and voice name and so end up
  // with the same made-up speaker.
  EXPECT_EQ(state().speechScriptBlocks[1].speakerID, state().speechScriptBlocks[3].speakerID);
  // The metadata says " s1 ", which is matched after trimming. The different voice "other" on that
  // item makes no second speaker.
  EXPECT_EQ(state().speechScriptBlocks[2].speakerID, "s1");
  EXPECT_EQ(state().speechInstructions, "Calm");
  EXPECT_EQ(state().speed, 1.25);
  EXPECT_EQ(state().speechTopP, 0.5);
  EXPECT_EQ(state().speechTemperature, temperature);
  EXPECT_EQ(state().inputText, "");
  EXPECT_EQ(state().lastSpeechSegments, segments);
  // The restored script counts as just generated, so it must not be shown as changed.
  EXPECT_FALSE(model_->speechScriptHasUnsyncedChangesSinceLastGenerate());

  // A later speaker id equal to one made up before gets a fresh id.
  segments.items = {
      item("block_1", {}, "One", "am_adam", std::nullopt),
      item("block_2", {{"speaker_id", "speaker_narrator"}}, "Two", "af_heart", std::nullopt)};
  entry.speechSegments = segments;
  ASSERT_TRUE(model_->restoreSpeechScriptBlocks(entry));
  ASSERT_EQ(state().speechScriptSpeakers.size(), 2);
  EXPECT_EQ(state().speechScriptSpeakers[0].id, "speaker_narrator");
  EXPECT_EQ(state().speechScriptSpeakers[0].displayName, "Narrator");
  EXPECT_NE(state().speechScriptSpeakers[1].id, "speaker_narrator");
}

// A script result without usable text still restores: the empty narrator script, with the
// settings and the result taken over. An item whose request names no voice keeps the workspace's
// voice, with the request's asset.
TEST_F(SpeechScriptFlow, AScriptResultWithoutTextRestoresTheEmptyNarratorScript) {
  const auto item = [](QString id, QString input, std::optional<QString> voice,
                       std::optional<QString> voiceAssetID) {
    SpeechSegmentResultItem result(std::move(id), "completed", {}, {}, {}, {}, {}, {});
    result.request = SpeechSegmentItemRequestSnapshot(
        {}, {}, std::move(voice), std::move(voiceAssetID), {}, {}, std::move(input), {}, {}, {}, {},
        {}, {}, {}, {}, {}, {}, {}, {});
    return result;
  };
  // Puts an older script in place, to show that an empty result replaces it and does not leave it
  // standing.
  script({{"speaker_narrator", "Old one."}, {"anna", "Old two."}});
  edit([](SidecarDisplayState& next) { next.inputText = "left over"; });
  SpeechHistoryEntry entry;
  entry.modelID = "kokoro";
  entry.instructions = "Calm";
  entry.speed = 1.25;
  entry.speechSegments = SpeechSegmentResult("job_9", {}, 2, 2, 0, "script_blocks", {},
                                             {item("block_a", "  ", "am_adam", std::nullopt),
                                              item("block_b", "\n", "af_heart", QString("heart"))},
                                             {}, {});
  // True although nothing can be spoken: the return value says that the entry was a script, not
  // that it had text.
  ASSERT_TRUE(model_->restoreSpeechScriptBlocks(entry));
  ASSERT_EQ(state().speechScriptSpeakers.size(), 1);
  EXPECT_EQ(state().speechScriptSpeakers[0].id, "speaker_narrator");
  EXPECT_EQ(state().speechScriptSpeakers[0].roleKind, "narrator");
  ASSERT_EQ(state().speechScriptBlocks.size(), 1);
  EXPECT_EQ(state().speechScriptBlocks[0].text, "");
  EXPECT_EQ(state().speechScriptBlocks[0].speakerID, "speaker_narrator");
  EXPECT_TRUE(state().speechScriptIsMultiBlockMode);
  EXPECT_EQ(state().speechInstructions, "Calm");
  EXPECT_EQ(state().speed, 1.25);
  EXPECT_EQ(state().inputText, "");
  EXPECT_EQ(state().lastSpeechSegments, entry.speechSegments);

  entry.speechSegments->items = {item("block_a", "One", std::nullopt, QString("clone_x"))};
  ASSERT_TRUE(model_->restoreSpeechScriptBlocks(entry));
  ASSERT_EQ(state().speechScriptSpeakers.size(), 1);
  // Guards the comparison below, which would also hold between two empty voice ids.
  ASSERT_FALSE(state().selectedVoiceID.isEmpty());
  EXPECT_EQ(state().speechScriptSpeakers[0].voiceID, state().selectedVoiceID);
  EXPECT_EQ(state().speechScriptSpeakers[0].voiceAssetID, QString("clone_x"));
}

// Reusing a finished script from the queue takes it back into the editor with the model and the
// script language it was made with, its instructions and speed; sampling values the item did not
// record keep the editor's. A segments result that is no script's goes back as plain text.
TEST_F(SpeechScriptFlow, ReusingAScriptQueueItemRestoresTheScriptAndItsSettings) {
  TTSModelOption qwen =
      test::speechModel("qwen3-tts", ModelStatus::available, {"English", "German"});
  qwen.voices = {"ryan", "serena"};
  TTSModelOption other =
      test::speechModel("other-tts", ModelStatus::available, {"English", "German"});
  other.voices = {"v1"};
  model_->applyModels({qwen, other});
  const auto segment = [](QString id, QMap<QString, QString> metadata, QString input,
                          QString voice) {
    SpeechSegmentResultItem result(std::move(id), "completed", {}, {}, {}, {}, std::move(metadata),
                                   {});
    SpeechSegmentItemRequestSnapshot request({}, {}, std::move(voice), {}, {}, {}, std::move(input),
                                             {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
    result.request = request;
    return result;
  };
  SpeechGenerationQueueItem item;
  item.id = "item_1";
  item.status = SpeechGenerationQueueStatus::completed;
  // This text is used only when the item is not restored as a script. In the rounds of the loop it
  // must not appear in the input field.
  item.request.input = "Narrator: One.\n\nBea: Two.";
  item.request.voiceID = "ryan";
  item.request.speed = 1.25;
  item.request.language = "German";
  item.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
  item.speechSegments->jobID = "job_7";
  item.speechSegments->executionMode = "script_blocks";
  // Ids, speaker ids and names are all recorded, so the restored blocks can be compared literally,
  // with no generated id among them.
  item.speechSegments->items = {
      segment("block_1", {{"speaker_id", "speaker_narrator"}, {"speaker", "Narrator"}}, "One.",
              "ryan"),
      segment("block_2", {{"speaker_id", "s2"}, {"speaker", "Bea"}}, "Two.", "serena")};
  // The editor as the user left it: another model, language, instructions, speed and sampling.
  const auto leaveEditor = [this] {
    model_->selectModel("other-tts");
    model_->setSpeechScriptMultiBlockMode(false);
    edit([](SidecarDisplayState& next) {
      next.inputText = "left over";
      next.speechLanguage = "English";
      next.speechScriptLanguage = "English";
      next.speechInstructions = "Loud";
      next.speed = 0.8;
      next.speechTemperature = 0.9;
      next.speechSteps = 20;
    });
  };

  // Where nothing is recorded, the values part ways: the instructions become empty, the
  // temperature and steps stay at the editor's 0.9 and 20, and an empty model id leaves
  // "other-tts" selected.
  const struct {
    const char* name;
    QString modelID;
    std::optional<QString> instructions;
    std::optional<double> temperature;
    std::optional<qint64> steps;
    QString selectedModel;
    QString instructionsAfter;
    double temperatureAfter;
    qint64 stepsAfter;
  } cases[] = {
      {"every setting recorded", "qwen3-tts", QString("Calm"), 0.3, 24, "qwen3-tts", "Calm", 0.3,
       24},
      {"no instructions or sampling recorded", "qwen3-tts", std::nullopt, std::nullopt,
       std::nullopt, "qwen3-tts", "", 0.9, 20},
      {"no model recorded", "", QString("Calm"), 0.3, 24, "other-tts", "Calm", 0.3, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed in every round, since the reuse before it has already overwritten the model and the
    // settings.
    leaveEditor();
    item.request.modelID = c.modelID;
    item.request.instructions = c.instructions;
    item.request.temperature = c.temperature;
    item.request.steps = c.steps;
    model_->reuseSpeechGenerationQueueItem(item);
    EXPECT_EQ(state().selectedModelID, c.selectedModel);
    EXPECT_EQ(state().speechScriptLanguage, QString("German"));
    EXPECT_EQ(state().speechLanguage, QString("English")) << "the plain text's language stays";
    EXPECT_EQ(state().speechInstructions, c.instructionsAfter);
    EXPECT_EQ(state().speed, 1.25);
    EXPECT_EQ(state().speechTemperature, c.temperatureAfter);
    EXPECT_EQ(state().speechSteps, c.stepsAfter);
    EXPECT_TRUE(state().speechScriptIsMultiBlockMode);
    QStringList blocks;
    for (const auto& block : state().speechScriptBlocks) {
      blocks.append(block.id + ":" + block.speakerID + ":" + block.text);
    }
    EXPECT_EQ(blocks, (QStringList{"block_1:speaker_narrator:One.", "block_2:s2:Two."}));
    EXPECT_EQ(state().inputText, "");
    EXPECT_EQ(state().lastSpeechSegments, item.speechSegments);
    EXPECT_FALSE(model_->speechScriptHasUnsyncedChangesSinceLastGenerate());
    EXPECT_TRUE(sidecar_->speechRequests.isEmpty()) << "reuse generates nothing";
  }

  // The execution mode is no longer a script's, so the same item takes the other road: the
  // language now goes to the plain text, and the script in the editor is left as it was.
  leaveEditor();
  const QList<SpeechScriptBlock> before = state().speechScriptBlocks;
  item.request.modelID = "qwen3-tts";
  item.speechSegments->executionMode = "segments";
  item.speechSegments->items = {segment("seg_1", {}, "One.", "ryan")};
  model_->reuseSpeechGenerationQueueItem(item);
  EXPECT_FALSE(state().speechScriptIsMultiBlockMode);
  EXPECT_EQ(state().inputText, item.request.input);
  EXPECT_EQ(state().speechLanguage, QString("German"));
  EXPECT_EQ(state().speechScriptBlocks, before);
}

// Checks the same rule in two places, the look-up of a block's speaker and the rebuilding of
// speakers from a result.
TEST_F(SpeechScriptFlow, CanonicallyEquivalentSpeakerIDsNameOneSpeaker) {
  const QString composed = QString::fromUtf8("s_\u00e9");
  const QString decomposed = QString::fromUtf8("s_e\u0301");
  script({{"speaker_narrator", "Hello"}});
  edit([&](SidecarDisplayState& next) {
    // The speaker has the accented letter as one character and the block refers to it with a
    // combining accent. The look-up must find it all the same, and must report the speaker's own
    // spelling.
    next.speechScriptSpeakers[0].id = composed;
    next.speechScriptBlocks[0].speakerID = decomposed;
  });
  // The block's request and its metadata name the same speaker.
  EXPECT_EQ(model_->speechScriptBlockGenerationRequest("block_1")->speakerID, composed);
  EXPECT_EQ(model_->speechScriptBlockMetadata("block_1"),
            (QMap<QString, QString>{{"speaker_id", composed}, {"speaker", "Narrator"}}));

  struct Case {
    const char* name;
    QMap<QString, QString> first;
    QMap<QString, QString> second;
    QString secondVoice;
  };
  // In the first case the ids settle it, although the voices differ. In the second there are no
  // ids, so two spellings of one voice have to lead to a single speaker.
  const std::vector<Case> cases = {
      {"equivalent speaker ids", {{"speaker_id", composed}}, {{"speaker_id", decomposed}}, "zz"},
      {"equivalent voices", {}, {}, QString::fromUtf8("voice_e\u0301")},
  };
  for (const Case& c : cases) {
    const auto item = [](QString id, QMap<QString, QString> metadata, QString voice) {
      SpeechSegmentResultItem result(std::move(id), "completed", {}, {}, {}, {},
                                     std::move(metadata), {});
      SpeechSegmentItemRequestSnapshot request({}, {}, std::move(voice), {}, {}, {}, "Text", {}, {},
                                               {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
      result.request = request;
      return result;
    };
    SpeechHistoryEntry entry;
    entry.modelID = "kokoro";
    entry.speechSegments = SpeechSegmentResult({}, {}, 0, 0, 0, {}, {}, {}, {}, {});
    entry.speechSegments->executionMode = "script_blocks";
    entry.speechSegments->items = {item("block_1", c.first, QString::fromUtf8("voice_\u00e9")),
                                   item("block_2", c.second, c.secondVoice)};
    ASSERT_TRUE(model_->restoreSpeechScriptBlocks(entry)) << c.name;
    EXPECT_EQ(state().speechScriptSpeakers.size(), 1) << c.name;
    ASSERT_EQ(state().speechScriptBlocks.size(), 2) << c.name;
    EXPECT_EQ(state().speechScriptBlocks[1].speakerID, state().speechScriptSpeakers[0].id)
        << c.name;
  }
}

// Two runs share one queue item, first a resumed job and then a recovery. Neither may add an item
// of its own.
TEST_F(SpeechScriptFlow, ResumedJobsAndRecoveriesKeepTheirQueueItem) {
  script({{"speaker_narrator", "One."}});
  // The item is queued by hand so that its id is known and can be given to both runs.
  const QString itemID = model_->enqueueSpeechGeneration(
      model_->currentSpeechGenerationRequestSnapshot("One.", "One."),
      SpeechGenerationQueueDisplayMode::scriptBlocks, false);

  // A resumed job is observed, not submitted again.
  sidecar_->jobStatusScript.pushValue(jobFrom(completedJob({{"block_1", true, ""}}, true)));
  // The accepted job takes the place of a submission, so the only answer needed is the status that
  // the first poll reads.
  test::runTask(model_->generateSpeechScript(std::nullopt, jobFrom(acceptedJob()), itemID));
  EXPECT_TRUE(sidecar_->segmentsRequests.isEmpty());
  EXPECT_EQ(onlyItem().status, SpeechGenerationQueueStatus::completed);
  EXPECT_FALSE(onlyItem().pendingScriptSubmission);

  // A recovery resends the stored key and records the request for a later retry.
  const SpeechSegmentsRequest stored(QStringLiteral("kokoro"), {}, QString(), {},
                                     model_->speechScriptSegmentDraftItems(), 0, false, {}, {}, 1.0,
                                     {}, {}, {}, {}, {}, {}, {}, {}, {}, false,
                                     QStringLiteral("script_FIXED"));
  sidecar_->submitSegmentsJobScript.pushValue(jobFrom(acceptedJob()));
  sidecar_->jobStatusScript.pushValue(jobFrom(completedJob({{"block_1", true, ""}}, true)));
  test::runTask(model_->executeSpeechScriptGeneration(stored, onlyItem().request, std::nullopt,
                                                      itemID, false));
  ASSERT_EQ(sidecar_->segmentsRequests.size(), 1);
  EXPECT_EQ(sidecar_->segmentsRequests[0].idempotencyKey, QString("script_FIXED"));
  // Kept on the item after a successful run too, so that a later retry can start from the request
  // and not from the script.
  ASSERT_TRUE(onlyItem().scriptRetryRequest);
  EXPECT_EQ(onlyItem().scriptRetryRequest->idempotencyKey, QString("script_FIXED"));
  EXPECT_EQ(onlyItem().status, SpeechGenerationQueueStatus::completed);
}

// An empty list of offered voices is passed in each time, so every voice counts as not offered and
// only the reason is in question.
TEST_F(SpeechScriptFlow, AManagedVoiceNotOfferedSaysWhatExcludesIt) {
  model_->applyModels({test::speechModel("kokoro", ModelStatus::available, {"English", "German"}),
                       test::speechModel("omnivoice", ModelStatus::available, {"German"})});
  // The cloned voice speaks English only. kokoro does not take managed voices and omnivoice offers
  // only German, which gives the three combinations of model and language below.
  model_->applyVoiceAssets(
      {test::managedVoice("clone_en", VoiceSourceType::cloned, QString("English"), {"English"}),
       test::presetVoice("heart", {"kokoro"}, "af_heart", "English")});
  const auto speaker = [](const QString& assetID) {
    return SpeechScriptSpeaker{"s", "S", "character", "default", assetID};
  };
  struct Case {
    const char* name;
    QString model;
    std::optional<QString> language;
    QString asset;
    std::optional<Reason> reason;
  };
  const std::vector<Case> cases = {
      {"the model cannot speak managed voices", "kokoro", QString("English"), "clone_en",
       Reason::speechEngine},
      {"neither model nor language", "kokoro", QString("German"), "clone_en",
       Reason::speechEngineAndLanguage},
      {"a model of any language, not this one", "omnivoice", QString("German"), "clone_en",
       Reason::language},
  };
  for (const Case& c : cases) {
    model_->selectModel(c.model);
    // Set after the model is selected, so that the language belongs to the model under test.
    model_->setSpeechLanguage(c.language, SpeechLanguageScope::currentMode);
    EXPECT_EQ(model_->speechScriptSpeakerVoiceUnavailableReason(speaker(c.asset), {}), c.reason)
        << c.name;
  }
  // A compatible preset that is not offered fails on the language only when that differs.
  model_->selectModel("kokoro");
  model_->setSpeechLanguage(QString("English"), SpeechLanguageScope::currentMode);
  // Model and language both fit the preset, which leaves nothing specific to blame. The reason
  // then falls to the engine.
  EXPECT_EQ(model_->speechScriptSpeakerVoiceUnavailableReason(speaker("heart"), {}),
            Reason::speechEngine);
}

// The files start in a folder outside the drafts, as they do when a result is loaded from the
// history. Editing the script must not touch them, so they are copied first.
TEST_F(SpeechScriptFlow, BorrowedHistoryAudioIsCopiedIntoDraftsOnce) {
  QTemporaryDir history;
  // The result claims 0 completed items and has no merged file. Both are put right by the copying:
  // the count becomes 2 and a merged draft is made.
  SpeechSegmentResult borrowed("job_7", {}, 2, 0, 0, "script_blocks", {}, {}, {}, {});
  for (const QString id : {"block_1", "block_2"}) {
    const QString path = history.filePath(id + ".wav");
    test::writeSilentWav(path, 0.2);
    SpeechSegmentResultItem item(id, "completed", artifact("art_" + id, path), {}, {}, {}, {}, {});
    borrowed.items.append(item);
  }
  edit([&borrowed](SidecarDisplayState& next) { next.lastSpeechSegments = borrowed; });

  test::runTask(model_->materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded());
  const SpeechSegmentResult copied = *state().lastSpeechSegments;
  ASSERT_EQ(copied.items.size(), 2);
  for (const auto& item : copied.items) {
    ASSERT_TRUE(item.artifact && item.artifact->path);
    EXPECT_TRUE(AppViewModel::isSpeechScriptScratchArtifact(*item.artifact))
        << item.artifact->path->toStdString();
    EXPECT_TRUE(item.artifact->id.value_or("").startsWith("draft_"));
  }
  EXPECT_EQ(copied.itemsCompleted, 2);
  ASSERT_TRUE(copied.mergedArtifact);
  EXPECT_TRUE(AppViewModel::isSpeechScriptScratchArtifact(*copied.mergedArtifact));
  // Two copied blocks and the new merged file make three.
  EXPECT_EQ(model_->speechScriptDraftArtifacts().size(), 3);

  // Everything is a draft already: nothing is copied or merged again.
  test::runTask(model_->materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded());
  // Comparing the whole result shows that the second call made no new ids or paths, which a
  // repeated copy would have done.
  EXPECT_EQ(state().lastSpeechSegments, copied);
  EXPECT_EQ(model_->speechScriptDraftArtifacts().size(), 3);
}

// A borrowed file that cannot be copied into the drafts is logged with its path and the reason.
TEST_F(SpeechScriptFlow, AFailedDraftCopyIsLogged) {
  QTemporaryDir history;
  const QString path = history.filePath("block_1.wav");
  test::writeSilentWav(path, 0.2);
  SpeechSegmentResult borrowed("job_8", {}, 1, 0, 0, "script_blocks", {}, {}, {}, {});
  SpeechSegmentResultItem item("block_1", "completed", artifact("art_block_1", path), {}, {}, {},
                               {}, {});
  borrowed.items.append(item);
  edit([&borrowed](SidecarDisplayState& next) { next.lastSpeechSegments = borrowed; });

  // A file where the temporary audio folder belongs: no folder can be made there.
  ASSERT_TRUE(QDir(temp_).removeRecursively());
  {
    QFile blocker(temp_);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  test::EventLog events;
  test::runTask(model_->materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded());
  // Puts the folder back, so the rest of the test run finds it as the fixture set it up.
  QFile::remove(temp_);
  QDir().mkpath(temp_);

  const auto failed = events.named("speech_script.draft_artifact_copy.failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0],
            (test::EventLog::Metadata{
                {"path", path}, {"error", "The temporary audio folder could not be created."}}));
  // A copy that failed must not leave an entry for a file that was never written.
  EXPECT_TRUE(model_->speechScriptDraftArtifacts().isEmpty());
}

// A folder where the block's audio should be is tried, fails and is logged; the item keeps it.
TEST_F(SpeechScriptFlow, ADraftCopyOfAFolderIsLoggedAsFailed) {
  QTemporaryDir history;
  const QString path = history.filePath("block_1.wav");
  ASSERT_TRUE(QDir().mkpath(path));
  SpeechSegmentResult borrowed("job_9", {}, 1, 0, 0, "script_blocks", {}, {}, {}, {});
  SpeechSegmentResultItem item("block_1", "completed", artifact("art_block_1", path), {}, {}, {},
                               {}, {});
  borrowed.items.append(item);
  edit([&borrowed](SidecarDisplayState& next) { next.lastSpeechSegments = borrowed; });

  test::EventLog events;
  test::runTask(model_->materializeCurrentSpeechScriptBorrowedArtifactsIfNeeded());
  const auto failed = events.named("speech_script.draft_artifact_copy.failed");
  ASSERT_EQ(failed.size(), 1u);
  // Only the path is compared, not the wording of the reason.
  EXPECT_EQ(failed[0].value("path"), path);
  EXPECT_TRUE(model_->speechScriptDraftArtifacts().isEmpty());
  ASSERT_TRUE(state().lastSpeechSegments);
  // The item goes on pointing at its old path, so a failed copy does not cost the block its
  // reference.
  EXPECT_EQ(state().lastSpeechSegments->items[0].artifact->path, path);
}

}  // namespace
}  // namespace ondara::core
