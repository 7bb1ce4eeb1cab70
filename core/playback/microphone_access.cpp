/*
 * Answers whether a microphone can be used by asking the audio capture for an input, and opens the
 * desktop's sound settings. Opening runs in two steps: a search of PATH picks one installed tool,
 * then that tool is spawned as a separate process with cleaned signals, environment and standard
 * streams. The factory at the end hands out the access object, which refers to the capture it was
 * given, so the capture must outlive it.
 */
#include "core/playback/microphone_access.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <thread>
#include <vector>

#include "core/playback/audio_capture.hpp"
#include "core/support/child_process.hpp"
#include "core/support/spawn.hpp"

extern char** environ;

namespace ondara::core {

namespace {

class CaptureMicrophoneAccess final : public MicrophoneAccess {
 public:
  explicit CaptureMicrophoneAccess(AudioCapture& capture) : capture_(capture) {}

  MicrophoneAuthorization authorizationStatus() const override {
    return capture_.hasInput(AudioCaptureSource::microphone) ? MicrophoneAuthorization::authorized
                                                             : MicrophoneAuthorization::unknown;
  }

  // No dialog is shown and nothing is awaited: the coroutine reads the status once and completes
  // with it.
  QCoro::Task<bool> requestAccess() override {
    co_return authorizationStatus() == MicrophoneAuthorization::authorized;
  }

  bool openSettings() override {
    const std::optional<SoundSettingsTool> tool =
        findSoundSettingsTool(qEnvironmentVariable("PATH"));
    return tool && launchSoundSettingsTool(*tool);
  }

 private:
  AudioCapture& capture_;
};

}  // namespace

std::optional<SoundSettingsTool> findSoundSettingsTool(const QString& searchPath) {
  const SoundSettingsTool candidates[] = {
      {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
      {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
      {QStringLiteral("pavucontrol"), {}}};
  const QStringList folders = searchPath.split(u':', Qt::SkipEmptyParts);
  // The order of the candidates outranks the order of the folders: a gnome-control-center in the
  // last folder wins over a pavucontrol in the first.
  for (const SoundSettingsTool& candidate : candidates) {
    for (const QString& folder : folders) {
      // A relative entry would depend on the current directory, so it is passed over.
      if (!QDir::isAbsolutePath(folder)) continue;
      const QString program = QDir(folder).filePath(candidate.program);
      if (ChildProcess::isExecutableFile(program))
        return SoundSettingsTool{program, candidate.arguments};
    }
  }
  return std::nullopt;
}

bool launchSoundSettingsTool(const SoundSettingsTool& tool) {
  // storage owns the bytes that argv points into. It is filled completely before any pointer is
  // taken and must live until posix_spawn returns.
  std::vector<QByteArray> storage{QFile::encodeName(tool.program)};
  for (const QString& argument : tool.arguments) storage.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& item : storage) argv.push_back(item.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // envp borrows the strings of environ and leaves out the variables that isStrippedVariable
  // names, so the tool does not inherit them.
  for (char** entry = environ; entry && *entry; ++entry) {
    const QByteArray name = QByteArray(*entry).split('=').value(0);
    if (!isStrippedVariable(QString::fromLocal8Bit(name))) envp.push_back(*entry);
  }
  envp.push_back(nullptr);

  SpawnArguments spawn;
  sigset_t empty;
  sigset_t defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  // Ignored signals and the signal mask pass through exec. The tool therefore gets default
  // handling for these signals and an empty mask, whatever this process has set.
  for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD})
    sigaddset(&defaults, signal);
  int rc = posix_spawnattr_setflags(
      spawn.attributes(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // From here each step runs only while rc is 0, so the first failure is kept and nothing is
  // spawned.
  if (rc == 0) rc = posix_spawnattr_setsigmask(spawn.attributes(), &empty);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(spawn.attributes(), &defaults);
  for (int fd : {0, 1, 2}) {
    if (rc == 0) {
      rc = posix_spawn_file_actions_addopen(spawn.actions(), fd, "/dev/null",
                                            fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (rc != 0) return false;
  pid_t pid = -1;
  // posix_spawn does not search PATH, so tool.program must already be a path, as
  // findSoundSettingsTool returns it.
  if (::posix_spawn(&pid, argv.front(), spawn.actions(), spawn.attributes(), argv.data(),
                    envp.data()) != 0) {
    return false;
  }
  // The tool lives on after the settings page; its exit is collected here.
  std::thread reaper([pid] {
    // Linux limits a thread name to 15 characters; this one has 14.
    pthread_setname_np(pthread_self(), "sound-settings");
    int status = 0;
    // A signal can interrupt the wait before the tool ends; only then is it repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  reaper.detach();
  return true;
}

std::unique_ptr<MicrophoneAccess> makeMicrophoneAccess(AudioCapture& capture) {
  return std::make_unique<CaptureMicrophoneAccess>(capture);
}

}  // namespace ondara::core
