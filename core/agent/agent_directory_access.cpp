/*
 * Finds, checks and remembers the configuration folder of an agent, and hands it out as a lease
 * that ends access when destroyed. `open` uses the stored bookmark or, without one, the default
 * folder; `remember` checks a chosen folder and stores its bookmark. Both reach the platform
 * through a `Backend` of replaceable functions, and for a bookmarked or chosen folder access is
 * started before the folder is validated.
 */
#include "core/agent/agent_directory_access.hpp"

#include <QDir>
#include <QFileInfo>

#include "core/agent/hermes_paths.hpp"
#include "core/settings/settings.hpp"

namespace ondara::core {
namespace {

using T = OndaraAgentSkillTarget;
using DirectoryErrorCode = OndaraAgentDirectoryError::Code;

[[noreturn]] void raiseDirectoryError(DirectoryErrorCode code) {
  throw OndaraAgentDirectoryError(code);
}

}  // namespace

OndaraAgentDirectoryError::OndaraAgentDirectoryError(DirectoryErrorCode code)
    : code_(code),
      text_(code == DirectoryErrorCode::invalidDirectory ? "agent folder: invalidDirectory"
                                                         : "agent folder: accessUnavailable") {}

OndaraAgentDirectoryLease::OndaraAgentDirectoryLease(QString directory, T target,
                                                     std::function<void()> stop)
    : directory_(std::move(directory)), target_(target), stop_(std::move(stop)) {}

OndaraAgentDirectoryLease::~OndaraAgentDirectoryLease() {
  // The exchange empties `stop_` before the call, so it runs at most once. It is empty for a
  // default folder, where access was never started. A destructor is noexcept by default, so the
  // callback must not throw.
  if (stop_) std::exchange(stop_, nullptr)();
}

// Works on a copy and leaves the caller's environment alone. Only Hermes is pointed at its folder
// by a variable; for Cursor the copy comes back unchanged.
Environment OndaraAgentDirectoryLease::leasedEnvironment(const Environment& environment) const {
  Environment copy = environment;
  if (target_ == T::hermesAgent) copy.insert(QStringLiteral("HERMES_HOME"), directory_);
  return copy;
}

OndaraAgentDirectoryAccess::OndaraAgentDirectoryAccess(T target, UserDefaults& defaults)
    : OndaraAgentDirectoryAccess(target, defaults, defaultBackend(target)) {}

OndaraAgentDirectoryAccess::OndaraAgentDirectoryAccess(T target, UserDefaults& defaults,
                                                       Backend backend)
    : target_(target), defaults_(defaults), backend_(std::move(backend)) {}

bool OndaraAgentDirectoryAccess::supports(T target) {
  return target == T::cursor || target == T::hermesAgent;
}

QString OndaraAgentDirectoryAccess::defaultDirectory(T target, const QString& userHome,
                                                     const Environment& environment) {
  if (target == T::hermesAgent) return OndaraHermesPaths::homeDirectory(userHome, environment);
  return QDir::cleanPath(userHome + QStringLiteral("/.cursor"));
}

QString OndaraAgentDirectoryAccess::bookmarkKey(T target) {
  // For Hermes the key is "agentAPI.hermes.configurationDirectoryBookmark". Changing the word
  // would orphan bookmarks already stored.
  const QString word =
      target == T::hermesAgent ? QStringLiteral("hermes") : agent_targets::rawValue(target);
  return QStringLiteral("agentAPI.") + word + QStringLiteral(".configurationDirectoryBookmark");
}

void OndaraAgentDirectoryAccess::validateDirectory(T target, const QString& directory) {
  const QFileInfo folder(directory);
  if (!folder.isDir() || !folder.isWritable() || !folder.isReadable()) {
    raiseDirectoryError(DirectoryErrorCode::invalidDirectory);
  }
  const QString marker =
      target == T::hermesAgent ? QStringLiteral("config.yaml") : QStringLiteral("mcp.json");
  const QFileInfo file(QDir(directory).filePath(marker));
  // A Cursor folder may lack mcp.json, but only if it is itself named ".cursor". `exists()` is
  // false for a dangling link, so the link test keeps one from passing as a missing file. Cleaning
  // turns "/home/u/.cursor/" into "/home/u/.cursor"; with the trailing slash the last section
  // would be empty.
  if (target == T::cursor && !file.exists() && !file.isSymLink() &&
      QDir::cleanPath(directory).section(QLatin1Char('/'), -1) == QLatin1String(".cursor")) {
    return;
  }
  if (!file.isFile() || !file.isReadable()) {
    raiseDirectoryError(DirectoryErrorCode::invalidDirectory);
  }
}

// Here a bookmark is simply the path in UTF-8: it is never stale, starting always succeeds and
// stopping does nothing.
OndaraAgentDirectoryAccess::Backend OndaraAgentDirectoryAccess::defaultBackend(T target) {
  Backend backend;
  backend.create = [](const QString& directory) { return directory.toUtf8(); };
  backend.resolve = [](const QByteArray& bookmark) {
    return Resolved{QString::fromUtf8(bookmark), false};
  };
  backend.start = [](const QString&) { return true; };
  backend.stop = [](const QString&) {};
  backend.validate = [target](const QString& directory) { validateDirectory(target, directory); };
  return backend;
}

std::unique_ptr<OndaraAgentDirectoryLease> OndaraAgentDirectoryAccess::open(
    const QString& userHome, const Environment& environment) const {
  if (!supports(target_)) raiseDirectoryError(DirectoryErrorCode::accessUnavailable);
  const QString key = bookmarkKey(target_);
  const QVariant stored = defaults_.value(key);
  // Nothing stored is no error: an unusable default folder gives a null lease, which callers must
  // check for. Failures with a stored bookmark throw instead.
  if (!stored.isValid() || stored.isNull()) {
    const QString fallback = defaultDirectory(target_, userHome, environment);
    try {
      backend_.validate(fallback);
    } catch (const std::exception&) {
      return nullptr;
    }
    return std::make_unique<OndaraAgentDirectoryLease>(fallback, target_, nullptr);
  }
  // The store keeps a bookmark as text; only a text or bytes value is one.
  QByteArray bookmark;
  if (stored.typeId() == QMetaType::QString) {
    bookmark = stored.toString().toUtf8();
  } else if (stored.typeId() == QMetaType::QByteArray) {
    bookmark = stored.toByteArray();
  } else {
    raiseDirectoryError(DirectoryErrorCode::accessUnavailable);
  }
  Resolved resolved;
  try {
    resolved = backend_.resolve(bookmark);
  } catch (const std::exception&) {
    raiseDirectoryError(DirectoryErrorCode::accessUnavailable);
  }
  if (!backend_.start(resolved.directory)) {
    raiseDirectoryError(DirectoryErrorCode::accessUnavailable);
  }
  // The lease may outlive this object, so its callback holds a copy of the backend rather than
  // `this`.
  const Backend backend = backend_;
  auto lease = std::make_unique<OndaraAgentDirectoryLease>(
      resolved.directory, target_,
      [backend, directory = resolved.directory] { backend.stop(directory); });
  try {
    backend_.validate(resolved.directory);
    // A stale bookmark is renewed only after the folder has passed validation and while access is
    // still open.
    if (resolved.stale)
      defaults_.setValue(key, QString::fromUtf8(backend_.create(resolved.directory)));
  } catch (const std::exception&) {
    // Ends access before the error is raised. Whatever failed above, even an invalid folder,
    // reaches the caller as `accessUnavailable`.
    lease.reset();
    raiseDirectoryError(DirectoryErrorCode::accessUnavailable);
  }
  return lease;
}

std::unique_ptr<OndaraAgentDirectoryLease> OndaraAgentDirectoryAccess::remember(
    const QString& directory) const {
  // The support test comes first, so access is never started for an unsupported target.
  if (!supports(target_) || !backend_.start(directory)) {
    raiseDirectoryError(DirectoryErrorCode::accessUnavailable);
  }
  const Backend backend = backend_;
  auto lease = std::make_unique<OndaraAgentDirectoryLease>(
      directory, target_, [backend, directory] { backend.stop(directory); });
  backend_.validate(directory);  // the lease stops access when this throws
  // Reached only after validation, so a rejected folder leaves the earlier bookmark in place.
  // Unlike in `open`, the validation error reaches the caller unchanged.
  const QByteArray bookmark = backend_.create(directory);
  defaults_.setValue(bookmarkKey(target_), QString::fromUtf8(bookmark));
  return lease;
}

}  // namespace ondara::core
