/*
 * Builds the common frame of a workspace page and announces changes of its two flags. Either
 * constructor creates body_, the layout that subclasses fill, and the first adds a hint and a
 * draft field below it. The setters ignore an unchanged value, so each signal stands for a real
 * change.
 */
#include "app/ui_kit/workspace_page.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

WorkspacePage::WorkspacePage(core::AppViewModel& viewModel, const QString& titleKey,
                             QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  body_ = new QVBoxLayout();
  body_->setSpacing(8);
  layout->addLayout(body_);
  auto* hint = new QLabel(
      localizedFormat(QStringLiteral("workspace.placeholder.hint"), localizedString(titleKey)),
      this);
  // Keeps Qt from reading markup characters in the translated title as rich text.
  hint->setTextFormat(Qt::PlainText);
  hint->setWordWrap(true);
  hint->setEnabled(false);
  layout->addWidget(hint);
  draft_ = new QPlainTextEdit(this);
  draft_->setObjectName(QStringLiteral("workspaceDraft"));
  draft_->setPlaceholderText(localizedString(QStringLiteral("workspace.placeholder.draft")));
  layout->addWidget(draft_, 1);
}

// draft_ stays null here, and body_ gets all the stretch.
WorkspacePage::WorkspacePage(core::AppViewModel& viewModel, WithoutDraft, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  body_ = new QVBoxLayout();
  body_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(body_, 1);
}

void WorkspacePage::setWorkspaceIsVisible(bool visible) {
  if (workspaceIsVisible_ == visible) return;
  workspaceIsVisible_ = visible;
  // The animated glyphs inside read the flag from the page.
  ondara::app::setWorkspaceIsVisible(static_cast<QWidget&>(*this), visible);
  Q_EMIT workspaceIsVisibleChanged(visible);
}

void WorkspacePage::setActive(bool active) {
  if (isActive_ == active) return;
  isActive_ = active;
  Q_EMIT activeChanged(active);
}

}  // namespace ondara::app
