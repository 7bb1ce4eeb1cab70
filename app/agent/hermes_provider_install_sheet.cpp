#include "app/agent/hermes_provider_install_sheet.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>

#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

using namespace hermes_sheet;

HermesProviderInstallSheet::HermesProviderInstallSheet(
    core::AppViewModel& viewModel, ModalPresentationState& modalState,
    core::HermesProviderInstallDraft& draft, bool isInstalling, QList<core::TTSModelOption> models,
    QList<core::ModelLibraryEntry> sttModels, Actions actions, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      draft_(draft),
      models_(std::move(models)),
      sttModels_(std::move(sttModels)),
      actions_(std::move(actions)) {
  setFixedWidth(760);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(760, 720, this);
  outer->addWidget(card);
  auto* content = new QWidget;
  static_cast<QVBoxLayout*>(card->layout())->addWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(22, 22, 22, 18);
  header->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(6);
  auto* title = new QLabel(localizedString(QStringLiteral("agent_api.plugin.configure.title")));
  QFont titleFont = title->font();
  titleFont.setPointSize(22);
  titleFont.setBold(true);
  title->setFont(titleFont);
  auto* subtitle =
      new QLabel(localizedString(QStringLiteral("agent_api.plugin.configure.subtitle")));
  subtitle->setWordWrap(true);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  header->addSpacing(20);
  header->addWidget(new AppModalDismissControl([this] { actions_.onCancel(); }), 0, Qt::AlignTop);
  column->addLayout(header);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(22, 0, 22, 22);
  bodyColumn->setSpacing(20);
  SpeechSelectionBindings bindings{draft_.ttsModelID, draft_.ttsVariantRef, draft_.language,
                                   draft_.voiceValue};
  bodyColumn->addWidget(new SpeechModelVoiceSelectionBindingAdapter(
      viewModel_, modalState, bindings,
      [this](const SpeechSelectionBindings& chosen) {
        const bool modelChanged = chosen.modelID != draft_.ttsModelID;
        draft_.ttsModelID = chosen.modelID;
        draft_.ttsVariantRef = chosen.variantRef;
        draft_.language = chosen.language;
        draft_.voiceValue = chosen.voiceValue;
        if (modelChanged) draftChanged();
      },
      [] {}));
  auto* section = new SpeechSectionCard(QStringLiteral("shippingbox"),
                                        localizedString(QStringLiteral("shell.module.transcribe.title")));
  language_ = new QPushButton;
  language_->setFlat(true);
  language_->setCursor(Qt::PointingHandCursor);
  connect(language_, &QPushButton::clicked, this, [this] {
    QMenu menu(this);
    QAction* automatic = menu.addAction(localizedString(QStringLiteral("speech.inspector.language.auto")));
    connect(automatic, &QAction::triggered, this, [this] { chooseTranscriptionLanguage(QString()); });
    for (const auto& option : transcriptionLanguageOptions(selectedSTTModel(draft_, sttModels_))) {
      QAction* action = menu.addAction(option.flag + QLatin1Char(' ') + voiceLanguageLabel(option.name));
      const QString code = option.code;
      connect(action, &QAction::triggered, this, [this, code] { chooseTranscriptionLanguage(code); });
    }
    menu.exec(language_->mapToGlobal(QPoint(0, language_->height())));
  });
  section->setHeaderAction(language_);
  auto* rowHost = new QWidget;
  engineRow_ = new QVBoxLayout(rowHost);
  engineRow_->setContentsMargins(0, 0, 0, 0);
  section->body().addWidget(rowHost);
  bodyColumn->addWidget(section);
  auto* tips = new QLabel(localizedString(QStringLiteral("agent_api.plugin.tips")));
  tips->setWordWrap(true);
  bodyColumn->addSpacing(4);
  bodyColumn->addWidget(tips);
  bodyColumn->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(22, 18, 22, 18);
  footer->setSpacing(10);
  footer->addStretch(1);
  footer->addWidget(new AppModalActionButton(localizedString(QStringLiteral("speech.action.cancel")),
                                             ModalActionRole::secondary,
                                             [this] { actions_.onCancel(); }));
  install_ = new AppModalActionButton(localizedString(QStringLiteral("agent_api.plugin.action.install")),
                                      ModalActionRole::primary, [this] { actions_.onInstall(); });
  const bool enabled = isInstallEnabled(!models_.isEmpty(), !sttModels_.isEmpty(), isInstalling);
  install_->setEnabled(enabled);
  if (!enabled) {
    auto* opacity = new QGraphicsOpacityEffect(install_);
    opacity->setOpacity(0.55);
    install_->setGraphicsEffect(opacity);
  }
  footer->addWidget(install_);
  column->addLayout(footer);

  draftChanged();
}

void HermesProviderInstallSheet::chooseTranscriptionLanguage(const QString& code) {
  draft_.sttLanguage = code;
  rebuildTranscriptionRow();
}

void HermesProviderInstallSheet::draftChanged() {
  normalizeSTTVariant(draft_, sttModels_);
  normalizeSTTLanguage(draft_, sttModels_);
  rebuildTranscriptionRow();
}

void HermesProviderInstallSheet::rebuildTranscriptionRow() {
  const auto selected = selectedSTTModel(draft_, sttModels_);
  const auto option =
      selectedTranscriptionLanguage(draft_, transcriptionLanguageOptions(selected));
  language_->setText(option.code.isEmpty()
                         ? localizedString(QStringLiteral("speech.inspector.language.auto"))
                         : option.flag + QLatin1Char(' ') + voiceLanguageLabel(option.name));
  while (QLayoutItem* item = engineRow_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (sttModels_.isEmpty()) {
    auto* empty =
        new QLabel(localizedString(QStringLiteral("agent_api.plugin.configure.stt_engine_empty")));
    empty->setObjectName(QStringLiteral("sttEngineEmpty"));
    empty->setWordWrap(true);
    empty->setContentsMargins(14, 14, 14, 14);
    engineRow_->addWidget(empty);
    return;
  }
  if (!selected) return;
  SpeechEngineInfoCardContent content;
  content.primaryValue = selected->displayName;
  content.variantLabel = sttVariantLabel(draft_, selected);
  content.summaryTags = sttSummaryTags(draft_, sttModels_);
  content.buttonTitle = localizedString(QStringLiteral("speech.inspector.engine.change"));
  auto* avatar = new QLabel;
  avatar->setFixedSize(42, 42);
  engineRow_->addWidget(new SpeechEngineInfoCard(
      content, [this] { if (actions_.onChooseTranscriptionModel) actions_.onChooseTranscriptionModel(); },
      avatar));
}

}  // namespace ondara::app
