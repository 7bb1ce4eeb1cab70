#pragma once
// Local audio work on the segments of a segmented speech result: cutting a segment out of the
// merged audio, joining segment files into one 32-bit float WAV file with a crossfade and
// optional peak normalisation, and removing temporary audio a rebuilt result no longer uses.
// Failures throw SidecarUserError ("speech_segments_local_merge_format_failed" for audio that
// cannot be read or converted) or std::runtime_error for other file errors.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/api/artifacts.hpp"
#include "core/api/speech_requests.hpp"

namespace ondara::core::audio {

// Samples per channel.
using Channels = std::vector<std::vector<float>>;

// A sample rate and a channel count.
struct AudioFormat {
  int sampleRate = 0;
  int channelCount = 0;

  bool operator==(const AudioFormat&) const = default;
};

// The error raised when a segment cannot be read or converted for the merge.
SidecarUserError localMergeFormatError();

// Reads a whole file; with `sampleRate` set, converts it to that rate. The file's channel
// count is kept.
Channels readSpeechSegmentChannels(const QString& path, std::optional<int> sampleRate,
                                   AudioFormat* fileFormat = nullptr);
// Brings the peak to 0.95, raising quiet audio at most eightfold; near silence is left alone.
void normalizeSpeechSegmentPeak(Channels& channels);
// Appends `segment` to `accumulated`, overlapping the two by up to `crossfadeFrames` frames.
// The channel count of a non-empty `accumulated` never changes.
void appendSpeechSegmentChannels(const Channels& segment, Channels& accumulated,
                                 qint64 crossfadeFrames);
// Writes a 32-bit float WAV file atomically; empty audio writes nothing.
void writeSpeechSegmentChannels(const Channels& channels, AudioFormat format, const QString& path);
// Joins the files in the first file's rate and channel count; returns the written duration.
double mergeSpeechSegmentAudioFiles(const QStringList& paths, const QString& outputPath,
                                    qint64 crossfadeMilliseconds, bool normalizeAudio);

// The temporary folder's new file of one segment cut out of the merged audio.
ArtifactSnapshot extractSpeechSegmentAudio(const QString& mergedPath, const QString& segmentID,
                                           const SpeechSegmentPlaybackRange& range);
// Every completed segment with a file of its own, cut from the merged audio where needed;
// absent when that cannot be done for every completed segment.
std::optional<QList<SpeechSegmentResultItem>> materializedSpeechSegmentFiles(
    const QList<SpeechSegmentResultItem>& items, const std::optional<ArtifactSnapshot>& merged);
// A new "speech-segment-regenerated-merged-<UUID>.wav" path in the temporary folder.
QString regeneratedMergedSpeechSegmentsPath();
// The merged artifact of all completed segments, joined away from the main thread; absent when
// some segment has no file or the merge fails (logged as "speech_segments.local_merge.failed").
QCoro::Task<std::optional<ArtifactSnapshot>> locallyMergedSpeechSegmentsArtifact(
    QList<SpeechSegmentResultItem> items, std::optional<ArtifactSnapshot> sourceMerged,
    qint64 crossfadeMilliseconds, bool normalizeAudio);

// A regular file (not a link) directly inside the temporary audio folder whose name begins
// "speech-".
bool isRemovableSpeechTemporaryAudio(const QString& path);
// The removable paths of a result's merged and segment artifacts, without duplicates.
QStringList temporaryAudioPaths(const SpeechSegmentResult& result);
// Removes the removable files among `paths`; failures are ignored.
void removeTemporaryAudioFiles(const QStringList& paths);
// Removes the removable files of `previous` that `current` does not also use.
void removeSupersededTemporaryAudio(const SpeechSegmentResult& previous,
                                    const SpeechSegmentResult& current);

}  // namespace ondara::core::audio
