#include "app/agent/hermes_provider_install_sheet.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

#include "app/shell/modal_state.hpp"
#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// 42 × 42, radius 12: the gradient square with "shippingbox" in its centre.
class TranscriptionAvatar final : public QWidget {
 public:
  explicit TranscriptionAvatar(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("hermes.sttAvatar"));
    setFixedSize(42, 42);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const HermesAvatarColors colors = hermesTranscriptionAvatarColors(
        AppearanceContext::shared().themePalette().accent, AppearanceContext::shared().scheme());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, colors.start);
    gradient.setColorAt(1, colors.end);
    painter.fillPath(shape, gradient);
    painter.drawPixmap(QPointF((width() - 17) / 2.0, (height() - 17) / 2.0),
                       symbolPixmap(QStringLiteral("shippingbox"), 17, colors.symbol));
  }
};

}  // namespace

HermesAvatarColors hermesTranscriptionAvatarColors(const QColor& accent, ColorScheme scheme) {
  return {withOpacity(accent, 0.7), withOpacity(QColor(88, 86, 214), 0.68),
          withOpacity(adaptiveForegroundColor(scheme), 0.92)};
}

HermesProviderInstallSheet::HermesProviderInstallSheet(
    core::AppViewModel& viewModel, ModalPresentationState& modalState,
    core::HermesProviderInstallDraft& draft, bool isInstalling, QList<core::TTSModelOption> models,
    QList<core::ModelLibraryEntry> sttModels, Actions actions, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      modal_(modalState),
      draft_(draft),
      models_(std::move(models)),
      sttModels_(std::move(sttModels)),
      actions_(std::move(actions)) {
  setFixedWidth(760);
  // Shown in a window of its own: it takes the application's look instead of inheriting it.
  applyLook(*this, AppearanceContext::shared().theme(),
            AppearanceContext::shared().appearanceMode());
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
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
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
      // The sheet closes before a new-voice workflow opens over the window.
      [this] { actions_.onCancel(); }));
  auto* section =
      new SpeechSectionCard(QStringLiteral("shippingbox"),
                            localizedString(QStringLiteral("shell.module.transcribe.title")));
  auto* languageHost = new QWidget;
  languageHost_ = new QHBoxLayout(languageHost);
  languageHost_->setContentsMargins(0, 0, 0, 0);
  section->setHeaderAction(languageHost);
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

  column->addWidget(hairlineRule());
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(22, 18, 22, 18);
  footer->setSpacing(10);
  footer->addStretch(1);
  footer->addWidget(
      new AppModalActionButton(localizedString(QStringLiteral("speech.action.cancel")),
                               ModalActionRole::secondary, [this] { actions_.onCancel(); }));
  install_ =
      new AppModalActionButton(localizedString(QStringLiteral("agent_api.plugin.action.install")),
                               ModalActionRole::primary, [this] { actions_.onInstall(); });
  const bool enabled =
      hermes_sheet::isInstallEnabled(!models_.isEmpty(), !sttModels_.isEmpty(), isInstalling);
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
  hermes_sheet::normalizeSTTVariant(draft_, sttModels_);
  hermes_sheet::normalizeSTTLanguage(draft_, sttModels_);
  rebuildTranscriptionRow();
}

void HermesProviderInstallSheet::rebuildLanguageControl() {
  const auto options = hermes_sheet::transcriptionLanguageOptions(
      hermes_sheet::selectedSTTModel(draft_, sttModels_));
  const auto chosen = hermes_sheet::selectedTranscriptionLanguage(draft_, options);
  SpeechLanguageControlSource source;
  for (const auto& option : options) source.options.append({option.code});
  if (!chosen.code.isEmpty()) source.selectedLanguage = chosen.code;
  source.allowsAutoSelection = true;
  source.selectAuto = [this] { chooseTranscriptionLanguage(QString()); };
  source.selectLanguage = [this](const QString& code) { chooseTranscriptionLanguage(code); };
  auto* control = new SpeechSelectorLanguageControl(std::move(source));
  control->setObjectName(QStringLiteral("hermes.sttLanguage"));
  if (language_) {
    // The old control may be running the choice that replaces it.
    language_->hide();
    language_->deleteLater();
  }
  language_ = control;
  languageHost_->addWidget(control);
}

void HermesProviderInstallSheet::chooseTranscriptionModel(const QString& modelID,
                                                          const QString& variantRef) {
  draft_.sttModelID = modelID;
  draft_.sttVariantRef = variantRef;
  closeTranscriptionModelChooser();
  draftChanged();
}

void HermesProviderInstallSheet::showTranscriptionModelChooser() {
  if (chooser_) return;
  ModelChooserSheetInputs inputs;
  inputs.title = localizedString(QStringLiteral("transcribe.model.title"));
  inputs.allowsVariantSelection = true;
  setViewModelLibraryActions(inputs, viewModel_);
  inputs.openModelLibrary = [this] {
    closeTranscriptionModelChooser();
    modal_.presentModelLibrary(std::nullopt, core::ModelLibraryTask::transcription);
  };
  inputs.primarySelection = [this](const core::ModelLibraryEntry& entry) {
    chooseTranscriptionModel(entry.modelID,
                             hermes_sheet::preferredVariantRef(entry).value_or(QString()));
  };
  inputs.variantSelection = [this](const core::ModelLibraryEntry& entry,
                                   const core::ModelVariant& variant) {
    chooseTranscriptionModel(entry.modelID, variant.modelRef);
  };
  auto* chooser = new ModelChooserSheet(std::move(inputs), this);
  chooser->followHost(viewModel_, [this](ModelChooserSheetInputs& shown) {
    shown.models = core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel_)
                       .transcriptionModelLibraryEntries();
    shown.currentModelID = draft_.sttModelID;
    shown.currentVariantRef = trimmedNonEmpty(draft_.sttVariantRef);
    if (!shown.currentVariantRef) {
      if (const auto selected = hermes_sheet::selectedSTTModel(draft_, sttModels_))
        shown.currentVariantRef = hermes_sheet::preferredVariantRef(*selected);
    }
  });
  chooser->setObjectName(QStringLiteral("hermes.sttModelChooser"));
  chooser->setFixedSize(760, 620);
  chooser->setWindowModality(Qt::WindowModal);
  connect(chooser, &QDialog::rejected, this, [this] { closeTranscriptionModelChooser(); });
  chooser_ = chooser;
  chooser->show();
}

ModelChooserSheet* HermesProviderInstallSheet::transcriptionModelChooser() const {
  return chooser_.data();
}

void HermesProviderInstallSheet::closeTranscriptionModelChooser() {
  if (!chooser_) return;
  ModelChooserSheet* closing = chooser_;
  chooser_.clear();
  closing->hide();
  closing->deleteLater();
}

void HermesProviderInstallSheet::rebuildTranscriptionRow() {
  const auto selected = hermes_sheet::selectedSTTModel(draft_, sttModels_);
  rebuildLanguageControl();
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
  content.variantLabel = hermes_sheet::sttVariantLabel(draft_, selected);
  content.summaryTags = hermes_sheet::sttSummaryTags(draft_, sttModels_);
  content.buttonTitle = localizedString(QStringLiteral("speech.inspector.engine.change"));
  engineRow_->addWidget(new SpeechEngineInfoCard(
      content, [this] { showTranscriptionModelChooser(); }, new TranscriptionAvatar));
}

}  // namespace ondara::app
