/*
 * Turns a source audio file into a finished file at the destination, going through a scratch file
 * whose rename is the last step. WAV is copied, while MP3 and M4A go to transcode, which picks an
 * ffmpeg by its encoders, writes a metadata file if needed and launches the process through
 * runTranscoder. M4A has a second route, convertWithAfconvert, over the same runner. Failures that
 * remain reach exportAudio as exceptions; it removes the scratch file and passes them on. One lock
 * guards the encoder cache, another the pointer to the active transcoder.
 */
#include "core/export/audio_export_service.hpp"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/engine_control/launch_plan.hpp"
#include "core/support/child_process.hpp"

namespace ondara::core {
namespace {

// The conversion runs when the result is assigned to `text`, so hasError may be asked only after
// that. Stateless makes a sequence cut off at the end of `bytes` an error instead of something
// held back for a next call.
std::optional<QString> decodedUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// A failed transcoder's error output, trimmed; none when it is not UTF-8.
std::optional<QString> details(const QByteArray& errorOutput) {
  std::optional<QString> text = decodedUtf8(errorOutput);
  if (text) *text = text->trimmed();
  return text;
}

// A short scratch name beside the destination that keeps the format's extension, so that ffmpeg
// picks the container from it; short, so that any destination name that fits fits it too.
QString scratchBeside(const QString& destination, AudioExportFormat format) {
  const QFileInfo info(destination);
  // Staying in the destination's folder keeps the later rename within one file system. Id128 gives
  // 32 hex digits without dashes, so the name has 8 + 32 + 4 = 44 characters.
  return info.absolutePath() + QStringLiteral("/.ondara-") +
         QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char('.') + rawValue(format);
}

}  // namespace

// stat follows symbolic links, so a symbolic or hard link to the source counts as the source. A
// destination that does not exist yet fails its stat and gives false, the normal case of a new
// file.
bool AudioExportService::isSameFile(const QString& a, const QString& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool AudioExportMetadata::hasContent() const {
  for (const std::optional<QString>* text : {&title, &album, &artist, &genre, &comment}) {
    if (*text && !(*text)->isEmpty()) return true;
  }
  return !chapters.isEmpty();
}

AudioExportError::AudioExportError(Kind kind, std::optional<QString> details)
    : std::runtime_error(kind == Kind::exportFailed        ? "The audio transcode failed."
                         : kind == Kind::sourceMissing     ? "The source audio file is missing."
                         : kind == Kind::ffmpegUnavailable ? "No usable ffmpeg was found."
                                                           : "The destination is the source."),
      kind_(kind),
      details_(std::move(details)) {}

AudioExportService::AudioExportService() {
  const BundleLocation bundle = BundleLocation::main();
  if (!bundle.resourceFolder.isEmpty()) locations_.resourceFolder = bundle.resourceFolder;
  if (!bundle.bundlePath.isEmpty()) locations_.bundleFolder = bundle.bundlePath;
  locations_.path = qEnvironmentVariableIsSet("PATH")
                        ? std::optional<QString>(qEnvironmentVariable("PATH"))
                        : std::nullopt;
  locations_.temporaryFolder = QDir::tempPath();
}

AudioExportService::AudioExportService(Locations locations) : locations_(std::move(locations)) {
  // An empty folder would put the metadata files at the file system root, since transcode appends
  // a name that begins with a slash.
  if (locations_.temporaryFolder.isEmpty()) locations_.temporaryFolder = QDir::tempPath();
}

AudioExportService::~AudioExportService() = default;

// Executable bundled copies, if there are any, are the whole answer; the fixed paths and PATH
// count only without them. A repeated path keeps its first place: with the default fixed list,
// PATH "/usr/bin:bin:/opt/x" can add only /opt/x/ffmpeg.
QStringList AudioExportService::ffmpegCandidates() const {
  QStringList bundled;
  if (locations_.resourceFolder) {
    bundled << *locations_.resourceFolder + QStringLiteral("/Sidecar/bin/ffmpeg");
  }
  if (locations_.bundleFolder) {
    bundled << *locations_.bundleFolder + QStringLiteral("/Contents/Resources/Sidecar/bin/ffmpeg");
  }
  QStringList candidates;
  for (const QString& path : bundled) {
    if (ChildProcess::isExecutableFile(path) && !candidates.contains(path)) candidates << path;
  }
  if (!candidates.isEmpty()) return candidates;
  QStringList listed = locations_.fixedCandidates;
  if (locations_.path) {
    for (const QString& folder : locations_.path->split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
      // A relative entry would run whatever ffmpeg the current folder holds, a program nobody
      // chose (an untrusted search path); only absolute entries are searched.
      if (folder.startsWith(QLatin1Char('/'))) listed << folder + QStringLiteral("/ffmpeg");
    }
  }
  for (const QString& path : listed) {
    if (ChildProcess::isExecutableFile(path) && !candidates.contains(path)) candidates << path;
  }
  return candidates;
}

std::set<QString> AudioExportService::parseEncoderListing(const QString& listing) {
  static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  std::set<QString> names;
  for (const QString& line : listing.split(lineBreaks, Qt::SkipEmptyParts)) {
    const QStringList tokens = line.split(spaces, Qt::SkipEmptyParts);
    // Encoder rows start with a six-character flag column, then the name: " A....D aac  AAC" gives
    // aac. One-word headings drop out, while a legend row such as " A..... = Audio" adds "=", a
    // name transcode does not look up.
    if (tokens.size() >= 2 && tokens[0].size() == 6) names.insert(tokens[1]);
  }
  return names;
}

// The lock is released while the probe runs, so a slow ffmpeg does not block other lookups; two
// threads may then probe the same executable, and the later result replaces the earlier.
std::set<QString> AudioExportService::encoders(const QString& executable) {
  {
    std::lock_guard lock(ffmpegEncoderCacheLock_);
    if (auto found = ffmpegEncoderCache_.find(executable); found != ffmpegEncoderCache_.end()) {
      return found->second;
    }
  }
  std::set<QString> names;
  ChildProcess probe(executable, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")},
                     {true, true});
  if (probe.start()) {
    probe.wait();
    QStringList texts;
    if (auto out = decodedUtf8(probe.standardOutput())) texts << *out;
    if (auto err = decodedUtf8(probe.standardError())) texts << *err;
    names = parseEncoderListing(texts.join(QLatin1Char('\n')));
  }
  // A probe that did not start is stored as an empty set, so transcode passes over that executable
  // for the life of this service.
  std::lock_guard lock(ffmpegEncoderCacheLock_);
  ffmpegEncoderCache_[executable] = names;
  return names;
}

QString AudioExportService::escapeMetadataValue(const QString& value) {
  QString escaped;
  escaped.reserve(value.size());
  for (QChar character : value) {
    // These four have a meaning in the ffmpeg metadata format: "a=b;c" is written as "a\=b\;c".
    if (character == u'=' || character == u';' || character == u'#' || character == u'\\') {
      escaped += QLatin1Char('\\');
      escaped += character;
    } else if (character == u'\n') {
      escaped += QStringLiteral("\\n");
    } else if (character != u'\r') {
      escaped += character;
    }
  }
  return escaped;
}

qint64 AudioExportService::milliseconds(double seconds) {
  const double value = std::round(seconds * 1000.0);
  // Written as a negation so that NaN ends here too and gives 0.
  if (!(value > 0)) return 0;
  // Converting a double beyond qint64's range, which ends near 9.22e18, is undefined, so huge
  // values and infinity stop here.
  if (value >= 9.2e18) return std::numeric_limits<qint64>::max();
  return static_cast<qint64>(value);
}

QString AudioExportService::metadataText(const AudioExportMetadata& metadata) {
  // ffmpeg recognises the format by this first line. The tags must come before the chapters,
  // because lines after a [CHAPTER] heading belong to that chapter.
  QStringList lines{QStringLiteral(";FFMETADATA1")};
  const std::pair<const char*, const std::optional<QString>*> tags[] = {
      {"title", &metadata.title},
      {"album", &metadata.album},
      {"artist", &metadata.artist},
      {"genre", &metadata.genre},
      {"comment", &metadata.comment}};
  for (const auto& [key, value] : tags) {
    if (*value && !(*value)->isEmpty()) {
      lines << QString::fromLatin1(key) + QLatin1Char('=') + escapeMetadataValue(**value);
    }
  }
  for (const AudioExportChapterMetadata& chapter : metadata.chapters) {
    // Infinite bounds have no millisecond form: such a chapter is left out.
    if (!(chapter.startSeconds < chapter.endSeconds) || !std::isfinite(chapter.startSeconds) ||
        !std::isfinite(chapter.endSeconds)) {
      continue;
    }
    // The time base makes START and END milliseconds: a chapter from -1 to 2.5 seconds gets
    // START=0 and END=2500.
    lines << QStringLiteral("[CHAPTER]") << QStringLiteral("TIMEBASE=1/1000")
          << QStringLiteral("START=") + QString::number(milliseconds(chapter.startSeconds))
          << QStringLiteral("END=") + QString::number(milliseconds(chapter.endSeconds));
    if (!chapter.title.isEmpty()) {
      lines << QStringLiteral("title=") + escapeMetadataValue(chapter.title);
    }
  }
  return lines.join(QLatin1Char('\n'));
}

// Input 0 is the source and input 1, if present, the metadata file; the map options use these
// numbers, so the order of the -i options matters. -nostdin and -y keep ffmpeg from waiting for an
// answer.
QStringList AudioExportService::ffmpegArguments(const QString& source,
                                                const std::optional<QString>& metadata,
                                                AudioExportFormat format, const QString& encoder,
                                                const QString& destination) {
  QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-i"),
                        source};
  if (metadata) arguments << QStringLiteral("-i") << *metadata;
  arguments << QStringLiteral("-vn") << QStringLiteral("-map") << QStringLiteral("0:a:0");
  if (metadata) {
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("1")
              << QStringLiteral("-map_chapters") << QStringLiteral("1");
  }
  if (format == AudioExportFormat::mp3) {
    arguments << QStringLiteral("-codec:a") << QStringLiteral("libmp3lame")
              << QStringLiteral("-q:a") << QStringLiteral("2");
  } else {
    arguments << QStringLiteral("-codec:a") << encoder << QStringLiteral("-b:a")
              << QStringLiteral("192k");
  }
  arguments << destination;
  return arguments;
}

// The older process is a local of another runTranscoder call. Holding the lock while ending it
// keeps that object alive, because its own unregisterTranscode needs the same lock before the
// object can go out of scope.
void AudioExportService::registerTranscode(ChildProcess* process) {
  std::lock_guard lock(activeTranscodeLock_);
  if (activeTranscodeProcess_ && activeTranscodeProcess_->isRunning()) {
    activeTranscodeProcess_->terminateAndWait();
  }
  activeTranscodeProcess_ = process;
}

void AudioExportService::unregisterTranscode(ChildProcess* process) {
  std::lock_guard lock(activeTranscodeLock_);
  // A newer transcoder may have taken the slot already; its entry must stay.
  if (activeTranscodeProcess_ == process) activeTranscodeProcess_ = nullptr;
}

void AudioExportService::transcode(const QString& source, const QString& destination,
                                   AudioExportFormat format,
                                   const std::optional<AudioExportMetadata>& metadata) {
  std::optional<QString> executable;
  QString encoder = QStringLiteral("libmp3lame");
  // The search is for an encoder, not just for an ffmpeg: a first candidate without libmp3lame is
  // passed over for MP3 yet can still serve M4A, where aac is preferred to aac_at.
  for (const QString& candidate : ffmpegCandidates()) {
    const std::set<QString> names = encoders(candidate);
    if (format == AudioExportFormat::mp3
            ? names.contains(QStringLiteral("libmp3lame"))
            : names.contains(QStringLiteral("aac")) || names.contains(QStringLiteral("aac_at"))) {
      executable = candidate;
      if (format == AudioExportFormat::m4a) {
        encoder = names.contains(QStringLiteral("aac")) ? QStringLiteral("aac")
                                                        : QStringLiteral("aac_at");
      }
      break;
    }
  }
  if (!executable) throw AudioExportError(AudioExportError::Kind::ffmpegUnavailable);

  std::optional<QString> metadataFile;
  if (metadata && metadata->hasContent()) {
    const QString path = locations_.temporaryFolder + QStringLiteral("/ondara-audio-metadata-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".ffmetadata");
    // commit puts the complete text at `path` before ffmpeg is launched. For M4A, an exception
    // here also leads exportAudio to the afconvert route.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(metadataText(*metadata).toUtf8()) < 0 ||
        !file.commit()) {
      throw std::runtime_error("Could not write the metadata file " + path.toStdString());
    }
    metadataFile = path;
  }
  int status = 0;
  QByteArray errorOutput;
  const bool started =
      runTranscoder(*executable, ffmpegArguments(source, metadataFile, format, encoder, destination),
                    &status, &errorOutput);
  if (metadataFile) QFile::remove(*metadataFile);
  if (!started) throw AudioExportError(AudioExportError::Kind::ffmpegUnavailable);
  if (status != 0) throw AudioExportError(AudioExportError::Kind::exportFailed, details(errorOutput));
}

// Takes no metadata, so tags and chapters given to exportAudio do not go along on this route. A
// missing converter and one that fails to launch both end as ffmpegUnavailable.
void AudioExportService::convertWithAfconvert(const QString& source, const QString& destination) {
  const QString& executable = locations_.afconvert;
  if (!ChildProcess::isExecutableFile(executable)) {
    throw AudioExportError(AudioExportError::Kind::ffmpegUnavailable);
  }
  int status = 0;
  QByteArray errorOutput;
  const QStringList arguments{QStringLiteral("-f"), QStringLiteral("m4af"), QStringLiteral("-d"),
                              QStringLiteral("aac"), source, destination};
  if (!runTranscoder(executable, arguments, &status, &errorOutput)) {
    throw AudioExportError(AudioExportError::Kind::ffmpegUnavailable);
  }
  if (status != 0) throw AudioExportError(AudioExportError::Kind::exportFailed, details(errorOutput));
}

// `process` is a local, so it has to leave the active slot before this returns. After a failed
// launch `status` and `errorOutput` keep the caller's values.
bool AudioExportService::runTranscoder(const QString& executable, const QStringList& arguments,
                                       int* status, QByteArray* errorOutput) {
  ChildProcess process(executable, arguments, {false, true});
  registerTranscode(&process);
  const bool started = process.start();
  if (started) *status = process.wait();
  unregisterTranscode(&process);
  if (started) *errorOutput = process.standardError();
  return started;
}

// Both checks come before anything is written. The sameFile one protects the source, which the
// closing rename would otherwise replace with the export. WAV ignores `metadata`.
void AudioExportService::exportAudio(const QString& source, const QString& destination,
                                     AudioExportFormat format,
                                     const std::optional<AudioExportMetadata>& metadata) {
  if (!QFileInfo(source).isFile()) throw AudioExportError(AudioExportError::Kind::sourceMissing);
  if (isSameFile(source, destination)) throw AudioExportError(AudioExportError::Kind::sameFile);
  const QString scratch = scratchBeside(destination, format);
  try {
    if (format == AudioExportFormat::wav) {
      if (!QFile::copy(source, scratch)) {
        throw std::runtime_error("Could not copy the audio to " + destination.toStdString());
      }
    } else if (format == AudioExportFormat::mp3) {
      transcode(source, scratch, format, metadata);
    } else {
      try {
        transcode(source, scratch, format, metadata);
      } catch (const std::exception&) {
        // Whatever went wrong with ffmpeg, the system converter has the last word.
        convertWithAfconvert(source, scratch);
      }
    }
    // POSIX rename replaces an existing destination in one step, where QFile::rename would refuse.
    // If the destination is a folder it fails, and the handler below removes the scratch file.
    if (std::rename(QFile::encodeName(scratch).constData(),
                    QFile::encodeName(destination).constData()) != 0) {
      throw std::runtime_error("Could not write " + destination.toStdString());
    }
  } catch (...) {
    QFile::remove(scratch);
    throw;
  }
}

}  // namespace ondara::core
