/*
 * Builds a widget with a bold title at its top edge and keeps the inputs the host hands over, for
 * reading back through inputs().
 */
#include "app/request_audit/request_audit_workspace_view.hpp"

#include <QVBoxLayout>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

RequestAuditWorkspaceView::RequestAuditWorkspaceView(core::AppViewModel& viewModel, Inputs inputs,
                                                     QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("RequestAuditWorkspaceView"));
  auto* layout = new QVBoxLayout(this);
  auto* title = plainTextLabel(localizedString(QStringLiteral("audit_workspace.title")), this);
  title->setFont(kitFont(title->font(), 16, QFont::Bold));
  layout->addWidget(title);
  // The stretch takes up the spare height, so the title isn't centred in a tall widget.
  layout->addStretch(1);
}

void RequestAuditWorkspaceView::setNoiseSettings(bool hideSystemNoise,
                                                 bool meaningfulRequestsOnly) {
  // Storing the flags triggers no repaint or reload.
  inputs_.hideSystemNoise = hideSystemNoise;
  inputs_.meaningfulRequestsOnly = meaningfulRequestsOnly;
}

}  // namespace ondara::app
