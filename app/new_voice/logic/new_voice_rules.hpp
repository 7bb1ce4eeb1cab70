#pragma once
// The rules of the new-voice workflow panel, widget-free: when its error banner shows, the banner's
// two lines, and how long a notice stays.

#include <QString>
#include <chrono>
#include <optional>

namespace ondara::app {

// A presentation with a message that the user has not closed.
bool showsNewVoiceErrorBanner(const std::optional<QString>& presentationID,
                              const std::optional<QString>& dismissedID,
                              const std::optional<QString>& message);

struct NewVoiceErrorBannerTexts {
  QString message;
  QString suggestion;
};
// Each line is the application's text of the code where it has one, else the generic failure or
// retry text; the published words only decide whether the banner shows.
NewVoiceErrorBannerTexts newVoiceErrorBannerTexts(const std::optional<QString>& code);

// A notice's time on screen: negative, NaN and infinite durations count as 0.
std::chrono::milliseconds newVoiceNoticeDuration(double seconds);

}  // namespace ondara::app
