/*
 * Builds the common frame of an overlay page (a title, a body filled by subclasses and
 * `addAction`, and a close button) and the About sheet on top of it. Closing is left to the
 * callback given at construction: the page neither hides nor deletes itself, and without a
 * callback the button does nothing.
 */
#include "app/workspaces/overlays.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::app {

OverlayPage::OverlayPage(const QString& titleKey, std::function<void()> close, QWidget* parent)
    : QWidget(parent), close_(std::move(close)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* title = new QLabel(localizedString(titleKey), this);
  title->setTextFormat(Qt::PlainText);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 1.5);
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title);
  // Nested above the stretch, so widgets added later still land between the title and the close
  // button.
  body_ = new QVBoxLayout();
  layout->addLayout(body_);
  layout->addStretch(1);
  auto* closeButton = new QPushButton(localizedString(QStringLiteral("alert.action.close")), this);
  closeButton->setObjectName(QStringLiteral("overlayClose"));
  connect(closeButton, &QPushButton::clicked, this, [this] { closeOverlay(); });
  layout->addWidget(closeButton, 0, Qt::AlignRight);
}

void OverlayPage::closeOverlay() {
  if (close_) close_();
}

void OverlayPage::addAction(const QString& key, std::function<void()> action) {
  auto* button = new QPushButton(localizedString(key), this);
  // Read before the move below empties `action`; a missing action leaves a visible but disabled
  // button.
  button->setEnabled(static_cast<bool>(action));
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  body_->addWidget(button, 0, Qt::AlignLeft);
}

AboutOndaraSheet::AboutOndaraSheet(core::AppViewModel&, std::function<void()> close,
                                   QWidget* parent)
    : OverlayPage(QStringLiteral("app.action.about_ondara"), std::move(close), parent) {
  auto* version = new QLabel(QCoreApplication::applicationName() + QLatin1Char(' ') +
                                 QCoreApplication::applicationVersion(),
                             this);
  // Plain text keeps markup characters in the application name or version from being rendered.
  version->setTextFormat(Qt::PlainText);
  body().addWidget(version);
}

}  // namespace ondara::app
