// The workspace checkpoint file: a round trip through save and restore, the file's shape and
// permissions, what a restore applies, and the checkpoints it refuses (and keeps).
#include "app/shell/workspace_checkpoint.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/history/update_workspace_checkpoint.hpp"
#include "support/core_home.hpp"

namespace ondara::app {
namespace {

using core::SidecarDisplayState;
using core::WorkspaceCheckpointError;
using nlohmann::json;

// Masking with 07777 drops the file type bits but keeps setuid, setgid and sticky, so a comparison
// with 0600 also fails when one of those is set. A failed stat is reported but does not stop the
// test; the zeroed struct then yields mode 0.
mode_t modeOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode & 07777;
}

// Gives each text and each source its own value, so that two fields swapped on the way to or from
// the file show up as a difference. errorMessage stays at its default because the checkpoint does
// not carry it.
SidecarDisplayState filledState() {
  SidecarDisplayState state;
  state.inputText = "Hello there";
  state.speechInstructions = "Slowly";
  state.voiceDesignName = "Narrator";
  state.voiceDesignInputText = "Sample";
  state.voiceDesignInstructions = "Warm and low";
  state.voiceCloneName = "Clone";
  state.voiceCloneReferenceText = "Reference";
  state.voiceCloneUploadedReferenceText = "Uploaded";
  state.voiceCloneRecordedReferenceText = "Recorded";
  state.voiceCloneSystemAudioReferenceText = "System";
  state.voiceCloneSourceAudioNote = "Note";
  // The space makes the URL's percent encoding visible: the saved text must read rec%20ording.wav,
  // and the restored URL must still equal this one.
  state.voiceCloneReferenceAudioURL = QUrl::fromLocalFile("/tmp/rec ording.wav");
  state.voiceCloneUploadedAudioURL = QUrl::fromLocalFile("/tmp/upload.wav");
  state.voiceCloneSystemAudioURL = QUrl::fromLocalFile("/tmp/system.wav");
  state.selectedVoiceSwapAudioURL = QUrl::fromLocalFile("/tmp/convert.wav");
  state.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/talk.mp4");
  // One speaker has an asset id and the other has none, which covers both the written and the
  // omitted form of voiceAssetID.
  state.speechScriptSpeakers = {{"s1", "Ann", "narrator", "af_heart", "asset-1"},
                                {"s2", "Bob", "character", "am_adam", std::nullopt}};
  state.speechScriptBlocks = {{"b1", "s1", "Once upon a time", 3}, {"b2", "s2", "Indeed", 0}};
  state.speechScriptIsMultiBlockMode = true;
  // The 250 ms at the end of the time stamp must survive the trip, so the format has to keep
  // fractions of a second.
  state.currentVoiceDesignDraft =
      core::VoiceDesignDraft{"Velvet",
                             "A warm voice",
                             "Sample text",
                             "Design text",
                             "qwen3-tts-voice-design",
                             {"English", "German"},
                             QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC)};
  return state;
}

// Makes a folder append-only (nothing in it can be deleted, even by root) while it lives.
class AppendOnlyFolder {
 public:
  // Leaves held_ false when the folder cannot be opened, its flags cannot be read or the new flag
  // cannot be set. Setting the append-only flag needs a privilege and a file system that supports
  // it, so callers must ask held() before they rely on the folder.
  explicit AppendOnlyFolder(const QString& path)
      : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY)) {
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    // The flag is added to those already present, and flags_ keeps the original set for the
    // destructor to put back.
    int appendOnly = flags_ | FS_APPEND_FL;
    held_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &appendOnly) == 0;
  }
  ~AppendOnlyFolder() {
    // The old flags go back before the descriptor closes, because the ioctl needs it open. Without
    // this step the folder would stay append-only after the test, and its files could not be
    // removed.
    if (held_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would restore the flags and close the same descriptor a second time.
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  int flags_ = 0;
  bool held_ = false;
};

class WorkspaceCheckpointTest : public ::testing::Test {
 protected:
  QString path() const { return home_.file("support/update-recovery/app/workspace.json"); }

  // Writes a hand-made record past the saver. The json type sorts its keys, so these files do not
  // have the layout's member order and the restore has to find members by name.
  void writeRecord(const json& record) const {
    home_.write("support/update-recovery/app/workspace.json",
                QByteArray::fromStdString(record.dump()));
  }

  // Saves and parses the result. The open is checked with EXPECT because ASSERT needs a void
  // function; if it fails, parsing the empty text throws and ends the test. The parsed value has
  // sorted keys, so the order of members must be checked on the file's text instead.
  json savedRecord(const SidecarDisplayState& state) const {
    core::saveWorkspaceCheckpoint(state, path());
    QFile file(path());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return json::parse(file.readAll().toStdString());
  }

  // Restores into `start`; none when nothing was published.
  std::optional<SidecarDisplayState> restore(const SidecarDisplayState& start = {}) const {
    // Filled solely by the callback, so an empty result means the restore returned normally
    // without publishing. A refusal leaves as an exception and does not reach the return.
    std::optional<SidecarDisplayState> published;
    core::restoreWorkspaceCheckpoint(
        path(), start, [&](SidecarDisplayState state) { published = std::move(state); });
    return published;
  }

  // GoogleTest builds a new fixture for each test, so each one starts with its own home object.
  core::test::CoreHome home_;
};

TEST_F(WorkspaceCheckpointTest, RoundTripRestoresTheInputAndDeletesThePrivateFile) {
  const SidecarDisplayState saved = filledState();
  core::saveWorkspaceCheckpoint(saved, path());
  // The modes and the folder's content are read before the restore, since a successful restore
  // deletes the file.
  EXPECT_EQ(modeOf(path()), 0600u);
  for (const char* folder : {"support", "support/update-recovery", "support/update-recovery/app"}) {
    EXPECT_EQ(modeOf(home_.file(folder)), 0700u) << folder;
  }
  // Nothing but the checkpoint is left in its folder.
  EXPECT_EQ(QDir(home_.file("support/update-recovery/app")).entryList(QDir::Files),
            QStringList{"workspace.json"});

  SidecarDisplayState start;
  // A value the checkpoint does not hold, set to something other than its default, tells a restore
  // into the given state from one into a fresh state.
  start.errorMessage = "kept";
  const std::optional<SidecarDisplayState> restored = restore(start);
  ASSERT_TRUE(restored);
  // The checkpoint's fields travel; everything else is the state restored into.
  SidecarDisplayState expected = saved;
  expected.errorMessage = "kept";
  // These single checks name the field that went wrong; the comparison of the whole state below
  // covers the remaining ones.
  EXPECT_EQ(restored->inputText, saved.inputText);
  EXPECT_EQ(restored->voiceCloneReferenceAudioURL, saved.voiceCloneReferenceAudioURL);
  EXPECT_EQ(restored->selectedTranscriptionSourceURL, saved.selectedTranscriptionSourceURL);
  EXPECT_EQ(restored->speechScriptSpeakers, saved.speechScriptSpeakers);
  EXPECT_EQ(restored->speechScriptBlocks, saved.speechScriptBlocks);
  EXPECT_EQ(restored->currentVoiceDesignDraft, saved.currentVoiceDesignDraft);
  // Equality holds because saved and start differ just in the checkpoint's fields and in
  // errorMessage, which expected takes from start.
  EXPECT_EQ(*restored, expected);
  EXPECT_FALSE(QFileInfo::exists(path()));

  // No file: nothing happens.
  EXPECT_EQ(restore(), std::nullopt);
}

TEST_F(WorkspaceCheckpointTest, SavedRecordHasEveryTextKeyAndOnlyThePresentSources) {
  // A default state shows what is written for absent values: empty texts stay as keys, while
  // absent sources and an absent voice design are left out.
  const json record = savedRecord(SidecarDisplayState{});
  EXPECT_EQ(record["format"], 1);
  EXPECT_EQ(record["sources"], json::object());
  EXPECT_EQ(record["speakers"], json::array());
  EXPECT_EQ(record["multiBlock"], false);
  EXPECT_FALSE(record.contains("voiceDesign"));
  for (const char* key :
       {"input", "instructions", "designName", "designText", "designInstructions", "cloneName",
        "cloneText", "cloneUploadedText", "cloneRecordedText", "cloneSystemText", "cloneNote"}) {
    EXPECT_EQ(record["text"][key], "") << key;
  }
  // Together with the loop over eleven names, the count proves that no further text key is
  // written.
  EXPECT_EQ(record["text"].size(), 11u);

  SidecarDisplayState state = filledState();
  // Removing one of the five sources from an otherwise full state shows that its key vanishes
  // while the other four remain.
  state.voiceCloneUploadedAudioURL.reset();
  const json filled = savedRecord(state);
  EXPECT_EQ(filled["sources"]["cloneAudio"], "file:///tmp/rec%20ording.wav");
  EXPECT_FALSE(filled["sources"].contains("cloneUploadedAudio"));
  EXPECT_EQ(filled["speakers"][0]["voiceAssetID"], "asset-1");
  // A speaker without an asset id has no such member at all, rather than a null one.
  EXPECT_FALSE(filled["speakers"][1].contains("voiceAssetID"));
  // Time stamps count seconds from 2001-01-01.
  EXPECT_DOUBLE_EQ(filled["voiceDesign"]["generatedAt"].get<double>(),
                   1'700'000'000.25 - 978'307'200);

  // Members stand in the layout's order, not sorted.
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string text = file.readAll().toStdString();
  // Compares the first places where the quoted names occur. The quotes matter: "id" with its
  // quotes does not match inside "voiceID". A second name that is absent gives npos and still
  // counts as later, so the key lists below are what prove that each member exists.
  const auto before = [&](const char* first, const char* second) {
    return text.find(first) < text.find(second);
  };
  EXPECT_TRUE(before("\"format\"", "\"text\""));
  EXPECT_TRUE(before("\"sources\"", "\"speakers\""));
  EXPECT_TRUE(before("\"multiBlock\"", "\"voiceDesign\""));
  EXPECT_TRUE(before("\"input\"", "\"cloneNote\""));
  EXPECT_TRUE(before("\"id\"", "\"displayName\""));
  EXPECT_TRUE(before("\"suggestedName\"", "\"generatedAt\""));

  // Every object of the file, member by member, in the layout's order.
  const auto keysOf = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
  };
  using Keys = std::vector<std::string>;
  // ordered_json keeps the members in the order of the file, whereas plain json would sort them
  // and hide a changed layout. Comparing whole lists also catches extra and missing keys.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(keysOf(ordered),
            (Keys{"format", "text", "sources", "speakers", "blocks", "multiBlock", "voiceDesign"}));
  EXPECT_EQ(keysOf(ordered["text"]),
            (Keys{"input", "instructions", "designName", "designText", "designInstructions",
                  "cloneName", "cloneText", "cloneUploadedText", "cloneRecordedText",
                  "cloneSystemText", "cloneNote"}));
  // cloneUploadedAudio is not in the list because its URL was reset before this save.
  EXPECT_EQ(keysOf(ordered["sources"]),
            (Keys{"cloneAudio", "cloneSystemAudio", "conversionAudio", "transcriptionAudio"}));
  // The first speaker is used since it is the one with an asset id, and so shows all five members.
  EXPECT_EQ(keysOf(ordered["speakers"][0]),
            (Keys{"id", "displayName", "roleKind", "voiceID", "voiceAssetID"}));
  EXPECT_EQ(keysOf(ordered["blocks"][0]), (Keys{"id", "speakerID", "text", "contentRevision"}));
  EXPECT_EQ(keysOf(ordered["voiceDesign"]),
            (Keys{"suggestedName", "summary", "sampleText", "designText", "originModelID",
                  "languages", "generatedAt"}));
}

TEST_F(WorkspaceCheckpointTest, ExistingFolderKeepsItsModeWhileTheFileStaysPrivate) {
  const QString folder = home_.file("support/update-recovery/app");
  ASSERT_TRUE(QDir().mkpath(folder));
  // The mode that mkpath gives depends on the umask, so it is set explicitly to one that differs
  // from the 0700 of newly made folders.
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  core::saveWorkspaceCheckpoint(filledState(), path());
  // The second save goes over an existing file, so both the first write and the replacement are
  // covered by the checks that follow.
  core::saveWorkspaceCheckpoint(SidecarDisplayState{}, path());
  EXPECT_EQ(modeOf(folder), 0755u);
  EXPECT_EQ(modeOf(path()), 0600u);
  // An empty input shows that the second checkpoint replaced the first, whose input was "Hello
  // there".
  EXPECT_EQ(restore()->inputText, "");
}

// Sets the process's umask while it lives.
class ScopedUmask {
 public:
  // umask sets the new mask and returns the old one in a single call. The mask belongs to the
  // whole process, so it has to be put back before other code creates files.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

TEST_F(WorkspaceCheckpointTest, NewFoldersAndTheFileArePrivateWhateverTheUmask) {
  // A mask that takes the owner's bits, one that leaves group and other bits, and the usual one.
  for (const mode_t mask : {mode_t(0277), mode_t(0002), mode_t(0022)}) {
    // Each mask gets its own new root, named in octal such as masked-277, because folders that
    // already exist keep their mode and would hide the effect of the next mask.
    const QString root = home_.file(QStringLiteral("masked-%1").arg(mask, 0, 8));
    const QString file = root + "/update-recovery/app/workspace.json";
    {
      // The inner block limits the mask to the two saves.
      const ScopedUmask scoped(mask);
      core::saveWorkspaceCheckpoint(filledState(), file);
      // A replacement is private too.
      core::saveWorkspaceCheckpoint(SidecarDisplayState{}, file);
    }
    for (const QString& folder :
         {root, root + "/update-recovery", root + "/update-recovery/app"}) {
      EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    }
    EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
  }
}

TEST_F(WorkspaceCheckpointTest, RestoreAppliesPresentTextsAndOnlyFileSources) {
  // The three sources differ in kind: a web address, a relative path and a file URL. Only the last
  // may be applied. Of the texts just input is present, and voiceDesign is missing altogether.
  writeRecord({{"format", 1},
               {"text", {{"input", "Only this"}}},
               {"sources",
                {{"conversionAudio", "https://example.invalid/a.wav"},
                 {"cloneAudio", "takes/first.wav"},
                 {"transcriptionAudio", "file:///gone/away.wav"}}},
               {"speakers", json::array()},
               {"blocks", json::array()},
               {"multiBlock", false}});
  // Starting from a filled state makes a kept field distinguishable from a cleared one.
  const SidecarDisplayState start = filledState();
  const std::optional<SidecarDisplayState> restored = restore(start);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->inputText, "Only this");
  // A text key that is missing leaves the current text alone; it does not count as empty.
  EXPECT_EQ(restored->voiceDesignName, start.voiceDesignName);
  EXPECT_EQ(restored->voiceCloneSourceAudioNote, start.voiceCloneSourceAudioNote);
  // A source that is not a file URL is skipped without refusing the checkpoint, and the URL
  // already in the state stays.
  EXPECT_EQ(restored->selectedVoiceSwapAudioURL, start.selectedVoiceSwapAudioURL);
  EXPECT_EQ(restored->voiceCloneReferenceAudioURL, start.voiceCloneReferenceAudioURL);
  // The URL is taken over as written, in place of the /tmp/talk.mp4 of the starting state.
  EXPECT_EQ(restored->selectedTranscriptionSourceURL, QUrl("file:///gone/away.wav"));
  // Script data is replaced, not merged: the empty arrays remove both speakers and both blocks,
  // and the flag goes from true to false.
  EXPECT_TRUE(restored->speechScriptSpeakers.isEmpty());
  EXPECT_TRUE(restored->speechScriptBlocks.isEmpty());
  EXPECT_FALSE(restored->speechScriptIsMultiBlockMode);
  // Unlike a missing text, a missing voiceDesign clears the draft that the starting state had.
  EXPECT_EQ(restored->currentVoiceDesignDraft, std::nullopt);
}

TEST_F(WorkspaceCheckpointTest, RefusedCheckpointLeavesTheStateAndTheFile) {
  // The smallest record with all required members. Each case spoils a fresh copy in one respect,
  // so a refusal can be traced to that change.
  const json good{{"format", 1},
                  {"text", json::object()},
                  {"sources", json::object()},
                  {"speakers", json::array()},
                  {"blocks", json::array()},
                  {"multiBlock", true}};
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
  };
  const Case cases[] = {
      {"format 2", [](json& r) { r["format"] = 2; }},
      {"no multiBlock", [](json& r) { r.erase("multiBlock"); }},
      {"no text", [](json& r) { r.erase("text"); }},
      {"speaker without voice",
       [](json& r) {
         // The outer braces make an array with one object in it; that object lacks voiceID.
         r["speakers"] = json::array({{{"id", "s"}, {"displayName", "A"}, {"roleKind", "n"}}});
       }},
      {"fractional revision",
       [](json& r) {
         // The revision must be an integer; 1.5 is refused and not cut down to 1.
         r["blocks"] = json::array(
             {{{"id", "b"}, {"speakerID", "s"}, {"text", "t"}, {"contentRevision", 1.5}}});
       }},
      {"text of a number", [](json& r) { r["text"]["input"] = 7; }},
  };
  for (const Case& c : cases) {
    json record = good;
    c.spoil(record);
    writeRecord(record);
    EXPECT_THROW(restore(), WorkspaceCheckpointError) << c.name;
    EXPECT_TRUE(QFileInfo::exists(path())) << c.name;
  }
  // Broken syntax must surface as the same error type as a bad record, not as the JSON library's
  // own parse exception.
  home_.write("support/update-recovery/app/workspace.json", "{not json");
  EXPECT_THROW(restore(), WorkspaceCheckpointError);
  EXPECT_TRUE(QFileInfo::exists(path()));
}

// Speakers and blocks read only under their exact keys and types; a null or missing asset id
// reads as none, anything else amiss refuses the whole checkpoint.
TEST_F(WorkspaceCheckpointTest, ScriptRecordsReadByTheirExactKeysAndTypes) {
  const json speaker{
      {"id", "s"}, {"displayName", "Ann"}, {"roleKind", "narrator"}, {"voiceID", "af_heart"}};
  const json block{{"id", "b"}, {"speakerID", "s"}, {"text", "Once"}, {"contentRevision", 4}};
  const core::SpeechScriptSpeaker readSpeaker{"s", "Ann", "narrator", "af_heart", std::nullopt};
  const core::SpeechScriptBlock readBlock{"b", "s", "Once", 4};
  // The change works on copies of one readable speaker and one readable block, and readable tells
  // which outcome the loop expects.
  struct Case {
    const char* name;
    std::function<void(json& speaker, json& block)> change;
    bool readable;
  };
  const Case cases[] = {
      {"asset id null", [](json& s, json&) { s["voiceAssetID"] = nullptr; }, true},
      {"asset id missing", [](json&, json&) {}, true},
      {"unknown members", [](json& s, json& b) { s["extra"] = 1, b["extra"] = "x"; }, true},
      {"speaker without roleKind", [](json& s, json&) { s.erase("roleKind"); }, false},
      {"speaker with null roleKind", [](json& s, json&) { s["roleKind"] = nullptr; }, false},
      {"block with speaker_id",
       [](json&, json& b) { b["speaker_id"] = b["speakerID"], b.erase("speakerID"); }, false},
      {"block without contentRevision", [](json&, json& b) { b.erase("contentRevision"); }, false},
      {"block with a text contentRevision", [](json&, json& b) { b["contentRevision"] = "4"; },
       false},
  };
  for (const Case& c : cases) {
    json s = speaker;
    json b = block;
    c.change(s, b);
    // Both records are in the file in each case, so an unreadable block must also keep the intact
    // speaker from being applied, and the reverse.
    writeRecord({{"format", 1},
                 {"text", json::object()},
                 {"sources", json::object()},
                 {"speakers", json::array({s})},
                 {"blocks", json::array({b})},
                 {"multiBlock", true}});
    if (c.readable) {
      std::optional<SidecarDisplayState> restored;
      EXPECT_NO_THROW(restored = restore()) << c.name;
      // If the restore threw, restored is empty; the fallback to an empty list then fails the
      // comparison instead of dereferencing nothing.
      EXPECT_EQ(restored ? restored->speechScriptSpeakers : QList<core::SpeechScriptSpeaker>{},
                QList{readSpeaker})
          << c.name;
      EXPECT_EQ(restored ? restored->speechScriptBlocks : QList<core::SpeechScriptBlock>{},
                QList{readBlock})
          << c.name;
    } else {
      EXPECT_THROW(restore(), WorkspaceCheckpointError) << c.name;
      EXPECT_TRUE(QFileInfo::exists(path())) << c.name;
    }
  }
}

// Fixes the order inside a restore: the state is published first and the file deleted afterwards.
// When the deletion fails, the caller gets the error although the state has already been handed
// over.
TEST_F(WorkspaceCheckpointTest, AFailedDeletionKeepsTheRestoredStateAndLogsNothing) {
  QStringList events;
  // The observer is set through a static call and refers to the local list, so it must be removed
  // before this test returns.
  core::RuntimeDiagnosticsLogger::setObserver(
      [&events](const QString& event, const auto&) { events.append(event); });
  const SidecarDisplayState saved = filledState();
  // The save comes before the folder is locked, so that the deletion is the step the flag blocks.
  core::saveWorkspaceCheckpoint(saved, path());
  std::optional<SidecarDisplayState> published;
  bool refused = false;
  bool deletable = true;
  {
    AppendOnlyFolder folder(QFileInfo(path()).path());
    // Remembered outside the block, since the skip has to wait until the folder is unlocked and
    // the observer removed.
    deletable = !folder.held();
    if (folder.held()) {
      try {
        // A local callback is used in place of the fixture's restore(), whose return value would
        // be lost when the exception passes through it.
        core::restoreWorkspaceCheckpoint(path(), {},
                                         [&](SidecarDisplayState state) { published = state; });
      } catch (const WorkspaceCheckpointError&) {
        refused = true;
      }
    }
  }
  core::RuntimeDiagnosticsLogger::setObserver({});
  // GTEST_SKIP returns from the test at once, which is why the cleanup stands before it.
  if (deletable) GTEST_SKIP() << "this file system cannot keep a file from deletion";
  EXPECT_TRUE(refused);
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(published->inputText, saved.inputText);
  EXPECT_TRUE(QFileInfo::exists(path()));
  EXPECT_EQ(events, QStringList{});
}

TEST_F(WorkspaceCheckpointTest, SaveIntoAPlaceThatIsNoFolderFails) {
  // A plain file takes the place of a folder on the path, so the folders below it cannot be
  // created. The failure must arrive as the checkpoint's own error type.
  home_.write("support/update-recovery", "a file");
  EXPECT_THROW(core::saveWorkspaceCheckpoint(filledState(), path()), WorkspaceCheckpointError);
}

TEST(WorkspaceCheckpointLocation, IsPerApplicationInTheDataFolder) {
  // Created before the path is asked for, because the expected location lies inside this home.
  core::test::CoreHome home;
  EXPECT_EQ(updateCheckpointPath(),
            home.file(".local/share/Ondara/update-recovery/local.ondara.dev/workspace.json"));
}

}  // namespace
}  // namespace ondara::app
