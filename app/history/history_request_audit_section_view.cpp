/*
 * Hosts a request-audit workspace inside fixed margins and keeps its two noise flags in step with
 * the stored settings. The constructor reads both flags from the user defaults, moves the host's
 * callbacks into the workspace's inputs, and then listens for changes to either key. Later
 * activation changes are passed straight to the workspace.
 */
#include "app/history/history_request_audit_section_view.hpp"

#include <QVBoxLayout>

#include "app/audit/request_audit_workspace_view.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// The validity test comes first because an absent key gives an invalid QVariant, whose toBool() is
// false: nothing stored yields true, while a stored false stays false.
bool storedFlag(const core::UserDefaults& defaults, const char* key) {
  const QVariant value = defaults.value(QLatin1String(key));
  return value.isValid() ? value.toBool() : true;
}

}  // namespace

bool HistoryRequestAuditSectionView::hideSystemNoise(const core::UserDefaults& defaults) {
  return storedFlag(defaults, core::OndaraSettingKeys::agentApiHideSystemNoise);
}

bool HistoryRequestAuditSectionView::meaningfulRequestsOnly(const core::UserDefaults& defaults) {
  return storedFlag(defaults, core::OndaraSettingKeys::agentApiMeaningfulRequestsOnly);
}

HistoryRequestAuditSectionView::HistoryRequestAuditSectionView(core::AppViewModel& viewModel,
                                                               Inputs inputs, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("history.request_audit_section"));
  core::UserDefaults& defaults = core::viewModelPart<core::AppViewModelBase>(viewModel).defaults();
  RequestAuditWorkspaceView::Inputs audit;
  audit.isActive = inputs.isActive;
  audit.auditCenterQuery = std::move(inputs.auditCenterQuery);
  audit.setAuditCenterQuery = std::move(inputs.setAuditCenterQuery);
  audit.hideSystemNoise = hideSystemNoise(defaults);
  audit.meaningfulRequestsOnly = meaningfulRequestsOnly(defaults);
  audit.showNotice = std::move(inputs.showNotice);
  audit.clock = inputs.clock;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 18);
  // Made before the connection below, whose handler uses workspace_ without a null check, as
  // setActive does.
  workspace_ = new RequestAuditWorkspaceView(viewModel, std::move(audit), this);
  layout->addWidget(workspace_);
  // The settings screens write the same keys: a change there shows here.
  connect(&defaults, &core::UserDefaults::changed, this, [this, &defaults](const QString& key) {
    // Other keys are ignored. Whichever of the two changed, both are read again, since the
    // workspace takes them as a pair.
    if (key == QLatin1String(core::OndaraSettingKeys::agentApiHideSystemNoise) ||
        key == QLatin1String(core::OndaraSettingKeys::agentApiMeaningfulRequestsOnly))
      workspace_->setNoiseSettings(hideSystemNoise(defaults), meaningfulRequestsOnly(defaults));
  });
}

void HistoryRequestAuditSectionView::setActive(bool active) { workspace_->setActive(active); }

}  // namespace ondara::app
