// The regeneration sheet of one segment: its form, parameters, run and confirmation.
#include "app/speech_workspace/regeneration_sheet.hpp"

#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/shell/modal_state.hpp"
#include "app/speech_workspace/segment_regeneration.hpp"
#include "app/speech_workspace/segment_rules.hpp"
#include "app/speech_workspace/segment_sheet_controls.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/speech_workspace/speech_flow_layout.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/layout_items.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

// A caption of exactly `width`: a longer text wraps within it instead of widening its row.
void setFixedColumnWidth(QLabel& label, int width) {
  label.setFixedWidth(width);
  label.setWordWrap(true);
}

// The catalogue as the regeneration form shows it: no download shows in the form, so one that
// starts, moves or ends does not build the form again (its menus stay open, its editors keep
// their text and focus); a model it makes available does.
QList<core::TTSModelOption> withoutDownloads(QList<core::TTSModelOption> models) {
  // The list is taken by value, so the resets touch a copy and the display state keeps its
  // downloads. Variants carry a download of their own; leaving those in would make the comparison
  // in render() fail at every step of a variant's download.
  for (core::TTSModelOption& model : models) {
    model.download.reset();
    for (core::ModelVariant& variant : model.variants) variant.download.reset();
  }
  return models;
}

}  // namespace


// Builds the lasting frame: header, scroll area and footer. The form stays empty and the subtitle
// blank until render() fills them from the draft. The buttons call the controller and change
// nothing in the sheet themselves. The controller is held by reference, so it must outlive the
// sheet.
RegenerationSheet::RegenerationSheet(SegmentRegenerationController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  setObjectName(QStringLiteral("SegmentRegenerationSheet"));
  useSheetFrame(*this);
  setMinimumSize(620, 640);
  resize(680, 720);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(20, 20, 20, 20);
  header->setSpacing(12);
  header->addWidget(followingSymbolMark(QStringLiteral("arrow.clockwise"), 18, QFont::DemiBold,
                                        currentAccentColor, this));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(3);
  // The platform has no rounded design of the system font: the title keeps the system design.
  titles->addWidget(followingTextLabel(localizedString("speech.generation.regenerate_segment"), 18,
                                       QFont::Bold, currentStrongText, this));
  subtitle_ = followingTextLabel(QString(), 12, QFont::Medium,
                                 [] { return tones::labelText(currentColorScheme()); }, this);
  subtitle_->setObjectName(QStringLiteral("speechRegenerationTitle"));
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  header->addWidget(
      new AppModalDismissControl([this] { controller_.dismissSegmentRegeneration(); }, this), 0,
      Qt::AlignTop);
  layout->addLayout(header);
  layout->addWidget(hairlineRule(this, RuleTone::faintInk));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  form_ = new QWidget(scroll);
  formLayout_ = new QVBoxLayout(form_);
  formLayout_->setContentsMargins(18, 18, 18, 18);
  formLayout_->setSpacing(14);
  scroll->setWidget(form_);
  // The form lies on the sheet's window colour (setWidget turns the fill on).
  scroll->viewport()->setAutoFillBackground(false);
  form_->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);
  layout->addWidget(hairlineRule(this, RuleTone::faintInk));
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(18, 18, 18, 18);
  footer->addStretch(1);
  auto* cancel = sheetButton(SegmentSheetButton::Style::mutedPrimary, "speech.action.cancel",
                             "xmark", QStringLiteral("speechRegenerationCancel"), this);
  connect(cancel, &QAbstractButton::clicked, this,
          [this] { controller_.dismissSegmentRegeneration(); });
  footer->addWidget(cancel);
  // Both primary buttons exist from the start. render() decides whether confirm shows and whether
  // regenerate can be pressed, so neither has to be built again when a run ends.
  confirm_ = sheetButton(SegmentSheetButton::Style::primary, "speech.regeneration.confirm",
                         "checkmark", QStringLiteral("speechRegenerationConfirm"), this);
  connect(confirm_, &QAbstractButton::clicked, this,
          [this] { controller_.confirmSegmentRegeneration(); });
  footer->addWidget(confirm_);
  regenerate_ = sheetButton(SegmentSheetButton::Style::primary, "speech.action.regenerate",
                            "arrow.clockwise", QStringLiteral("speechRegenerationRun"), this);
  // The draft is read at the moment of the click, so the run gets the latest edits; a draft that
  // is gone by then starts nothing.
  connect(regenerate_, &QAbstractButton::clicked, this, [this] {
    if (controller_.segmentRegenerationDraft())
      controller_.regenerateSegment(*controller_.segmentRegenerationDraft());
  });
  footer->addWidget(regenerate_);
  layout->addLayout(footer);
}

// QDialog sends Escape and a window close here. The base class is not called, so the dialog does
// not hide itself: the controller ends the regeneration and render() hides the sheet once the
// state says so. Hiding it here directly would leave the controller's draft in place.
void RegenerationSheet::reject() { controller_.dismissSegmentRegeneration(); }

// Brings the sheet in line with the controller and may be called as often as wanted. It works in
// three layers: the form is rebuilt when its key, catalogue or voices change, the result area when
// its own key changes, and the button states and labels are set at every call. Keeping them apart
// is what lets text being typed or a slider being dragged survive a redraw.
void RegenerationSheet::render() {
  const auto& draft = controller_.segmentRegenerationDraft();
  if (!draft || !controller_.modalState().showingSpeechSegments()) {
    // A menu popped up from the form would outlive the hidden sheet.
    for (QMenu* popup : findChildren<QMenu*>()) popup->close();
    if (isVisible()) hide();
    return;
  }
  const auto& state = controller_.displayState();
  // The key holds the draft's choices that decide which rows and options appear. Script,
  // instructions and parameter values are left out on purpose: they are written on every edit, and
  // a key that held them would rebuild the form under the user's cursor.
  const QString formKey = draft->id + QLatin1Char('|') + draft->modelID + QLatin1Char('|') +
                          draft->language + QLatin1Char('|') + draft->voiceAssetID;
  // The options, the instructions row and the parameters come from the catalogue and the voice
  // library: a change of either shows at once.
  QList<core::TTSModelOption> models = withoutDownloads(state.models);
  if (form_->property("formKey").toString() != formKey || formModels_ != models ||
      formVoiceAssets_ != state.voiceAssets) {
    // All three remembered values are updated together with the rebuild. If one were left behind,
    // the test above would hold again at the next call and the form would be rebuilt each time.
    form_->setProperty("formKey", formKey);
    formModels_ = std::move(models);
    formVoiceAssets_ = state.voiceAssets;
    // The Play button and the result area go with the old form. Resetting the result key makes the
    // block further down fill the new area even when the run's state has not changed; otherwise a
    // finished result would vanish after a change of model.
    regeneratedPlay_.clear();
    resultKey_.reset();
    if (resultHost_) deleteLayoutItemsLater(resultHost_->layout());
    deleteLayoutItemsLater(formLayout_);
    subtitle_->setText(localizedFormat(QStringLiteral("speech.generation.segment_num"),
                                       static_cast<long long>(draft->index)));
    // Serves the options built now. The model and language callbacks ask for readiness again,
    // because it may have changed by the time the user picks something.
    const auto readiness = viewModelVoiceReadiness();
    // Adds one captioned menu row at the end of the form, so the order of the calls below is the
    // order of the rows.
    const auto menu = [this](const char* titleKey, const QList<MenuOption>& options,
                             const QString& value, const char* placeholderKey, const QString& name,
                             std::function<void(const QString&)> onSelect) {
      auto* row = new QHBoxLayout();
      row->setSpacing(12);
      auto* caption = followingTextLabel(localizedString(titleKey), 12, QFont::Bold,
                                         currentSecondaryText, form_);
      setFixedColumnWidth(*caption, 110);
      row->addWidget(caption);
      auto* menu = new SegmentSheetMenu(options, value, menuLabel(options, value, placeholderKey),
                                        std::move(onSelect), form_);
      menu->setObjectName(name);
      row->addWidget(menu, 1);
      formLayout_->addLayout(row);
    };
    menu("speech.segment.model", segmentRegenerationModelOptions(*draft, state), draft->modelID,
         "speech.segment.automatic", QStringLiteral("speechRegenerationModel"),
         [this](const QString& value) {
           // Works on a copy of the current draft, not on the one this row was built from, so
           // edits made since then are kept. The helper applies the model to the copy, and the
           // controller receives the draft whole. The new model id changes the form key, so the
           // next render() rebuilds the rows for it.
           auto next = controller_.segmentRegenerationDraft();
           if (!next) return;
           selectSegmentRegenerationModel(*next, value, controller_.displayState(),
                                          viewModelVoiceReadiness());
           controller_.setSegmentRegenerationDraft(next);
         });
    menu("speech.segment.language", segmentRegenerationLanguageOptions(*draft, state),
         draft->language, "speech.segment.automatic", QStringLiteral("speechRegenerationLanguage"),
         [this](const QString& value) {
           // Same pattern as for the model: copy the current draft, change the copy, hand it back.
           // The language is part of the form key too, so the voice options are computed again at
           // the next render().
           auto next = controller_.segmentRegenerationDraft();
           if (!next) return;
           selectSegmentRegenerationLanguage(*next, value, controller_.displayState(),
                                             viewModelVoiceReadiness());
           controller_.setSegmentRegenerationDraft(next);
         });
    menu("speech.segment.voice", segmentRegenerationVoiceOptions(*draft, state, readiness),
         draft->voiceAssetID, "speech.inspector.voice.none",
         QStringLiteral("speechRegenerationVoice"), [this](const QString& value) {
           // A voice choice also changes the form key. An empty voice id keeps the Regenerate
           // button disabled, as the end of render() shows.
           auto next = controller_.segmentRegenerationDraft();
           if (!next) return;
           selectSegmentRegenerationVoice(*next, value, controller_.displayState());
           controller_.setSegmentRegenerationDraft(next);
         });
    // One builder serves both text fields; the pointer to member says which field of the draft the
    // editor reads and writes. Both bindings go to the controller's current draft and hold no
    // reference to the one seen at build time, so they stay valid when the draft is replaced or
    // ends.
    const auto editor = [this](const char* key, QString SegmentRegenerationDraft::*field,
                               int minHeight, const QString& name) {
      OndaraStableTextEditor::Bindings bindings;
      bindings.text = {[this, field] {
                         const auto& d = controller_.segmentRegenerationDraft();
                         return d ? (*d).*field : QString();
                       },
                       [this, field](const QString& value) {
                         auto d = controller_.segmentRegenerationDraft();
                         if (!d) return;
                         (*d).*field = value;
                         controller_.setSegmentRegenerationDraft(d);
                       }};
      QFont font;
      font.setPixelSize(12);
      auto* edit = new OndaraStableTextEditor(std::move(bindings), font, form_);
      edit->setObjectName(name);
      edit->updateView();
      formLayout_->addWidget(
          segmentSheetTextEditor(QString::fromLatin1(key), edit, minHeight, form_));
    };
    editor("speech.segment.script", &SegmentRegenerationDraft::text, 120,
           QStringLiteral("speechRegenerationScript"));
    const auto* entry = speechModelEntry(state.models, draft->modelID);
    // A model missing from the catalogue gives a null entry. It is treated like one without
    // instructions: the note takes the editor's place, and the list of controls below is empty.
    if (entry && entry->instructionsSupported) {
      editor("speech.segment.instructions", &SegmentRegenerationDraft::instructions, 76,
             QStringLiteral("speechRegenerationInstructions"));
    } else {
      auto* note = followingTextLabel(localizedString("speech.composer.instructions.unsupported"),
                                      12, QFont::Medium, currentSecondaryText, form_);
      note->setObjectName(QStringLiteral("speechRegenerationInstructionsNote"));
      note->setWordWrap(true);
      setLookStyleSheet(*note, [] {
        return QStringLiteral("QLabel { color: %1; padding: 10px; }")
            .arg(styleSheetColor(currentSecondaryText()));
      });
      setContinuousSurface(*note, 8, [](const QWidget&) {
        return SurfaceColors{currentInk(0.035), Qt::transparent};
      });
      formLayout_->addWidget(note);
    }
    const QList<core::SpeechControlOption> controls =
        entry ? entry->speechControls : QList<core::SpeechControlOption>{};
    advancedHeader_ = new SegmentDisclosureHeader(
        QStringLiteral("speech.generation.advanced_parameters"),
        localizedCountFormat(QStringLiteral("speech.generation.num_settings"), controls.size()),
        form_);
    advancedHeader_->setObjectName(QStringLiteral("speechRegenerationAdvanced"));
    // The header only asks the controller to toggle. The sheet opens or closes its panel from the
    // controller's state at the end of render(), so a rebuilt form keeps the panel as the user
    // left it.
    connect(advancedHeader_, &QAbstractButton::clicked, this,
            [this] { controller_.toggleSegmentRegenerationAdvanced(); });
    auto* disclosure = new QVBoxLayout();
    disclosure->setSpacing(0);
    disclosure->addWidget(advancedHeader_);
    auto* advancedPanel = new QWidget(form_);
    advancedPanel->setObjectName(QStringLiteral("speechRegenerationAdvancedPanel"));
    setContinuousSurface(*advancedPanel, 8, [](const QWidget&) {
      return SurfaceColors{tones::restFill(currentColorScheme()), Qt::transparent};
    });
    auto* panelLayout = new QVBoxLayout(advancedPanel);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    panelLayout->setSpacing(10);
    if (controls.isEmpty()) {
      panelLayout->addWidget(
          followingTextLabel(localizedString("speech.generation.no_adjustable_parameters"), 12,
                             QFont::Normal, currentSecondaryText, advancedPanel, false));
    }
    for (const auto& control : controls) {
      // A control for which the rules give no row is skipped and leaves no gap in the panel.
      const auto spec = segmentRegenerationParameterRow(control);
      if (!spec) continue;
      auto* row = new QHBoxLayout();
      row->setSpacing(10);
      auto* title = followingTextLabel(spec->title, 11, QFont::DemiBold, currentSecondaryText,
                                       advancedPanel, false);
      setFixedColumnWidth(*title, 120);
      row->addWidget(title);
      const QString id = spec->id;
      // A parameter that the draft does not hold is shown as 0. The value is read once; afterwards
      // the row's own callbacks keep its number up to date.
      const double value = draftParameterValue(*draft, id).value_or(0);
      // Stores one parameter in a fresh copy of the draft. The id is captured by value because the
      // loop's spec is gone when the callback runs. Parameters are not part of the form key, so
      // writing one does not replace the control being used.
      const auto write = [this, id](double next) {
        auto d = controller_.segmentRegenerationDraft();
        if (!d) return;
        setDraftParameterValue(*d, id, next);
        controller_.setSegmentRegenerationDraft(d);
      };
      if (spec->control == ParameterControl::stepper) {
        // An enabled row's bounds are whole numbers within int; a disabled one holds its value.
        const int shown = static_cast<int>(value);
        // The conversion to int drops any fraction. A disabled row takes its shown number as both
        // bounds, for example 30 to 30, so bounds that cannot be used are never converted.
        const int lower = spec->enabled ? static_cast<int>(spec->minimum) : shown;
        const int upper = spec->enabled ? static_cast<int>(spec->maximum) : shown;
        // The whole number labels the stepper: 11-point semibold figures of one width, muted.
        auto* stepsText = plainTextLabel(QString::asprintf("%lld", static_cast<long long>(shown)),
                                         advancedPanel, false);
        stepsText->setObjectName(QStringLiteral("speechParameterValue.") + id);
        QFont figures = systemFont(11, QFont::DemiBold);
        figures.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        stepsText->setFont(figures);
        followTextColor(*stepsText, currentMutedText);
        // Each step sets the number beside the stepper and then writes the draft. The label has to
        // be set here because a parameter change does not rebuild the form. Label and stepper
        // share the panel as parent, so the captured pointer lasts as long as the stepper.
        auto* stepper = new SegmentSheetStepper(
            lower, upper, shown,
            [write, stepsText](int next) {
              stepsText->setText(QString::asprintf("%lld", static_cast<long long>(next)));
              write(next);
            },
            advancedPanel);
        stepper->setObjectName(QStringLiteral("speechParameter.") + id);
        stepper->setAccessibleName(spec->title);
        stepper->setEnabled(spec->enabled);
        auto* labelled = new QHBoxLayout();
        labelled->setSpacing(6);
        labelled->addWidget(stepsText);
        labelled->addWidget(stepper);
        row->addLayout(labelled);
        row->addStretch(1);
      } else {
        // Whole steps over the range: position k is minimum + k × step.
        auto* slider = new QSlider(Qt::Horizontal, advancedPanel);
        slider->setObjectName(QStringLiteral("speechParameter.") + id);
        slider->setEnabled(spec->enabled);
        useKitSliderLook(*slider);
        const double step = spec->step;
        const double minimum = spec->minimum;
        // A disabled row leaves the slider at its default range and position, so its bounds and
        // step are not used in a division.
        if (spec->enabled) {
          // The small addition makes up for floating-point division: 0.3 / 0.1 comes out just
          // below 3, and without it floor would give 2 and the top value could not be reached. A
          // range smaller than one step gives a single position.
          const int steps = static_cast<int>(std::floor((spec->maximum - minimum) / step + 1e-9));
          slider->setRange(0, std::max(0, steps));
          // Picks the nearest position: with minimum 0, step 0.1 and value 0.24 the slider stands
          // at 2. The text beside it still shows 0.24, and the draft keeps that value until the
          // slider is moved.
          slider->setValue(static_cast<int>(std::round((value - minimum) / step)));
        }
        auto* valueText = plainTextLabel(QString::asprintf("%.2f", value), advancedPanel, false);
        valueText->setObjectName(QStringLiteral("speechParameterValue.") + id);
        // 11-point semibold figures of one width, in the muted ink.
        QFont figures = systemFont(11, QFont::DemiBold);
        figures.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        valueText->setFont(figures);
        followTextColor(*valueText, currentMutedText);
        valueText->setFixedWidth(48);
        valueText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Connected after the range and value are set, so building the row does not write a
        // rounded value into the draft. Position 10 with minimum 0.5 and step 0.05 gives 1.00. The
        // text is set here because the form is not rebuilt for a parameter.
        connect(slider, &QSlider::valueChanged, this, [write, valueText, minimum, step](int k) {
          const double next = minimum + k * step;
          valueText->setText(QString::asprintf("%.2f", next));
          write(next);
        });
        row->addWidget(slider, 1);
        row->addWidget(valueText);
      }
      panelLayout->addLayout(row);
    }
    // The panel lies 10 below the header, in the room that opens and closes it.
    advancedRoom_ = new SegmentDisclosureRoom(
        advancedPanel, 10, controller_.segmentRegenerationAdvancedExpanded(), form_);
    // The room starts in the controller's current state, so a rebuild while the parameters are
    // open shows them open at once.
    disclosure->addWidget(advancedRoom_);
    formLayout_->addLayout(disclosure);
    // The run's state shows in a place of its own, so a run that starts or ends leaves the
    // rest of the form (its menus, editors and parameters) as it is.
    resultHost_ = new QWidget(form_);
    auto* hostLayout = new QVBoxLayout(resultHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    formLayout_->addWidget(resultHost_);
    // The stretch comes last and takes the spare height, which keeps the rows together at the top.
    formLayout_->addStretch(1);
  }
  const bool regenerating = controller_.isRegeneratingSegment();
  const auto& result = controller_.regeneratedSegmentResult();
  const auto& error = controller_.segmentRegenerationError();
  // The key describes what the result area shows: running or not, the error, and the details and
  // path of a result. With nothing to show it is "0||". While it stays the same the area is left
  // alone, so the turning arc is not restarted by an unrelated redraw.
  QString resultKey = QString::number(regenerating) + QLatin1Char('|') + error.value_or(QString()) +
                      QLatin1Char('|');
  if (result) {
    resultKey += regeneratedSegmentDetailsText(*result) + QLatin1Char('|') +
                 result->artifact.path.value_or(result->audioURL.toLocalFile());
  }
  // After a rebuild of the form the stored key is empty and differs even from "0||", so a new area
  // is handled here at least once.
  if (resultHost_ && resultKey_ != resultKey) {
    resultKey_ = resultKey;
    // The result panel: a faint rounded box with the progress row, the result row and the error,
    // each while it applies.
    auto* hostLayout = static_cast<QVBoxLayout*>(resultHost_->layout());
    regeneratedPlay_.clear();
    deleteLayoutItemsLater(hostLayout);
    // With nothing to report the area is hidden and takes no room in the form. Running, result and
    // error are tested separately, so more than one of them can show in the same panel.
    resultHost_->setVisible(regenerating || result || error);
    if (regenerating || result || error) {
      auto* panel = new AppShellPanel([] { return faintFillStyle(0.035); }, resultHost_);
      panel->setObjectName(QStringLiteral("speechRegenerationResultPanel"));
      auto* column = new QVBoxLayout(panel);
      column->setContentsMargins(12, 12, 12, 12);
      column->setSpacing(10);
      if (regenerating) {
        auto* progress = new QHBoxLayout();
        progress->setSpacing(10);
        // The small indeterminate indicator: a turning arc.
        auto* arc = new ProgressArc(14, currentMutedText(), panel);
        followLook(*arc, [arc] { arc->setTint(currentMutedText()); });
        progress->addWidget(arc);
        progress->addWidget(followingTextLabel(localizedString("speech.generation.regenerating"),
                                               12, QFont::DemiBold, currentStrongText, panel));
        progress->addStretch(1);
        column->addLayout(progress);
      }
      if (result) {
        auto* resultRow = new QHBoxLayout();
        resultRow->setSpacing(8);
        resultRow->addWidget(followingSymbolMark(QStringLiteral("checkmark.circle.fill"), 16,
                                                 QFont::Normal, currentAccentColor, panel));
        auto* labels = new QVBoxLayout();
        labels->setSpacing(2);
        labels->addWidget(followingTextLabel(localizedString("speech.generation.regenerated"), 12,
                                             QFont::Bold, currentStrongText, panel));
        auto* details = followingTextLabel(regeneratedSegmentDetailsText(*result), 11,
                                           QFont::Medium, currentSecondaryText, panel);
        details->setObjectName(QStringLiteral("speechRegeneratedDetails"));
        labels->addWidget(details);
        resultRow->addLayout(labels, 1);
        // The artifact's own path is preferred, and the local file of the audio URL stands in when
        // there is none. The result key uses the same expression, so a new file brings a new Play
        // button.
        const QString path = result->artifact.path.value_or(result->audioURL.toLocalFile());
        // Labelled below at every redraw, as the player plays or stops.
        auto* play = sheetButton(SegmentSheetButton::Style::secondary, "speech.action.play",
                                 "play.fill", QStringLiteral("speechRegeneratedPlay"), panel);
        // Both are kept so that the label can follow the player without a rebuild; the playing
        // state is not part of the result key.
        regeneratedPlay_ = play;
        regeneratedPath_ = path;
        // Path and index are copied into the callback, because the draft may have been replaced or
        // ended by the time the button is pressed.
        const qsizetype index = draft->index;
        connect(play, &QAbstractButton::clicked, this, [this, path, index] {
          controller_.services().toggleAudioArtifact(
              path,
              localizedFormat(QStringLiteral("speech.generation.segment_num"),
                              static_cast<long long>(index)),
              true);
          // The toggle changes the player, not the controller's draft or result, so a refresh is
          // asked for to bring the button's label up to date.
          controller_.refresh();
        });
        resultRow->addWidget(play);
        column->addLayout(resultRow);
      }
      // The error text is shown as the controller gives it, without a lookup.
      if (error) {
        auto* label =
            followingTextLabel(*error, 12, QFont::Medium,
                               [] { return withOpacity(system_colors::red(), 0.9); }, panel, true);
        label->setObjectName(QStringLiteral("speechRegenerationError"));
        column->addWidget(label);
      }
      hostLayout->addWidget(panel);
    }
  }
  if (regeneratedPlay_) {
    // The button is matched by path, so audio playing from another file leaves it labelled as
    // Play.
    const bool playing = controller_.services().isPlayingAudioArtifact(regeneratedPath_);
    regeneratedPlay_->setLabel(
        playing ? QStringLiteral("speech.action.pause") : QStringLiteral("speech.action.play"),
        playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
  }
  // The advanced parameters open and close in 0.16 s, easing in and out: the panel fades while
  // its room, and with it the rest of the form, grows or shrinks.
  const bool expanded = controller_.segmentRegenerationAdvancedExpanded();
  // Header and room get the same state in one step, so the header's mark and the panel cannot
  // disagree. Setting it at every call is what carries out the toggle asked for by the header's
  // click.
  if (advancedHeader_ && advancedRoom_) {
    advancedHeader_->setExpanded(expanded);
    advancedRoom_->setOpen(expanded, animationDuration(motion::stateChange));
  }
  // Confirming needs the finished result together with the request it came from, so the button
  // stays hidden while either is missing.
  confirm_->setVisible(controller_.regeneratedSegmentResult() &&
                       controller_.regeneratedSegmentRequest());
  // A run needs a script that is not just white space, a chosen voice, and no other run in
  // progress. This is worked out at every call because typing changes the script without a
  // rebuild.
  regenerate_->setEnabled(!draft->text.trimmed().isEmpty() &&
                          !controller_.isRegeneratingSegment() && !draft->voiceAssetID.isEmpty());
  // Shown last, when the form, the result area and the buttons already match the draft, so the
  // sheet does not appear with the content of an earlier segment.
  if (!isVisible()) show();
}

}  // namespace ondara::app
