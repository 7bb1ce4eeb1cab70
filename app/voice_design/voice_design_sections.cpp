// The sections of the voice design screen: the availability notice, templates, script guidance,
// OmniVoice attributes, generate, style tags, the settings rows with the advanced sliders, the
// preview and save buttons, the designed voices and the tip popover.
#include <algorithm>

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/logic/voice_clone_rules.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_common/flow_layout.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_common/voice_language.hpp"
#include "app/voice_design/voice_design_parts.hpp"
#include "app/voice_design/voice_design_workspace_view.hpp"
#include "app/voice_library/your_voices_sidebar_section.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/voice_design/voice_design_workspace_model.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {

using voice_clone_parts::wideButtonLook;
using voice_design_parts::TemplateCard;

namespace {

// A menu button with the details card look, 192 points wide.
SymbolButton* designMenuButton(const QString& name, const QString& text, QMenu* menu,
                               QWidget* parent) {
  auto* button =
      new SymbolButton(voice_clone_parts::menuLook(text, currentMutedText()), {}, parent);
  button->setObjectName(name);
  button->setFixedWidth(192);
  // The two-argument setParent keeps the menu's own window flags, so it still opens as a popup
  // window. The one-argument form would clear them and turn the menu into a plain child inside the
  // button. From here on the button owns the menu and deletes it with itself.
  menu->setParent(button, menu->windowFlags());
  menu->setObjectName(name + QStringLiteral(".menu"));
  // The button is also the connection's context, so the handler ends with it. The point (0,
  // height) is the button's bottom left corner, mapped to the screen because a popup is placed in
  // global coordinates. popup() returns at once instead of waiting for a choice.
  QObject::connect(button, &QAbstractButton::clicked, button, [button, menu] {
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  return button;
}

// Flag, one blank, label. The closed language button and the rows of its menu both use this, so a
// language reads the same in either place.
QString languageTitle(const QString& language) {
  return voiceLanguageFlag(language) + QLatin1Char(' ') + voiceLanguageDisplayLabel(language);
}

}  // namespace

// The icon carries what showTipPopover() needs later: its object name holds the tip's number, as
// in "tip:2", and the "tipKey" property holds the text key. The popover finds the icon by that
// name, so the pattern must be the same in both methods.
QWidget* VoiceDesignWorkspaceView::tipIcon(Tip tip, const QString& textKey, QFont::Weight weight,
                                           QColor (*ink)(), QWidget* parent) {
  auto* icon = new voice_design_parts::TipIcon(
      [this, tip](bool entered) { hoverTip(tip, entered); }, weight, ink, parent);
  icon->setObjectName(QStringLiteral("tip:%1").arg(static_cast<int>(tip)));
  icon->setProperty("tipKey", textKey);
  return icon;
}

// Brings the one popover in line with activeTip_: hidden when no tip is active, otherwise filled
// with the active icon's text and placed under it. The bubble is built on first use and then
// reused, so anything that differs between tips has to be set on each call, below the creation
// block.
void VoiceDesignWorkspaceView::showTipPopover() {
  if (!activeTip_) {
    if (tipPopover_) tipPopover_->hide();
    return;
  }
  // The icon is looked up afresh on each call instead of being held by pointer, since the sections
  // that contain icons are built by separate methods. With no icon of that name there is neither a
  // text nor a position, and the popover is left as it is.
  auto* icon = findChild<QWidget*>(QStringLiteral("tip:%1").arg(static_cast<int>(*activeTip_)));
  if (!icon) return;
  if (!tipPopover_) {
    // Made without a parent, the bubble is a window of its own and can reach beyond the edges of
    // the view. That is also why it is moved in screen coordinates below.
    auto* popover = new voice_design_parts::TipBubble();
    popover->setObjectName(QStringLiteral("tipPopover"));
    // Plain text keeps QLabel from reading characters such as "<" in a translated tip as markup.
    popover->setTextFormat(Qt::PlainText);
    popover->setWordWrap(true);
    popover->setContentsMargins(18, 18, 18, 18);
    // The kit's tip text: 14 points in the strong text tone.
    popover->setFont(kitFont(popover->font(), 14));
    // The colour scheme is read inside the function and not captured beside it, so each run gives
    // the colour of the scheme current at that moment.
    setLookStyleSheet(*popover, [] {
      return QStringLiteral("QLabel { color: %1; }")
          .arg(styleSheetColor(tones::strongText(currentColorScheme())));
    });
    tipPopover_ = popover;
  }
  // The cast holds because the only object stored here is the TipBubble made above, which is a
  // QLabel.
  auto* popover = static_cast<QLabel*>(tipPopover_.data());
  const QString text = localizedString(icon->property("tipKey").toString());
  popover->setText(text);
  // The text takes its own width up to 360 points and wraps beyond; the padding lies outside.
  constexpr int kTipTextWidth = 360;
  // Measures the text as wrapped at 360 points. A short tip measuring 200 gives a window of 200 +
  // 1 + 18 + 18 = 237; a tip that fills the line stops at 360 + 36 = 396. The extra point keeps a
  // text that just fits from wrapping through rounding.
  const int textWidth =
      QFontMetrics(popover->font())
          .boundingRect(QRect(0, 0, kTipTextWidth, 100000), Qt::TextWordWrap, text)
          .width();
  const QMargins margins = popover->contentsMargins();
  const int width = std::min(textWidth + 1, kTipTextWidth) + margins.left() + margins.right();
  // The height follows from the width, so the text, font and margins must all be set before this
  // line. QLabel counts its contents margins in heightForWidth, so the full window width is passed
  // and not the text width alone.
  popover->resize(width, popover->heightForWidth(width));
  // Left edges line up, with a gap of 4 points between the icon's lower edge and the bubble.
  popover->move(icon->mapToGlobal(QPoint(0, icon->height() + 4)));
  popover->show();
}

// -- Availability --

QWidget* VoiceDesignWorkspaceView::availabilityNotice(QWidget* parent) {
  const auto entry = originEntry();
  // The qualified name is needed: the class has a member isOriginModelReady() without parameters,
  // which would hide the free function inside this method.
  if (ondara::app::isOriginModelReady(entry)) {
    // A ready model still yields a widget, so the caller can place the result without testing for
    // null. Hidden explicitly, it stays hidden when its parent is shown and takes no room in a
    // layout.
    auto* none = new QWidget(parent);
    none->setVisible(false);
    return none;
  }
  const AvailabilityNoticeKeys keys = availabilityNoticeKeys(entry);
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("availabilityNotice"));
  // The platform orange of the appearance shown, asked at every paint.
  setContinuousSurface(*box, 14, [](const QWidget&) {
    const QColor orange = system_colors::orange();
    return SurfaceColors{withOpacity(orange, 0.10), withOpacity(orange, 0.45)};
  });
  // The selector names this frame, so the labels inside do not get a border as well; it must match
  // the object name set above. The transparent border still takes up its pixel in the box, while
  // the visible outline comes from the surface.
  box->setStyleSheet(
      QStringLiteral("QFrame#availabilityNotice { border: 1px solid transparent; }"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(12);
  auto* top = new QHBoxLayout();
  top->setSpacing(10);
  auto* warning = new QLabel(box);
  warning->setObjectName(QStringLiteral("availabilityWarningSymbol"));
  // A pixmap has its colour drawn in, so a change of appearance cannot recolour it. The symbol is
  // therefore rendered again inside the follow function and not set once.
  followLook(*warning, [warning] {
    warning->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 15,
                                    system_colors::orange(), QFont::Normal));
  });
  top->addWidget(warning, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  auto* title = voice_clone_parts::lookTextLabel(localizedString(keys.titleKey), 13, QFont::Bold,
                                                [] { return currentInk(); }, box, true);
  title->setObjectName(QStringLiteral("availabilityTitle"));
  texts->addWidget(title);
  auto* message =
      voice_clone_parts::lookTextLabel(localizedString(keys.messageKey), 12, QFont::Medium,
                                       voice_clone_parts::secondaryInk, box, true);
  message->setObjectName(QStringLiteral("availabilityMessage"));
  texts->addWidget(message);
  // Stretch 1 gives the texts all the width the symbol leaves, which is the width they wrap at.
  top->addLayout(texts, 1);
  column->addLayout(top);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* open = new SpeechAccentButton(
      localizedString(QStringLiteral("alert.action.open_model_library")),
      [this] { openVoiceDesignModelLibrary(); }, box);
  open->setObjectName(QStringLiteral("openDesignModelLibrary"));
  actions->addWidget(open);
  column->addLayout(actions);
  return box;
}

// -- Templates --

QWidget* VoiceDesignWorkspaceView::templateRow(QWidget* parent, bool scriptOnly) {
  // Builds the template cards and the closing "more" card, all with the same stretch so that they
  // share the row. `scriptOnly` changes only what a press does: the script alone is applied, or
  // the whole template.
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("templateRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // Read once for the whole row, so the selection is fixed when the cards are built and a later
  // match needs new cards. With no match the optional is empty, compares unequal to every id, and
  // no card is drawn selected.
  const std::optional<QString> matched = matchedTemplateID();
  for (const VoiceTemplate& entry : rowTemplates()) {
    const QString id = entry.id;
    // Selection is handed over as a value but hover as a question: the hovered id lives in the
    // view, so a card built anew under the pointer can still find out that its template is
    // hovered.
    auto* card = new TemplateCard(
        id, localizedString(entry.titleKey), localizedString(entry.summaryKey), matched == id,
        false, [this, id] { return hoveredTemplateID_ == id; },
        [this, id](bool entered) { hoverTemplate(id, entered); },
        [this, entry, scriptOnly] {
          // The handler holds its own copy of `entry`, because the loop variable is a reference
          // and the press comes long after the loop has ended.
          if (scriptOnly) {
            applyTemplateScript(entry);
          } else {
            applyTemplate(entry);
          }
        },
        row);
    OndaraHoverEffect::apply(*card,
                             HoverEffectStyle{OndaraHoverShape::rounded(14), 0.03, 0.1, 1, 0.12});
    layout->addWidget(card, 1);
  }
  // The more card: its two lines centred, 6 points apart, laid out inside the button.
  const QString moreLine = localizedString(QStringLiteral("voice_design.label.more"));
  const QString templatesLine = localizedString(QStringLiteral("voice_design.label.text"));
  // A function and not a finished look, because its colours depend on the current ink: it is run
  // once for the constructor and handed to followButtonLook for later changes. The two lines are
  // drawn by child labels, so the look carries only their joined text as the accessible name.
  const auto look = [name = moreLine + QLatin1Char(' ') + templatesLine] {
    SymbolButtonLook look;
    look.accessibleName = name;
    look.foreground = withOpacity(currentInk(), 0.94);
    look.fill = withOpacity(currentInk(), 0.03);
    look.outline = withOpacity(currentInk(), 0.08);
    // Every template card's border is 1.2 points.
    look.outlineWidth = 1.2;
    // The not-selected card's hover colours.
    look.hoverFill = withOpacity(currentInk(), 0.055);
    look.hoverOutline = withOpacity(currentInk(), 0.16);
    look.shape = OndaraHoverShape::rounded(14);
    look.minimumHeight = 60;
    return look;
  };
  auto* more = new SymbolButton(
      look(), [this] { setShowingTemplateLibrary(true); }, row,
      HoverEffectStyle{OndaraHoverShape::rounded(14), 0.03, 0.1, 1, 0.12});
  voice_clone_parts::followButtonLook(*more, look);
  more->setObjectName(QStringLiteral("moreTemplates"));
  // Setting a layout on the button makes the two labels its children in front of its painted
  // surface. The insets here belong to the labels alone; the look sets none for this card.
  auto* lines = new QVBoxLayout(more);
  lines->setContentsMargins(12, 8, 12, 8);
  lines->setSpacing(6);
  const auto line = [&](const QString& text, double points, std::function<QColor()> color,
                        const QString& name) {
    auto* label = new QLabel(text, more);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(kitFont(label->font(), points, QFont::Bold));
    setLookTextColor(*label, std::move(color));
    // The labels cover much of the button. With this attribute the mouse acts as if they were not
    // there, so hovering and pressing over the text reach the button itself.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(label);
  };
  // Equal stretches above and below keep the pair of lines in the vertical middle when the card is
  // taller than they are.
  lines->addStretch(1);
  line(moreLine, 15, [] { return withOpacity(currentInk(), 0.94); },
       QStringLiteral("moreTemplatesTitle"));
  line(templatesLine, 16, voice_clone_parts::secondaryInk, QStringLiteral("moreTemplatesSubtitle"));
  lines->addStretch(1);
  more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(more, 1);
  return row;
}

// Builds the sheet and returns it without showing it. Both ways out, the dismiss control and the
// choice of a template, go through setShowingTemplateLibrary(false) and do not close the dialog
// directly, so the view's own flag and the sheet stay in step.
QWidget* VoiceDesignWorkspaceView::templateLibrary() {
  QDialog* dialog = makeSheetDialog(this);
  // The dialog has no margins of its own and the card is made with the same 1040 by 670, so the
  // card fills the sheet exactly. Change both sizes together.
  dialog->setFixedSize(1040, 670);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(1040, 670, dialog);
  outer->addWidget(card);
  // The card's own column is reused if it has one. For a card without a layout the cast gives
  // null, and a new column is installed on it.
  auto* column = qobject_cast<QVBoxLayout*>(card->layout());
  if (!column) {
    column = new QVBoxLayout(card);
  }
  column->setContentsMargins(22, 20, 22, 14);
  column->setSpacing(14);
  auto* header = new QHBoxLayout();
  // The platform has no rounded design of the system font: the title keeps the system design.
  header->addWidget(voice_design_parts::followingTextLabel(
      localizedString(QStringLiteral("voice_design.templates.title")), 24, QFont::Bold,
      [] { return currentInk(); }, card));
  header->addStretch(1);
  auto* dismiss = new AppModalDismissControl([this] { setShowingTemplateLibrary(false); }, card);
  dismiss->setObjectName(QStringLiteral("closeTemplates"));
  header->addWidget(dismiss);
  column->addLayout(header);
  auto* scroll = new QScrollArea(card);
  // Lets the scroll area size the page to its own width, so that the grid columns divide the
  // visible width.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Only the bars are hidden: with this policy the content can still be scrolled by wheel or
  // trackpad.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMaximumHeight(582);
  auto* page = new QWidget(scroll);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(14);
  const std::optional<QString> matched = matchedTemplateID();
  int index = 0;
  for (const VoiceTemplate& entry : allVoiceTemplates()) {
    const QString id = entry.id;
    auto* cardButton = new TemplateCard(
        id, localizedString(entry.titleKey), localizedString(entry.summaryKey), matched == id, true,
        [this, id] { return hoveredTemplateID_ == id; },
        [this, id](bool entered) { hoverTemplate(id, entered); },
        [this, entry] {
          applyTemplate(entry);
          setShowingTemplateLibrary(false);
        },
        page);
    // Fills the grid row by row, four cards to a row: index 3 goes to row 0, column 3, index 4 to
    // row 1, column 0, and index 9 to row 2, column 1.
    grid->addWidget(cardButton, index / 4, index % 4);
    ++index;
  }
  // Equal stretch factors make the columns divide the page alike. The 4 here must agree with the
  // one used to place the cards above.
  for (int c = 0; c < 4; ++c) {
    grid->setColumnStretch(c, 1);
    grid->setColumnMinimumWidth(c, 10);
  }
  scroll->setWidget(page);
  // The cards lie on the sheet's own card: setting the content turned on the fills between.
  scroll->viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  return dialog;
}

// -- Script guidance --

QWidget* VoiceDesignWorkspaceView::scriptGuidance(QWidget* parent) {
  // Both the unit and the advice hang on the one `characters` decision, so a script counted in
  // characters also gets the guidance written for characters. The count is taken from the state
  // when the row is built; after an edit the row has to be built again to show the new number.
  const core::SidecarDisplayState& state = viewModel_.state();
  const bool characters = countsScriptInCharacters(state.voiceDesignLanguage);
  const int count = scriptCount(state.voiceDesignInputText, state.voiceDesignLanguage);
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // The count, one blank, the unit.
  auto* counted = voice_clone_parts::lookTextLabel(
      QString::number(count) + QLatin1Char(' ') +
          localizedString(characters ? QStringLiteral("voice_design.unit.chars")
                                     : QStringLiteral("voice_design.unit.words")),
      12, QFont::Bold,
      [count] { return count == 0 ? voice_clone_parts::secondaryInk() : currentAccentColor(); },
      row);
  counted->setObjectName(QStringLiteral("scriptCount"));
  layout->addWidget(counted, 0, Qt::AlignTop);
  auto* guidance = voice_clone_parts::lookTextLabel(
      localizedString(characters ? QStringLiteral("voice_design.script.guidance.cjk")
                                 : QStringLiteral("voice_design.script.guidance.latin")),
      12, QFont::Medium, voice_clone_parts::secondaryInk, row, true);
  guidance->setObjectName(QStringLiteral("scriptGuidance"));
  layout->addWidget(guidance, 1);
  return row;
}

// -- OmniVoice attributes --

QWidget* VoiceDesignWorkspaceView::omniVoicePanel(QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_.state();
  // Decides only the language of the labels on the chips. The tag kept in the state, and the one
  // in each chip's object name, is the untranslated one.
  const bool chinese =
      usesChineseOmniVoiceTags(state.voiceDesignOriginModelID, state.voiceDesignLanguage);
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("omniVoicePanel"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  auto* header = new QHBoxLayout();
  header->addWidget(voice_clone_parts::lookTextLabel(
      localizedString(QStringLiteral("voice_design.tags.title")), 17, QFont::Bold,
      [] { return currentInk(); }, panel));
  header->addStretch(1);
  header->addWidget(voice_clone_parts::lookTextLabel(
      localizedString(QStringLiteral("voice_design.tags.select_characteristics")), 13, QFont::Bold,
      voice_clone_parts::secondaryInk, panel));
  column->addLayout(header);
  // The sections depend on both the model and the language, so a change of either may bring other
  // sections and calls for a new panel.
  for (const OmniVoiceSection& section :
       omniVoiceSections(state.voiceDesignOriginModelID, state.voiceDesignLanguage)) {
    auto* part = new QVBoxLayout();
    part->setSpacing(8);
    auto* title = voice_clone_parts::lookTextLabel(
        localizedString(section.titleKey), 13, QFont::Bold, voice_clone_parts::secondaryInk, panel);
    title->setObjectName(QStringLiteral("omniSection:") + section.titleKey);
    part->addWidget(title);
    auto* chips = new QWidget(panel);
    auto* flow = new SpacedFlowLayout(8, 8, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    // Each chip's handler keeps this list, because toggling needs to know which tags belong to the
    // same section. QList shares its data between copies, so holding one per chip costs little.
    const QList<QString> tags = section.tags;
    for (const QString& tag : tags) {
      const bool selected = state.voiceDesignOmniVoiceTags.contains(tag);
      // `selected` is captured as a value: following the appearance changes the colours but never
      // the choice. A different choice reaches a chip only when the panel is built again.
      const auto look = [text = omniVoiceTagLabel(tag, chinese), selected] {
        SymbolButtonLook look;
        look.text = text;
        look.foreground = selected ? QColor(Qt::white) : voice_clone_parts::secondaryInk();
        // The system's accent, not the theme's.
        look.fill =
            selected ? withOpacity(platformAccentColor(), 0.8) : withOpacity(currentInk(), 0.06);
        look.outline = selected ? QColor(Qt::transparent) : withOpacity(currentInk(), 0.10);
        look.shape = OndaraHoverShape::capsule();
        look.fontPoints = 13;
        look.weight = selected ? QFont::Bold : QFont::Medium;
        look.horizontalInset = 12;
        look.verticalInset = 6;
        return look;
      };
      // A plain button: no hover highlight, only the pointing hand.
      auto* chip = new SymbolButton(
          look(), [this, tag, tags] { toggleOmniVoiceTag(tag, tags); }, chips,
          HoverEffectStyle{OndaraHoverShape::capsule(), 0, 0, 1.0, 0});
      voice_clone_parts::followButtonLook(*chip, look);
      chip->setObjectName(QStringLiteral("omniTag:") + tag);
      // The check mark repeats the selection as a button state, so it can be read from the button
      // without going by its colours.
      chip->setCheckable(true);
      chip->setChecked(selected);
      flow->addWidget(chip);
    }
    part->addWidget(chips);
    column->addLayout(part);
  }
  return panel;
}

// Starts from the tags in the state at the moment of the press, not from those the chips were
// built with, so two quick presses build on each other. The result goes back whole through the
// view model.
void VoiceDesignWorkspaceView::toggleOmniVoiceTag(const QString& tag,
                                                  const QList<QString>& section) {
  viewModel_.setOmniVoiceTags(
      toggledOmniVoiceTags(viewModel_.state().voiceDesignOmniVoiceTags, tag, section));
}

// -- Generate and style tags --

bool VoiceDesignWorkspaceView::canGenerate() const {
  // One rule serves both as the button's enabled state and as the guard in generate(), so what the
  // button shows and what a press does rest on the same test. The state alone is not enough: the
  // chosen model must be ready too.
  return canGenerateVoiceDesign(viewModel_.state(), isOriginModelReady());
}

bool VoiceDesignWorkspaceView::canPreview() const {
  return canPreviewVoiceDesign(viewModel_.state(), isOriginModelReady());
}

// Unlike generating and previewing, saving is decided by the state alone; whether the model is
// ready is not asked.
bool VoiceDesignWorkspaceView::canSave() const { return canSaveVoiceDesign(viewModel_.state()); }

// Builds the button for one of two states, fixed at construction. At rest it paints its own symbol
// and text. While a draft is being generated it paints only the surface, and child widgets supply
// the moving bars and the caption. Passing from one to the other needs a new button.
QWidget* VoiceDesignWorkspaceView::seedAndGenerateRow(QWidget* parent) {
  const bool generating = viewModel_.state().isGeneratingVoiceDesignDraft;
  const QString text =
      localizedString(generating ? QStringLiteral("voice_design.action.generating_sample")
                                 : QStringLiteral("voice_design.action.generate_sample"));
  const auto buttonLook = [generating, text] {
    SymbolButtonLook look =
        wideButtonLook(generating ? QString() : QStringLiteral("sparkles"), text, 1.0);
    look.fillEnd = withOpacity(currentAccentColor(), 0.84);
    look.minimumWidth = 156;
    if (generating) {
      // The moving bars and the text are laid out by the button; it paints only its surface.
      look.accessibleName = text;
      // Cleared after wideButtonLook has set it, or the caption would be painted a second time
      // beneath the child label. The accessible name above keeps the button named for screen
      // readers.
      look.text.clear();
    }
    return look;
  };
  // Evaluated once and kept, because the layout further down takes its insets from it: the bars
  // and caption then sit within the same margins as a painted label would.
  const SymbolButtonLook look = buttonLook();
  auto* button = new SymbolButton(
      look, [this] { generate(); }, parent,
      HoverEffectStyle{OndaraHoverShape::rounded(14), 0.04, 0.1, 1.0, 0.12});
  voice_clone_parts::followButtonLook(*button, buttonLook);
  button->setObjectName(QStringLiteral("generateSample"));
  if (generating) {
    auto* label = new QHBoxLayout(button);
    label->setContentsMargins(look.horizontalInset, look.verticalInset, look.horizontalInset,
                              look.verticalInset);
    label->setSpacing(10);
    // This stretch and the one after the caption keep the bars and the text together in the
    // middle, however wide the button becomes.
    label->addStretch(1);
    auto* glyph = new OndaraAnimatedWaveformGlyph({.tint = withOpacity(Qt::white, 0.9),
                                                   .width = 20,
                                                   .height = 18,
                                                   .barCount = 5,
                                                   .barWidth = 2.4,
                                                   .spacing = 2.4,
                                                   .speed = 5.2},
                                                  button);
    glyph->setObjectName(QStringLiteral("generatingGlyph"));
    label->addWidget(glyph);
    auto* caption = kitTextLabel(text, 15, QFont::Bold, Qt::white, button);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    // White also while the button is disabled, as the painted labels are.
    caption->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    label->addWidget(caption);
    label->addStretch(1);
  }
  // Set once, at building. generate() therefore asks again, since the state may have changed by
  // the time of the press.
  button->setEnabled(canGenerate());
  return button;
}

void VoiceDesignWorkspaceView::generate() {
  if (!canGenerate()) return;
  // The method returns without waiting for the draft. Its progress shows through the view model's
  // state, such as isGeneratingVoiceDesignDraft, which the button above reads when it is built.
  startDetached(viewModel_.generateVoiceDesignDraft());
}

QWidget* VoiceDesignWorkspaceView::styleTagPicker(QWidget* parent) {
  auto* picker = new QWidget(parent);
  picker->setObjectName(QStringLiteral("styleTagPicker"));
  auto* column = new QVBoxLayout(picker);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* title = voice_clone_parts::lookTextLabel(
      localizedString(QStringLiteral("voice_design.field.style_tags")), 15, QFont::DemiBold,
      [] { return currentInk(); }, picker);
  title->setObjectName(QStringLiteral("styleTagsTitle"));
  column->addWidget(title);
  const HoverEffectStyle hover{OndaraHoverShape::rounded(12), 0.04, 0.12, 1, 0.12};
  column->addLayout(
      voice_clone_parts::styleTagGrid(viewModel_.state().voiceDesignStyleTags, hover, picker,
                                      [this](const QString& tag) { toggleStyleTag(tag); }));
  return picker;
}

// The toggle rule is the one for voice clone tags, so a change to it affects this picker as well.
// It is applied to the tags in the state at the press and not to those shown when the grid was
// built.
void VoiceDesignWorkspaceView::toggleStyleTag(const QString& tag) {
  viewModel_.setVoiceDesignStyleTags(
      toggledCloneStyleTags(viewModel_.state().voiceDesignStyleTags, tag));
}

// -- Settings rows and sliders --

QWidget* VoiceDesignWorkspaceView::settingsRows(QWidget* parent) {
  // Creates the controls without their content: the menu buttons start with an empty text and the
  // gender chips with an empty look. syncSettingsRows() fills in titles, menu rows and selection,
  // and it uses the members set here without testing them, so this method has to run first.
  auto* rows = new QWidget(parent);
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  const auto addRow = [&](const QString& key, QWidget* control) {
    auto* row = new QHBoxLayout();
    row->addWidget(voice_design_parts::followingTextLabel(localizedString(key), 13, QFont::DemiBold,
                                                          [] { return currentInk(); }, rows));
    row->addStretch(1);
    row->addWidget(control);
    column->addLayout(row);
  };
  // Made without a parent only for a moment: designMenuButton() hands the menu to the button,
  // which then owns it. The member is a plain handle for refilling the rows.
  originMenu_ = new QMenu();
  originMenuButton_ =
      designMenuButton(QStringLiteral("originModelMenu"), QString(), originMenu_, rows);
  addRow(QStringLiteral("voice_design.field.model"), originMenuButton_);
  languageMenu_ = new QMenu();
  languageMenuButton_ =
      designMenuButton(QStringLiteral("designLanguageMenu"), QString(), languageMenu_, rows);
  addRow(QStringLiteral("voice_design.field.language"), languageMenuButton_);

  auto* genders = new QWidget(rows);
  auto* chips = new QHBoxLayout(genders);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(12);
  for (const QString& gender : {QStringLiteral("Male"), QStringLiteral("Female")}) {
    // The app-wide hover effect in the chip's own shape (rounded 12).
    auto* chip = new SymbolButton(
        {}, [this, gender] { viewModel_.setVoiceDesignGender(gender); }, genders,
        HoverEffectStyle{OndaraHoverShape::rounded(12), 0.035, 0.1, 1.0, 0.12});
    chip->setObjectName(QStringLiteral("gender:") + gender);
    // Holds the value the state uses, "Male" or "Female", and not the translated label. The sync
    // step reads it back to find out which chip it is dealing with.
    chip->setProperty("gender", gender);
    chip->setCheckable(true);
    chips->addWidget(chip);
    // The chips are kept so that a change of gender restyles them in place and does not build them
    // again.
    genderChips_.append(chip);
  }
  addRow(QStringLiteral("voice_design.field.gender"), genders);
  return rows;
}

// Brings the existing controls up to date with the state: titles, menu rows and the chosen gender.
// It creates no buttons, so it can be run after any change of state, provided settingsRows() has
// run.
void VoiceDesignWorkspaceView::syncSettingsRows() {
  const core::SidecarDisplayState& state = viewModel_.state();
  const QList<core::ModelLibraryEntry> entries = modelLibrary_.voiceDesignModelLibraryEntries();
  // Plain-styled menus: the shared menu look without its faint background and outline.
  const auto plainMenuLook = [](const QString& title) {
    // Takes the shared look first and then overrides it, so later changes to the shared look carry
    // over here except for the fields set below.
    SymbolButtonLook look = voice_clone_parts::menuLook(title, currentMutedText());
    look.fill = Qt::transparent;
    look.outline = Qt::transparent;
    // The label gives the chevron no weight; with no surface, the whole label takes presses.
    look.symbolWeight = QFont::Normal;
    look.pressesWholeRect = true;
    return look;
  };
  originMenuButton_->setLook(
      plainMenuLook(localizedString(originModelNameKey(state.voiceDesignOriginModelID))));
  QList<voice_clone_parts::MenuRow> models;
  // The library entries go into each title, so a row can differ with the state of its model. That
  // is why the rows are handed over again on each sync and not just once.
  for (const QString& model : voiceDesignOriginModels()) {
    models.append({QStringLiteral("origin:") + model, originModelMenuItemTitle(model, entries),
                   [this, model] { selectOriginModel(model); }});
  }
  voice_clone_parts::syncMenuRows(*originMenu_, models);

  languageMenuButton_->setLook(plainMenuLook(languageTitle(displayedLanguage())));
  QList<voice_clone_parts::MenuRow> languages;
  // Only this model gets the entry that opens the larger language picker. It is added before the
  // loop, so it stands above the languages.
  if (state.voiceDesignOriginModelID == kOmniVoiceModelID) {
    // A menu row's trailing column holds text only: "chevron.right" is its text glyph there.
    languages.append({QStringLiteral("moreLanguages"),
                      localizedString(QStringLiteral("voice_clone.language.more_languages")) +
                          QStringLiteral("\t\u203A"),
                      [this] { setShowingMoreLanguagePicker(true); }, true});
  }
  for (const QString& language : languageOptions()) {
    languages.append({QStringLiteral("language:") + language, languageTitle(language),
                      [this, language] { viewModel_.setVoiceDesignLanguage(language); }});
  }
  voice_clone_parts::syncMenuRows(*languageMenu_, languages);

  for (SymbolButton* chip : genderChips_) {
    // Compared with the state in its stored form; the translated label is chosen only afterwards.
    // A gender in the state that equals neither chip's value leaves both unselected.
    const QString gender = chip->property("gender").toString();
    const bool selected = state.voiceDesignGender == gender;
    SymbolButtonLook look;
    look.text =
        localizedString(gender == QLatin1String("Female") ? QStringLiteral("voices.gender.female")
                                                          : QStringLiteral("voices.gender.male"));
    look.foreground = selected ? QColor(Qt::white) : tones::labelText(currentColorScheme());
    look.fill = selected ? currentAccentColor() : withOpacity(currentInk(), 0.04);
    look.outline = Qt::transparent;
    look.shape = OndaraHoverShape::rounded(12);
    look.fontPoints = 13;
    chip->setLook(look);
    chip->setChecked(selected);
  }
}

// Builds the reset button and one block for each sampling setting of the current model: title, tip
// icon, value and slider. Models may differ in their settings, so another model calls for a new
// section.
QWidget* VoiceDesignWorkspaceView::advancedSection(QWidget* parent) {
  auto* section = new QWidget(parent);
  section->setObjectName(QStringLiteral("advancedSection"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  // The reset row and the sliders are two items of the card's 18-point stack; the sliders
  // stack 14 apart.
  column->setSpacing(18);
  auto* resetRow = new QHBoxLayout();
  const auto look = [] {
    SymbolButtonLook look;
    look.symbol = QStringLiteral("arrow.counterclockwise");
    look.foreground = withOpacity(currentInk(), 0.8);
    look.fill = withOpacity(currentInk(), 0.05);
    look.outline = Qt::transparent;
    look.shape = OndaraHoverShape::rounded(12);
    look.symbolPoints = 15;
    look.symbolWeight = QFont::Bold;
    look.fixedSide = 40;
    return look;
  };
  // The pointing-hand cursor alone: no hover overlay, border or shadow.
  auto* reset = new SymbolButton(
      look(), [this] { resetSamplingDefaults(); }, section,
      HoverEffectStyle{OndaraHoverShape::rounded(12), 0, 0, 1.0, 0});
  voice_clone_parts::followButtonLook(*reset, look);
  reset->setObjectName(QStringLiteral("resetSampling"));
  resetRow->addWidget(reset);
  resetRow->addStretch(1);
  column->addLayout(resetRow);
  auto* sliders = new QVBoxLayout();
  sliders->setContentsMargins(0, 0, 0, 0);
  sliders->setSpacing(14);
  column->addLayout(sliders);
  for (const SamplingSliderInfo& info :
       samplingSliders(viewModel_.state().voiceDesignOriginModelID)) {
    auto* block = new QVBoxLayout();
    block->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(voice_clone_parts::lookTextLabel(
        localizedString(info.titleKey), 12, QFont::Bold, voice_clone_parts::secondaryInk, section));
    // The starting value keeps `tip` defined on every path. The switch has no default label, so
    // compilers that check enumerations can report a setting added without a case.
    Tip tip = Tip::temp;
    switch (info.slider) {
      case SamplingSlider::temperature:
        tip = Tip::temp;
        break;
      case SamplingSlider::topP:
        tip = Tip::topP;
        break;
      case SamplingSlider::repetitionPenalty:
        tip = Tip::repPen;
        break;
      case SamplingSlider::steps:
        tip = Tip::steps;
        break;
      case SamplingSlider::cfgScale:
        tip = Tip::cfg;
        break;
    }
    // The slider's icon is given no weight.
    header->addWidget(
        tipIcon(tip, info.tipKey, QFont::Normal, voice_clone_parts::secondaryInk, section));
    header->addStretch(1);
    // Bold in the interface face, its digits in equal cells.
    auto* value = new TabularDigitsLabel(section);
    // Left without a text: the label is stored in sliderValues_ below, through which the number
    // can be filled in later.
    value->setObjectName(QStringLiteral("sliderValue:") + info.name);
    value->setFont(kitFont(value->font(), 11, QFont::Bold));
    // On a small rounded background.
    setContinuousSurface(*value, 6, [](const QWidget&) {
      return SurfaceColors{withOpacity(currentInk(), 0.06), Qt::transparent};
    });
    setLookStyleSheet(*value, [] {
      return QStringLiteral("QLabel { color: %1; padding: 2px 6px; }")
          .arg(styleSheetColor(currentInk()));
    });
    header->addWidget(value);
    block->addLayout(header);
    auto* slider = new QSlider(Qt::Horizontal, section);
    slider->setObjectName(QStringLiteral("slider:") + info.name);
    // QSlider knows only whole numbers, so sliderPosition() turns a setting into a position and
    // sliderValue() turns it back in the handler. The range is set before the handler is
    // connected: a new slider stands at 0, and a minimum above 0 moves it at once, which must not
    // count as a change by the user.
    slider->setRange(sliderPosition(info.minimum), sliderPosition(info.maximum));
    slider->setSingleStep(1);
    // One tint for temperature and steps, one for top-p and CFG scale, one for the penalty.
    useKitSliderLook(*slider, themeTint(info.slider == SamplingSlider::temperature ||
                                                info.slider == SamplingSlider::steps
                                            ? &AppThemePalette::accent
                                        : info.slider == SamplingSlider::repetitionPenalty
                                            ? &AppThemePalette::accentShadow
                                            : &AppThemePalette::accentDeep));
    // Copied out of `info`, which is a loop reference, so that the handler does not depend on it
    // later.
    const SamplingSlider kind = info.slider;
    connect(slider, &QSlider::valueChanged, this, [this, kind](int position) {
      // Ends here while the flag is set, so that positions set by the program are not written back
      // as if the user had dragged the slider.
      if (settingSliders_) return;
      sliderDidChange(kind, sliderValue(position));
    });
    block->addWidget(slider);
    sliders->addLayout(block);
    // The three lists run in parallel: the same index gives a slider, its value label and its
    // setting. They must always be appended to, or cleared, together.
    sliders_.append(slider);
    sliderValues_.append(value);
    sliderKinds_.append(kind);
  }
  return section;
}

// -- Preview and save --

QWidget* VoiceDesignWorkspaceView::previewButton(QWidget* parent) {
  const core::PlaybackSessionModel& session = viewModel_.playbackSession();
  // The session can hold sound from elsewhere, so the kind of source is checked as well. A library
  // voice being played leaves this button on "play". The first test keeps an empty source from
  // being read.
  const bool loaded =
      session.currentPlaybackSource() &&
      session.currentPlaybackSource()->kind == core::PlaybackSource::Kind::voiceDesignPreview;
  const bool playing = loaded && session.playbackState().isPlaying();
  // Reduces two facts to one of three looks: disabled play, play or pause. Symbol, caption,
  // strength and enabled state are all taken from this one result, so they cannot contradict each
  // other. Disabled play is drawn at 0.45, the other two at 0.88.
  const PreviewButtonLook state = previewButtonLook(canPreview(), playing);
  const bool pause = state == PreviewButtonLook::pause;
  const auto look = [pause, state] {
    SymbolButtonLook look =
        wideButtonLook(pause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                       localizedString(pause ? QStringLiteral("voice_design.action.pause")
                                             : QStringLiteral("voice_design.action.preview")),
                       state == PreviewButtonLook::disabledPlay ? 0.45 : 0.88);
    // Clipped to its rounded shape, pressed anywhere in its rectangle.
    look.pressesWholeRect = true;
    return look;
  };
  auto* button = new SymbolButton(
      look(), [this] { pressPreview(); }, parent,
      HoverEffectStyle{OndaraHoverShape::rounded(14), 0.03, 0.1, 1.0, 0.12});
  voice_clone_parts::followButtonLook(*button, look);
  button->setObjectName(QStringLiteral("previewDesign"));
  // Makes the shown state readable from outside, without comparing translated captions.
  button->setProperty("showsPause", pause);
  button->setEnabled(state != PreviewButtonLook::disabledPlay);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return button;
}

// Decides from the session as it is at the press, not from what the button showed when it was
// built: playback may have ended or moved to another source since.
void VoiceDesignWorkspaceView::pressPreview() {
  const core::PlaybackSessionModel& session = viewModel_.playbackSession();
  const bool loaded =
      session.currentPlaybackSource() &&
      session.currentPlaybackSource()->kind == core::PlaybackSource::Kind::voiceDesignPreview;
  // Pausing and resuming concern a sample that is already loaded, so they return before
  // canPreview() is asked. Only the fetch case leaves the switch and goes on to the check below.
  switch (previewPress(loaded, session.playbackState())) {
    case PreviewPress::pause:
      playback_.pausePlayback();
      return;
    case PreviewPress::resume:
      playback_.playCurrentSpeech();
      return;
    case PreviewPress::fetch:
      break;
  }
  if (!canPreview()) return;
  // The models come in as parameters and not as captures. The lambda object is gone after this
  // statement, and captures would go with it at the first suspension, while parameters live on in
  // the coroutine. The view itself is not used, but both models must outlive the fetch. A QCoro
  // task starts at once, so nothing needs to await it.
  [](core::VoiceDesignWorkspaceModel& model,
     core::PlaybackWorkspaceModel& playback) -> QCoro::Task<void> {
    co_await model.previewVoiceDesignSample();
    const core::PlaybackSessionModel& player = model.playbackSession();
    // Looked at again after the wait, because the fetch may have brought no sample or another
    // source may have been loaded meanwhile. Playback starts only if a design preview is loaded
    // and stands ready; one that is already playing is left alone.
    const bool nowLoaded =
        player.currentPlaybackSource() &&
        player.currentPlaybackSource()->kind == core::PlaybackSource::Kind::voiceDesignPreview;
    // Without automatic playback the fetched sample waits, loaded; the press plays it.
    if (nowLoaded && player.playbackState().kind == core::PlaybackState::Kind::ready) {
      playback.playCurrentSpeech();
    }
  }(viewModel_, playback_);
}

QWidget* VoiceDesignWorkspaceView::saveButton(QWidget* parent) {
  // Changes only the caption. Whether the button can be pressed comes from canSave(), which
  // pressSave() asks once more.
  const bool saving = viewModel_.state().isSavingVoiceDesign;
  const auto look = [saving] {
    SymbolButtonLook look =
        wideButtonLook(QStringLiteral("square.and.arrow.down"),
                       localizedString(saving ? QStringLiteral("voice_design.action.saving_voice")
                                              : QStringLiteral("voice_design.action.save_voice")),
                       1.0);
    // Clipped to its rounded shape, pressed anywhere in its rectangle.
    look.pressesWholeRect = true;
    return look;
  };
  auto* button = new SymbolButton(
      look(), [this] { pressSave(); }, parent,
      HoverEffectStyle{OndaraHoverShape::rounded(14), 0.04, 0.1, 1.0, 0.12});
  voice_clone_parts::followButtonLook(*button, look);
  button->setObjectName(QStringLiteral("saveDesignedVoice"));
  button->setEnabled(canSave());
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return button;
}

// Three steps in order: the guard, the check for a name already in use, then the save. A duplicate
// ends with a notice before anything is saved, and the name typed stays in the state for the user
// to change.
void VoiceDesignWorkspaceView::pressSave() {
  if (!canSave()) return;
  // Blanks and line breaks at the ends do not count, so " Anna " is compared as "Anna" and is
  // quoted that way in the notice. The trimmed text serves this check only; the save call takes no
  // name from here.
  const QString name = core::text::trimmedWhitespaceAndNewlines(viewModel_.state().voiceDesignName);
  // The comparison is given the app language's locale, since what counts as the same name, letter
  // case for instance, can depend on the language.
  if (duplicateVoiceName(name, viewModel_.state().voiceAssets,
                         localeIdentifier(currentAppLanguage()))) {
    notify(localizedFormat(QStringLiteral("voice_library.notice.duplicate_name"), name),
           OndaraAppNotice::Style::warning, 1.6);
    return;
  }
  // The host actions are taken by value, so the coroutine keeps its own copy and can still show
  // the notice if the view has gone by the time the save finishes. The model is a reference and
  // must last that long. Only a true result is announced here.
  [](core::VoiceDesignWorkspaceModel& model, VoiceWorkspaceHostActions host) -> QCoro::Task<void> {
    const bool saved = co_await model.saveVoiceDesignToLibrary();
    if (saved) {
      host.notify(localizedString(QStringLiteral("voice_design.notice.voice_saved")),
                  OndaraAppNotice::Style::success, 1.0);
    }
  }(viewModel_, host_);
}

// Returns before the new name is there; nothing is handed back, so the name has to be read from
// the model's state once the task has set it.
void VoiceDesignWorkspaceView::randomizeName() {
  startDetached(viewModel_.randomizeVoiceDesignName());
}

// -- Designed voices --

QWidget* VoiceDesignWorkspaceView::designedVoiceList(QWidget* parent) {
  // The section knows nothing of the library or the host: it gets these four actions and calls
  // them with the voice concerned. They capture this view, so the list must not be used after the
  // view is gone.
  YourVoicesSidebarSection::Actions actions;
  actions.isPlaying = [this](const core::VoiceAsset& voice) {
    return voiceLibrary_.isPlayingVoiceAssetPreview(voice.id());
  };
  // Started without waiting, so a press does not hold up the interface. The section learns the
  // outcome by asking isPlaying.
  actions.onTogglePreview = [this](const core::VoiceAsset& voice) {
    startDetached(voiceLibrary_.toggleVoiceAssetPreview(voice.id()));
  };
  // Nothing is removed at this point: the voice is only passed to requestDelete(), which decides
  // how to go on.
  actions.onDelete = [this](const core::VoiceAsset& voice) { requestDelete(voice); };
  actions.onUseInSpeech = [this](const core::VoiceAsset& voice) {
    // The host may leave this action unset, and calling an empty std::function throws. In that
    // case a press simply does nothing.
    if (host_.useVoiceInSpeech) host_.useVoiceInSpeech(voice.id(), false);
  };
  auto* section = new YourVoicesSidebarSection(
      viewModel_.playbackSession(), designedVoices(), YourVoicesSidebarSection::Style::designed,
      localizedString(QStringLiteral("voice_design.empty.no_designed_voices")), std::move(actions),
      parent);
  section->setObjectName(QStringLiteral("designedVoices"));
  // A long description stays inside the column instead of widening it.
  if (section->layout()) section->layout()->setSizeConstraint(QLayout::SetNoConstraint);
  // With Ignored the section's preferred width plays no part and it takes whatever the column
  // gives. This works together with the lifted layout constraint above, which would otherwise hold
  // the section at the minimum width of its contents.
  section->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return section;
}

}  // namespace ondara::app
