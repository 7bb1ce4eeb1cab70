#pragma once
// What the start-up welcome screen shows, as a pure function of its inputs: headline, detail,
// status pill and dot, the step rows with their badges, the install progress, the failure
// section and whether the action row shows. Keys and texts both pass through the text lookup.

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

#include "core/api/engine_status.hpp"
#include "core/engine_control/local_engine_bootstrap.hpp"

namespace ondara::app {

struct StartupWelcomeInputs {
  core::SidecarPhase phase = core::SidecarPhase::stopped;
  core::LocalEngineBootstrapStatus bootstrapStatus;
  QUrl baseURL;
  // The root view's minimum display time (2 s) has passed, or is skipped.
  bool minimumDurationComplete = false;
  // The first model-catalogue load has finished: until then the detail says what is loading.
  bool hasLoadedModelCatalog = false;
  qsizetype modelCount = 0;
  qsizetype voiceCount = 0;
  qsizetype historyCount = 0;
  std::optional<QString> errorCode;
  std::optional<QString> errorMessage;
  std::optional<QString> suggestion;
};

enum class StartupStatusDot { amber, orange, green, red };

struct StartupStepRow {
  QString titleKey;
  QString detail;  // a key
  QString badge;   // a key, a count or a percentage
  bool operator==(const StartupStepRow&) const = default;
};

struct StartupInstallProgress {
  std::optional<double> fraction;   // clamped to 0...1; none: indeterminate
  std::optional<QString> activity;  // the finished activity text
  bool operator==(const StartupInstallProgress&) const = default;
};

struct StartupWelcomeModel {
  QString headlineKey;
  QString detailText;  // a key or a finished text
  QString statusPillKey;
  StartupStatusDot dot = StartupStatusDot::amber;
  QString baseURLText;
  std::optional<QString> failureSuggestion;
  // The failure section replaces the step list when the engine is unavailable or exited.
  bool showsFailureSection = false;
  std::optional<QString> failureMessage;
  std::vector<StartupStepRow> steps;
  // Shown after the install row while the installer installs or activates.
  std::optional<StartupInstallProgress> installProgress;
  bool showsActionRow = false;
};

StartupWelcomeModel startupWelcomeModel(const StartupWelcomeInputs& inputs);

// progress × 100 truncated toward zero, at least 0, then "%" (no upper clamp); a progress that
// is not a finite number reads "0%", a huge one is clamped before the truncation.
QString startupPercentageBadge(double progress);
// "key::argument" is the key's text formatted with the argument; anything else is looked up.
QString startupActivityText(const QString& activity);

}  // namespace ondara::app
