/*
 * Locates the packaged skill, reads packaged and installed versions, and installs or removes the
 * skill folder. An install builds a complete copy in a staging folder beside the destination, adds
 * the local configuration there, renames an existing folder to a backup name and then renames the
 * staging folder into place, so a half-copied skill never stands at the destination. The same
 * ownership test guards both replacing and removing. File helpers answer with an optional text in
 * which nothing means success, and install and uninstall turn such a text into an exception. No
 * state is kept between calls; each one reads the disk again.
 */
#include "core/agent/agent_skill_installer.hpp"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/api/json_codec.hpp"
#include "core/engine_client/local_key.hpp"
#include "core/support/atomic_file.hpp"
#include "core/support/uuid_text.hpp"
#include "core/text/unicode.hpp"

namespace ondara::core {

namespace {

using Json = nlohmann::json;
using Installer = OndaraAgentSkillInstaller;
using InstallerErrorCode = OndaraAgentSkillInstallerError::Code;

// Adds the slash only when it is missing, because `bundle` may be the resource root: ":/" and
// "SKILL.md" give ":/SKILL.md".
QString joinPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A folder of that name does not count, but a symbolic link to a file does.
bool fileExists(const QString& folder, const char* name) {
  return QFileInfo(joinPath(folder, QString::fromLatin1(name))).isFile();
}

// Nothing means the file could not be opened; an empty file gives an empty array instead.
std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// The first piece of a UTF-8 file between Unicode white space and line breaks (every one of
// which lies in the Basic Multilingual Plane, so UTF-16 units suffice).
std::optional<QString> firstPiece(const QString& path) {
  const auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  const QString content = QString::fromUtf8(*bytes);
  const auto space = [](QChar c) { return text::isWhitespaceOrNewline(c.unicode()); };
  const auto begin = std::find_if_not(content.cbegin(), content.cend(), space);
  // A file of white space alone has no piece, so callers go on to their next source. For "\n 1.2.0
  // beta" the result is "1.2.0".
  if (begin == content.cend()) return std::nullopt;
  return QString(begin, std::find_if(begin, content.cend(), space) - begin);
}

// Trims white space other than line breaks.
QString trimBlanks(const QString& text) {
  // The kept range is [begin, end). A text of blanks alone leaves begin equal to end and gives an
  // empty string.
  qsizetype begin = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) {
    return text::isWhitespaceOrNewline(c.unicode()) && !text::isLineBreak(c.unicode());
  };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// Starts from an empty environment, so lookups in the result see just the entries passed in, not
// the variables of the running process.
QProcessEnvironment toProcessEnvironment(const Environment& environment) {
  QProcessEnvironment result;
  for (auto it = environment.begin(); it != environment.end(); ++it) {
    result.insert(it.key(), it.value());
  }
  return result;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Copies the folder `from` (a file folder or a resource folder) to the new folder `to`.
std::optional<QString> copyFolder(const QString& from, const QString& to) {
  // On failure the files copied so far stay in `to`; the caller has to remove them, as install
  // does through `fail`.
  if (!QDir().mkpath(to)) return QStringLiteral("Could not create the folder %1.").arg(to);
  // Folders are listed as well as files so that empty ones are copied too, and Hidden keeps dot
  // files from being left out.
  QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  const QDir source(from);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString target = joinPath(to, source.relativeFilePath(path));
    if (info.isDir()) {
      if (!QDir().mkpath(target))
        return QStringLiteral("Could not create the folder %1.").arg(target);
      continue;
    }
    QFile file(path);
    // QFile::copy does not overwrite, so `to` has to be a fresh folder; an existing target file
    // ends the copy with an error.
    if (!file.copy(target)) {
      return QStringLiteral("Could not copy %1 to %2: %3").arg(path, target, file.errorString());
    }
    // The copy takes over the source's permissions, and files in Qt resources are read-only.
    // Without the owner's write bit the installed files could not be edited in place.
    QFile::setPermissions(
        target, QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
  }
  return std::nullopt;
}

// Removes `path` and what it holds; a symbolic link is removed itself, never what it points to
// (QDir::removeRecursively would empty the link's target). Answers the failure's description.
std::optional<QString> removeTree(const QString& path) {
  // A path that does not exist is no error here, so clean-up may run on a folder that was already
  // moved or never created.
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(path.toStdString()), error);
  if (!error) return std::nullopt;
  return QString::fromStdString(error.message());
}

// The result is dropped, so a failed clean-up neither replaces the error being reported nor turns
// a finished install into a failure.
void removeQuietly(const QString& folder) {
  if (!folder.isEmpty()) removeTree(folder);
}

std::optional<QString> skillFolderCandidate(const QString& bundle) {
  // Candidates in order; the first holding SKILL.md decides.
  QStringList candidates{joinPath(bundle, QString::fromLatin1(Installer::resourceFolder)),
                         joinPath(bundle, QString::fromLatin1(Installer::skillFolderName))};
  // Fallback for a bundle with another layout: every folder below it that holds a SKILL.md becomes
  // a candidate, after the two fixed places.
  QDirIterator it(bundle, {QString::fromLatin1(Installer::skillFileName)}, QDir::Files,
                  QDirIterator::Subdirectories);
  QStringList found;
  while (it.hasNext()) found.append(QFileInfo(it.next()).absolutePath());
  // Directory listings have no fixed order; sorting makes the choice among several folders the
  // same on each run.
  found.sort();
  candidates.append(found);
  for (const QString& candidate : candidates) {
    if (fileExists(candidate, Installer::skillFileName)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

OndaraAgentSkillInstallerError::OndaraAgentSkillInstallerError(
    InstallerErrorCode code, QString message, std::optional<OndaraAgentSkillTarget> target)
    : code_(code), message_(std::move(message)), target_(target) {
  // The text is built once here because what() may not throw and returns a pointer into text_. It
  // reads message_, since the parameter has already been moved from.
  switch (code_) {
    case InstallerErrorCode::agentRuntimeNotFound:
      text_ = "The agent tool is not installed on this computer.";
      break;
    case InstallerErrorCode::installDirectoryUnavailable:
      text_ = "The skills folder is unavailable: " + message_.toStdString();
      break;
    case InstallerErrorCode::fileOperationFailed:
      text_ = "The skill files could not be changed: " + message_.toStdString();
      break;
    case InstallerErrorCode::bundledSkillNotFound:
      text_ = "The application's agent skill was not found.";
      break;
  }
}

// The JSON object keeps its keys sorted, so the order of these assignments does not affect the
// output. An absent optional leaves its key out instead of writing null, and decode reads both as
// absent.
QByteArray OndaraAgentSkillLocalConfig::encode() const {
  Json object = Json::object();
  object["base_url"] = baseURL.toStdString();
  object["installed_at"] = installedAt.toStdString();
  object["skill_version"] = skillVersion.toStdString();
  if (speechLongTextCrossfadeMilliseconds) {
    object["speech_long_text_crossfade_milliseconds"] = *speechLongTextCrossfadeMilliseconds;
  }
  if (speechLongTextMaxChunkCharacters) {
    object["speech_long_text_max_chunk_characters"] = *speechLongTextMaxChunkCharacters;
  }
  if (speechLongTextNormalizeAudio) {
    object["speech_long_text_normalize_audio"] = *speechLongTextNormalizeAudio;
  }
  if (stateDirectory) object["state_dir"] = stateDirectory->toStdString();
  // A "/" can only occur inside strings, so escaping every one is exact.
  QByteArray text = QByteArray::fromStdString(object.dump(2));
  // A base address of "host/api" is written as "host\/api"; a JSON parser reads both forms as the
  // same text.
  text.replace("/", "\\/");
  text.append('\n');
  return text;
}

std::optional<OndaraAgentSkillLocalConfig> OndaraAgentSkillLocalConfig::decode(
    const QByteArray& bytes) {
  // With exceptions turned off, malformed input gives a discarded value, which is not an object
  // and so is caught by the next check.
  const Json object = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!object.is_object()) return std::nullopt;
  OndaraAgentSkillLocalConfig config;
  // Used for required keys: missing, null and wrongly typed values all return false. An empty
  // string passes, which is why installedVersion tests for it separately.
  const auto text = [&](const char* key, QString& into) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    into = QString::fromStdString(it->get<std::string>());
    return true;
  };
  if (!text("base_url", config.baseURL) || !text("installed_at", config.installedAt) ||
      !text("skill_version", config.skillVersion)) {
    return std::nullopt;
  }
  const auto integer = [&](const char* key, std::optional<qint64>& into) {
    const auto it = object.find(key);
    // True means "acceptable", not "found": an absent or null number leaves `into` empty and
    // decoding goes on.
    if (it == object.end() || it->is_null()) return true;
    // An integral float (40.0) is an integer too.
    try {
      into = codec::Value(*it, key).asInt();
    } catch (const codec::DecodeError&) {
      return false;
    }
    return true;
  };
  if (!integer("speech_long_text_crossfade_milliseconds",
               config.speechLongTextCrossfadeMilliseconds) ||
      !integer("speech_long_text_max_chunk_characters", config.speechLongTextMaxChunkCharacters)) {
    return std::nullopt;
  }
  if (const auto it = object.find("speech_long_text_normalize_audio");
      it != object.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    config.speechLongTextNormalizeAudio = it->get<bool>();
  }
  if (const auto it = object.find("state_dir"); it != object.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    config.stateDirectory = QString::fromStdString(it->get<std::string>());
  }
  return config;
}

OndaraAgentSkillFileManager OndaraAgentSkillFileManager::standard() {
  // std::rename moves a folder in one step and moves a symbolic link itself, but it fails across
  // file systems. That is why install puts its staging and backup folders in the destination's own
  // parent.
  return {[](const QString& from, const QString& to) -> std::optional<QString> {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
      return std::nullopt;
    }
    // errno is saved first, because building the message may change it.
    const int error = errno;
    return QStringLiteral("Could not move %1 to %2: %3").arg(from, to, errnoText(error));
  }};
}

std::optional<QString> Installer::bundledSkillDirectory(const QString& bundle) {
  const auto candidate = skillFolderCandidate(bundle);
  if (!candidate) return std::nullopt;
  // SKILL.md is enough in a folder named "ondara". Under another name the version and reference
  // files must be there too, so an unrelated skill in the bundle is not taken for this one. A
  // refused candidate ends the search.
  const bool usable =
      QFileInfo(*candidate).fileName() == QLatin1String(skillFolderName) ||
      (fileExists(*candidate, versionFileName) && fileExists(*candidate, referenceFileName));
  if (!usable) return std::nullopt;
  return candidate;
}

QString Installer::bundledVersion(const QString& bundle) {
  const auto folder = bundledSkillDirectory(bundle);
  if (!folder) return QString::fromLatin1(fallbackVersion);
  // A missing or blank version file also ends in the fallback, which keeps the result from being
  // empty.
  return firstPiece(joinPath(*folder, QString::fromLatin1(versionFileName)))
      .value_or(QString::fromLatin1(fallbackVersion));
}

bool Installer::isSkillInstalled(const QString& skillDirectory) {
  return fileExists(skillDirectory, skillFileName);
}

namespace {

// The text after the first "ondara-skill-version:" line of the folder's SKILL.md (maybe empty),
// or none when the file or the line is missing.
std::optional<QString> skillFileVersionLine(const QString& skillDirectory) {
  const auto bytes = readFile(joinPath(skillDirectory, QString::fromLatin1(Installer::skillFileName)));
  if (!bytes) return std::nullopt;
  for (const QString& line : text::splitOnLineBreaks(QString::fromUtf8(*bytes))) {
    const QString trimmed = trimBlanks(line);
    if (!trimmed.startsWith(QLatin1String(Installer::versionLinePrefix))) continue;
    // The first colon is the one in the prefix, so later colons stay in the value:
    // "ondara-skill-version: 2:1" gives "2:1". The first matching line decides, even when nothing
    // follows its colon.
    return trimBlanks(trimmed.mid(trimmed.indexOf(QLatin1Char(':')) + 1));
  }
  return std::nullopt;
}

}  // namespace

// One marker is enough. A version line without a version still proves ownership here, although
// installedVersion passes over it. Links are followed, so a link to such a folder counts as well.
bool Installer::isOwnSkillDirectory(const QString& skillDirectory) {
  return QFileInfo(skillDirectory).isDir() && (fileExists(skillDirectory, localConfigFileName) ||
                                               fileExists(skillDirectory, versionFileName) ||
                                               skillFileVersionLine(skillDirectory).has_value());
}

// Without SKILL.md nothing is installed, whatever else the folder holds. After that the sources
// are tried in order: local file, version file, version line. An undecodable local file or an
// empty version in it moves on to the next source.
std::optional<QString> Installer::installedVersion(const QString& skillDirectory) {
  if (!isSkillInstalled(skillDirectory)) return std::nullopt;
  if (const auto bytes =
          readFile(joinPath(skillDirectory, QString::fromLatin1(localConfigFileName)))) {
    if (const auto config = OndaraAgentSkillLocalConfig::decode(*bytes);
        config && !config->skillVersion.isEmpty()) {
      return config->skillVersion;
    }
  }
  if (const auto piece =
          firstPiece(joinPath(skillDirectory, QString::fromLatin1(versionFileName)))) {
    return piece;
  }
  if (const auto version = skillFileVersionLine(skillDirectory); version && !version->isEmpty()) {
    return version;
  }
  // "unknown" differs from a packaged "1.0.0", so needsUpdate() is then true and a reinstall is
  // offered.
  return QString::fromLatin1(unknownVersion);
}

OndaraAgentSkillInstallStatus Installer::installStatus(
    OndaraAgentSkillTarget target, const QString& bundle, const QString& homeDirectory,
    const Environment& environment, const std::optional<QString>& configurationDirectory) {
  OndaraAgentSkillInstallStatus status;
  status.target = target;
  // Finding the destination may throw. The status then carries "unknown" and counts as installed,
  // since just an absent version means "not installed".
  try {
    status.installedVersion = installedVersion(agent_targets::destinationDirectory(
        target, homeDirectory, environment, configurationDirectory));
  } catch (...) {
    status.installedVersion = QString::fromLatin1(unknownVersion);
  }
  status.bundledVersion = bundledVersion(bundle);
  return status;
}

namespace {

OndaraAgentSkillInstallerError notOwnSkill(const QString& destination) {
  return OndaraAgentSkillInstallerError(
      InstallerErrorCode::fileOperationFailed,
      QStringLiteral("The folder %1 is not Ondara's skill; it was left unchanged.")
          .arg(destination));
}

}  // namespace

void Installer::install(OndaraAgentSkillTarget target, const QString& baseURL,
                        const QString& bundle, const SpeechDefaultsResponse& speechDefaults,
                        const QString& homeDirectory, const Environment& environment,
                        const std::optional<QString>& configurationDirectory,
                        const OndaraAgentSkillFileManager& fileManager) {
  // The tool and the packaged skill are checked before anything is written, so either failure
  // leaves the disk as it was.
  if (!agent_targets::isRuntimeInstalled(target, homeDirectory, environment, configurationDirectory,
                                         true)) {
    throw OndaraAgentSkillInstallerError(InstallerErrorCode::agentRuntimeNotFound, QString(),
                                         target);
  }
  const auto source = bundledSkillDirectory(bundle);
  if (!source) {
    throw OndaraAgentSkillInstallerError(InstallerErrorCode::bundledSkillNotFound, QString());
  }

  const QString destination = agent_targets::destinationDirectory(
      target, homeDirectory, environment, configurationDirectory);
  const QString parent = QFileInfo(destination).absolutePath();
  // Kept on purpose: a folder of that name that this installer did not write (no local file, no
  // version file, no version line in SKILL.md) is refused, never replaced, because moving it aside
  // and deleting the backup would destroy the user's own files. An empty one holds nothing to
  // lose.
  const bool destinationExists =
      QFileInfo(destination).exists() || QFileInfo(destination).isSymLink();
  // QFileInfo follows links, so links are tested for separately: a dangling link counts as
  // existing, and a link to an empty folder does not count as empty. Both go on to the ownership
  // test and are refused for lack of a marker. Hidden and System make dot files and broken links
  // count as content.
  const bool emptyFolder = !QFileInfo(destination).isSymLink() && QFileInfo(destination).isDir() &&
                           QDir(destination).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                     QDir::Hidden | QDir::System);
  if (destinationExists && !emptyFolder && !isOwnSkillDirectory(destination)) {
    throw notOwnSkill(destination);
  }
  {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(parent.toStdString()), error);
    // Makes sure that something other than a folder at the parent path is reported as an error.
    if (!error && !QFileInfo(parent).isDir()) error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
      throw OndaraAgentSkillInstallerError(InstallerErrorCode::installDirectoryUnavailable,
                                           QString::fromStdString(error.message()));
    }
  }

  OndaraAgentSkillLocalConfig config;
  // Slashes are cut at both ends and kept inside: "//host/api/" becomes "host/api".
  QString base = baseURL;
  while (base.startsWith(QLatin1Char('/'))) base.remove(0, 1);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  config.baseURL = base;
  config.installedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  // The same call supplies the version that installStatus compares with, so a fresh install from
  // this bundle does not ask for an update.
  config.skillVersion = bundledVersion(bundle);
  config.speechLongTextCrossfadeMilliseconds = speechDefaults.autoSegmentCrossfadeMilliseconds;
  config.speechLongTextMaxChunkCharacters = speechDefaults.autoSegmentMaxChunkCharacters;
  config.speechLongTextNormalizeAudio = speechDefaults.autoSegmentNormalizeAudio;
  config.stateDirectory = OndaraLocalKey::stateDirectory(toProcessEnvironment(environment));

  // A new UUID in each name keeps a run from colliding with folders left by an earlier one.
  const QString staging = joinPath(parent, QString::fromLatin1(stagingPrefix) + newUpperCaseUuid());
  const QString backup = joinPath(parent, QString::fromLatin1(backupPrefix) + newUpperCaseUuid());
  // Always throws, so the code after a call to it runs only when the step succeeded.
  const auto fail = [&](const QString& message) {
    removeQuietly(staging);
    throw OndaraAgentSkillInstallerError(InstallerErrorCode::fileOperationFailed, message);
  };

  if (const auto error = copyFolder(*source, staging)) fail(*error);
  try {
    // Written into the staging folder, so the configuration arrives in the same move as the skill
    // and marks the folder as ours for later installs and removals.
    writeAtomicFile(joinPath(staging, QString::fromLatin1(localConfigFileName)), config.encode());
  } catch (const std::exception& error) {
    fail(QString::fromLocal8Bit(error.what()));
  }
  bool movedAside = false;
  if (destinationExists) {
    // Until this move the destination is untouched. An empty folder is moved aside in the same
    // way.
    if (const auto error = fileManager.moveItem(destination, backup)) fail(*error);
    movedAside = true;
  }
  if (const auto error = fileManager.moveItem(staging, destination)) {
    QString message = *error;
    if (movedAside) {
      // moveItem answers with a text on failure, so this branch means that putting the old folder
      // back failed too. Only then does the message name the backup, which `fail` does not delete.
      if (fileManager.moveItem(backup, destination)) {
        message += QStringLiteral(" The earlier copy is kept in %1.").arg(backup);
      }
    }
    fail(message);
  }
  removeQuietly(staging);
  // The backup goes last, once the new folder is in place; before that it is the only copy of the
  // old skill.
  if (movedAside) removeQuietly(backup);
}

void Installer::uninstall(OndaraAgentSkillTarget target, const QString& homeDirectory,
                          const Environment& environment,
                          const std::optional<QString>& configurationDirectory) {
  const QString destination = agent_targets::destinationDirectory(
      target, homeDirectory, environment, configurationDirectory);
  // A folder without SKILL.md is left alone without an error, so a second uninstall does nothing.
  if (!isSkillInstalled(destination)) return;
  // Kept on purpose: a skill folder that this installer did not write is refused, as install
  // does, because removing it would destroy the user's own skill files.
  if (!isOwnSkillDirectory(destination)) throw notOwnSkill(destination);
  if (const auto error = removeTree(destination)) {
    throw OndaraAgentSkillInstallerError(InstallerErrorCode::fileOperationFailed, *error);
  }
}

}  // namespace ondara::core
