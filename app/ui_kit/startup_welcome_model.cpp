/*
 * Turns one snapshot of installer and engine state into the keys, texts, badges and flags of the
 * start-up screen. The entry point is startupWelcomeModel, which asks one small helper per field,
 * so nothing is kept between calls. Two sources compete for the headline, detail and pill: an
 * unfinished engine download speaks first, and the engine phase decides otherwise. A failed engine
 * phase ends the work early with an error section and no steps. In the other phases the step rows
 * are appended in display order, the install row first when the engine is downloaded.
 */
#include "app/ui_kit/startup_welcome_model.hpp"

#include <charconv>
#include <cmath>

#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

using Phase = core::SidecarPhase;
using Bootstrap = core::LocalEngineBootstrapPhase;
using core::LocalEngineDistributionMode;

// An engine started elsewhere and connected to counts as live just like one that is running here.
bool isLive(Phase phase) { return phase == Phase::running || phase == Phase::connectedExternal; }
bool isFailed(Phase phase) { return phase == Phase::unavailable || phase == Phase::exited; }

// True while the download still has something to report, including its failure. The two settled
// phases are excluded as well as isReady(), so a status that is not ready but has phase
// notRequired leaves the wording to the engine phase.
bool installOverride(const core::LocalEngineBootstrapStatus& status) {
  return status.mode == LocalEngineDistributionMode::bootstrapDownload && !status.isReady() &&
         status.phase != Bootstrap::notRequired && status.phase != Bootstrap::ready;
}

QString headlineKey(const StartupWelcomeInputs& in) {
  // This check must come before the switch: during a download the engine phase may still be
  // stopped, which would read as waiting rather than installing.
  if (installOverride(in.bootstrapStatus)) {
    return in.bootstrapStatus.phase == Bootstrap::failed
               ? QStringLiteral("startup.bootstrap.headline.failed")
               : QStringLiteral("startup.bootstrap.headline.installing");
  }
  switch (in.phase) {
    case Phase::stopped:
      return QStringLiteral("startup.status.headline.waiting");
    case Phase::starting:
      return QStringLiteral("startup.status.headline.preparing");
    case Phase::running:
    case Phase::connectedExternal:
      return QStringLiteral("startup.status.headline.ready");
    // Both failure phases leave the switch and share the final return, which also gives the
    // function a value on every path. With no default label, a compiler can warn when a new phase
    // is not handled.
    case Phase::unavailable:
    case Phase::exited:
      break;
  }
  return QStringLiteral("startup.status.headline.failed");
}

// The installer's error takes precedence over the engine's, whatever the distribution mode.
// startupWelcomeModel picks its failure message by the same test, so message and suggestion
// describe the same error.
std::optional<QString> failureSuggestion(const StartupWelcomeInputs& in) {
  const auto& status = in.bootstrapStatus;
  if (status.phase == Bootstrap::failed)
    return sidecarErrorText(status.errorCode, QStringLiteral("suggestion"),
                            status.recoverySuggestion);
  return sidecarErrorText(in.errorCode, QStringLiteral("suggestion"), in.suggestion);
}

// The result is either a lookup key or a finished suggestion, so the view passes both through the
// same lookup. `settled` matters only for the two live phases, where it separates finalizing from
// launching or connected.
QString detailText(const StartupWelcomeInputs& in, bool settled) {
  const auto& status = in.bootstrapStatus;
  if (installOverride(status)) {
    switch (status.phase) {
      case Bootstrap::checking:
        return QStringLiteral("startup.bootstrap.detail.checking");
      case Bootstrap::preparing:
        return QStringLiteral("startup.bootstrap.detail.preparing");
      case Bootstrap::installing:
        return QStringLiteral("startup.bootstrap.detail.installing");
      case Bootstrap::activating:
        return QStringLiteral("startup.bootstrap.detail.activating");
      case Bootstrap::failed:
        // value_or steps in only when there is no suggestion at all; an empty string counts as a
        // value and is returned.
        return sidecarErrorText(status.errorCode, QStringLiteral("suggestion"),
                                status.recoverySuggestion)
            .value_or(QStringLiteral("startup.bootstrap.detail.failed"));
      // installOverride has already ruled these two out; the cases keep the switch complete.
      case Bootstrap::notRequired:
      case Bootstrap::ready:
        break;
    }
  }
  switch (in.phase) {
    case Phase::stopped:
      return QStringLiteral("startup.status.detail.waiting");
    case Phase::starting:
      return QStringLiteral("startup.status.detail.preparing");
    case Phase::running:
      return settled ? QStringLiteral("startup.status.detail.ready.launching")
                     : QStringLiteral("startup.status.detail.ready.finalizing");
    case Phase::connectedExternal:
      return settled ? QStringLiteral("startup.status.detail.external.connected")
                     : QStringLiteral("startup.status.detail.external.finalizing");
    case Phase::unavailable:
    case Phase::exited:
      break;
  }
  return failureSuggestion(in).value_or(QStringLiteral("startup.status.detail.failed"));
}

QString statusPillKey(const StartupWelcomeInputs& in) {
  if (installOverride(in.bootstrapStatus)) {
    // The pill has no wording of its own for installing: a failed download borrows the unavailable
    // pill, and the other download phases borrow the starting one.
    return in.bootstrapStatus.phase == Bootstrap::failed
               ? QStringLiteral("startup.status.pill.unavailable")
               : QStringLiteral("startup.status.pill.starting");
  }
  switch (in.phase) {
    case Phase::stopped:
      return QStringLiteral("startup.status.pill.stopped");
    case Phase::starting:
      return QStringLiteral("startup.status.pill.starting");
    case Phase::running:
      return QStringLiteral("startup.status.pill.running");
    case Phase::connectedExternal:
      return QStringLiteral("startup.status.pill.connected");
    // Unlike the headline, the pill tells unavailable and exited apart, so these two phases cannot
    // share a case here.
    case Phase::unavailable:
      return QStringLiteral("startup.status.pill.unavailable");
    case Phase::exited:
      break;
  }
  return QStringLiteral("startup.status.pill.exited");
}

// Takes the engine phase alone, so a download changes the headline and pill but not the colour of
// the dot.
StartupStatusDot dot(Phase phase) {
  switch (phase) {
    case Phase::stopped:
      return StartupStatusDot::amber;
    case Phase::starting:
      return StartupStatusDot::orange;
    case Phase::running:
    case Phase::connectedExternal:
      return StartupStatusDot::green;
    case Phase::unavailable:
    case Phase::exited:
      break;
  }
  return StartupStatusDot::red;
}

// A missing progress is not the same as zero: without a value the badge is a word, while a value
// of 0.0 reads "0%".
QString installProgressBadge(const core::LocalEngineBootstrapStatus& status) {
  return status.progress ? startupPercentageBadge(*status.progress)
                         : QStringLiteral("startup.step.badge.booting");
}

StartupStepRow installRow(const core::LocalEngineBootstrapStatus& status) {
  const QString title = QStringLiteral("startup.step.local_engine_install.title");
  // Ends in a dot because each case appends its phase name, giving for example
  // "startup.step.local_engine_install.detail.checking". The suffixes are therefore part of the
  // lookup keys and must change together with them.
  const QString detail = QStringLiteral("startup.step.local_engine_install.detail.");
  switch (status.phase) {
    case Bootstrap::notRequired:
    case Bootstrap::ready:
      return {title, detail + QStringLiteral("ready"), QStringLiteral("startup.step.badge.ready")};
    case Bootstrap::checking:
      return {title, detail + QStringLiteral("checking"),
              QStringLiteral("startup.step.badge.syncing")};
    case Bootstrap::preparing:
      return {title, detail + QStringLiteral("preparing"),
              QStringLiteral("startup.step.badge.syncing")};
    case Bootstrap::installing:
      return {title, detail + QStringLiteral("installing"), installProgressBadge(status)};
    case Bootstrap::activating:
      return {title, detail + QStringLiteral("activating"), installProgressBadge(status)};
    case Bootstrap::failed:
      break;
  }
  return {title, detail + QStringLiteral("failed"), QStringLiteral("startup.step.badge.retry")};
}

StartupStepRow engineRow(const StartupWelcomeInputs& in) {
  StartupStepRow row{QStringLiteral("startup.step.local_engine.title"),
                     in.phase == Phase::connectedExternal
                         ? QStringLiteral("startup.step.local_engine.detail.connected")
                         : QStringLiteral("startup.step.local_engine.detail.launching"),
                     {}};
  const auto& status = in.bootstrapStatus;
  // Wider than installOverride: the phase is not looked at, so the engine step stays pending until
  // isReady() holds, even after a failed download.
  if (status.mode == LocalEngineDistributionMode::bootstrapDownload && !status.isReady()) {
    row.badge = QStringLiteral("startup.step.badge.pending");
    return row;
  }
  switch (in.phase) {
    case Phase::stopped:
      row.badge = QStringLiteral("startup.step.badge.pending");
      break;
    case Phase::starting:
      row.badge = QStringLiteral("startup.step.badge.booting");
      break;
    case Phase::running:
    case Phase::connectedExternal:
      row.badge = QStringLiteral("startup.step.badge.ready");
      break;
    case Phase::unavailable:
    case Phase::exited:
      row.badge = QStringLiteral("startup.step.badge.retry");
      break;
  }
  return row;
}

// The fixed keys of one data row. They are plain pointers that dataRow reads as Latin-1 during the
// call, and detailPrefix must end in a dot because a state name is appended to it.
struct DataRowKeys {
  const char* title;
  const char* detailPrefix;
  const char* loadingBadge;
  const char* emptyBadge;
};

// Builds the row from the load flag, the live flag and the count. Once the catalogue has loaded, a
// live engine with 12 items gives "running" and badge "12", and with 0 items "ready_empty" and the
// empty badge. Without a live engine, 12 items give "preparing" but still badge "12".
StartupStepRow dataRow(const DataRowKeys& keys, qsizetype count, const StartupWelcomeInputs& in) {
  const QString prefix = QString::fromLatin1(keys.detailPrefix);
  const bool live = isLive(in.phase);
  StartupStepRow row{QString::fromLatin1(keys.title), {}, {}};
  // The catalogue flag gates all three data rows, voices and history included, so a count that
  // arrives earlier stays hidden until the catalogue has loaded.
  if (!in.hasLoadedModelCatalog) {
    row.detail = prefix + QStringLiteral("preparing");
    row.badge = QString::fromLatin1(keys.loadingBadge);
    return row;
  }
  row.detail = !live        ? prefix + QStringLiteral("preparing")
               : count != 0 ? prefix + QStringLiteral("running")
                            : prefix + QStringLiteral("ready_empty");
  if (count >= 1) {
    row.badge = QString::number(count);
  } else {
    row.badge = QString::fromLatin1(live ? keys.emptyBadge : keys.loadingBadge);
  }
  return row;
}

}  // namespace

QString startupPercentageBadge(double progress) {
  // Must precede the clamp: NaN passes through std::clamp unchanged, and converting it to an
  // integer is undefined.
  if (!std::isfinite(progress)) return QStringLiteral("0%");
  // Truncation never rounds up, so 0.999 reads "99%", while 1.5 reads "150%" and -0.2 reads "0%".
  // The limit of 1e15 keeps the integer conversion in range and the number at 16 digits at most,
  // which fits the buffer.
  const double percent = std::clamp(progress * 100.0, 0.0, 1e15);
  char digits[24];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, static_cast<long long>(std::trunc(percent)))
          .ptr;
  return QString::fromLatin1(digits, end - digits) + QLatin1Char('%');
}

QString startupActivityText(const QString& activity) {
  const QStringList parts = activity.split(QStringLiteral("::"));
  // Only a single separator makes a key with an argument. "a::b::c" splits into three parts and is
  // looked up whole.
  if (parts.size() == 2) return formatText(localizedString(parts[0]), {parts[1]});
  return localizedString(activity);
}

StartupWelcomeModel startupWelcomeModel(const StartupWelcomeInputs& in) {
  const auto& status = in.bootstrapStatus;
  const bool settled = in.minimumDurationComplete && in.hasLoadedModelCatalog;
  StartupWelcomeModel model;
  model.headlineKey = headlineKey(in);
  model.detailText = detailText(in, settled);
  model.statusPillKey = statusPillKey(in);
  model.dot = dot(in.phase);
  model.baseURLText = in.baseURL.toString();
  model.failureSuggestion = failureSuggestion(in);
  model.showsFailureSection = isFailed(in.phase);
  // Wider than the failure section: if the download failed while the engine is merely stopped, the
  // steps stay on screen and the action row appears below them.
  model.showsActionRow = isFailed(in.phase) || status.phase == Bootstrap::failed;
  if (model.showsFailureSection) {
    const bool bootstrapFailed = status.phase == Bootstrap::failed;
    const auto message = sidecarErrorText(bootstrapFailed ? status.errorCode : in.errorCode,
                                          QStringLiteral("message"),
                                          bootstrapFailed ? status.errorMessage : in.errorMessage);
    // An empty message is dropped, as is an empty suggestion below, so the view can create a label
    // for every value that is present.
    if (message && !message->isEmpty()) model.failureMessage = message;
    if (model.failureSuggestion && model.failureSuggestion->isEmpty())
      model.failureSuggestion.reset();
    // Leaves steps and installProgress empty, since the error section takes their place.
    return model;
  }
  if (status.mode == LocalEngineDistributionMode::bootstrapDownload) {
    // Has to be the first row: the view attaches the progress bar to index 0.
    model.steps.push_back(installRow(status));
    if (status.phase == Bootstrap::installing || status.phase == Bootstrap::activating) {
      StartupInstallProgress progress;
      // No progress leaves the fraction unset, which the bar shows as busy; a value that is not
      // finite becomes 0. The clamp applies to the bar only, so 1.5 fills it while the row's badge
      // reads "150%".
      if (status.progress) {
        progress.fraction =
            std::isfinite(*status.progress) ? std::clamp(*status.progress, 0.0, 1.0) : 0.0;
      }
      if (status.currentActivity && !status.currentActivity->isEmpty())
        progress.activity = startupActivityText(*status.currentActivity);
      model.installProgress = progress;
    }
  }
  model.steps.push_back(engineRow(in));
  model.steps.push_back(
      dataRow({"startup.step.model_catalog.title", "startup.step.model_catalog.detail.",
               "startup.step.badge.syncing", "startup.step.badge.ready"},
              in.modelCount, in));
  model.steps.push_back(
      dataRow({"startup.step.voice_library.title", "startup.step.voice_library.detail.",
               "startup.step.badge.loading", "startup.step.badge.new"},
              in.voiceCount, in));
  model.steps.push_back(
      dataRow({"startup.step.recent_activity.title", "startup.step.recent_activity.detail.",
               "startup.step.badge.restoring", "startup.step.badge.fresh"},
              in.historyCount, in));
  return model;
}

}  // namespace ondara::app
