#pragma once
// Writes an audio file the application has to a chosen destination as WAV (a copy), MP3 or M4A
// (transcoded by an ffmpeg found at run time), optionally with tags and chapters. Every export
// writes a temporary file beside the destination and renames it over the destination on
// success, so a failed export leaves the earlier file whole. Blocking: run it off the main
// thread. At most one transcoder runs per service. An M4A export whose ffmpeg route fails in any
// way goes on to the system converter afconvert, whose outcome it reports; Linux normally has
// none, so such an export ends in ffmpegUnavailable.

#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/export/audio_export_format.hpp"

namespace ondara::core {

class ChildProcess;

struct AudioExportChapterMetadata {
  QString title;
  double startSeconds = 0;
  double endSeconds = 0;

  bool operator==(const AudioExportChapterMetadata&) const = default;
};

struct AudioExportMetadata {
  std::optional<QString> title;
  std::optional<QString> album;
  std::optional<QString> artist;
  std::optional<QString> genre;
  std::optional<QString> comment;
  QList<AudioExportChapterMetadata> chapters;

  bool hasContent() const;
};

// exportFailed: a transcoder ended with a non-zero status (its error output, trimmed; none when
// it was not UTF-8); sourceMissing: no file at the source; ffmpegUnavailable: no transcoder could
// be used; sameFile: the destination is the source itself.
class AudioExportError : public std::runtime_error {
 public:
  enum class Kind { exportFailed, sourceMissing, ffmpegUnavailable, sameFile };
  AudioExportError(Kind kind, std::optional<QString> details = std::nullopt);
  Kind kind() const { return kind_; }
  const std::optional<QString>& details() const { return details_; }

 private:
  Kind kind_;
  std::optional<QString> details_;
};

class AudioExportService {
 public:
  // Where the in-bundle copies are looked for and what PATH is; tests point them elsewhere.
  struct Locations {
    std::optional<QString> resourceFolder;
    std::optional<QString> bundleFolder;
    QStringList fixedCandidates{QStringLiteral("/opt/homebrew/bin/ffmpeg"),
                                QStringLiteral("/usr/local/bin/ffmpeg"),
                                QStringLiteral("/usr/bin/ffmpeg")};
    std::optional<QString> path;
    // The system converter M4A falls back to.
    QString afconvert = QStringLiteral("/usr/bin/afconvert");
    // The folder of the ffmpeg metadata files.
    QString temporaryFolder;
  };

  AudioExportService();
  explicit AudioExportService(Locations locations);
  ~AudioExportService();

  // Throws AudioExportError, or std::runtime_error for a file error.
  void exportAudio(const QString& source, const QString& destination, AudioExportFormat format,
                   const std::optional<AudioExportMetadata>& metadata = std::nullopt);

  // The same file: same device and inode.
  static bool isSameFile(const QString& a, const QString& b);
  // The ffmpeg executables to try, in order.
  QStringList ffmpegCandidates() const;
  // The encoder names one executable lists (probed once, then cached).
  std::set<QString> encoders(const QString& executable);
  // The ffmpeg metadata text of `metadata`.
  static QString metadataText(const AudioExportMetadata& metadata);
  static QString escapeMetadataValue(const QString& value);
  // Seconds to whole milliseconds, halves away from zero, negatives as 0.
  static qint64 milliseconds(double seconds);
  // The encoder names of an "-encoders" listing.
  static std::set<QString> parseEncoderListing(const QString& listing);
  // The transcoder arguments.
  static QStringList ffmpegArguments(const QString& source, const std::optional<QString>& metadata,
                                     AudioExportFormat format, const QString& encoder,
                                     const QString& destination);

 private:
  void transcode(const QString& source, const QString& destination, AudioExportFormat format,
                 const std::optional<AudioExportMetadata>& metadata);
  void convertWithAfconvert(const QString& source, const QString& destination);
  // Runs one transcoder as the active one. False when it could not be launched; else its exit
  // status and error output.
  bool runTranscoder(const QString& executable, const QStringList& arguments, int* status,
                     QByteArray* errorOutput);
  void registerTranscode(ChildProcess* process);
  void unregisterTranscode(ChildProcess* process);

  Locations locations_;
  std::mutex ffmpegEncoderCacheLock_;
  std::map<QString, std::set<QString>> ffmpegEncoderCache_;
  std::mutex activeTranscodeLock_;
  ChildProcess* activeTranscodeProcess_ = nullptr;
};

}  // namespace ondara::core
