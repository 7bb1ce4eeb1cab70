/*
 * Builds the source and target cards of the voice conversion screen as Qt widget trees, each from
 * one snapshot of the view model's state. Both cards go through a shared frame builder, which
 * makes the header and, when nothing is chosen, a dashed tile that fills the content column. Each
 * card method returns early in that case and otherwise adds its own details, a playback button and
 * a trailing stretch to the column. Presses reach the outside through optional callbacks in the
 * services and inputs, which are tested when the press happens, so an unset one does nothing.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <functional>

#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/voice_common/flow_layout.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_library/voice_library_sources.hpp"
#include "app/voice_swap/voice_swap_look.hpp"
#include "app/voice_swap/voice_swap_playback_buttons.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

// The target voice's avatar: a 60-point circle of the accent at 0.14 (0.28 in the dark) with
// "person.fill" in the accent (white at 0.88 in the dark).
// A 60-point circle in the accent's tint with a 22-point symbol: the target voice's avatar and
// the source file's badge.
class AccentSymbolCircle final : public QWidget {
 public:
  // The symbol name is kept as a dynamic property, not a member: paintEvent reads it back from
  // there, so changing the property and repainting changes the glyph.
  AccentSymbolCircle(const QString& symbol, QWidget* parent) : QWidget(parent) {
    setFixedSize(60, 60);
    setProperty("symbol", symbol);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scheme and accent are read on every paint, so a repaint is enough to follow a change of
    // appearance.
    const bool light = currentSchemeIsLight();
    const QColor accent = currentAccentColor();
    painter.fillPath(circlePath(QRectF(rect())), withOpacity(accent, light ? 0.14 : 0.28));
    // The symbol is 22 points semibold.
    const int side = designPixelSize(22);
    const QPixmap glyph =
        symbolPixmap(property("symbol").toString(), side,
                     light ? accent : withOpacity(Qt::white, 0.88), QFont::DemiBold);
    // Centres the glyph by its logical side. With a side of 22 the offset is (60 - 22) / 2 = 19 on
    // both axes.
    painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), glyph);
  }
};

// A fact of the target voice: its label in the secondary style, a 3-point dot and the value.
QWidget* targetVoiceDetailRow(const QString& labelKey, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("targetVoiceDetail"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(swapText(localizedString(labelKey), 11, QFont::DemiBold, currentMutedText(),
                             row, QStringLiteral("targetVoiceDetailLabel")));
  // The dot is centred vertically because it is only 3 high, while the labels on both sides take
  // the full line height.
  auto* dot = new ColorDot(withOpacity(currentInk(), 0.18), 3, row);
  dot->setObjectName(QStringLiteral("targetVoiceDetailDot"));
  layout->addWidget(dot, 0, Qt::AlignVCenter);
  layout->addWidget(swapText(value, 11, QFont::DemiBold, withOpacity(currentInk(), 0.92), row,
                             QStringLiteral("targetVoiceDetailValue")));
  return row;
}

// The frame both cards share: a header with the section title and, once something is chosen,
// the Change button; without a choice the dashed empty state fills the card.
struct CardFrame {
  // Neither pointer owns anything: the card belongs to its Qt parent, and the column is nested in
  // the card's own layout. Callers add their content to the column and hand the card on.
  SwapPanel* card;
  QVBoxLayout* column;
};

// The name becomes part of the object names, so "source" gives "sourceCard", "change:source" and
// "empty:source". The same action serves the Change button and the empty tile, of which only one
// exists at a time, and the symbol appears on whichever one is built.
CardFrame choiceCard(const QString& name, const QString& titleKey, const QString& titleSymbol,
                     const QString& symbol, bool hasChoice, const QString& emptyTitleKey,
                     const QString& emptyHintKey, const std::function<void()>& action,
                     QWidget* parent) {
  const bool light = currentSchemeIsLight();
  auto* card = new SwapPanel(20, withOpacity(Qt::white, light ? 0.72 : 0.06),
                             withOpacity(Qt::white, light ? 0.8 : 0.12), parent,
                             withOpacity(Qt::white, light ? 0.46 : 0.02));
  card->setObjectName(name + QStringLiteral("Card"));
  // The height fits the empty tile: 248 less 36 of margins, 16 of spacing and the tile's 176
  // leaves 20 for the header line. A filled card keeps the same minimum, so choosing something
  // does not shrink it below that.
  card->setMinimumHeight(248);
  auto* frame = new QVBoxLayout(card);
  frame->setContentsMargins(18, 18, 18, 18);
  frame->setSpacing(16);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* titleIcon = new QLabel(card);
  titleIcon->setObjectName(QStringLiteral("cardSymbol"));
  titleIcon->setProperty("symbol", titleSymbol);
  titleIcon->setPixmap(
      symbolPixmap(titleSymbol, designPixelSize(12), currentMutedText(), QFont::DemiBold));
  header->addWidget(titleIcon);
  header->addWidget(swapText(localizedString(titleKey), 14, QFont::DemiBold, currentInk(), card));
  // The stretch pushes the Change button to the trailing edge. The fixed space after it still
  // separates title and button when the card is so narrow that the stretch shrinks to nothing.
  header->addStretch(1);
  header->addSpacing(12);
  SymbolButtonLook look;
  look.symbol = symbol;
  look.foreground = currentAccentColor();
  look.fill = Qt::transparent;
  look.outline = Qt::transparent;
  if (hasChoice) {
    look.text = localizedString(QStringLiteral("voice_swap.action.change"));
    look.fontPoints = 11;
    look.weight = QFont::DemiBold;
    look.symbolPoints = 11;
    look.symbolWeight = QFont::DemiBold;
    // A plain label with no surface: the whole of it takes presses.
    look.pressesWholeRect = true;
    look.horizontalInset = 4;
    look.verticalInset = 2;
    auto* change = new SymbolButton(look, action, card);
    change->setObjectName(QStringLiteral("change:") + name);
    header->addWidget(change);
  }
  frame->addLayout(header);
  // The content is a stack of its own, closer than the header's.
  auto* column = new QVBoxLayout();
  column->setSpacing(14);
  // The stretch factor of 1 gives the column all the height the header leaves, which lets the
  // empty tile grow with the card.
  frame->addLayout(column, 1);
  if (!hasChoice) {
    // The dashed empty state: a circle with the symbol over the title and the subtitle.
    SymbolButtonLook emptyLook;
    // No text or symbol is set in this look, because the tile's content is made of child labels
    // laid out inside the button below. For the same reason the accessible name has to be set by
    // hand.
    emptyLook.fill = withOpacity(currentInk(), 0.03);
    emptyLook.outline = withOpacity(currentAccentColor(), 0.5);
    emptyLook.dashedOutline = true;
    emptyLook.shape = OndaraHoverShape::rounded(14);
    emptyLook.minimumHeight = 176;
    auto* empty = new SymbolButton(emptyLook, action, card);
    empty->setObjectName(QStringLiteral("empty:") + name);
    empty->setAccessibleName(localizedString(emptyTitleKey));
    auto* stack = new QVBoxLayout(empty);
    stack->setContentsMargins(12, 16, 12, 16);
    stack->setSpacing(12);
    stack->addStretch(1);
    // The pixmap is allocated in device pixels and then told its ratio, so all drawing below stays
    // in logical units. At a ratio of 2 it holds 144 x 144 pixels and is still painted and shown
    // as 72 x 72; without the ratio the circle would look blurred on dense screens.
    QPixmap circle(72 * empty->devicePixelRatio(), 72 * empty->devicePixelRatio());
    circle.setDevicePixelRatio(empty->devicePixelRatio());
    circle.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the pixmap is handed to the label, since a pixmap
      // should not be shared while it is still being painted on.
      QPainter painter(&circle);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillPath(circlePath(QRectF(0, 0, 72, 72)), withOpacity(currentInk(), 0.05));
      // The symbol is 24 points medium.
      const int side = designPixelSize(24);
      painter.drawPixmap(
          QPoint((72 - side) / 2, (72 - side) / 2),
          symbolPixmap(symbol, side, withOpacity(currentInk(), 0.55), QFont::Medium));
    }
    auto* icon = new QLabel(empty);
    icon->setPixmap(circle);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* title = swapText(localizedString(emptyTitleKey), 14, QFont::DemiBold, currentInk(), empty,
                           QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    auto* subtitle =
        swapText(localizedString(emptyHintKey), 11, QFont::Medium,
                 tones::mutedText(currentColorScheme()), empty, QStringLiteral("emptySubtitle"));
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    stack->addLayout(texts);
    stack->addStretch(1);
    // Child labels would otherwise receive the mouse events over them, leaving only the gaps
    // between them to act as the button. The loop has to run after the last child is added, as it
    // covers just the children that exist at that moment.
    for (QWidget* child : empty->findChildren<QWidget*>()) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    column->addWidget(empty);
  }
  return {card, column};
}

}  // namespace

// Relies on sourceDuration_ for the detail line. The card does not update itself when that value
// or the state changes; it shows what held when it was built.
QWidget* VoiceSwapWorkspaceView::sourceCard(QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_.state();
  // The symbol depends on the choice: a plain plus in the empty tile, a folder with a plus on the
  // Change button.
  const auto [card, column] = choiceCard(
      QStringLiteral("source"), QStringLiteral("voice_swap.section.source_audio"),
      QStringLiteral("waveform"),
      state.selectedVoiceSwapAudioURL ? QStringLiteral("folder.badge.plus")
                                      : QStringLiteral("plus"),
      state.selectedVoiceSwapAudioURL.has_value(), QStringLiteral("voice_swap.action.import_audio"),
      QStringLiteral("voice_swap.subtitle.source_audio_clip"),
      [this] {
        if (services_.chooseAudioForVoiceSwap) services_.chooseAudioForVoiceSwap();
      },
      parent);
  // The frame already holds the empty tile here. Returning also guards the dereference of the
  // optional URL on the next line.
  if (!state.selectedVoiceSwapAudioURL) return card;
  const QUrl url = *state.selectedVoiceSwapAudioURL;
  auto* details = new QHBoxLayout();
  details->setContentsMargins(6, 4, 6, 0);
  details->setSpacing(12);
  auto* badge = new AccentSymbolCircle(QStringLiteral("waveform"), card);
  badge->setObjectName(QStringLiteral("sourceBadge"));
  details->addWidget(badge);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(6);
  auto* title =
      new ElidingLabel(voiceSwapSourceTitle(state.selectedVoiceSwapAudioDisplayName, url), card);
  title->setObjectName(QStringLiteral("sourceTitle"));
  title->setFont(kitFont(title->font(), 14, QFont::DemiBold));
  setTextColor(*title, tones::strongText(currentColorScheme()));
  // Long file names wrap to at most two lines. The small minimum width lets the layout squeeze the
  // title so that it elides, where its full text width could otherwise force the card wider.
  title->setMaximumLineCount(2);
  title->setMinimumWidth(40);
  texts->addWidget(title);
  texts->addWidget(swapText(voiceSwapSourceDetailLine(url, sourceDuration_), 11, QFont::Medium,
                            tones::mutedText(currentColorScheme()), card,
                            QStringLiteral("sourceDetail")));
  details->addLayout(texts, 1);
  column->addLayout(details);
  // The button gets the query itself, not its current result, so it can ask again later whether
  // the preview is playing.
  auto* play = new VoiceSwapSourcePlaybackButton(
      services_.isPreviewingSelectedVoiceSwapAudio,
      [this] {
        if (services_.toggleSelectedVoiceSwapAudioPreview) {
          services_.toggleSelectedVoiceSwapAudioPreview();
        }
      },
      card);
  play->setObjectName(QStringLiteral("sourcePlayback"));
  column->addWidget(play, 0, Qt::AlignHCenter);
  // Takes up spare height below the button, so the content stays at the top when the card is
  // taller than it needs to be.
  column->addStretch(1);
  return card;
}

QWidget* VoiceSwapWorkspaceView::targetCard(QWidget* parent) {
  // The asset is held by value for the whole method. The callbacks below outlive this local, which
  // is why they capture a copy of the id and not a reference to the asset.
  const std::optional<core::VoiceAsset> target = targetAsset();
  // The empty tile's hint depends on whether there are any voices to choose from: with none it
  // says so, otherwise it points to the voice library. The press opens the library in both cases.
  const auto [card, column] = choiceCard(
      QStringLiteral("target"), QStringLiteral("voice_swap.section.target_voice"),
      QStringLiteral("person.2.wave.2"), QStringLiteral("person.crop.circle.badge.plus"),
      target.has_value(), QStringLiteral("voice_swap.action.select_voice"),
      voiceSwapTargetVoiceAssets(viewModel_).isEmpty()
          ? QStringLiteral("voice_swap.status.no_managed_voice")
          : QStringLiteral("voice_swap.action.open_voice_library"),
      [this] {
        if (inputs_.openVoiceLibrary) inputs_.openVoiceLibrary();
      },
      parent);
  if (!target) return card;
  auto* head = new QHBoxLayout();
  head->setContentsMargins(6, 4, 6, 0);
  head->setSpacing(12);
  auto* avatar = new AccentSymbolCircle(QStringLiteral("person.fill"), card);
  avatar->setObjectName(QStringLiteral("targetAvatar"));
  head->addWidget(avatar);
  auto* name = new ElidingLabel(target->displayName(), card);
  name->setObjectName(QStringLiteral("targetName"));
  name->setFont(kitFont(name->font(), 14, QFont::DemiBold));
  setTextColor(*name, withOpacity(currentInk(), 0.96));
  name->setMaximumLineCount(2);
  name->setMinimumWidth(40);
  head->addWidget(name, 1);
  const QString id = target->id();
  // The function stays empty when the service is not provided. Wrapping unconditionally would give
  // the button a callable that looks valid but throws std::bad_function_call when it is called.
  std::function<bool()> previewing;
  if (services_.isPlayingVoiceAssetPreview) {
    // Binds a copy of the service to this voice's id, so the button can ask a plain yes-or-no
    // question without knowing which voice it stands for.
    previewing = [test = services_.isPlayingVoiceAssetPreview, id] { return test(id); };
  }
  auto* preview = new VoiceSwapTargetVoicePreviewButton(
      std::move(previewing),
      [this, id] {
        // The service returns a task that is started and not awaited, so the press handler returns
        // without waiting for the preview.
        if (services_.toggleVoiceAssetPreview) startDetached(services_.toggleVoiceAssetPreview(id));
      },
      card);
  preview->setObjectName(QStringLiteral("targetPreview"));
  head->addWidget(preview);
  column->addLayout(head);
  // The facts and the tags: one stack, 12 apart.
  auto* details = new QVBoxLayout();
  details->setSpacing(12);
  column->addLayout(details);
  auto* facts = new QWidget(card);
  auto* flow = new SpacedFlowLayout(16, 8, facts);
  // Each fact is a widget of its own, so the flow layout moves a label, its dot and its value to
  // the next line together.
  for (const TargetVoiceDetailRow& detail : targetVoiceDetailRows(*target)) {
    flow->addWidget(targetVoiceDetailRow(detail.labelKey, detail.value, facts));
  }
  details->addWidget(facts);
  const QList<QString> tags = targetVoiceTagChips(*target);
  // The host is made only when there are tags, because an empty one would still add the stack's 12
  // points of spacing under the facts.
  if (!tags.isEmpty()) {
    auto* tagHost = new QWidget(card);
    auto* tagFlow = new SpacedFlowLayout(10, 10, tagHost);
    // The soft accent, at 0.95 of its opacity in the light appearance and 1.35 in the dark one.
    const QColor soft = AppearanceContext::shared().themePalette().accentSoft;
    const QColor tagFill = withOpacity(soft, currentSchemeIsLight() ? 0.95 : 1.35);
    for (const QString& tag : tags) {
      auto* chip = plainTextLabel(tag, tagHost, false);
      chip->setObjectName(QStringLiteral("targetTag"));
      chip->setFont(kitFont(chip->font(), 11, QFont::DemiBold));
      // The rounded fill is set apart from the style sheet, which carries only the text colour and
      // the padding that makes room for the fill around the text.
      setContinuousSurface(*chip, 8, tagFill, Qt::transparent);
      chip->setStyleSheet(QStringLiteral("QLabel { color: %1; padding: 6px 11px; }")
                              .arg(styleSheetColor(currentAccentColor())));
      tagFlow->addWidget(chip);
    }
    details->addWidget(tagHost);
  }
  column->addStretch(1);
  return card;
}

}  // namespace ondara::app
