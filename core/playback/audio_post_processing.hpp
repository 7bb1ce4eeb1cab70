#pragma once
// Pitch-preserving tempo renders of speech WAV files (libsonic), trimmed of the silence time
// stretching leaves at the end and capped against a runaway tail, cached in
// userCachesFolder()/Ondara/postprocessed once per source version and tempo. Blocking and
// stateless: call it off the main thread unless the render is known to be cached or not needed.

#include <QString>
#include <optional>
#include <stdexcept>

namespace ondara::core {

// sourceMissing: the source file does not exist; exportFailed: rendering produced no audio.
class AudioPostProcessingError : public std::runtime_error {
 public:
  enum class Kind { sourceMissing, exportFailed };
  explicit AudioPostProcessingError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class AudioPostProcessingService {
 public:
  // The file to play or export: the render, or the source when no render is needed. Throws
  // AudioPostProcessingError or std::runtime_error (file errors).
  QString postProcessedAudioURL(const QString& source, std::optional<double> tempo) const;
  // True when no render is needed or it is already cached; never throws.
  bool isPostProcessedAudioReady(const QString& source, std::optional<double> tempo) const;

  // 1.0 without a tempo, else the tempo clamped to 0.5 ... 2.0.
  static double effectiveTempo(std::optional<double> tempo);
  static bool needsNoRender(double effectiveTempo);
  // A tempo as the logs and cache file names write it: three decimals ("1.250").
  static QString tempoText(double tempo);
  // The cache file's name for the source's size and modification time at that tempo.
  static QString cacheFileName(const QString& sourceFileName, double effectiveTempo,
                               qint64 sizeBytes, double modificationSeconds);

  // Trailing-silence trim and duration cap of one rendered file; public for tests. Returns the
  // new length in frames (the old one when the file was left alone).
  struct TrimPlan {
    qint64 newLength = 0;
    bool silenceTrimApplied = false;
    bool durationCapApplied = false;
    qint64 expectedFrames = 0;
    bool leaveAlone = true;
  };
  static TrimPlan planTrim(qint64 totalFrames, std::optional<qint64> lastLoudFrame,
                           double sampleRate, double expectedDuration, double minimumSilence,
                           double padding);
};

}  // namespace ondara::core
