/*
 * Builds the inspector's settings and keeps them in step with the view model. refresh() updates
 * the selection, the parameters and the preprocessing switches in turn. Where widgets depend on
 * changing data, a signature or value of what they show is compared with the last one: a
 * difference builds or redraws them, otherwise they are updated in place, so that typing and
 * dragging are not cut off. Input goes to the view model through callbacks, and the sliders and
 * switches take values back with their signals blocked, so a refresh does not write to the model.
 */
#include "app/speech_inspector/settings_tab.hpp"

#include <QCheckBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/speech_inspector/engine_readiness.hpp"
#include "app/speech_inspector/inspector_operations.hpp"
#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/speech_inspector/role_voice_controls.hpp"
#include "app/speech_inspector/role_voices_rules.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/speech_inspector/speech_parameters.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/switch_control.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {
namespace {

// QSlider moves in whole steps only: 1000 of them over a control's range stand in for a
// continuous slider (a platform limit).
constexpr int kSliderSteps = 1000;

// Opens or closes a section's `body`: the body fades and moves from the top edge, and the card
// holding it grows or shrinks to its new height over the same time, so that what lies below moves
// with it.
void setSectionBodyOpen(QWidget& body, bool open, int milliseconds) {
  // Refreshes call this each time, so a body whose hidden flag already agrees is left alone.
  // isHidden() reports the widget's own flag and not whether its ancestors are on screen, so the
  // test also holds while the tab itself is not shown.
  if (open == !body.isHidden()) return;
  QWidget* card = body.parentWidget();
  // The object name is how a later call finds the height animation of an earlier one. The search
  // stops at direct children, so an animation of a card nested deeper is not touched.
  auto* running =
      card ? card->findChild<QVariantAnimation*>(QStringLiteral("sectionHeightAnimation"),
                                                 Qt::FindDirectChildrenOnly)
           : nullptr;
  if (running) {
    // Deleted at once and not later, so that no further step of the old run can set the card's
    // height.
    running->stop();
    delete running;
  }
  // Read before the limits are lifted: a section toggled halfway through its animation goes on
  // from the height it has on screen.
  const int from = card ? card->height() : 0;
  if (card) {
    // An interrupted run leaves the card fixed at a height in between. The limits have to go here,
    // because the early returns below would otherwise leave it stuck there.
    card->setMinimumHeight(0);
    card->setMaximumHeight(QWIDGETSIZE_MAX);
  }
  setVisibleSliding(body, open, milliseconds, SlideEdge::top);
  // Without a card, a duration or a card on screen there is nothing to animate, and the card
  // simply takes the height its layout gives it.
  if (!card || milliseconds <= 0 || !card->isVisible()) return;
  // Layouts normally take in changes of their children later, through the event loop. Activating
  // it now brings the height read next up to date.
  if (QLayout* layout = card->layout()) layout->activate();
  // Wrapping text makes the height depend on the width, so such a card is asked for its height at
  // its present width.
  const int to = card->hasHeightForWidth() ? card->heightForWidth(card->width())
                                           : card->sizeHint().height();
  if (to == from) return;
  // Owned by the card, so it goes with the card if that is deleted during the run.
  auto* animation = new QVariantAnimation(card);
  animation->setObjectName(QStringLiteral("sectionHeightAnimation"));
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(easeInOutCurve());
  markKitAnimation(*animation);
  QPointer<QWidget> held(card);
  // Each step sets the minimum and the maximum together, so the layout around the card has to
  // follow the animated height exactly.
  QObject::connect(animation, &QVariantAnimation::valueChanged, card,
                   [held](const QVariant& value) {
                     if (held) held->setFixedHeight(value.toInt());
                   });
  // Lifting the limits hands the height back to the layout; without this, rows added later could
  // not make the card grow. The animation is deleted later because it is still emitting this
  // signal.
  QObject::connect(animation, &QAbstractAnimation::finished, card, [held, animation] {
    if (held) {
      held->setMinimumHeight(0);
      held->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    animation->deleteLater();
  });
  // Holds the old height until the first step, so the card does not jump to its new height and
  // back.
  card->setFixedHeight(from);
  animation->start();
}

// The popover of a tip: the text in the tip style, wrapping, at most 320 wide, 12 in from every
// side, on the window colour under an arrow that points up at its icon's bottom edge.
class TipPopover final : public QFrame {
 public:
  // The arrow's height and half of its base. The layout's top margin and the painted body both
  // leave this much room above them.
  static constexpr int kArrow = 7;

  TipPopover(const QString& text, QWidget* owner)
      : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("parameterTipPopover"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The pointer must pass through: a popover that caught it would take it from the icon, and the
    // icon's leave event would close the popover again.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12 + kArrow, 12, 12);
    label_ = new QLabel(text, this);
    label_->setObjectName(QStringLiteral("parameterTipText"));
    applyTipTextStyle(*label_);
    label_->setMaximumWidth(320);
    layout->addWidget(label_);
    // The window keeps to the layout's size hint, so the text decides its size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }

  QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset centres the one-unit outline inside the widget's edge instead of cutting
    // it in two; the top also makes room for the arrow.
    const QRectF body = QRectF(rect()).adjusted(0.5, kArrow + 0.5, -0.5, -0.5);
    QPainterPath shape = continuousRoundedRect(body, 10);
    const double middle = body.center().x();
    QPainterPath arrow;
    // The base reaches one unit into the body, so that uniting the two shapes gives one outline
    // with no line across the arrow's foot.
    arrow.moveTo(middle - kArrow, body.top() + 1);
    arrow.lineTo(middle, 0.5);
    arrow.lineTo(middle + kArrow, body.top() + 1);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    painter.setPen(QPen(tones::hairline(currentColorScheme()), 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(shape);
  }

 private:
  QLabel* label_;
};

// The "info.circle" of a tip at the label size in the secondary colour; while the pointer is
// over it the tip's popover hangs from its bottom edge.
class ParameterTipIcon final : public QLabel {
 public:
  ParameterTipIcon(const QString& tip, QWidget* parent) : QLabel(parent), tip_(tip) {
    setObjectName(QStringLiteral("parameterTip"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(tip);
    const auto paint = [this] {
      // The size and weight of the 13-point semibold title it follows.
      setPixmap(symbolPixmap(QStringLiteral("info.circle"), designPixelSize(13),
                             tones::secondaryText(currentColorScheme()), QFont::DemiBold));
    };
    paint();
    // The pixmap carries its colour, so it is drawn again on each appearance change. With the icon
    // as context the connection ends when the icon goes.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, paint);
  }
  // Takes the popover off the screen first; as the icon's child it is deleted with the icon in any
  // case.
  ~ParameterTipIcon() override { closePopover(); }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QLabel::enterEvent(event);
    // One popover at a time: a further enter event while it is up changes nothing.
    if (popover_) return;
    popover_ = new TipPopover(tip_, this);
    // The size has to be settled before the move, which needs the width to centre the popover.
    // With the icon's middle at 300 and a popover 200 wide, its left edge goes to 200.
    popover_->adjustSize();
    const QPoint bottom = mapToGlobal(QPoint(width() / 2, height()));
    popover_->move(bottom.x() - popover_->width() / 2, bottom.y());
    popover_->show();
  }
  void leaveEvent(QEvent* event) override {
    QLabel::leaveEvent(event);
    closePopover();
  }
  // An icon hidden under a resting pointer, as when its section closes, may get no leave event, so
  // hiding closes the popover as well.
  void hideEvent(QHideEvent* event) override {
    QLabel::hideEvent(event);
    closePopover();
  }

 private:
  void closePopover() {
    if (popover_) {
      popover_->hide();
      popover_->deleteLater();
    }
    // Cleared by hand because the deletion waits for the event loop. Until then the QPointer would
    // still be set, and enterEvent() would refuse to open a new popover.
    popover_ = nullptr;
  }

  QString tip_;
  QPointer<TipPopover> popover_;
};

}  // namespace

// Hands the icon out as a plain QLabel, so callers need not know its class, which stays local to
// this source. `parent` owns it.
QLabel* parameterTipIcon(const QString& tip, QWidget* parent) {
  return new ParameterTipIcon(tip, parent);
}

namespace {

int rangeSliderPosition(double value, double min, double max) {
  // Written as a negation so that a NaN bound fails it too, as does an empty or reversed range,
  // which keeps the division below from meeting zero. Such input puts the slider at its left end.
  if (!(max > min) || !std::isfinite(value)) return 0;
  // Over 0.5 to 2.0 a value of 1.0 lies at a third and becomes step 333. Values outside the range
  // go to the nearer end.
  return static_cast<int>(
      std::lround(std::clamp((value - min) / (max - min), 0.0, 1.0) * kSliderSteps));
}

// The inverse of rangeSliderPosition(), exact to half a step only: over 0.5 to 2.0 step 333 comes
// back as 0.9995, not 1.0. Setting a slider from the state must therefore not write the slider's
// value back.
double rangeSliderValue(int position, double min, double max) {
  return min + (max - min) * static_cast<double>(position) / kSliderSteps;
}

// The inspector's reading of the selected model's readiness for an entry.
EngineSelectionContext inspectorContext(const core::AppViewModel& vm,
                                        const core::ModelLibraryEntry& entry) {
  const core::SidecarDisplayState& state = core::viewModelPart<core::AppViewModelBase>(vm).state();
  EngineSelectionContext context;
  context.host = EngineCardHost::inspector;
  context.entryIsSelectedSpeechModel =
      entry.task == core::ModelLibraryTask::speech && entry.modelID == state.selectedModelID;
  const std::optional<core::ModelVariant> variant = selectedModelVariant(vm);
  // The chosen variant applies only when the entry is the selected speech model. In the other
  // cases, a selected model without a chosen variant included, the entry's active variant is used,
  // or its own reference if it has none.
  if (context.entryIsSelectedSpeechModel && variant) {
    context.variantRef = variant->modelRef;
  } else {
    context.variantRef = entry.activeVariant ? entry.activeVariant : entry.modelRef;
  }
  const core::SpeechWorkspaceModel& speech = core::viewModelPart<core::SpeechWorkspaceModel>(vm);
  // This call and the next take no entry, so they say the same whichever entry was passed.
  // `entryIsSelectedSpeechModel` tells the reader of the context whether the two concern it.
  context.status = speech.selectedSpeechModelEffectiveStatus();
  context.variantReady = speech.selectedModelVariantIsAvailable();
  context.runtimeInstallInFlight =
      core::viewModelPart<core::ModelLibraryWorkspaceModel>(vm).isRuntimeInstallInFlight(
          entry.runtimeManagement);
  return context;
}

// The engine section of script mode.
QWidget* makeInspectorEngineSection(InspectorView& inspector, QWidget* parent) {
  // Builds a snapshot that does not update itself; rebuildScriptSelection() swaps in a new section
  // when the card's content changes.
  core::AppViewModel& vm = inspector.viewModel();
  auto* section = new SpeechSectionCard(
      QStringLiteral("cube"), localizedString(QStringLiteral("speech.inspector.engine")), parent);
  section->setObjectName(QStringLiteral("SpeechEngineSelectionSection"));
  const std::optional<core::ModelLibraryEntry> entry =
      core::viewModelPart<core::ModelLibraryWorkspaceModel>(vm).selectedSpeechLibraryModel();
  if (!entry) {
    QLabel* none =
        plainTextLabel(localizedString(QStringLiteral("speech.inspector.no_model")), section);
    none->setObjectName(QStringLiteral("noModel"));
    followTextColor(*none, [] { return tones::secondaryText(currentColorScheme()); });
    section->body().addWidget(none);
    return section;
  }
  const EngineSelectionContext context = inspectorContext(vm, *entry);
  // The click callback may run after the view is gone, so it holds a guarded pointer along with
  // its own copies of the entry and the context.
  QPointer<InspectorView> host(&inspector);
  const core::ModelLibraryEntry chosen = *entry;
  section->body().addWidget(new SpeechEngineInfoCard(
      engineCardContent(chosen, context),
      [host, chosen, context] {
        if (!host) return;
        // Decided from the entry and context captured when the card was built, so that the click
        // matches what the card shows.
        if (engineAction(chosen, context) == EngineAction::installRuntime) {
          startDetached(core::viewModelPart<core::ModelLibraryWorkspaceModel>(host->viewModel())
                            .installLibraryModelRuntime(chosen));
        } else {
          host->setShowingSpeechChooser(true);
        }
      },
      makeEngineAvatar(chosen.task == core::ModelLibraryTask::speech
                           ? QStringLiteral("waveform")
                           : QStringLiteral("text.badge.waveform"),
                       nullptr, EngineAvatarAccent::theme),
      section));
  return section;
}

// One voice per script role.
class RoleVoicesSection final : public QWidget {
 public:
  RoleVoicesSection(InspectorView& inspector, QWidget* parent)
      : QWidget(parent), inspector_(inspector) {
    setObjectName(QStringLiteral("SpeechRoleVoiceSelectionAdapter"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    // The signature starts out empty, while a computed one holds at least its separators, so this
    // first call builds the rows.
    refresh();
  }

  void refresh() {
    const core::SidecarDisplayState& state = inspector_.viewModel().state();
    // Ids come first, so adding, removing or reordering roles changes the signature. The role's
    // display name is left out: typing stores it in the model, and a rebuild for it would take
    // away the field being typed into.
    QStringList ids;
    for (const core::SpeechScriptSpeaker& speaker : state.speechScriptSpeakers) ids << speaker.id;
    core::AppViewModel& vm = inspector_.viewModel();
    const QList<core::VoiceAsset> options =
        core::viewModelPart<core::SpeechWorkspaceModel>(vm).speechScriptVoiceAssetOptions();
    for (const core::SpeechScriptSpeaker& speaker : state.speechScriptSpeakers) {
      const auto reason = core::viewModelPart<core::SpeechWorkspaceModel>(vm)
                              .speechScriptSpeakerVoiceUnavailableReason(speaker, options);
      const std::optional<core::VoiceAsset> asset =
          core::SpeechWorkspaceModel::speechScriptVoiceAsset(speaker, options);
      // What the row shows: its voice, its warning and the asset its preview plays.
      ids << core::viewModelPart<core::SpeechWorkspaceModel>(vm).speechScriptVoiceDisplayName(
                 speaker)
          << QString::number(reason ? static_cast<int>(*reason) : -1)
          << (reason ? warningText(*reason, asset) : QString())
          << (asset ? QLatin1Char('+') + asset->id() : QStringLiteral("~"))
          << QString::number(asset && core::viewModelPart<core::VoiceLibraryWorkspaceModel>(vm)
                                          .isPlayingVoiceAssetPreview(asset->id()));
    }
    // With no options the voice buttons are disabled, so a change in their number must reach the
    // rows.
    ids << QString::number(options.size());
    const QString signature = ids.join(QLatin1Char(',')) + QLatin1Char('|') +
                              state.selectedModelID + QLatin1Char('|') +
                              inspectorVoiceLanguage(state).value_or(QStringLiteral("~"));
    // The language control offers the selected library entry's languages: a changed list under
    // the same model id builds the section again too.
    if (signature != signature_ || currentSectionHeader() != sectionHeader_) {
      signature_ = signature;
      rebuild();
      // Fresh rows already carry the current names, so the pass over the fields below is not
      // needed.
      return;
    }
    // Same roles: names follow the model, except in the field being typed into.
    for (const core::SpeechScriptSpeaker& speaker : state.speechScriptSpeakers) {
      QLineEdit* field = nameFields_.value(speaker.id);
      // A role without a field is skipped as well; value() gives null for an unknown id.
      if (!field || field->hasFocus()) continue;
      const QString shown = speechRoleDisplayName(speaker.displayName, speaker.roleKind);
      // setText() does not emit textEdited, so this does not come back to the model as an edit.
      // Equal text is left alone, which keeps the cursor where it is.
      if (field->text() != shown) field->setText(shown);
    }
  }

 private:
  void rebuild() {
    // The map holds plain pointers to fields that are about to be removed with their rows, so it
    // is emptied before them.
    nameFields_.clear();
    core::AppViewModel& vm = inspector_.viewModel();
    const core::SidecarDisplayState& state =
        core::viewModelPart<core::AppViewModelBase>(vm).state();
    // The section, whose header holds the language control and its popover, stays while that
    // header shows the same; only its rows are built again.
    SectionHeader header = currentSectionHeader();
    // `section_` is null before the first build, and a QPointer also turns null if the section is
    // deleted elsewhere.
    if (!section_ || header != sectionHeader_) {
      clearLayout(*column_);
      section_ = new SpeechVoiceSelectionSection(
          localizedString(QStringLiteral("speech.inspector.voices.role")), 14, header.modelID,
          header.languages, header.language,
          [&vm](const std::optional<QString>& language) {
            // Writes to the same scope that inspectorVoiceLanguage() reads, so the choice shows up
            // in the header at the next refresh.
            setSpeechLanguage(vm, language, core::SpeechLanguageScope::currentMode);
          },
          this);
      column_->addWidget(section_);
      sectionHeader_ = std::move(header);
    } else {
      clearLayout(section_->body());
    }
    SpeechVoiceSelectionSection* section = section_;
    // Without speakers the section stays empty: the add button is left out along with the rows.
    if (!state.speechScriptSpeakers.isEmpty()) {
      const QList<core::VoiceAsset> options =
          core::viewModelPart<core::SpeechWorkspaceModel>(vm).speechScriptVoiceAssetOptions();
      QPointer<InspectorView> host(&inspector_);
      for (const core::SpeechScriptSpeaker& speaker : state.speechScriptSpeakers) {
        auto* row = new QWidget(section);
        row->setObjectName(QStringLiteral("roleRow"));
        row->setProperty("speakerID", speaker.id);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(6);
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        rowColumn->addLayout(line);
        QLineEdit* name =
            makeRoleNameField(speechRoleDisplayName(speaker.displayName, speaker.roleKind), row);
        name->setObjectName(QStringLiteral("roleName"));
        name->setPlaceholderText(localizedString(QStringLiteral("speech.script.speaker")));
        // textEdited reports the user's typing but not setText(). The row is the context object,
        // so the connection ends with it, and the id is copied because `speaker` refers into a
        // list that may change.
        connect(name, &QLineEdit::textEdited, row, [&vm, id = speaker.id](const QString& text) {
          core::viewModelPart<core::SpeechWorkspaceModel>(vm).setSpeechScriptSpeakerDisplayName(
              id, text);
        });
        nameFields_.insert(speaker.id, name);
        line->addWidget(name, 1);
        const auto reason = core::viewModelPart<core::SpeechWorkspaceModel>(vm)
                                .speechScriptSpeakerVoiceUnavailableReason(speaker, options);
        const std::optional<core::VoiceAsset> asset =
            core::SpeechWorkspaceModel::speechScriptVoiceAsset(speaker, options);
        auto* voice = new RoleVoiceButton(
            core::viewModelPart<core::SpeechWorkspaceModel>(vm).speechScriptVoiceDisplayName(
                speaker),
            reason.has_value(),
            [host, id = speaker.id] {
              // Both the view and the input callback may be missing; the click then does nothing.
              if (host && host->inputs().openVoiceLibraryForSpeechRole) {
                host->inputs().openVoiceLibraryForSpeechRole(id);
              }
            },
            row);
        voice->setObjectName(QStringLiteral("roleVoice"));
        // With no voice to choose from, there is nothing to open the library for.
        voice->setEnabled(!options.isEmpty());
        line->addWidget(voice, 1);
        const bool playing =
            asset &&
            core::viewModelPart<core::VoiceLibraryWorkspaceModel>(vm).isPlayingVoiceAssetPreview(
                asset->id());
        // The symbol is fixed when the row is built. Whether the preview plays is part of the
        // signature, so starting or stopping it builds the rows again with the other symbol.
        auto* preview = new RoleSymbolButton(
            playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), true,
            localizedString(QStringLiteral("speech.inspector.preview_voice")),
            [&vm, id = asset ? asset->id() : QString()] {
              // A role without an asset captures an empty id. The button is disabled in that case
              // too, so this is a second guard.
              if (id.isEmpty()) return;
              startDetached(
                  core::viewModelPart<core::VoiceLibraryWorkspaceModel>(vm).toggleVoiceAssetPreview(
                      id));
            },
            row);
        preview->setObjectName(QStringLiteral("rolePreview"));
        preview->setEnabled(asset.has_value());
        line->addWidget(preview);
        auto* remove = new RoleSymbolButton(
            QStringLiteral("trash"), false,
            localizedString(QStringLiteral("speech.inspector.delete_role")),
            // The role as it is now: a rename does not rebuild the rows.
            [host, &vm, id = speaker.id] {
              if (!host) return;
              const core::SidecarDisplayState& now =
                  core::viewModelPart<core::AppViewModelBase>(vm).state();
              // The role is looked up by id among the present speakers; one that has already gone
              // matches nothing, and the click has no effect.
              for (const core::SpeechScriptSpeaker& current : now.speechScriptSpeakers) {
                if (current.id == id) {
                  host->deleteSpeaker(current);
                  // Leaves the loop at once, because the deletion may change the list being
                  // walked.
                  return;
                }
              }
            },
            row);
        remove->setObjectName(QStringLiteral("roleDelete"));
        line->addWidget(remove);
        if (reason) {
          QWidget* warning = makeWarningLine(warningText(*reason, asset), row);
          warning->setObjectName(QStringLiteral("roleWarning"));
          rowColumn->addWidget(warning);
        }
        section->body().addWidget(row);
      }
      // Placed in the section's body like the rows, so that the next rebuild clears it together
      // with them.
      auto* add = new AddRoleButton([&vm] { addSpeechScriptSpeaker(vm); }, section);
      add->setObjectName(QStringLiteral("addRole"));
      section->body().addWidget(add);
    }
  }

  // Serves both the signature and the shown line, so a text that would read differently also leads
  // to new rows.
  QString warningText(SpeechScriptSpeakerVoiceUnavailableReason reason,
                      const std::optional<core::VoiceAsset>& asset) {
    core::AppViewModel& vm = inspector_.viewModel();
    // An id without a known model gives none, and the message then shows the id itself.
    const auto modelName = [&vm](const QString& modelID) -> std::optional<QString> {
      if (auto model =
              core::viewModelPart<core::SpeechWorkspaceModel>(vm).speechModelOption(modelID))
        return model->displayName;
      return std::nullopt;
    };
    return roleVoiceUnavailableMessage(
        reason, asset, asset ? core::VoiceMetadata::displayLanguages(*asset) : QList<QString>{},
        modelName);
  }

  // Compared member by member through the defaulted operator. Anything more that the section's
  // header comes to show has to be added here, or a change in it would not rebuild the section.
  struct SectionHeader {
    std::optional<QString> modelID;
    QList<QString> languages;
    std::optional<QString> language;
    bool operator==(const SectionHeader&) const = default;
  };

  // What the section's language control shows: the selected library entry's id and languages
  // (none without a model) and the inspector's language.
  SectionHeader currentSectionHeader() const {
    core::AppViewModel& vm = inspector_.viewModel();
    const std::optional<core::ModelLibraryEntry> entry =
        core::viewModelPart<core::ModelLibraryWorkspaceModel>(vm).selectedSpeechLibraryModel();
    // Without a selected entry the id is none and the languages are empty, but the language still
    // follows the state, so a change to it is noticed either way.
    return {entry ? std::optional<QString>(entry->modelID) : std::nullopt,
            entry ? entry->languages : QList<QString>{},
            inspectorVoiceLanguage(core::viewModelPart<core::AppViewModelBase>(vm).state())};
  }

  // Held by reference, so the view must outlive this widget.
  InspectorView& inspector_;
  QVBoxLayout* column_;
  QPointer<SpeechVoiceSelectionSection> section_;
  SectionHeader sectionHeader_;
  QString signature_;
  // Name fields by speaker id, filled by rebuild(). The rows own the fields; the map only finds
  // them again.
  QHash<QString, QLineEdit*> nameFields_;
};

SpeechModelVoiceSelectionValue inspectorSelectionValue(const core::SidecarDisplayState& state) {
  // The parts that refreshSelection() compares: a difference in one of them sets a new value on
  // the selection view instead of a plain refresh. The language passes through
  // inspectorVoiceLanguage(), so a stored "600+" counts as none.
  return {state.selectedModelID, state.selectedModelVariantRef, inspectorVoiceLanguage(state),
          trimmedNonEmpty(state.selectedVoiceAssetID)};
}

}  // namespace

SpeechSettingsTab::SpeechSettingsTab(InspectorView& inspector, QWidget* parent)
    : QWidget(parent), inspector_(inspector) {
  setObjectName(QStringLiteral("speechSettingsTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  selection_ = new QVBoxLayout();
  selection_->setSpacing(14);
  column->addLayout(selection_);

  std::tie(parametersHeader_, parametersBody_) = addCollapsibleCard(
      *column, QStringLiteral("slider.horizontal.3"), QStringLiteral("speech.inspector.parameters"),
      QStringLiteral("parameters"));
  std::tie(preprocessingHeader_, preprocessingBody_) = addCollapsibleCard(
      *column, QStringLiteral("text.badge.star"), QStringLiteral("speech.inspector.preprocessing"),
      QStringLiteral("preprocessing"));
  // Built once, here, because these rows do not depend on the model. The selection and the
  // parameter rows are still missing at this point and appear with the first refresh().
  rebuildPreprocessingRows();
}

std::pair<InspectorSectionHeader*, QWidget*> SpeechSettingsTab::addCollapsibleCard(
    QVBoxLayout& column, const QString& icon, const QString& titleKey, const QString& name) {
  auto* card = new InspectorCard(this);
  // `name` is the stem of three object names: "parameters" gives parametersCard, parametersHeader
  // and parametersBody.
  card->setObjectName(name + QStringLiteral("Card"));
  auto* header = new InspectorSectionHeader(icon, titleKey, true, card);
  header->setObjectName(name + QStringLiteral("Header"));
  card->content().addWidget(header);
  auto* body = new QWidget(card);
  body->setObjectName(name + QStringLiteral("Body"));
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  card->content().addWidget(body);
  column.addWidget(card);
  // The header holds the collapsed state, and the refresh carries it over to the body. It runs
  // over the whole tab, where the comparisons keep unchanged parts from being built again.
  connect(header, &InspectorSectionHeader::collapsedChanged, this, [this] { refresh(); });
  return {header, body};
}

void SpeechSettingsTab::refresh() {
  refreshSelection();
  refreshParameters();
  refreshPreprocessing();
}

void SpeechSettingsTab::refreshSelection() {
  core::AppViewModel& vm = inspector_.viewModel();
  const core::SidecarDisplayState& state = core::viewModelPart<core::AppViewModelBase>(vm).state();
  const bool script = state.speechScriptIsMultiBlockMode;
  // `selectionIsScript_` also records which kind of widget `selectionWidget_` is. The static_cast
  // below is valid only while the two are set together.
  if (selectionWidget_ && script == selectionIsScript_) {
    if (script) {
      rebuildScriptSelection();
    } else {
      auto* view = static_cast<SpeechModelVoiceSelectionView*>(selectionWidget_);
      SpeechModelVoiceSelectionValue value = inspectorSelectionValue(state);
      // A new value redraws the view; otherwise only the view model may have changed.
      if (value == view->value()) {
        view->refresh();
      } else {
        view->setValue(std::move(value));
      }
    }
    return;
  }
  // Reached on the first call and on a change of mode. The pointer and the signature belong to the
  // widget just removed, and rebuildScriptSelection() takes the null pointer as its sign to build
  // a new holder.
  clearLayout(*selection_);
  selectionWidget_ = nullptr;
  selectionSignature_.clear();
  selectionIsScript_ = script;
  if (script) {
    rebuildScriptSelection();
    return;
  }
  SpeechModelVoiceSelectionActions actions;
  // The actions keep a reference to the view model, which must therefore outlive the selection
  // view.
  actions.selectModel = [&vm](const core::ModelLibraryEntry& entry,
                              const std::optional<QString>& ref) {
    selectSpeechModel(vm, entry.modelID, ref);
  };
  actions.selectLanguage = [&vm](const std::optional<QString>& language) {
    setSpeechLanguage(vm, language, core::SpeechLanguageScope::currentMode);
  };
  actions.selectVoice = [&vm](const core::VoiceAsset& voice) { selectVoiceAsset(vm, voice.id()); };
  auto* view =
      new SpeechModelVoiceSelectionView(vm, inspector_.modalState(), inspectorSelectionValue(state),
                                        std::move(actions), false, false, {}, this);
  selectionWidget_ = view;
  selection_->addWidget(view);
}

void SpeechSettingsTab::rebuildScriptSelection() {
  core::AppViewModel& vm = inspector_.viewModel();
  const std::optional<core::ModelLibraryEntry> entry =
      core::viewModelPart<core::ModelLibraryWorkspaceModel>(vm).selectedSpeechLibraryModel();
  // Cannot be mistaken for an entry's signature, which contains the 0x1F separators.
  QString signature = QStringLiteral("none");
  if (entry) {
    const SpeechEngineInfoCardContent content =
        engineCardContent(*entry, inspectorContext(vm, *entry));
    // Everything the card shows: the install message changes while capabilities finish.
    signature =
        QStringList{content.primaryValue,
                    content.variantLabel.value_or(QStringLiteral("~")),
                    content.summaryTags.join(QLatin1Char(',')),
                    content.statusTitle.value_or(QStringLiteral("~")),
                    content.statusMessage.value_or(QStringLiteral("~")),
                    content.statusTone ? QString::number(static_cast<int>(*content.statusTone))
                                       : QStringLiteral("~"),
                    content.buttonTitle,
                    QString::number(content.buttonEnabled)}
            .join(QChar(0x1F));
  }
  // The first build in script mode. The engine section goes in at index 0 and the role section at
  // index 1, and the casts further down rely on exactly this order. The role section fills itself
  // when constructed, so no refresh follows.
  if (!selectionWidget_) {
    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(makeInspectorEngineSection(inspector_, holder));
    layout->addWidget(new RoleVoicesSection(inspector_, holder));
    selectionWidget_ = holder;
    selectionSignature_ = signature;
    selection_->addWidget(holder);
    return;
  }
  auto* layout = static_cast<QVBoxLayout*>(selectionWidget_->layout());
  if (signature != selectionSignature_) {
    selectionSignature_ = signature;
    QWidget* old = layout->itemAt(0)->widget();
    // Swapped in place, so the new engine section takes over index 0 and the role section next to
    // it, with its fields and their focus, is not disturbed.
    layout->replaceWidget(old, makeInspectorEngineSection(inspector_, selectionWidget_));
    old->hide();
    old->setParent(nullptr);
    // Hidden and detached right away but deleted through the event loop, so that a refresh set off
    // by a click inside the old section does not destroy it while its handler still runs.
    old->deleteLater();
  }
  // Called whether or not the engine card changed, because the roles keep a signature of their
  // own.
  static_cast<RoleVoicesSection*>(layout->itemAt(1)->widget())->refresh();
}

void SpeechSettingsTab::refreshParameters() {
  core::AppViewModel& vm = inspector_.viewModel();
  const std::optional<core::TTSModelOption> model =
      core::viewModelPart<core::SpeechWorkspaceModel>(vm).selectedModel();
  // Since the collapsed flag is part of the signature, opening or closing the section builds the
  // rows again too.
  QStringList parts{QString::number(parametersHeader_->isCollapsed()),
                    QString::number(model.has_value())};
  if (model) {
    parts << model->speedControlNote.value_or(QStringLiteral("~"));
    for (const core::SpeechControlOption& control : model->speechControls) {
      // Describes the controls but not their present values. Otherwise each step of a drag would
      // change the signature and replace the slider under the pointer.
      parts << control.id << control.label << QString::number(control.minValue)
            << QString::number(control.maxValue) << control.note.value_or(QStringLiteral("~"));
    }
  }
  const QString signature = parts.join(QChar(0x1F));
  if (signature != parametersSignature_) {
    parametersSignature_ = signature;
    // Done before the body opens below, so that the height measured there is that of the new rows.
    rebuildParameterRows();
  }
  // The body opens and closes fading and moving from the top edge, the card's height with it
  // (0.16 s).
  setSectionBodyOpen(*parametersBody_, !parametersHeader_->isCollapsed(),
                     animationDuration(motion::stateChange));
  // Values follow the display state in place.
  const core::SidecarDisplayState& state = core::viewModelPart<core::AppViewModelBase>(vm).state();
  // Numbers in the user's own locale (the system's), which may differ from the interface language.
  const QLocale locale = QLocale::system();
  // The rows are found by object name, and each slider carries its id and range as properties, so
  // no separate list of them has to be kept.
  for (QSlider* slider : parametersBody_->findChildren<QSlider*>(QStringLiteral("controlSlider"))) {
    const auto field = speechControlField(slider->property("controlID").toString());
    if (!field) continue;
    const double value = speechControlValue(state, *field);
    // Without the blocker setValue() would emit valueChanged and store the rounded slider value:
    // 1.0 over 0.5 to 2.0 would turn into 0.9995 by a mere refresh.
    const QSignalBlocker block(slider);
    slider->setValue(rangeSliderPosition(value, slider->property("min").toDouble(),
                                         slider->property("max").toDouble()));
    if (auto* label = parametersBody_->findChild<QLabel*>(
            QStringLiteral("value:") + slider->property("controlID").toString())) {
      // Shows the value from the state and not the slider's step, so the rounding to steps does
      // not appear in the text.
      label->setText(
          speechControlValueText(slider->property("controlID").toString(), value, locale));
    }
  }
}

void SpeechSettingsTab::rebuildParameterRows() {
  // Builds the rows without their values: sliders start at step 0 and the value labels empty,
  // until refreshParameters() fills them in right after this call.
  clearLayout(*parametersBody_->layout());
  auto* layout = static_cast<QVBoxLayout*>(parametersBody_->layout());
  core::AppViewModel* vm = &inspector_.viewModel();
  auto* resetRow = new QHBoxLayout();
  resetRow->addStretch(1);
  // The kit's secondary pill: a light fill and a thin outline of the scheme, the hover effect
  // and the pointing cursor.
  // The symbol takes the weight of its title.
  PillLook resetLook = pillLook(PillStyle::secondary);
  resetLook.symbolWeight = QFont::Medium;
  auto* reset =
      new PillButton(PillStyle::secondary, resetLook, QStringLiteral("speech.inspector.reset"),
                     QStringLiteral("arrow.counterclockwise"), parametersBody_);
  reset->setObjectName(QStringLiteral("parameterReset"));
  clickOnlyInsideShape(*reset);
  connect(reset, &QAbstractButton::clicked, parametersBody_,
          [vm] { resetSelectedSpeechParameters(*vm); });
  resetRow->addWidget(reset);
  layout->addLayout(resetRow);
  const std::optional<core::TTSModelOption> model =
      core::viewModelPart<core::SpeechWorkspaceModel>(*vm).selectedModel();
  const QList<core::SpeechControlOption> controls =
      model ? model->speechControls : QList<core::SpeechControlOption>{};
  if (controls.isEmpty()) {
    const auto secondary = [] { return tones::secondaryText(currentColorScheme()); };
    // A model with a note gets the heading and the note, which is looked up as a text key. Without
    // a note, or without a model, the no-parameters text stands alone.
    if (model && model->speedControlNote) {
      // The semibold heading above the note, both secondary.
      QLabel* heading =
          followingTextLabel(localizedString(QStringLiteral("speech.inspector.controls")), 13,
                             QFont::DemiBold, secondary, parametersBody_, true);
      heading->setObjectName(QStringLiteral("parametersFallbackHeading"));
      layout->addWidget(heading);
    }
    QLabel* label =
        plainTextLabel(model && model->speedControlNote
                           ? localizedString(*model->speedControlNote)
                           : localizedString(QStringLiteral("speech.inspector.no_parameters")),
                       parametersBody_);
    label->setObjectName(QStringLiteral("parametersFallback"));
    followTextColor(*label, secondary);
    layout->addWidget(label);
    return;
  }
  for (const core::SpeechControlOption& control : controls) {
    const std::optional<SpeechControlField> field = speechControlField(control.id);
    // A control whose id maps to no field has no setting to change, so it gets no row.
    if (!field) continue;
    auto* row = new QWidget(parametersBody_);
    row->setObjectName(QStringLiteral("controlRow:") + control.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // A title longer than its column wraps onto a second line.
    // The title semibold in the secondary colour, the tip's info mark after it.
    auto* titled = new QWidget(row);
    // The same width for each title, so that the sliders begin at one line whether or not there is
    // a tip.
    titled->setFixedWidth(92);
    auto* titleLine = new QHBoxLayout(titled);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(4);
    QLabel* title = followingTextLabel(
        speechControlTitle(control), 13, QFont::DemiBold,
        [] { return tones::secondaryText(currentColorScheme()); }, titled, true);
    title->setObjectName(QStringLiteral("controlTitle"));
    titleLine->addWidget(title);
    if (auto tip = speechControlTip(control)) {
      QWidget* tipIcon = parameterTipIcon(*tip, titled);
      tipIcon->setObjectName(QStringLiteral("controlTip"));
      titleLine->addWidget(tipIcon, 0, Qt::AlignVCenter);
    }
    // The rest of the column stays free, so the mark sits right after a short title.
    titleLine->addStretch(1);
    line->addWidget(titled);
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(QStringLiteral("controlSlider"));
    // refreshParameters() reads these three properties back to find the setting and to place the
    // slider.
    slider->setProperty("controlID", control.id);
    slider->setProperty("min", control.minValue);
    slider->setProperty("max", control.maxValue);
    slider->setRange(0, kSliderSteps);
    useKitSliderLook(*slider);
    const double min = control.minValue;
    const double max = control.maxValue;
    const SpeechControlField which = *field;
    // The field and the range are copied into the callback, since `control` belongs to a list that
    // ends with this function. The row is the context object, so a rebuilt row takes its
    // connection along.
    connect(slider, &QSlider::valueChanged, row, [vm, which, min, max](int position) {
      setSpeechControl(*vm, which, rangeSliderValue(position, min, max));
    });
    line->addWidget(slider, 1);
    // Semibold tabular figures in the secondary colour, centred on a faint rounded box.
    QLabel* value = new TabularDigitsLabel(row);
    // The id in the name is how refreshParameters() finds the label that belongs to a slider.
    value->setObjectName(QStringLiteral("value:") + control.id);
    value->setFont(kitFont(value->font(), 12, QFont::DemiBold));
    // A fixed width, so that a longer or shorter number does not change the slider's length during
    // a drag.
    value->setFixedWidth(58);
    value->setAlignment(Qt::AlignCenter);
    // The colour is written into the style sheet as text, so the sheet has to be made again when
    // the appearance changes.
    followAppearance(*value, [value] {
      value->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 3px 0; }")
                               .arg(styleSheetColor(tones::secondaryText(currentColorScheme()))));
    });
    setContinuousSurface(*value, 6, [](const QWidget&) {
      return SurfaceColors{tones::ink(currentColorScheme(), 0.045, 0.04), Qt::transparent};
    });
    // The box keeps its own height beside a title that wraps onto two lines.
    value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(value, 0, Qt::AlignVCenter);
    // A range that cannot form a slider shows the row without letting it move.
    row->setEnabled(speechControlRangeIsUsable(control));
    layout->addWidget(row);
  }
}

void SpeechSettingsTab::refreshPreprocessing() {
  setSectionBodyOpen(*preprocessingBody_, !preprocessingHeader_->isCollapsed(),
                     animationDuration(motion::stateChange));
  const core::SidecarDisplayState& state = inspector_.viewModel().state();
  for (OndaraSwitch* box : preprocessingBody_->findChildren<OndaraSwitch*>()) {
    // The property holds the enum value as an int, set when the row was built; the cast turns it
    // back.
    const auto which = static_cast<PreprocessingSwitch>(box->property("switch").toInt());
    // Keeps setChecked() from emitting toggled, which would write the value just read back to the
    // view model.
    const QSignalBlocker block(box);
    box->setChecked(preprocessingSwitchValue(state, which));
  }
}

void SpeechSettingsTab::rebuildPreprocessingRows() {
  // Appends without clearing the layout, so a second call would show the rows twice.
  auto* layout = static_cast<QVBoxLayout*>(preprocessingBody_->layout());
  core::AppViewModel* vm = &inspector_.viewModel();
  for (const PreprocessingSwitchRow& row : preprocessingSwitchRows()) {
    auto* line = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    // The title in medium weight; the description smaller, in the tertiary colour.
    texts->addWidget(followingTextLabel(
        localizedString(row.titleKey), 13, QFont::Medium,
        [] { return tones::strongText(currentColorScheme()); }, preprocessingBody_, true));
    QLabel* description = followingTextLabel(localizedString(row.descriptionKey), 11, QFont::Normal,
                                             inspectorTertiaryText, preprocessingBody_, true);
    description->setObjectName(QStringLiteral("preprocessingDescription"));
    texts->addWidget(description);
    line->addLayout(texts, 1);
    // The switch has no text of its own; the title and description labels stand beside it.
    auto* box = new OndaraSwitch(QString(), preprocessingBody_);
    box->setCheckable(true);
    box->setObjectName(row.titleKey);
    box->setProperty("switch", static_cast<int>(row.which));
    // Copies the enum value into the callback, because `row` does not last beyond this loop.
    connect(box, &QAbstractButton::toggled, preprocessingBody_,
            [vm, which = row.which](bool on) { setPreprocessingSwitch(*vm, which, on); });
    line->addWidget(box, 0, Qt::AlignTop);
    layout->addLayout(line);
  }
}

}  // namespace ondara::app
