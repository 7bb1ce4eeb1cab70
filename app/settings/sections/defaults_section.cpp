#include "app/settings/sections/defaults_section.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

void run(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

SettingsDefaultsSectionView::SettingsDefaultsSectionView(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("SettingsDefaultsSectionView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);

  auto* models = new SettingsCard(localizedString("settings.privacy.workspace.title"), this);
  for (const auto& [key, title] :
       {std::pair{"settings.info.speech_starts_from", inputs_.selectedSpeechModelTitle},
        std::pair{"settings.info.transcribe_starts_from",
                  inputs_.selectedTranscriptionModelTitle}}) {
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(localizedString(key), models);
    auto* value = new QLabel(title, models);
    label->setTextFormat(Qt::PlainText);
    value->setTextFormat(Qt::PlainText);
    value->setEnabled(false);
    row->addWidget(label, 1);
    row->addWidget(value);
    models->rows().addLayout(row);
  }
  auto* links = new QHBoxLayout();
  auto* library =
      new SettingsLinkButton(QStringLiteral("settings.storage.related.open_model_library"),
                             QStringLiteral("arrow.up.forward.app"), models);
  auto* agent = new SettingsLinkButton(QStringLiteral("settings.text_ai.connection.hint"),
                                       QStringLiteral("arrow.up.forward.app"), models);
  links->addWidget(library);
  links->addWidget(agent);
  links->addStretch(1);
  models->rows().addLayout(links);
  layout->addWidget(models);

  auto* footer = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  auto* action = new QLabel(localizedString("settings.confirmation.reset.action"), this);
  auto* scope = new QLabel(localizedString("settings.confirmation.reset.scope"), this);
  action->setTextFormat(Qt::PlainText);
  scope->setTextFormat(Qt::PlainText);
  scope->setWordWrap(true);
  scope->setEnabled(false);
  texts->addWidget(action);
  texts->addWidget(scope);
  footer->addLayout(texts, 1);
  reset_ = new QPushButton(localizedString("settings.reset.description"), this);
  reset_->setObjectName(QStringLiteral("ResetSettingsButton"));
  footer->addWidget(reset_);
  layout->addLayout(footer);
  layout->addStretch(1);

  connect(library, &QPushButton::clicked, this, [this] { run(inputs_.openModelLibrary); });
  connect(agent, &QPushButton::clicked, this, [this] { run(inputs_.openAgentAPI); });
  connect(reset_, &QPushButton::clicked, this, [this] { run(inputs_.resetSettings); });
}

}  // namespace ondara::app
