#include "app/factory_voice_studio/factory_voice_studio_view.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

FactoryVoiceStudioView::FactoryVoiceStudioView(core::AppViewModel&, core::PlaybackSessionModel&,
                                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("FactoryVoiceStudioView"));
  auto* column = new QVBoxLayout(this);
  auto* label =
      new QLabel(localizedString(QStringLiteral("shell.module.factory_studio.title")), this);
  label->setTextFormat(Qt::PlainText);
  label->setEnabled(false);
  column->addWidget(label);
  column->addStretch(1);
}

}  // namespace ondara::app
