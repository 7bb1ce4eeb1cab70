#include "app/new_voice/new_voice_chooser_overlay.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

NewVoiceChooserOverlay::NewVoiceChooserOverlay(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("NewVoiceChooserOverlay"));
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel(localizedString(QStringLiteral("new_voice.title")), this);
  title->setTextFormat(Qt::PlainText);
  column->addWidget(title);
  const auto addChoice = [this, column](const char* name, const char* key,
                                        const std::function<void()>& action) {
    auto* button = new QPushButton(localizedString(QString::fromLatin1(key)), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setEnabled(static_cast<bool>(action));
    // The chooser closes first, then the chosen workflow opens.
    connect(button, &QPushButton::clicked, this, [this, action] {
      if (actions_.close) actions_.close();
      if (action) action();
    });
    column->addWidget(button);
  };
  addChoice("chooseDesign", "new_voice.design", actions_.openVoiceDesign);
  addChoice("chooseClone", "new_voice.clone", actions_.openVoiceClone);
  auto* close = new QPushButton(localizedString(QStringLiteral("alert.action.close")), this);
  close->setObjectName(QStringLiteral("chooserClose"));
  connect(close, &QPushButton::clicked, this, [this] {
    if (actions_.close) actions_.close();
  });
  column->addWidget(close);
}

}  // namespace ondara::app
