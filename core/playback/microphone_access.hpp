#pragma once
// Access to the microphone and the system's sound settings. Linux desktops grant no per-app
// microphone access: access counts as given while a microphone input exists.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ondara::core {

class AudioCapture;

enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized, unknown };

class MicrophoneAccess {
 public:
  virtual ~MicrophoneAccess() = default;
  virtual MicrophoneAuthorization authorizationStatus() const = 0;
  // Asks for access and completes with the answer.
  virtual QCoro::Task<bool> requestAccess() = 0;
  // Opens the system's sound settings; false when nothing could be opened.
  virtual bool openSettings() = 0;
};

// One sound-settings program with its arguments.
struct SoundSettingsTool {
  QString program;
  QStringList arguments;
};

// The first of gnome-control-center sound, systemsettings kcm_pulseaudio and pavucontrol found as
// an executable in an absolute entry of `searchPath` (a PATH value); absent when none is.
std::optional<SoundSettingsTool> findSoundSettingsTool(const QString& searchPath);
// Starts the tool in its own session, its outputs to the null device; reaped when it ends.
bool launchSoundSettingsTool(const SoundSettingsTool& tool);

// Authorised while `capture` has a microphone input, otherwise unknown; a request reads that
// again. The capture is kept, not owned. Settings open the first sound-settings tool on PATH.
std::unique_ptr<MicrophoneAccess> makeMicrophoneAccess(AudioCapture& capture);

}  // namespace ondara::core
