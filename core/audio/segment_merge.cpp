/*
 * Joins separately generated speech segments into one WAV file and cuts single segments back out
 * of a merged file, holding whole files in memory as one float vector per channel. A local merge
 * runs on a worker thread: segments without a file are cut from the earlier merged audio, then
 * each is read at the first file's sample rate, optionally levelled, crossfaded onto the result
 * and written out. Its outcome returns to the coroutine, which logs an error and hands back the
 * artifact or none. The closing functions delete temporary files, testing each path just before
 * removal.
 */
#include "core/audio/segment_merge.hpp"

#include <qcoro/qcorofuture.h>
#include <sndfile.h>
#include <soxr.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/support/sndfile_handle.hpp"
#include "core/support/uuid_text.hpp"

namespace ondara::core::audio {
namespace {

// In-memory buffers hold at most this many frames.
constexpr sf_count_t kMaxFrames = std::numeric_limits<uint32_t>::max();

QString isoNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// None means that the file does not exist, which the callers treat as a failed write; an existing
// empty file gives 0.
std::optional<qint64> fileSize(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  return info.size();
}

// Turns a missing folder into an exception, so path building needs no error return of its own.
QString requireTemporaryFolder() {
  std::optional<QString> folder = client::temporaryAudioFolder();
  if (!folder) throw std::runtime_error("The temporary audio folder could not be created.");
  return *folder;
}

// The order matters: the optional is read only once it is known to be set. A folder at that path
// does not count.
bool isExistingFile(const std::optional<QString>& path) {
  return path && !path->isEmpty() && QFileInfo(*path).isFile();
}

// Expects at least frames * channelCount samples. With two channels and two frames, {L0, R0, L1,
// R1} becomes {L0, L1} and {R0, R1}. Taking the buffer as an rvalue lets the mono case move it
// instead of copying.
Channels deinterleaved(std::vector<float>&& samples, int channelCount, size_t frames) {
  // One channel is already in channel order.
  if (channelCount == 1) {
    samples.resize(frames);
    Channels mono;
    mono.push_back(std::move(samples));
    return mono;
  }
  Channels channels(static_cast<size_t>(channelCount), std::vector<float>(frames));
  for (size_t frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channelCount; ++channel) {
      channels[static_cast<size_t>(channel)][frame] =
          samples[frame * static_cast<size_t>(channelCount) + static_cast<size_t>(channel)];
    }
  }
  return channels;
}

std::vector<float> resampled(const std::vector<float>& input, size_t frames, int channelCount,
                             int sourceRate, int targetRate) {
  // Room for every converted frame: ceil(frames * target / source). A fault fixed: room for only
  // the file's own frame count would cut off the end of a segment brought up to a higher rate.
  const double wanted = std::ceil(static_cast<double>(frames) * targetRate / sourceRate);
  // Checked before the cast and the allocation, which would otherwise work with an unbounded size.
  // For scale, 1001 frames from 44100 to 48000 Hz give 1089.52, so room for 1090. The negated
  // comparison also refuses a not-a-number value.
  if (!(wanted <= static_cast<double>(kMaxFrames))) throw localMergeFormatError();
  const auto capacity = static_cast<size_t>(wanted);
  std::vector<float> output(capacity * static_cast<size_t>(channelCount));
  size_t produced = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // soxr counts frames per channel, so frames and capacity are passed without the channel factor
  // although the buffers are sized with it.
  const soxr_error_t error =
      soxr_oneshot(sourceRate, targetRate, static_cast<unsigned>(channelCount), input.data(),
                   frames, nullptr, output.data(), capacity, &produced, &io, &quality, nullptr);
  if (error) throw localMergeFormatError();
  // The converter may produce fewer frames than there is room for; cutting to the produced count
  // keeps the unused zeros from becoming silence at the end.
  output.resize(produced * static_cast<size_t>(channelCount));
  return output;
}

}  // namespace

// Builds the error without throwing it, so each caller decides where to throw.
SidecarUserError localMergeFormatError() {
  return SidecarUserError(
      QStringLiteral("speech_segments_local_merge_format_failed"),
      QStringLiteral("Ondara could not convert a regenerated segment for local merge."),
      QStringLiteral("Regenerate the full text if this keeps happening."), std::nullopt);
}

// Reads the whole file and converts it only when a different rate is asked for. The reported
// format is the file's own, even when the returned samples have been converted to another rate.
// The channel count is never changed here.
Channels readSpeechSegmentChannels(const QString& path, std::optional<int> sampleRate,
                                   AudioFormat* fileFormat) {
  // libsndfile expects the format field to be 0 when opening for reading, hence the zeroed struct.
  SF_INFO info{};
  SndFileHandle file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
  if (!file) {
    throw std::runtime_error("Could not open audio file " + path.toStdString() + ": " +
                             sf_strerror(nullptr));
  }
  // Checks the header before its numbers size a buffer; the later divisions by the rate and the
  // channel count rely on this too.
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0 || info.frames > kMaxFrames) {
    throw localMergeFormatError();
  }
  if (fileFormat) *fileFormat = AudioFormat{info.samplerate, info.channels};
  const auto frames = static_cast<size_t>(info.frames);
  std::vector<float> samples(frames * static_cast<size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file.get(), samples.data(), info.frames);
  // A file that delivers fewer frames than its header promises is an error, not a shorter segment.
  if (read != info.frames) {
    throw std::runtime_error("Could not read audio file " + path.toStdString());
  }
  // An empty file still returns one empty vector per channel, so the channel count survives and
  // the resampler never sees zero frames.
  if (frames == 0) return Channels(static_cast<size_t>(info.channels));
  if (!sampleRate || *sampleRate == info.samplerate) {
    return deinterleaved(std::move(samples), info.channels, frames);
  }
  if (*sampleRate <= 0) throw localMergeFormatError();
  std::vector<float> converted =
      resampled(samples, frames, info.channels, info.samplerate, *sampleRate);
  // The frame count is taken again from the converted buffer, because resampling changes it.
  const size_t convertedFrames = converted.size() / static_cast<size_t>(info.channels);
  return deinterleaved(std::move(converted), info.channels, convertedFrames);
}

// Uses one gain for all channels, which keeps their balance. A peak of 0.5 gets gain 1.9 and ends
// at 0.95; a peak of 0.05 would need 19, is held to 8 and ends at 0.4; a peak above 0.95 is turned
// down.
void normalizeSpeechSegmentPeak(Channels& channels) {
  float peak = 0;
  for (const auto& channel : channels) {
    for (const float sample : channel) peak = std::max(peak, std::fabs(sample));
  }
  // Leaves near-silence alone, so faint noise is not amplified and a zero peak never becomes a
  // divisor.
  if (!(peak > 0.0001F)) return;
  const float gain = std::min(0.95F / peak, 8.0F);
  for (auto& channel : channels) {
    for (float& sample : channel) sample *= gain;
  }
}

// Adds the segment at the end of the accumulated audio, blending the joint when a crossfade is
// asked for. The accumulated channel count rules once there is audio: further channels of a
// segment are ignored. An empty segment changes nothing.
void appendSpeechSegmentChannels(const Channels& segment, Channels& accumulated,
                                 qint64 crossfadeFrames) {
  if (segment.empty() || segment.front().empty()) return;
  if (accumulated.empty() || accumulated.front().empty()) {
    // The first audio is copied whole, with no fade, and brings its own channel count; writeWav
    // later fits that to the output format.
    accumulated = segment;
    return;
  }
  // A channel the segment lacks is taken from its first one, so a mono segment is heard on both
  // sides of a stereo result.
  const auto source = [&](size_t index) -> const std::vector<float>& {
    return index < segment.size() ? segment[index] : segment.front();
  };
  if (crossfadeFrames <= 0) {
    for (size_t index = 0; index < accumulated.size(); ++index) {
      const auto& from = source(index);
      accumulated[index].insert(accumulated[index].end(), from.begin(), from.end());
    }
    return;
  }
  // The fade cannot be longer than either side: 100 frames asked for, with 60 accumulated and 80
  // in the segment, give 60.
  const size_t overlap = std::min(
      {static_cast<size_t>(crossfadeFrames), accumulated.front().size(), segment.front().size()});
  for (size_t index = 0; index < accumulated.size(); ++index) {
    auto& target = accumulated[index];
    const auto& from = source(index);
    // Every channel overlaps by the same frames; a shorter channel overlaps by what it has.
    const size_t length = std::min({overlap, target.size(), from.size()});
    const size_t base = target.size() - length;
    for (size_t k = 0; k < length; ++k) {
      // Weights run strictly between 0 and 1: a fade of three frames uses 0.25, 0.5 and 0.75 for
      // the new segment and the remainder for the old audio, so neither side is repeated unmixed.
      const double weight = static_cast<double>(k + 1) / static_cast<double>(length + 1);
      target[base + k] = static_cast<float>((1.0 - weight) * target[base + k] + weight * from[k]);
    }
    // Skips the frames already blended in, which would otherwise be heard twice. The channel thus
    // grows by the segment's length minus the overlap.
    target.insert(target.end(), from.begin() + static_cast<std::ptrdiff_t>(length), from.end());
  }
}

namespace {

// Writes a 32-bit float WAV file of the channels' frames (none is allowed) atomically.
void writeWav(const Channels& channels, AudioFormat format, const QString& path) {
  if (format.channelCount <= 0 || format.sampleRate <= 0) throw localMergeFormatError();
  // The first channel sets the length: shorter channels end in zeros and longer ones are cut. With
  // no channels the file has a header and no frames.
  const size_t frames = channels.empty() ? 0 : channels.front().size();
  const auto channelCount = static_cast<size_t>(format.channelCount);
  // One channel is written as it stands; more are interleaved first.
  const bool mono = channelCount == 1 && !channels.empty();
  std::vector<float> interleaved(mono ? 0 : frames * channelCount, 0.0F);
  for (size_t channel = 0; channel < channelCount && !mono; ++channel) {
    if (channels.empty()) break;
    // A channel the format asks for but the audio lacks repeats the first one.
    const auto& from = channel < channels.size() ? channels[channel] : channels.front();
    const size_t count = std::min(frames, from.size());
    for (size_t frame = 0; frame < count; ++frame) {
      interleaved[frame * channelCount + channel] = from[frame];
    }
  }
  const float* samples = mono ? channels.front().data() : interleaved.data();
  // Written beside the target and renamed into place once complete, so a failed write leaves no
  // half-written file behind.
  const QString partial = path + QStringLiteral(".partial");
  SF_INFO info{};
  info.samplerate = format.sampleRate;
  info.channels = format.channelCount;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  {
    // The inner block closes the file before the rename below, so libsndfile has finished writing
    // it by then.
    SndFileHandle file(sf_open(QFile::encodeName(partial).constData(), SFM_WRITE, &info));
    if (!file) {
      throw std::runtime_error("Could not create audio file " + path.toStdString() + ": " +
                               sf_strerror(nullptr));
    }
    const auto written = sf_writef_float(file.get(), samples, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames)) {
      // Closed first, because some platforms refuse to delete a file that is still open.
      file.reset();
      QFile::remove(partial);
      throw std::runtime_error("Could not write audio file " + path.toStdString());
    }
  }
  // QFile::rename does not replace an existing file, so an older target has to go first.
  QFile::remove(path);
  if (!QFile::rename(partial, path)) {
    QFile::remove(partial);
    throw std::runtime_error("Could not move audio file into place: " + path.toStdString());
  }
}

}  // namespace

// With no audio it writes nothing and leaves an existing file at the path alone.
// mergeSegmentsOnWorker notices this through the missing output file.
void writeSpeechSegmentChannels(const Channels& channels, AudioFormat format, const QString& path) {
  if (channels.empty() || channels.front().empty()) return;
  writeWav(channels, format, path);
}

// Returns the length in seconds of the joined audio. The first file fixes the sample rate and the
// channel count of the output, even when it holds no frames. No paths give 0 and no file.
double mergeSpeechSegmentAudioFiles(const QStringList& paths, const QString& outputPath,
                                    qint64 crossfadeMilliseconds, bool normalizeAudio) {
  if (paths.isEmpty()) return 0;
  AudioFormat format;
  Channels accumulated;
  // Room for every frame at once: the headers' frame counts, at most the buffer limit.
  sf_count_t expectedFrames = 0;
  for (const QString& path : paths) {
    SF_INFO info{};
    SndFileHandle file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    // A file that cannot be opened is passed over in this pass, which only estimates room; reading
    // it in the next loop raises the error.
    if (file && info.frames > 0)
      expectedFrames = std::min(kMaxFrames, expectedFrames + info.frames);
  }
  for (qsizetype index = 0; index < paths.size(); ++index) {
    Channels segment = index == 0
                           ? readSpeechSegmentChannels(paths.at(index), std::nullopt, &format)
                           : readSpeechSegmentChannels(paths.at(index), format.sampleRate);
    if (index == 0) {
      accumulated.assign(static_cast<size_t>(format.channelCount), {});
      for (auto& channel : accumulated) channel.reserve(static_cast<size_t>(expectedFrames));
    }
    if (segment.empty() || segment.front().empty()) continue;
    // Each segment is levelled alone and before blending, so a quiet one is raised without
    // touching what is already joined.
    if (normalizeAudio) normalizeSpeechSegmentPeak(segment);
    // At 24000 Hz, 50 ms gives 1200 frames. A negative duration counts as 0, which joins the
    // segments end to end.
    const auto crossfadeFrames = static_cast<qint64>(
        static_cast<double>(format.sampleRate) *
        static_cast<double>(std::max<qint64>(crossfadeMilliseconds, 0)) / 1000.0);
    appendSpeechSegmentChannels(segment, accumulated, crossfadeFrames);
  }
  writeSpeechSegmentChannels(accumulated, format, outputPath);
  if (format.sampleRate <= 0 || accumulated.empty()) return 0;
  // Measured on the joined audio, so overlaps are already taken off: two one-second segments at
  // 24000 Hz with 1200 shared frames give 46800 frames, or 1.95 seconds.
  return static_cast<double>(accumulated.front().size()) / format.sampleRate;
}

ArtifactSnapshot extractSpeechSegmentAudio(const QString& mergedPath, const QString& segmentID,
                                           const SpeechSegmentPlaybackRange& range) {
  AudioFormat format;
  Channels channels = readSpeechSegmentChannels(mergedPath, std::nullopt, &format);
  const double rate = format.sampleRate;
  const auto frames = static_cast<double>(channels.empty() ? 0 : channels.front().size());
  // Keeps the later casts to size_t in range, as a negative or non-finite double must not reach
  // them. A non-finite position counts as 0.
  const auto clampFrame = [&](double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, frames) : 0.0;
  };
  // The start rounds down and the end rounds up, so a partly covered frame belongs to the cut: at
  // 24000 Hz, 1.00001 to 2.00001 seconds gives frames 24000 up to, not including, 48001.
  const auto first = static_cast<size_t>(clampFrame(std::floor(range.startSeconds * rate)));
  // An end before the start is lifted to the start, giving an empty cut instead of a negative
  // length.
  const auto last =
      std::max(first, static_cast<size_t>(clampFrame(std::ceil(range.endSeconds * rate))));
  for (auto& channel : channels) {
    const size_t begin = std::min(first, channel.size());
    const size_t end = std::min(last, channel.size());
    channel = std::vector<float>(channel.begin() + static_cast<std::ptrdiff_t>(begin),
                                 channel.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // The ID becomes part of a file name, where a slash would point into another folder and a null
  // character could end the path early; "a/b" becomes "a_b".
  QString safeID = segmentID;
  safeID.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(u'\0'), QLatin1Char('_'));
  // The "speech-" prefix is what isRemovableSpeechTemporaryAudio looks for; under another prefix
  // the file would never be cleaned up. The UUID keeps repeated cuts of one segment apart.
  const QString path =
      QDir(requireTemporaryFolder())
          .filePath(QStringLiteral("speech-segment-extracted-") + safeID + QLatin1Char('-') +
                    newUpperCaseUuid() + QStringLiteral(".wav"));
  // An empty cut still gives the segment an (empty) file of its own.
  writeWav(channels, format, path);
  const std::optional<qint64> size = fileSize(path);
  if (!size) throw std::runtime_error("Could not read the size of " + path.toStdString());
  ArtifactSnapshot artifact;
  artifact.id = QStringLiteral("local_extracted_") + newUpperCaseUuid();
  artifact.path = path;
  artifact.mediaType = QStringLiteral("audio/wav");
  artifact.sizeBytes = size;
  // Taken from the frames really cut, so a range running past the end of the merged file reports
  // the shorter length.
  artifact.durationSeconds = rate > 0 ? static_cast<double>(last - first) / rate : 0.0;
  artifact.createdAt = isoNow();
  return artifact;
}

// Gives the items with a file for each completed one, or none as soon as one cannot be supplied.
// Without an existing merged file the answer is none even if no cut was needed, so the caller
// falls back to its own items.
std::optional<QList<SpeechSegmentResultItem>> materializedSpeechSegmentFiles(
    const QList<SpeechSegmentResultItem>& items, const std::optional<ArtifactSnapshot>& merged) {
  if (!merged || !isExistingFile(merged->path)) return std::nullopt;
  QList<SpeechSegmentResultItem> result;
  for (const SpeechSegmentResultItem& item : items) {
    // Items that are not completed, or that still have their file, pass through unchanged and in
    // their place.
    if (item.status != QLatin1String("completed") ||
        (item.artifact && isExistingFile(item.artifact->path))) {
      result.append(item);
      continue;
    }
    if (!item.playbackRange) return std::nullopt;
    try {
      // Only the artifact is new; the remaining fields are carried over from the item.
      result.append(SpeechSegmentResultItem(
          item.id, item.status,
          extractSpeechSegmentAudio(*merged->path, item.id, *item.playbackRange),
          item.playbackRange, item.error, item.outputName, item.metadata, item.request));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return result;
}

// Only names the file and creates nothing. It throws when the temporary folder is unavailable, so
// the worker calls it inside its try block.
QString regeneratedMergedSpeechSegmentsPath() {
  return QDir(requireTemporaryFolder())
      .filePath(QStringLiteral("speech-segment-regenerated-merged-") + newUpperCaseUuid() +
                QStringLiteral(".wav"));
}

namespace {

// Three outcomes are possible: an artifact on success, an error text on failure, or neither when
// the items do not qualify for a merge. Only the error is logged.
struct MergeOutcome {
  std::optional<ArtifactSnapshot> artifact;
  std::optional<QString> error;
};

// The local merge's work away from the main thread.
MergeOutcome mergeSegmentsOnWorker(const QList<SpeechSegmentResultItem>& items,
                                   const std::optional<ArtifactSnapshot>& sourceMerged,
                                   qint64 crossfadeMilliseconds, bool normalizeAudio) {
  const QList<SpeechSegmentResultItem> files =
      materializedSpeechSegmentFiles(items, sourceMerged).value_or(items);
  QStringList paths;
  for (const SpeechSegmentResultItem& item : files) {
    if (item.status == QLatin1String("completed") && item.artifact && item.artifact->path) {
      paths.append(*item.artifact->path);
    }
  }
  // Merges all items or none: one unfinished item or missing path makes the counts differ, and a
  // merge without it would silently drop part of the speech.
  if (paths.isEmpty() || paths.size() != files.size()) return {};
  try {
    const QString output = regeneratedMergedSpeechSegmentsPath();
    const double duration =
        mergeSpeechSegmentAudioFiles(paths, output, crossfadeMilliseconds, normalizeAudio);
    const std::optional<qint64> size = fileSize(output);
    // No file exists when the segments held no audio at all, so that case ends as an error rather
    // than an artifact pointing nowhere.
    if (!size) throw std::runtime_error("The merged audio file was not written.");
    ArtifactSnapshot artifact;
    artifact.id = QStringLiteral("art_") + QUuid::createUuid().toString(QUuid::Id128).toLower();
    artifact.path = output;
    artifact.mediaType = QStringLiteral("audio/wav");
    artifact.sizeBytes = size;
    artifact.durationSeconds = duration;
    artifact.createdAt = isoNow();
    return {artifact, std::nullopt};
  } catch (const SidecarUserError& error) {
    return {std::nullopt, error.errorDescription()};
  } catch (const std::exception& error) {
    return {std::nullopt, QString::fromUtf8(error.what())};
  }
}

}  // namespace

// The parameters are values, not references, because a coroutine can outlive its caller's
// variables while suspended. None is returned both for a failed merge and for one that did not
// qualify.
QCoro::Task<std::optional<ArtifactSnapshot>> locallyMergedSpeechSegmentsArtifact(
    QList<SpeechSegmentResultItem> items, std::optional<ArtifactSnapshot> sourceMerged,
    qint64 crossfadeMilliseconds, bool normalizeAudio) {
  // Awaited by name: GCC 12 destroys the temporaries of an awaiting expression twice.
  QFuture<MergeOutcome> merge =
      QtConcurrent::run(mergeSegmentsOnWorker, std::move(items), std::move(sourceMerged),
                        crossfadeMilliseconds, normalizeAudio);
  const MergeOutcome outcome = co_await merge;
  if (outcome.error) {
    RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("speech_segments.local_merge.failed"),
                                          {{QStringLiteral("error"), *outcome.error}});
  }
  co_return outcome.artifact;
}

// Only a regular "speech-" file directly inside this application's own temporary folder, after
// links are resolved: a path from a history entry must never remove a user's file elsewhere, even
// one in another folder named "temp".
bool isRemovableSpeechTemporaryAudio(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // The link test is separate because isFile follows links and would accept one pointing to a
  // regular file.
  if (info.isSymLink() || !info.isFile()) return false;
  if (!info.fileName().startsWith(QLatin1String("speech-"))) return false;
  const std::optional<QString> folder = client::temporaryAudioFolder();
  if (!folder) return false;
  // The folder is resolved as well as the file, since it may itself be reached through a link and
  // the two paths would then never match. An unresolvable path comes back empty, which the return
  // below refuses.
  const QString canonicalFolder = QFileInfo(*folder).canonicalFilePath();
  const QString canonicalFile = info.canonicalFilePath();
  return !canonicalFolder.isEmpty() && !canonicalFile.isEmpty() &&
         QFileInfo(canonicalFile).fileName().startsWith(QLatin1String("speech-")) &&
         QFileInfo(canonicalFile).absolutePath() == canonicalFolder;
}

// Lists the merged file first, then the items' files, each path once even if several artifacts
// share it. Paths failing the removal test are left out.
QStringList temporaryAudioPaths(const SpeechSegmentResult& result) {
  QStringList paths;
  const auto take = [&](const std::optional<ArtifactSnapshot>& artifact) {
    if (!artifact || !artifact->path) return;
    const QString& path = *artifact->path;
    if (!paths.contains(path) && isRemovableSpeechTemporaryAudio(path)) paths.append(path);
  };
  take(result.mergedArtifact);
  for (const SpeechSegmentResultItem& item : result.items) take(item.artifact);
  return paths;
}

void removeTemporaryAudioFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    // Tested again at this point, because the list can come from any caller and the files may have
    // changed since it was built.
    if (isRemovableSpeechTemporaryAudio(path)) QFile::remove(path);
  }
}

// Removes what the previous result used and the current one no longer does: with A, B and C before
// and B and D now, A and C go.
void removeSupersededTemporaryAudio(const SpeechSegmentResult& previous,
                                    const SpeechSegmentResult& current) {
  const QStringList kept = temporaryAudioPaths(current);
  QStringList superseded;
  for (const QString& path : temporaryAudioPaths(previous)) {
    if (!kept.contains(path)) superseded.append(path);
  }
  removeTemporaryAudioFiles(superseded);
}

}  // namespace ondara::core::audio
