#include "app/speech_inspector/model_voice_selection_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/new_voice/new_voice_chooser_overlay.hpp"
#include "app/speech_inspector/engine_readiness.hpp"
#include "app/speech_inspector/inspector_operations.hpp"
#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/voice_avatar_view.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "app/workspaces/overlays.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"

namespace ondara::app {
namespace {

using core::LanguageMetadata;
using core::ModelStatus;

// A dialog hosting `content`; it is deleted once it has finished.
QDialog* hostDialog(QWidget* content, const QString& name, QSize size, QWidget* parent) {
  QDialog* dialog = makeSheetDialog(parent, content, name);
  dialog->resize(size);
  QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  return dialog;
}

// The derivation without download progress.
SpeechSelectionDerivation withoutDownloads(SpeechSelectionDerivation d) {
  auto clearVariants = [](QList<core::ModelVariant>& variants) {
    for (core::ModelVariant& variant : variants) variant.download.reset();
  };
  if (d.selectedModelOption) {
    d.selectedModelOption->download.reset();
    clearVariants(d.selectedModelOption->variants);
  }
  if (d.selectedLibraryEntry) {
    d.selectedLibraryEntry->download.reset();
    clearVariants(d.selectedLibraryEntry->variants);
  }
  if (d.selectedLibraryVariant) d.selectedLibraryVariant->download.reset();
  return d;
}

}  // namespace

bool SpeechModelVoiceSelectionView::Shown::drawsLike(const Shown& other) const {
  return value == other.value && runtimeInstallInFlight == other.runtimeInstallInFlight &&
         availableVoices == other.availableVoices &&
         recentVoiceAssetIDs == other.recentVoiceAssetIDs &&
         previewPlaying == other.previewPlaying &&
         withoutDownloads(derivation) == withoutDownloads(other.derivation);
}

SpeechModelVoiceSelectionView::SpeechModelVoiceSelectionView(
    core::AppViewModel& viewModel, ModalPresentationState& modalState,
    SpeechModelVoiceSelectionValue value, SpeechModelVoiceSelectionActions actions,
    bool dismissHostBeforeOpeningNewVoiceWorkflow, bool normalizesSelection,
    std::function<void()> dismissHost, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      modalState_(modalState),
      value_(std::move(value)),
      actions_(std::move(actions)),
      dismissHostBeforeOpeningNewVoiceWorkflow_(dismissHostBeforeOpeningNewVoiceWorkflow),
      normalizesSelection_(normalizesSelection),
      dismissHost_(std::move(dismissHost)) {
  setObjectName(QStringLiteral("SpeechModelVoiceSelectionView"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(14);
  rebuild(snapshot());
}

void SpeechModelVoiceSelectionView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first repair runs once the view is shown: by then its host can hand the answers back.
  if (hasBeenShown_) return;
  hasBeenShown_ = true;
  if (normalizesSelection_) normalizeSelection();
}

void SpeechModelVoiceSelectionView::setValue(SpeechModelVoiceSelectionValue value) {
  if (value == value_) return;
  const SpeechModelVoiceSelectionValue before = value_;
  value_ = std::move(value);
  refresh();
  if (!normalizesSelection_) return;
  if (before.modelID != value_.modelID || before.variantRef != value_.variantRef) {
    normalizeSelection();
  } else if (before.language != value_.language) {
    normalizeVoice();
  }
}

void SpeechModelVoiceSelectionView::refresh() {
  Shown shown = snapshot();
  if (!shown.drawsLike(shown_)) rebuild(std::move(shown));
}

EngineSelectionContext SpeechModelVoiceSelectionView::engineContext(
    const core::ModelLibraryEntry& entry, const SpeechSelectionDerivation& d) const {
  return {EngineCardHost::selectionView,
          d.effectiveVariantRef,
          d.selectedModelStatus,
          d.isSelectedVariantReady,
          core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel_)
              .isRuntimeInstallInFlight(entry.runtimeManagement),
          true};
}

SpeechSelectionDerivation SpeechModelVoiceSelectionView::derive() const {
  return deriveSpeechSelection(
      value_, core::viewModelPart<core::AppViewModelBase>(viewModel_).state().models,
      core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel_).speechModelLibraryEntries(),
      core::viewModelPart<core::AppViewModelBase>(viewModel_).state().voiceAssets);
}

QList<core::VoiceAsset> SpeechModelVoiceSelectionView::availableVoices(
    const SpeechSelectionDerivation& d) const {
  if (!d.selectedModelOption) return {};
  return core::speechSelectableVoiceAssets(
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel_).speechVoiceContext(),
      *d.selectedModelOption, d.effectiveSpeechLanguage,
      core::viewModelPart<core::AppViewModelBase>(viewModel_).state().voiceAssets,
      QStringLiteral("SpeechModelVoiceSelectionView.renderSnapshot.availableVoices"));
}

SpeechModelVoiceSelectionView::Shown SpeechModelVoiceSelectionView::snapshot() const {
  Shown shown;
  shown.value = value_;
  shown.derivation = derive();
  if (shown.derivation.selectedLibraryEntry) {
    shown.runtimeInstallInFlight =
        core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel_)
            .isRuntimeInstallInFlight(shown.derivation.selectedLibraryEntry->runtimeManagement);
  }
  shown.availableVoices = availableVoices(shown.derivation);
  shown.recentVoiceAssetIDs =
      core::viewModelPart<core::AppViewModelBase>(viewModel_).state().recentSpeechVoiceAssetIDs;
  for (const core::VoiceAsset& voice : shown.availableVoices) {
    shown.previewPlaying << core::viewModelPart<core::VoiceLibraryWorkspaceModel>(viewModel_)
                                .isPlayingVoiceAssetPreview(voice.id());
  }
  return shown;
}

void SpeechModelVoiceSelectionView::rebuild(Shown shown) {
  shown_ = std::move(shown);
  const SpeechSelectionDerivation& d = shown_.derivation;

  // The two sections stay; their bodies are refilled. The voice section, whose header holds the
  // language control and its popover, is replaced only when that header changes.
  if (!engine_) {
    engine_ = new SpeechSectionCard(
        QStringLiteral("cube"), localizedString(QStringLiteral("speech.inspector.engine")), this);
    engine_->setObjectName(QStringLiteral("SpeechEngineSelectionSection"));
    column_->addWidget(engine_);
  }
  SpeechSectionCard* engine = engine_;
  clearLayout(engine->body());
  if (!d.selectedLibraryEntry) {
    QLabel* none = followingTextLabel(
        localizedString(QStringLiteral("speech.inspector.no_model")), 11, QFont::Normal,
        [] { return tones::secondaryText(currentColorScheme()); }, engine, true);
    none->setObjectName(QStringLiteral("noModel"));
    engine->body().addWidget(none);
  } else {
    const core::ModelLibraryEntry entry = *d.selectedLibraryEntry;
    const EngineSelectionContext context = engineContext(entry, d);
    engine->body().addWidget(new SpeechEngineInfoCard(
        engineCardContent(entry, context), [this, entry, d] { performEngineAction(entry, d); },
        makeEngineAvatar(QStringLiteral("waveform"), nullptr), engine));
  }

  // Voice section.
  const QString titleKey = voiceSectionTitleKey(
      d.selectedModelOption ? d.selectedModelOption->id : QString(), d.effectiveSpeechLanguage);
  VoicesHeader header{
      localizedString(titleKey),
      d.selectedLibraryEntry ? std::optional<QString>(d.selectedLibraryEntry->modelID)
                             : std::nullopt,
      d.selectedLibraryEntry ? d.selectedLibraryEntry->languages : QList<QString>{},
      value_.language};
  if (!voices_ || header != voicesHeader_) {
    auto* section =
        new SpeechVoiceSelectionSection(header.title, 14, header.modelID, header.languages,
                                        header.language, actions_.selectLanguage, this);
    if (voices_) {
      delete column_->replaceWidget(voices_, section);
      voices_->hide();
      voices_->setParent(nullptr);
      voices_->deleteLater();
    } else {
      column_->addWidget(section);
    }
    voices_ = section;
    voicesHeader_ = std::move(header);
  } else {
    clearLayout(voices_->body());
  }
  SpeechVoiceSelectionSection* voices = voices_;
  if (showsCustomVoicePresetNote(d)) {
    QLabel* note = followingTextLabel(
        localizedString(QStringLiteral("speech.inspector.customvoice_preset_note")), 11,
        QFont::Medium, [] { return tones::secondaryText(currentColorScheme()); }, voices, true);
    note->setObjectName(QStringLiteral("customVoiceNote"));
    voices->body().addWidget(note);
  }
  const QList<core::VoiceAsset>& available = shown_.availableVoices;
  const QList<core::VoiceAsset> quickPicks =
      quickPickVoices(d.selectedModelOption ? d.selectedModelOption->id : QString(), available,
                      shown_.recentVoiceAssetIDs);
  const std::optional<core::VoiceAsset> shownVoice = selectedVoice(available, value_.voiceAssetID);
  auto browseAll = [this](QWidget* parent) {
    auto* chip = new SpeechBrowseAllVoiceChip([this] { openVoicePicker(); }, parent);
    chip->setObjectName(QStringLiteral("browseAllChip"));
    return chip;
  };
  if (quickPicks.isEmpty()) {
    auto* empty = new QWidget(voices);
    empty->setObjectName(QStringLiteral("voiceEmptyState"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(10);
    QLabel* title = plainTextLabel(localizedString(voiceEmptyStateTitleKey(d)), empty);
    title->setFont(kitFont(title->font(), 13, QFont::Bold));
    emptyColumn->addWidget(title);
    const QString language =
        d.effectiveSpeechLanguage
            ? voiceLanguageLabel(LanguageMetadata::displayName(*d.effectiveSpeechLanguage))
            : localizedString(QStringLiteral("speech.segment.automatic"));
    QLabel* message = plainTextLabel(
        localizedString(QStringLiteral("speech.inspector.voice.no_choices_for")) +
            QLatin1Char(' ') + language + QLatin1Char(' ') + localizedString(titleKey) +
            QLatin1Char('.'),
        empty);
    followTextColor(*message, [] { return tones::secondaryText(currentColorScheme()); });
    emptyColumn->addWidget(message);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    if (d.selectedLibraryEntry && d.selectedModelStatus == ModelStatus::available &&
        d.isSelectedVariantReady) {
      buttons->addWidget(new SpeechAccentButton(
          localizedString(QStringLiteral("speech.inspector.voice.new_voice")),
          [this] { openNewVoiceChooser(); }, empty));
      buttons->addWidget(browseAll(empty));
    } else if (!d.selectedLibraryEntry) {
      buttons->addWidget(new SpeechAccentButton(
          localizedString(QStringLiteral("speech.inspector.engine.change")),
          [this] { openModelPicker(); }, empty));
    } else {
      const core::ModelLibraryEntry entry = *d.selectedLibraryEntry;
      const EngineSelectionContext context = engineContext(entry, d);
      buttons->addWidget(new SpeechAccentButton(
          engineButtonTitle(entry, context), [this, entry, d] { performEngineAction(entry, d); },
          empty));
    }
    buttons->addStretch(1);
    emptyColumn->addLayout(buttons);
    voices->body().addWidget(empty);
  } else {
    auto* chips = new QWidget(voices);
    chips->setObjectName(QStringLiteral("quickPicks"));
    auto* row = new SpeechWrapLayout(12, chips);
    for (const core::VoiceAsset& voice : quickPickChipVoices(quickPicks)) {
      auto* chip = new SpeechVoiceQuickPickChip(
          shownVoice && shownVoice->id() == voice.id(), voice.displayName(),
          [this, voice] { selectVoiceAndMatchLanguage(voice); },
          new VoiceAvatarView(voice, 28, 14, VoiceAvatarView::BadgePlacement::none), chips);
      chip->setObjectName(QStringLiteral("voiceChip"));
      chip->setProperty("voiceAssetID", voice.id());
      row->addWidget(chip);
    }
    row->addWidget(browseAll(chips));
    voices->body().addWidget(chips);
  }
  if (shownVoice) {
    const bool playing = shown_.previewPlaying.value(available.indexOf(*shownVoice));
    auto* preview = new SpeechVoicePreviewButton(playing, [this, id = shownVoice->id()] {
      startDetached(core::viewModelPart<core::VoiceLibraryWorkspaceModel>(viewModel_)
                        .toggleVoiceAssetPreview(id));
    });
    preview->setObjectName(QStringLiteral("voicePreview"));
    nameSymbolButton(*preview, localizedString(QStringLiteral("speech.inspector.preview_voice")));
    auto* card = new SpeechSelectedVoiceInfoCard(
        shownVoice->displayName(), voiceSummary(*shownVoice),
        [] { return panelHighlightColor(currentColorScheme()); },
        [] { return panelShadeColor(currentColorScheme()); },
        new VoiceAvatarView(*shownVoice, 42, 14, VoiceAvatarView::BadgePlacement::corner), preview,
        voices);
    card->setObjectName(QStringLiteral("selectedVoiceCard"));
    card->setProperty("voiceAssetID", shownVoice->id());
    voices->body().addWidget(card);
  }
  if (!available.isEmpty() && d.selectedModelOption &&
      core::modelSupportsManagedVoiceAssets(d.selectedModelOption->id)) {
    auto* row = new SpeechRoundedPanel(10, voices);
    row->setObjectName(QStringLiteral("newVoiceRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    QLabel* needDifferent = plainTextLabel(
        localizedString(QStringLiteral("speech.inspector.voice.need_different")), row);
    needDifferent->setFont(kitFont(needDifferent->font(), 13, QFont::Bold));
    texts->addWidget(needDifferent);
    QLabel* hint = plainTextLabel(
        localizedString(prefersDesignHint(d.effectiveSpeechLanguage)
                            ? QStringLiteral("speech.inspector.voice.design_from_prompt")
                            : QStringLiteral("speech.inspector.voice.clone_from_reference")),
        row);
    followTextColor(*hint, [] { return tones::secondaryText(currentColorScheme()); });
    texts->addWidget(hint);
    line->addLayout(texts, 1);
    line->addWidget(new SpeechAccentButton(
        localizedString(QStringLiteral("speech.inspector.voice.new_voice")),
        [this] { openNewVoiceChooser(); }, row));
    voices->body().addWidget(row);
  }
}

void SpeechModelVoiceSelectionView::performEngineAction(const core::ModelLibraryEntry& entry,
                                                        const SpeechSelectionDerivation& d) {
  const EngineSelectionContext context = engineContext(entry, d);
  switch (engineAction(entry, context)) {
    case EngineAction::installRuntime:
      startDetached(core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel_)
                        .installLibraryModelRuntime(entry));
      return;
    case EngineAction::openModelChooser:
      openModelPicker();
      return;
    case EngineAction::openModelLibrary:
      modalState_.presentModelLibrary(entry.id(), core::ModelLibraryTask::speech);
      return;
  }
}

void SpeechModelVoiceSelectionView::selectVoiceAndMatchLanguage(const core::VoiceAsset& voice) {
  if (actions_.selectVoice) actions_.selectVoice(voice);
  const SpeechSelectionDerivation d = derive();
  if (!d.selectedModelOption || d.selectedModelOption->id == QLatin1String("omnivoice")) return;
  const std::optional<QString> language = voiceLanguage(voice);
  if (!language) return;
  if (auto canonical =
          LanguageMetadata::canonicalSelection(language, d.selectedModelOption->languages)) {
    if (actions_.selectLanguage) actions_.selectLanguage(canonical);
  }
}

void SpeechModelVoiceSelectionView::normalizeSelection() {
  const SpeechSelectionDerivation d = derive();
  if (!d.selectedLibraryEntry) return;
  const SpeechModelVoiceSelectionValue rendered = value_;
  if (!trimmedNonEmpty(rendered.variantRef.value_or(QString())) && actions_.selectModel) {
    actions_.selectModel(*d.selectedLibraryEntry, preferredVariantRef(*d.selectedLibraryEntry));
  }
  const std::optional<QString> canonical =
      LanguageMetadata::canonicalSelection(rendered.language, d.selectedLibraryEntry->languages);
  const std::optional<QString> trimmed = trimmedNonEmpty(rendered.language.value_or(QString()));
  if (actions_.selectLanguage) {
    if (canonical && trimmed != canonical) {
      actions_.selectLanguage(canonical);
    } else if (!canonical &&
               (trimmed || d.selectedLibraryEntry->modelID != QLatin1String("omnivoice"))) {
      actions_.selectLanguage(d.effectiveSpeechLanguage);
    }
  }
  normalizeVoice();
}

void SpeechModelVoiceSelectionView::normalizeVoice() {
  const SpeechSelectionDerivation d = derive();
  if (!d.selectedModelOption) return;
  const std::optional<core::VoiceAsset> voice = core::resolvePreferredSpeechVoiceAsset(
      core::viewModelPart<core::SpeechWorkspaceModel>(viewModel_).speechVoiceContext(),
      &*d.selectedModelOption, d.effectiveSpeechLanguage, value_.voiceAssetID, std::nullopt,
      core::viewModelPart<core::AppViewModelBase>(viewModel_).state().voiceAssets,
      QStringLiteral("SpeechModelVoiceSelectionView.normalizeVoice"));
  if (voice && value_.voiceAssetID != voice->id()) selectVoiceAndMatchLanguage(*voice);
}

void SpeechModelVoiceSelectionView::openVoicePicker() {
  if (voicePicker_) return;
  const SpeechSelectionDerivation d = derive();
  previousSpeechModelID_ =
      core::viewModelPart<core::AppViewModelBase>(viewModel_).state().selectedModelID;
  previousSpeechVariantRef_ =
      core::viewModelPart<core::AppViewModelBase>(viewModel_).state().selectedModelVariantRef;
  previousSpeechLanguage_ = core::rawSpeechLanguageSelection(
      core::viewModelPart<core::AppViewModelBase>(viewModel_).state(),
      core::SpeechLanguageScope::currentMode);
  hasLentSelection_ = true;
  selectSpeechModel(viewModel_, value_.modelID, d.effectiveVariantRef);
  setSpeechLanguage(viewModel_, value_.language, core::SpeechLanguageScope::currentMode);
  QPointer<SpeechModelVoiceSelectionView> self(this);
  VoiceLibraryOverlay::Actions overlayActions;
  overlayActions.close = [self] {
    if (self && self->voicePicker_) self->voicePicker_->reject();
  };
  overlayActions.useVoiceInSpeech = [self](const QString& voiceID, bool) {
    if (!self) return;
    for (const core::VoiceAsset& voice :
         core::viewModelPart<core::AppViewModelBase>(self->viewModel_).state().voiceAssets) {
      if (voice.id() == voiceID) {
        self->selectVoiceAndMatchLanguage(voice);
        break;
      }
    }
    if (self->voicePicker_) self->voicePicker_->accept();
  };
  overlayActions.modal = &modalState_;
  auto* overlay =
      new VoiceLibraryOverlay(VoiceLibraryEntryContext::speech, viewModel_, overlayActions);
  voicePicker_ = hostDialog(overlay, QStringLiteral("VoiceLibrarySheet"), {1100, 780}, window());
  voicePicker_->setFixedSize(1100, 780);
  // However the sheet ends (a choice, its close control, Esc, the window closing), the lent
  // selection comes back once.
  connect(voicePicker_, &QDialog::finished, this, [this] { restorePreviousSpeechSelection(); });
  voicePicker_->open();
}

void SpeechModelVoiceSelectionView::restorePreviousSpeechSelection() {
  if (!hasLentSelection_) return;
  hasLentSelection_ = false;
  if (previousSpeechModelID_) {
    selectSpeechModel(viewModel_, *previousSpeechModelID_, previousSpeechVariantRef_);
  }
  setSpeechLanguage(viewModel_, previousSpeechLanguage_, core::SpeechLanguageScope::currentMode);
  previousSpeechModelID_.reset();
  previousSpeechVariantRef_.reset();
  previousSpeechLanguage_.reset();
}

// The model chooser closes with the view: its choices close it through the view.
SpeechModelVoiceSelectionView::~SpeechModelVoiceSelectionView() {
  if (QPointer<QDialog> picker = modelPicker_) {
    modelPicker_.clear();
    picker->close();
    if (picker) picker->deleteLater();
  }
}

void SpeechModelVoiceSelectionView::openModelPicker() {
  if (modelPicker_) return;
  core::AppViewModel* vm = &viewModel_;
  QPointer<SpeechModelVoiceSelectionView> self(this);
  ModelChooserSheetInputs inputs;
  inputs.title = localizedString(QStringLiteral("speech.inspector.engine"));
  inputs.allowsVariantSelection = true;
  inputs.openModelLibrary = [self] {
    if (!self) return;
    if (self->modelPicker_) self->modelPicker_->close();
    self->modalState_.presentModelLibrary(std::nullopt, core::ModelLibraryTask::speech);
  };
  inputs.primarySelection = [self](const core::ModelLibraryEntry& entry) {
    if (!self) return;
    if (self->actions_.selectModel) self->actions_.selectModel(entry, preferredVariantRef(entry));
    if (self->modelPicker_) self->modelPicker_->close();
  };
  inputs.variantSelection = [self](const core::ModelLibraryEntry& entry,
                                   const core::ModelVariant& variant) {
    if (!self) return;
    if (self->actions_.selectModel) self->actions_.selectModel(entry, variant.modelRef);
    if (self->modelPicker_) self->modelPicker_->close();
  };
  setViewModelLibraryActions(inputs, *vm);
  auto* sheet = new ModelChooserSheet(std::move(inputs), window());
  sheet->followHost(*vm, [self, vm](ModelChooserSheetInputs& shown) {
    shown.models =
        core::viewModelPart<core::ModelLibraryWorkspaceModel>(*vm).speechModelLibraryEntries();
    if (!self) return;
    shown.currentModelID = self->value_.modelID;
    shown.currentVariantRef = self->derive().effectiveVariantRef;
  });
  sheet->setFixedSize(760, 620);
  connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
  modelPicker_ = sheet;
  sheet->open();
}

void SpeechModelVoiceSelectionView::openNewVoiceChooser() {
  if (newVoiceChooser_) return;
  QPointer<SpeechModelVoiceSelectionView> self(this);
  const auto open = [self](NewVoiceWorkflow workflow) {
    if (!self) return;
    const std::optional<QString> language = self->derive().effectiveSpeechLanguage;
    if (self->newVoiceChooser_) self->newVoiceChooser_->close();
    if (self->dismissHostBeforeOpeningNewVoiceWorkflow_ && self->dismissHost_) self->dismissHost_();
    NewVoiceWorkflowPreparation preparation =
        workflow == NewVoiceWorkflow::design ? NewVoiceWorkflowPreparation::design(language)
        : language                           ? NewVoiceWorkflowPreparation::clone(*language)
                                             : NewVoiceWorkflowPreparation::none();
    self->modalState_.presentNewVoiceWorkflow(workflow, preparation);
  };
  auto* chooser = new NewVoiceChooserOverlay({[self] {
                                                if (self && self->newVoiceChooser_)
                                                  self->newVoiceChooser_->close();
                                              },
                                              [open] { open(NewVoiceWorkflow::design); },
                                              [open] { open(NewVoiceWorkflow::clone); }});
  newVoiceChooser_ =
      hostDialog(chooser, QStringLiteral("NewVoiceChooserSheet"), {520, 320}, window());
  newVoiceChooser_->open();
}

SpeechModelVoiceSelectionBindingAdapter::SpeechModelVoiceSelectionBindingAdapter(
    core::AppViewModel& viewModel, ModalPresentationState& modalState,
    SpeechSelectionBindings bindings, std::function<void(const SpeechSelectionBindings&)> changed,
    std::function<void()> dismissHost, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      bindings_(std::move(bindings)),
      changed_(std::move(changed)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  SpeechModelVoiceSelectionActions actions;
  actions.selectModel = [this](const core::ModelLibraryEntry& entry,
                               const std::optional<QString>& ref) {
    SpeechSelectionBindings next = bindings_;
    next.modelID = entry.modelID;
    next.variantRef = ref.value_or(QString());
    write(std::move(next));
  };
  actions.selectLanguage = [this](const std::optional<QString>& language) {
    SpeechSelectionBindings next = bindings_;
    next.language = language.value_or(QString());
    write(std::move(next));
  };
  actions.selectVoice = [this](const core::VoiceAsset& voice) {
    SpeechSelectionBindings next = bindings_;
    next.voiceValue = voice.sourceType() == core::VoiceSourceType::preset && voice.runtimeVoiceID()
                          ? *voice.runtimeVoiceID()
                          : voice.id();
    write(std::move(next));
  };
  view_ = new SpeechModelVoiceSelectionView(viewModel_, modalState, valueOf(bindings_),
                                            std::move(actions), true, true, std::move(dismissHost),
                                            this);
  layout->addWidget(view_);
}

SpeechModelVoiceSelectionValue SpeechModelVoiceSelectionBindingAdapter::valueOf(
    const SpeechSelectionBindings& bindings) const {
  SpeechModelVoiceSelectionValue value;
  value.modelID = bindings.modelID;
  value.variantRef = trimmedNonEmpty(bindings.variantRef);
  value.language = trimmedNonEmpty(bindings.language);
  for (const core::TTSModelOption& model :
       core::viewModelPart<core::AppViewModelBase>(viewModel_).state().models) {
    if (model.id != bindings.modelID) continue;
    for (const core::VoiceAsset& voice : core::speechBrowseAllVoiceAssets(
             core::viewModelPart<core::SpeechWorkspaceModel>(viewModel_).speechVoiceContext(),
             model)) {
      if (voice.id() == bindings.voiceValue ||
          (voice.sourceType() == core::VoiceSourceType::preset &&
           voice.runtimeVoiceID() == bindings.voiceValue)) {
        value.voiceAssetID = voice.id();
        break;
      }
    }
    break;
  }
  return value;
}

void SpeechModelVoiceSelectionBindingAdapter::write(SpeechSelectionBindings bindings) {
  bindings_ = std::move(bindings);
  if (changed_) changed_(bindings_);
  if (view_) view_->setValue(valueOf(bindings_));
}

}  // namespace ondara::app
