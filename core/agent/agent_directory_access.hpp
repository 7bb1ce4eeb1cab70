#pragma once
// Remembered grants of the Cursor and Hermes configuration folders, and the leases through which
// installers reach a granted folder. Without security scopes (Linux) the default backend keeps
// the folder's path as its bookmark.

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/agent/agent_skill_targets.hpp"
#include "core/platform/sandbox_env.hpp"

namespace ondara::core {

class UserDefaults;

class OndaraAgentDirectoryError : public std::exception {
 public:
  enum class Code { invalidDirectory, accessUnavailable };
  explicit OndaraAgentDirectoryError(Code code);
  Code code() const { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Code code_;
  std::string text_;
};

// An opened folder; access ends once, when the lease is destroyed.
class OndaraAgentDirectoryLease {
 public:
  OndaraAgentDirectoryLease(QString directory, OndaraAgentSkillTarget target,
                            std::function<void()> stop);
  ~OndaraAgentDirectoryLease();
  OndaraAgentDirectoryLease(const OndaraAgentDirectoryLease&) = delete;
  OndaraAgentDirectoryLease& operator=(const OndaraAgentDirectoryLease&) = delete;

  const QString& directory() const { return directory_; }
  OndaraAgentSkillTarget target() const { return target_; }

  // Runs `operation` with a copy of `environment`, in which a Hermes lease sets HERMES_HOME to
  // its folder. The operation's result and failures pass through.
  template <typename Operation>
  auto perform(const Environment& environment, Operation&& operation) const {
    return std::forward<Operation>(operation)(leasedEnvironment(environment));
  }
  Environment leasedEnvironment(const Environment& environment) const;

 private:
  QString directory_;
  OndaraAgentSkillTarget target_;
  std::function<void()> stop_;
};

class OndaraAgentDirectoryAccess {
 public:
  struct Resolved {
    QString directory;
    bool stale = false;
  };
  struct Backend {
    std::function<QByteArray(const QString&)> create;
    std::function<Resolved(const QByteArray&)> resolve;
    std::function<bool(const QString&)> start;
    std::function<void(const QString&)> stop;
    std::function<void(const QString&)> validate;  // throws invalidDirectory
  };

  OndaraAgentDirectoryAccess(OndaraAgentSkillTarget target, UserDefaults& defaults);
  OndaraAgentDirectoryAccess(OndaraAgentSkillTarget target, UserDefaults& defaults,
                             Backend backend);

  // Cursor and Hermes.
  static bool supports(OndaraAgentSkillTarget target);
  static QString defaultDirectory(OndaraAgentSkillTarget target, const QString& userHome,
                                  const Environment& environment);
  // "agentAPI.cursor.configurationDirectoryBookmark" or "agentAPI.hermes...".
  static QString bookmarkKey(OndaraAgentSkillTarget target);
  // The path as bookmark, start always granted, never stale, the folder checked for `target`.
  static Backend defaultBackend(OndaraAgentSkillTarget target);
  // Throws invalidDirectory unless `directory` is a readable, writable configuration folder of
  // `target`.
  static void validateDirectory(OndaraAgentSkillTarget target, const QString& directory);

  // A lease on the stored grant, else on the default folder when it is valid, else none.
  std::unique_ptr<OndaraAgentDirectoryLease> open(const QString& userHome,
                                                  const Environment& environment) const;
  // Stores a grant of the folder the user chose and returns a lease on it.
  std::unique_ptr<OndaraAgentDirectoryLease> remember(const QString& directory) const;

 private:
  OndaraAgentSkillTarget target_;
  UserDefaults& defaults_;
  Backend backend_;
};

}  // namespace ondara::core
