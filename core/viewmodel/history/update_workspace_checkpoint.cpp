/*
 * Turns the unsaved workspace inputs into a JSON file and puts them back later. Saving takes a
 * snapshot of the display state, encodes it, creates the private folders and replaces the file
 * atomically. Restoring decodes the whole file, applies it to a copy of the current state,
 * publishes that copy and only then deletes the file. Two tables of keys and member pointers drive
 * both directions for the texts and source locations, while speakers, blocks and the voice design
 * draft have paired encode and decode code that must stay in step.
 */
#include "core/viewmodel/history/update_workspace_checkpoint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/api/json_codec.hpp"
#include "core/support/atomic_file.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"

namespace ondara::core {
namespace {

using codec::Value;
using nlohmann::json;

// Checked in apply, not while decoding: a file with another number still has to parse before it is
// refused.
constexpr qint64 kFormat = 1;

// The text fields by their key in "text".
using TextField = QString SidecarDisplayState::*;
// The keys are part of the file format. After renaming one, apply no longer finds the value in an
// older file and silently leaves the state's own text. The array size must equal the number of
// rows: a larger one would compile and leave a null key and a null member pointer for the loops to
// use.
const std::array<std::pair<const char*, TextField>, 11> kTextFields{{
    {"input", &SidecarDisplayState::inputText},
    {"instructions", &SidecarDisplayState::speechInstructions},
    {"designName", &SidecarDisplayState::voiceDesignName},
    {"designText", &SidecarDisplayState::voiceDesignInputText},
    {"designInstructions", &SidecarDisplayState::voiceDesignInstructions},
    {"cloneName", &SidecarDisplayState::voiceCloneName},
    {"cloneText", &SidecarDisplayState::voiceCloneReferenceText},
    {"cloneUploadedText", &SidecarDisplayState::voiceCloneUploadedReferenceText},
    {"cloneRecordedText", &SidecarDisplayState::voiceCloneRecordedReferenceText},
    {"cloneSystemText", &SidecarDisplayState::voiceCloneSystemAudioReferenceText},
    {"cloneNote", &SidecarDisplayState::voiceCloneSourceAudioNote},
}};

// The source media locations by their key in "sources".
using SourceField = std::optional<QUrl> SidecarDisplayState::*;
// These fields are optional, unlike the texts: an unset one gets no key in the file, and restoring
// then leaves that field of the state alone.
const std::array<std::pair<const char*, SourceField>, 5> kSourceFields{{
    {"cloneAudio", &SidecarDisplayState::voiceCloneReferenceAudioURL},
    {"cloneUploadedAudio", &SidecarDisplayState::voiceCloneUploadedAudioURL},
    {"cloneSystemAudio", &SidecarDisplayState::voiceCloneSystemAudioURL},
    {"conversionAudio", &SidecarDisplayState::selectedVoiceSwapAudioURL},
    {"transcriptionAudio", &SidecarDisplayState::selectedTranscriptionSourceURL},
}};

std::string stdString(const QString& value) { return value.toStdString(); }

// -- Writing -------------------------------------------------------------------------------------

// Written in the layout's field order, not sorted.
using ordered_json = nlohmann::ordered_json;

ordered_json encodeSpeaker(const SpeechScriptSpeaker& speaker) {
  ordered_json object{{"id", stdString(speaker.id)},
                      {"displayName", stdString(speaker.displayName)},
                      {"roleKind", stdString(speaker.roleKind)},
                      {"voiceID", stdString(speaker.voiceID)}};
  // Left out when unset, which decodeSpeaker reads back through its optional lookup.
  if (speaker.voiceAssetID) object["voiceAssetID"] = stdString(*speaker.voiceAssetID);
  return object;
}

ordered_json encodeBlock(const SpeechScriptBlock& block) {
  return ordered_json{{"id", stdString(block.id)},
                      {"speakerID", stdString(block.speakerID)},
                      {"text", stdString(block.text)},
                      {"contentRevision", block.contentRevision}};
}

// The draft's own coding, its members put back in their field order; a member outside that
// order still follows, so none of the draft's own coding is lost.
ordered_json encodeDraft(const VoiceDesignDraft& draft) {
  const json coded = draft.toJson();
  ordered_json object = ordered_json::object();
  for (const char* key : {"suggestedName", "summary", "sampleText", "designText", "originModelID",
                          "languages", "generatedAt"}) {
    if (coded.contains(key)) object[key] = ordered_json(coded.at(key));
  }
  for (const auto& item : coded.items()) {
    if (!object.contains(item.key())) object[item.key()] = ordered_json(item.value());
  }
  return object;
}

// Call it directly after the failed system call, since another call in between may overwrite
// errno.
[[noreturn]] void failWithErrno(const QString& what, const QString& path) {
  throw WorkspaceCheckpointError(QStringLiteral("%1 %2: %3")
                                     .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
}

// Creates `folder` and its missing parents owner-only (0700 whatever the umask); existing folders
// stay as they are.
void createPrivateFolders(const QString& folder) {
  // Made absolute and cleaned first, so the loop meets no "." or ".." parts: "/a/b/../c" creates
  // "/a" and "/a/c", never "/a/b".
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  QString path;
  for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path += QLatin1Char('/') + part;
    const QByteArray encoded = QFile::encodeName(path);
    // Tries to create at once instead of testing for existence, so a folder that another process
    // makes meanwhile counts as existing. The continue also skips the chmod, which keeps the mode
    // of folders that were already there.
    if (::mkdir(encoded.constData(), 0700) != 0) {
      if (errno == EEXIST) continue;
      failWithErrno(QStringLiteral("cannot create"), path);
    }
    // The umask can strip owner bits from the mkdir mode: with 0300 the folder would get 0400, and
    // creating the next level inside it would fail for an ordinary user.
    if (::chmod(encoded.constData(), 0700) != 0) {
      failWithErrno(QStringLiteral("cannot make private"), path);
    }
  }
}

// Replaces `path` in one step by a file that was owner-only from its creation, then gives it 0600
// whatever the umask took away.
void writeAtomically(const QString& path, const std::string& bytes) {
  try {
    writeAtomicFile(path, QByteArrayView(bytes.data(), qsizetype(bytes.size())), 0600);
  } catch (const std::system_error& error) {
    // Translated so that callers of a save meet the same error type here as for the folder and
    // encoding failures.
    throw WorkspaceCheckpointError(error.what());
  }
  // The new content is already in place at this point, so a failure here throws but does not bring
  // the former file back.
  if (::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
    failWithErrno(QStringLiteral("cannot make private"), path);
  }
}

// -- Reading -------------------------------------------------------------------------------------

SpeechScriptSpeaker decodeSpeaker(const Value& value) {
  value.requireObject();
  // The values fill the speaker by position. The first four are all texts, so two swapped lines
  // would still compile and mix up the fields.
  return {value.required<QString>("id"), value.required<QString>("displayName"),
          value.required<QString>("roleKind"), value.required<QString>("voiceID"),
          value.optional<QString>("voiceAssetID")};
}

SpeechScriptBlock decodeBlock(const Value& value) {
  value.requireObject();
  return {value.required<QString>("id"), value.required<QString>("speakerID"),
          value.required<QString>("text"), value.required<qint64>("contentRevision")};
}

// Reads a list item by item with the given decoder. The first bad item throws, so a partly read
// list is never returned.
template <class T>
QList<T> decodeArray(const Value& value, T (*decodeItem)(const Value&)) {
  if (value.isAbsent() || !value.json().is_array()) value.fail("expected an array");
  QList<T> items;
  for (std::size_t i = 0; i < value.json().size(); ++i) {
    // The index joins the path, so an error in the second item points to "[1]".
    items.push_back(
        decodeItem(Value(value.json()[i], value.path() + "[" + std::to_string(i) + "]")));
  }
  return items;
}

// Every member of an object, each read as a text.
QMap<QString, QString> decodeTextMap(const Value& value) {
  value.requireObject();
  QMap<QString, QString> texts;
  for (const auto& [key, member] : value.json().items()) {
    // Looked up again through the Value instead of using the raw member, so that the typed read
    // and its error path apply. Unknown keys are kept here; apply ignores them because it asks
    // only for the keys in its tables.
    texts.insert(QString::fromStdString(key), value[key.c_str()].as<QString>());
  }
  return texts;
}

QMap<QString, QUrl> decodeURLMap(const Value& value) {
  QMap<QString, QUrl> urls;
  // Called on a temporary map, asKeyValueRange takes the map over, so the entries live as long as
  // the loop.
  for (const auto& [key, member] : decodeTextMap(value).asKeyValueRange()) {
    // Any reference reads, also one without a scheme; only file URLs are applied.
    const QUrl url(member, QUrl::StrictMode);
    // One malformed location fails the whole decode, not just its own entry.
    if (!url.isValid()) value[key.toUtf8().constData()].fail("not a URL");
    urls.insert(key, url);
  }
  return urls;
}

QByteArray readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw WorkspaceCheckpointError("cannot read " + path.toStdString());
  }
  return file.readAll();
}

}  // namespace

// Copies the values, so later changes to the state do not reach the checkpoint. Texts are stored
// even when empty, so restoring can empty a field again; sources are stored only when set.
UpdateWorkspaceCheckpoint::UpdateWorkspaceCheckpoint(const SidecarDisplayState& state)
    : speakers(state.speechScriptSpeakers),
      blocks(state.speechScriptBlocks),
      multiBlock(state.speechScriptIsMultiBlockMode),
      voiceDesign(state.currentVoiceDesignDraft) {
  for (const auto& [key, field] : kTextFields) text.insert(QString::fromLatin1(key), state.*field);
  for (const auto& [key, field] : kSourceFields) {
    if (state.*field) sources.insert(QString::fromLatin1(key), *(state.*field));
  }
}

void UpdateWorkspaceCheckpoint::apply(SidecarDisplayState& state) const {
  // Tested before the first assignment, so a refused checkpoint leaves the state untouched.
  if (format != kFormat) {
    throw WorkspaceCheckpointError("workspace checkpoint has an unknown format");
  }
  for (const auto& [key, field] : kTextFields) {
    const auto stored = text.constFind(QString::fromLatin1(key));
    if (stored != text.cend()) state.*field = *stored;
  }
  for (const auto& [key, field] : kSourceFields) {
    const auto stored = sources.constFind(QString::fromLatin1(key));
    // A location that is not a file URL, such as an https one, is skipped and the state keeps its
    // own value.
    if (stored != sources.cend() && stored->isLocalFile()) state.*field = *stored;
  }
  // From here on the values replace the state's outright, without a merge: a checkpoint with no
  // voice design clears the current draft, and empty lists empty the script.
  state.speechScriptSpeakers = speakers;
  state.speechScriptBlocks = blocks;
  state.speechScriptIsMultiBlockMode = multiBlock;
  state.currentVoiceDesignDraft = voiceDesign;
}

std::string UpdateWorkspaceCheckpoint::encoded() const {
  try {
    ordered_json texts = ordered_json::object();
    for (const auto& [key, field] : kTextFields) {
      const auto stored = text.constFind(QString::fromLatin1(key));
      if (stored != text.cend()) texts[key] = stdString(*stored);
    }
    ordered_json locations = ordered_json::object();
    for (const auto& [key, field] : kSourceFields) {
      const auto stored = sources.constFind(QString::fromLatin1(key));
      // The encoded form suits the strict parse on reading: a file named "a b.wav" is written as
      // "a%20b.wav", whereas a bare space would be rejected.
      if (stored != sources.cend()) locations[key] = stored->toEncoded().toStdString();
    }
    ordered_json speakerList = ordered_json::array();
    for (const auto& speaker : speakers) speakerList.push_back(encodeSpeaker(speaker));
    ordered_json blockList = ordered_json::array();
    for (const auto& block : blocks) blockList.push_back(encodeBlock(block));
    ordered_json record = ordered_json::object();
    record["format"] = format;
    record["text"] = std::move(texts);
    record["sources"] = std::move(locations);
    record["speakers"] = std::move(speakerList);
    record["blocks"] = std::move(blockList);
    record["multiBlock"] = multiBlock;
    // The only optional top-level member; leaving the key out stands for no draft.
    if (voiceDesign) record["voiceDesign"] = encodeDraft(*voiceDesign);
    return record.dump();
  } catch (const std::exception& error) {
    throw WorkspaceCheckpointError(std::string("cannot encode the workspace: ") + error.what());
  }
}

// Builds the checkpoint from bytes without touching any state. The format number is read but not
// judged here, so a caller learns of an unknown one from apply.
UpdateWorkspaceCheckpoint UpdateWorkspaceCheckpoint::decoded(const QByteArray& bytes) {
  try {
    const json document = codec::parseDocument(bytes);
    const Value root(document, "$");
    root.requireObject();
    UpdateWorkspaceCheckpoint checkpoint;
    checkpoint.format = root.required<qint64>("format");
    checkpoint.text = decodeTextMap(root["text"]);
    checkpoint.sources = decodeURLMap(root["sources"]);
    checkpoint.speakers = decodeArray(root["speakers"], &decodeSpeaker);
    checkpoint.blocks = decodeArray(root["blocks"], &decodeBlock);
    checkpoint.multiBlock = root.required<bool>("multiBlock");
    if (!root["voiceDesign"].isAbsent())
      checkpoint.voiceDesign = root["voiceDesign"].as<VoiceDesignDraft>();
    return checkpoint;
  } catch (const codec::DecodeError& error) {
    throw WorkspaceCheckpointError(std::string("unreadable workspace checkpoint: ") + error.what());
  }
}

void saveWorkspaceCheckpoint(const SidecarDisplayState& state, const QString& path) {
  // Encoded before the disk is touched, so an encoding failure creates no folder and leaves an
  // existing checkpoint as it was.
  const std::string bytes = UpdateWorkspaceCheckpoint(state).encoded();
  createPrivateFolders(QFileInfo(path).path());
  writeAtomically(path, bytes);
}

void restoreWorkspaceCheckpoint(const QString& path, const SidecarDisplayState& current,
                                const std::function<void(SidecarDisplayState)>& publish) {
  if (!QFileInfo::exists(path)) return;
  const UpdateWorkspaceCheckpoint checkpoint =
      UpdateWorkspaceCheckpoint::decoded(readWholeFile(path));
  // Starting from a copy keeps the fields the checkpoint does not cover, and a throw from apply
  // leaves the caller's state unchanged and publishes nothing.
  SidecarDisplayState restored = current;
  checkpoint.apply(restored);
  publish(std::move(restored));
  // Deleted last: if the process ends before this, the file is still there and the next restore
  // applies it again. When the deletion fails, the error is thrown although the restored state has
  // already been published.
  if (!QFile::remove(path)) throw WorkspaceCheckpointError("cannot delete " + path.toStdString());
}

void HistoryWorkspaceModel::saveWorkspaceForUpdate(const QString& path) const {
  saveWorkspaceCheckpoint(state_, path);
}

void HistoryWorkspaceModel::restoreWorkspaceAfterUpdate(const QString& path) {
  // state_ is passed by reference but copied before the callback runs, so replacing it inside
  // setState does not disturb the restore.
  restoreWorkspaceCheckpoint(path, state_,
                             [this](SidecarDisplayState state) { setState(std::move(state)); });
}

}  // namespace ondara::core
