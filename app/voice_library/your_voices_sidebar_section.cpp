/*
 * Builds the panel once, one card per voice or a single text when there are none, and afterwards
 * only restyles it. The constructor stores the voices and callbacks, then runs buildRows, which
 * records each preview button beside its voice in previews_. Playback signals go to showPlayback,
 * which walks that list and asks previewLook for fresh looks; look changes reach the buttons
 * through their own followLook handlers. Presses leave through the stored Actions callbacks, and
 * no row is added or removed here in response.
 */
#include "app/voice_library/your_voices_sidebar_section.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/voice_avatar_view.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"
#include "core/viewmodel/playback_models.hpp"

namespace ondara::app {
namespace {

// The row card: highlight fill, shade outline.
class RowCard final : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  // Colours are read at paint time, so a repaint is enough to follow a new look. QFrame's own
  // painting is not called.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), 14, panelHighlightColor(currentColorScheme()),
                        panelShadeColor(currentColorScheme()));
  }
};

// The avatar with the accent badge of a cloned voice.
class BadgedAvatar final : public QWidget {
 public:
  BadgedAvatar(const core::VoiceAsset& voice, bool badge, QWidget* parent)
      : QWidget(parent), badge_(badge) {
    auto* avatar =
        new VoiceAvatarView(voice, 34, 11, VoiceAvatarView::BadgePlacement::corner, this);
    avatar->move(0, 0);
    // At least 42 by 42: a smaller hint is raised to 40, then 2 is added, as much as the badge
    // reaches past the face's corner.
    setFixedSize(avatar->sizeHint().expandedTo(QSize(40, 40)) + QSize(2, 2));
    // Adding the avatar's position turns the corner into this widget's coordinates, where
    // paintEvent draws. A corner at (34, 34) puts the badge from 26 to 36 on both axes.
    face_ = avatar->geometry().topLeft() + avatar->faceRect().bottomRight();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!badge_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // On the face's bottom-trailing corner, moved 2 out each way.
    const QPainterPath dot = circlePath(QRectF(face_.x() - 8, face_.y() - 8, 10, 10));
    painter.fillPath(dot, withOpacity(currentAccentColor(), 0.92));
    painter.strokePath(dot, QPen(withOpacity(Qt::black, 0.22), 1));
  }

 private:
  bool badge_;
  QPointF face_;
};

}  // namespace

// The playback session is connected to but not stored, and the connections end with this section,
// their context object. emptyStateText is a lookup key, not the finished text.
YourVoicesSidebarSection::YourVoicesSidebarSection(core::PlaybackSessionModel& playbackSession,
                                                   QList<core::VoiceAsset> voices, Style style,
                                                   QString emptyStateText, Actions actions,
                                                   QWidget* parent)
    : QFrame(parent),
      voices_(std::move(voices)),
      style_(style),
      emptyStateText_(std::move(emptyStateText)),
      actions_(std::move(actions)) {
  setObjectName(QStringLiteral("YourVoicesSidebarSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("yourVoicesSymbol"));
  followLook(*icon, [icon] {
    // The header label is semibold, its symbol too.
    icon->setPixmap(
        symbolPixmap(QStringLiteral("person.2.wave.2"), 14, currentInk(), QFont::DemiBold));
  });
  header->addWidget(icon);
  auto* title =
      plainTextLabel(localizedString(QStringLiteral("voices.sidebar.your_voices")), this, false);
  title->setFont(kitFont(title->font(), 13, QFont::DemiBold));
  header->addWidget(title);
  header->addStretch(1);
  column->addLayout(header);
  // Needs the column layout set above, and runs before the connections so that previews_ is
  // complete when a signal first arrives.
  buildRows();
  // The voices are fixed for the section's life: playback and a new look restyle the rows in
  // place, so a pointer on or a press of one of their buttons lives through the change.
  connect(&playbackSession, &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] { showPlayback(); });
  connect(&playbackSession, &core::PlaybackSessionModel::currentPlaybackSourceChanged, this,
          [this] { showPlayback(); });
  repaintOnLookChange(*this);
}

// Without an isPlaying callback the play symbol is shown. Nothing is remembered between calls, so
// a playback change shows only once this is asked again.
SymbolButtonLook YourVoicesSidebarSection::previewLook(const core::VoiceAsset& voice) const {
  const bool playing = actions_.isPlaying && actions_.isPlaying(voice);
  return circleSymbolLook(
      playing ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"),
      QFont::Normal, withOpacity(currentInk(), 0.85), Qt::transparent, 30);
}

// The rows own the buttons; previews_ holds plain pointers to them. These stay valid because no
// row is removed while the section lives, so code that removes one must drop its entry too.
void YourVoicesSidebarSection::showPlayback() {
  for (const auto& [voice, preview] : previews_) preview->setLook(previewLook(voice));
}

// Meant to run once: a second call would add another host below the first and append to previews_
// again.
void YourVoicesSidebarSection::buildRows() {
  rows_ = new QWidget(this);
  // The cast relies on the constructor having installed a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout())->addWidget(rows_);
  auto* column = new QVBoxLayout(rows_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  const auto secondaryInk = [] { return tones::secondaryText(currentColorScheme()); };
  // rows_ is already set here, so previewButton can still search it and finds nothing.
  if (voices_.isEmpty()) {
    auto* empty = plainTextLabel(localizedString(emptyStateText_), rows_);
    empty->setObjectName(QStringLiteral("emptyStateText"));
    empty->setFont(kitFont(empty->font(), 11, QFont::Medium));
    setLookTextColor(*empty, secondaryInk);
    column->addWidget(empty);
    return;
  }
  for (const core::VoiceAsset& voice : voices_) {
    auto* row = new RowCard(rows_);
    row->setObjectName(QStringLiteral("voiceRow:") + voice.id());
    repaintOnLookChange(*row);
    auto* rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(12, 10, 12, 10);
    rowColumn->setSpacing(6);
    auto* line = new QHBoxLayout();
    line->setSpacing(10);
    auto* avatar = new BadgedAvatar(voice, style_ == Style::cloned, row);
    repaintOnLookChange(*avatar);
    line->addWidget(avatar);
    auto* names = new QVBoxLayout();
    names->setSpacing(3);
    auto* name = plainTextLabel(voice.displayName(), row, false);
    name->setFont(kitFont(name->font(), 13, QFont::Bold));
    names->addWidget(name);
    // Smaller than the name, on one line, cut at the end.
    auto* language = new ElidingLabel(sidebarLanguageLine(voice), row);
    language->setFont(kitFont(language->font(), 11, QFont::Normal));
    language->setMinimumWidth(20);
    language->setObjectName(QStringLiteral("languageLine"));
    setLookTextColor(*language, secondaryInk);
    names->addWidget(language);
    // Stretch 1 gives the names the spare width and keeps the buttons at the trailing edge.
    line->addLayout(names, 1);
    // The press handlers hold their own copy of the voice, and an unset action makes a press do
    // nothing.
    auto* preview = new SymbolButton(
        previewLook(voice),
        [this, voice] {
          if (actions_.onTogglePreview) actions_.onTogglePreview(voice);
        },
        row, circleHover());
    preview->setObjectName(QStringLiteral("preview:") + voice.id());
    // Goes through previewLook instead of changing just the colour, so the symbol is also right
    // for the voice's playback at that moment.
    followLook(*preview, [this, preview, voice] { preview->setLook(previewLook(voice)); });
    previews_.emplace_back(voice, preview);
    line->addWidget(preview);
    auto* remove = new SymbolButton(
        circleSymbolLook(QStringLiteral("trash"), QFont::Normal, secondaryInk(), Qt::transparent, 30),
        [this, voice] {
          if (actions_.onDelete) actions_.onDelete(voice);
        },
        row, circleHover());
    remove->setObjectName(QStringLiteral("delete:") + voice.id());
    // Only the colour depends on the look, so the rest of the button's present look is copied
    // unchanged.
    followLook(*remove, [remove, secondaryInk] {
      SymbolButtonLook look = remove->look();
      look.foreground = secondaryInk();
      remove->setLook(std::move(look));
    });
    line->addWidget(remove);
    rowColumn->addLayout(line);
    if (const auto description = sidebarDescription(voice)) {
      // One line, cut at the end with "…".
      auto* text = new ElidingLabel(*description, row);
      text->setMinimumWidth(20);
      text->setObjectName(QStringLiteral("description"));
      text->setFont(kitFont(text->font(), 11, QFont::Medium));
      setLookTextColor(*text, [] { return withOpacity(currentInk(), 0.7); });
      rowColumn->addWidget(text);
    }
    SymbolButtonLook useLook;
    useLook.text = localizedString(QStringLiteral("voices.action.use_in_speech"));
    useLook.foreground = currentAccentColor();
    useLook.fill = Qt::transparent;
    useLook.outline = Qt::transparent;
    useLook.horizontalInset = 0;
    useLook.verticalInset = 2;
    // Plain text: the whole label takes presses.
    useLook.pressesWholeRect = true;
    auto* use = new SymbolButton(
        useLook,
        [this, voice] {
          if (actions_.onUseInSpeech) actions_.onUseInSpeech(voice);
        },
        row);
    use->setObjectName(QStringLiteral("use:") + voice.id());
    followLook(*use, [use] {
      SymbolButtonLook look = use->look();
      look.foreground = currentAccentColor();
      use->setLook(std::move(look));
    });
    // Left-aligned, the button keeps its own width. Stretched across the card, it would take
    // presses on the blank space beside the text as well.
    rowColumn->addWidget(use, 0, Qt::AlignLeft);
    column->addWidget(row);
  }
}

// Finds the button at any depth below rows_ by the object name buildRows gave it. Null when no row
// has that id, as in the empty panel.
SymbolButton* YourVoicesSidebarSection::previewButton(const QString& voiceID) const {
  return rows_->findChild<SymbolButton*>(QStringLiteral("preview:") + voiceID);
}

// The fills are translucent, so what lies behind the panel shows through.
void YourVoicesSidebarSection::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The kit's panel surface and outline of the scheme.
  const bool light = currentSchemeIsLight();
  paintRoundedSurface(
      painter, QRectF(rect()), 20,
      light ? withOpacity(Qt::white, 0.54) : withOpacity(currentInk(), 0.025),
      light ? withOpacity(Qt::black, 0.055) : withOpacity(currentInk(), 0.08));
}

}  // namespace ondara::app
