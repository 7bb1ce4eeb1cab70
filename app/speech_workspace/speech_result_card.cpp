/*
 * Builds the whole card once in the constructor and afterwards only changes what its widgets show.
 * A stacked widget holds the live, result and idle faces; showFace turns to one of them, and the
 * render methods fill a face without turning to it, so the caller does both. Clicks go straight
 * out through the hooks, and the card keeps no playback or generation state of its own. Colours
 * stay current in two ways: most widgets follow the appearance by themselves, while the live face
 * is restyled by styleLiveFace during renderLiveFace, with liveStyleKey_ remembering the last look
 * applied.
 */
#include "app/speech_workspace/speech_result_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/speech_workspace/segment_progress.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

// The card's own buttons: a symbol and a title centred on a faint rounded fill of `radius`
// (black at 0.045 in the light appearance, the adaptive ink at 0.04 in the dark one), the label in
// the ink at 0.7 or 0.66, with the app's hover effect on the same shape.
class GenerationCardButton final : public QPushButton {
 public:
  // The title is looked up once, here, so the button keeps that text for its lifetime. The font
  // must be set before anything measures the button, since sizeHint and paintEvent both take their
  // metrics from font().
  GenerationCardButton(const QString& key, const QString& symbol, const QString& name,
                       double radius, QWidget* parent)
      : QPushButton(localizedString(key), parent), symbol_(symbol), radius_(radius) {
    setObjectName(name);
    setFlat(true);
    setFont(kitFont(font(), 13, QFont::Medium));
    pointingCursor(*this);
    // The hover shape takes the same radius that paintEvent fills and hitButton tests; the three
    // have to agree, or the highlight or the clickable area would stray from the drawn shape.
    OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(radius), 0.035, 0.1, 1.0, 0.12});
    // paintEvent reads its colours afresh each time, so a repaint is enough to pick up a new
    // appearance and no colour is stored.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

  // Side padding 13, symbol 12, gap 8, title, side padding 13: a title 50 wide asks for 96. The
  // height is 10 above and below the taller of text line and symbol, so a 16-high line gives 36.
  // paintEvent lays out with the same numbers, so change them together.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {13 + 12 + 8 + metrics.horizontalAdvance(text()) + 13,
            10 + std::max(metrics.height(), 12) + 10};
  }

 protected:
  // Overrides the rectangular test of the base class, so a press in a cut-off corner does not
  // count as a press on the button.
  bool hitButton(const QPoint& pos) const override {
    return insideRoundedShape(*this, pos, radius_);
  }

  // Draws the button entirely by itself; the base class paints nothing, so a style sheet or native
  // button look would have no effect here.
  void paintEvent(QPaintEvent*) override {
    const bool light = AppearanceContext::shared().isLight();
    const QColor ink = light ? QColor(Qt::black) : currentInk();
    const QColor label = withOpacity(ink, light ? 0.7 : 0.66);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), radius_, withOpacity(ink, light ? 0.045 : 0.04),
                        Qt::transparent);
    const QFontMetrics metrics(font());
    const QRect inner = rect().adjusted(13, 0, -13, 0);
    // The symbol and gap are taken off first, so a narrow button shortens its title and keeps its
    // symbol whole. The floor of 0 keeps the width handed to the elision from going negative.
    const QString title =
        metrics.elidedText(text(), Qt::ElideRight, std::max(0, inner.width() - 12 - 8));
    const int contentWidth = 12 + 8 + metrics.horizontalAdvance(title);
    // Centres symbol and title as one group. At a width of 146 the inner width is 120; a title 60
    // wide makes the content 80, so the symbol starts at 13 + 20 = 33 and the title at 53. Content
    // wider than the room starts at the left padding instead of moving outside it.
    int x = inner.left() + std::max(0, (inner.width() - contentWidth) / 2);
    painter.drawPixmap(x, (height() - 12) / 2, symbolPixmap(symbol_, 12, label, QFont::Normal));
    x += 12 + 8;
    painter.setPen(label);
    // QRect::right() is the last column inside the rectangle, one less than left plus width, hence
    // the + 1 to reach the full inner edge.
    painter.drawText(QRect(x, 0, inner.right() - x + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     title);
  }

 private:
  QString symbol_;
  double radius_;
};

}  // namespace

// The hooks are called without being tested, and calling an empty std::function throws, so the
// caller must fill in each one. Members that the render methods use are all created here, which is
// why those methods never check for null.
SpeechResultCard::SpeechResultCard(Hooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
  auto* section = this;
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* header = new QHBoxLayout();
  // Bold in the kit's face, which has no rounded design.
  auto* heading =
      plainTextLabel(localizedString("speech.composer.recent_generations"), section, false);
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  heading->setFont(headingFont);
  header->addWidget(heading);
  header->addStretch(1);
  // A plain text button in the accent.
  auto* jobs = new QPushButton(localizedString("speech.composer.open_jobs"), section);
  jobs->setObjectName(QStringLiteral("speechOpenJobsButton"));
  jobs->setFlat(true);
  jobs->setCursor(Qt::PointingHandCursor);
  // The style sheet holds the accent as literal text and cannot follow it, so the sheet is rebuilt
  // and set again on each change. The connection below has the button as its context and therefore
  // ends with it, which keeps the captured pointer valid.
  const auto tintJobs = [jobs] {
    jobs->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0 4px; }")
                            .arg(styleSheetColor(currentAccentColor())));
  };
  tintJobs();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, jobs, tintJobs);
  connect(jobs, &QAbstractButton::clicked, this, [this] { hooks_.openJobs(); });
  header->addWidget(jobs);
  layout->addLayout(header);

  // The shell panel: radius 18, the default fill, a faint outline and a soft shadow.
  const auto cardLook = [] {
    // The shadow depends on the appearance, so the look is handed to the panel as a function to be
    // evaluated and not as one finished value.
    PanelStyle look{.cornerRadius = 18,
                    .fill = std::nullopt,
                    .strokeOpacity = 0.08,
                    .shadowOpacity = AppearanceContext::shared().isLight() ? 0.035 : 0.2,
                    .shadowRadius = 14,
                    .shadowYOffset = 7};
    return look;
  };
  auto* panel = new AppShellPanel(std::function<PanelStyle()>(cardLook), section);
  panel->setObjectName(QStringLiteral("speechGenerationPanel"));
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(6, 6, 6, 6);
  card_ = new QStackedWidget(panel);
  card_->setObjectName(QStringLiteral("speechGenerationCard"));
  // The panel's margins add 6 above and 6 below, so a stack of at least 84 makes the panel at
  // least 96 high.
  card_->setMinimumHeight(96 - 12);
  panelLayout->addWidget(card_);

  liveFace_ = new QFrame(card_);
  liveFace_->setObjectName(QStringLiteral("speechLiveFace"));
  auto* live = new QVBoxLayout(liveFace_);
  live->setSpacing(12);
  auto* liveHeader = new QHBoxLayout();
  liveHeader->setSpacing(14);
  liveTile_ = new QFrame(liveFace_);
  liveTile_->setObjectName(QStringLiteral("speechLiveTile"));
  liveTile_->setFixedSize(46, 46);
  auto* tile = new QVBoxLayout(liveTile_);
  tile->setContentsMargins(0, 0, 0, 0);
  // The accent given here is just the one at build time; styleLiveFace finds the glyph again as a
  // child of the tile and retints it.
  tile->addWidget(
      new OndaraAnimatedWaveformGlyph({currentAccentColor(), 22, 22, 5, 3, 3, 5.2}, liveTile_), 0,
      Qt::AlignCenter);
  liveHeader->addWidget(liveTile_, 0, Qt::AlignVCenter);
  auto* titleBlock = new QVBoxLayout();
  titleBlock->setSpacing(8);
  auto* liveTitle =
      plainTextLabel(localizedString("speech.generation.generating_speech"), liveFace_, false);
  liveTitle->setFont(systemFont(14, QFont::Bold));
  followTextColor(*liveTitle, currentStrongText);
  titleBlock->addWidget(liveTitle);
  auto* tags = new QHBoxLayout();
  tags->setSpacing(8);
  liveCapsuleFrame_ = new QFrame(liveFace_);
  liveCapsuleFrame_->setObjectName(QStringLiteral("speechLiveCapsuleFrame"));
  auto* capsule = new QHBoxLayout(liveCapsuleFrame_);
  capsule->setContentsMargins(10, 6, 10, 6);
  capsule->setSpacing(6);
  liveDot_ = new QLabel(liveCapsuleFrame_);
  liveDot_->setObjectName(QStringLiteral("speechLiveDot"));
  liveDot_->setFixedSize(8, 8);
  capsule->addWidget(liveDot_, 0, Qt::AlignVCenter);
  liveCapsule_ = plainTextLabel(QString(), liveCapsuleFrame_, false);
  liveCapsule_->setObjectName(QStringLiteral("speechLiveCapsule"));
  liveCapsule_->setFont(systemFont(11, QFont::DemiBold));
  capsule->addWidget(liveCapsule_);
  // Measured after the margins, the dot and the font are in place. Later texts then alter the
  // width alone, and the capsule's rounded ends keep their shape.
  liveCapsuleFrame_->setFixedHeight(liveCapsuleFrame_->sizeHint().height());
  tags->addWidget(liveCapsuleFrame_);
  // The platform's sans faces draw digits of equal width already.
  for (int i = 0; i < 3; ++i) {
    // Three tags are enough because renderLiveFace shows at most three values: elapsed time,
    // segment count and percentage. A fourth value would need another tag here, as the loop there
    // runs over the tags and would leave it out.
    auto* tag = plainTextLabel(QString(), liveFace_, false);
    tag->setObjectName(QStringLiteral("speechLiveTag%1").arg(i));
    tag->setFont(systemFont(11, QFont::DemiBold));
    tag->setContentsMargins(10, 6, 10, 6);
    // Capsules keep their height, so that the radius stays half of it.
    tag->setFixedHeight(tag->sizeHint().height());
    tags->addWidget(tag);
    liveTags_.append(tag);
  }
  tags->addStretch(1);
  titleBlock->addLayout(tags);
  liveHeader->addLayout(titleBlock, 1);
  auto* cancel =
      new GenerationCardButton(QStringLiteral("speech.action.cancel"), QStringLiteral("xmark"),
                               QStringLiteral("speechCancelGeneration"), 8, liveFace_);
  connect(cancel, &QAbstractButton::clicked, this, [this] { hooks_.cancelGeneration(); });
  liveHeader->addWidget(cancel);
  live->addLayout(liveHeader);
  // The colours come from a function, so this bar needs no entry in styleLiveFace, unlike the
  // sweeping bar below.
  liveBar_ = new CapsuleProgressBar(
      [] {
        return CapsuleProgressBar::Colors{tones::ink(currentColorScheme(), 0.08, 0.08),
                                          currentAccentColor()};
      },
      liveFace_);
  liveBar_->setObjectName(QStringLiteral("speechLiveBar"));
  liveBar_->setFixedHeight(6);
  live->addWidget(liveBar_);
  // Starts with empty colours; styleLiveFace supplies them at the first renderLiveFace, because
  // liveStyleKey_ is still empty then and cannot match.
  liveBusyBar_ = new IndeterminateLinearBar({}, {}, 6, 0.34, 1.2, liveFace_);
  liveBusyBar_->setObjectName(QStringLiteral("speechLiveBusyBar"));
  live->addWidget(liveBusyBar_);
  card_->addWidget(liveFace_);

  resultFace_ = new QFrame(card_);
  resultFace_->setObjectName(QStringLiteral("speechResultFace"));
  auto* result = new QVBoxLayout(resultFace_);
  result->setSpacing(0);
  auto* resultHeader = new QHBoxLayout();
  resultHeader->setSpacing(10);
  resultIcon_ = new QLabel(resultFace_);
  resultTitle_ = plainTextLabel(QString(), resultFace_, false);
  resultTitle_->setObjectName(QStringLiteral("speechResultTitle"));
  followTextColor(*resultTitle_, currentStrongText);
  resultDuration_ = plainTextLabel(QString(), resultFace_, false);
  resultDuration_->setObjectName(QStringLiteral("speechResultDuration"));
  resultHeader->addWidget(resultIcon_);
  resultHeader->addWidget(resultTitle_, 1);
  resultHeader->addWidget(resultDuration_);
  result->addLayout(resultHeader);
  // The failed-segment notice: the warning symbol and the count, in orange, at full width.
  resultNoticeRow_ = new QWidget(resultFace_);
  auto* notice = new QHBoxLayout(resultNoticeRow_);
  notice->setContentsMargins(0, 0, 0, 0);
  notice->setSpacing(6);
  notice->addWidget(
      followingSymbolMark(QStringLiteral("exclamationmark.triangle.fill"), designPixelSize(12),
                          QFont::Normal, system_colors::orange, resultNoticeRow_),
      0, Qt::AlignVCenter);
  resultNotice_ = plainTextLabel(QString(), resultNoticeRow_, false);
  resultNotice_->setObjectName(QStringLiteral("speechResultNotice"));
  followTextColor(*resultNotice_, system_colors::orange);
  notice->addWidget(resultNotice_, 1);
  result->addWidget(resultNoticeRow_);
  auto* actionsRow = new QHBoxLayout();
  actionsRow->setSpacing(10);
  // Symbol 13 and title 14 semibold, 8 apart, 12 above and below, on the flat accent of
  // radius 12, with its own hover.
  PillLook playLook = pillLook(PillStyle::primary);
  playLook.radius = 12;
  playLook.verticalPadding = 12;
  playLook.spacing = 8;
  playLook.textPoints = 14;
  playLook.weight = QFont::DemiBold;
  playLook.symbolSize = 13;
  playLook.symbolWeight = QFont::Bold;
  // The hover effect carries its own copy of the radius, so it must be changed along with
  // playLook.radius. The click shape set further down is taken from the look itself.
  playLook.hover = {OndaraHoverShape::rounded(12), 0.04, 0.12, 1.0, 0.12};
  playLook.accentFillOpacity = 1.0;
  playButton_ = new PillButton(PillStyle::primary, playLook, QStringLiteral("speech.action.play"),
                               QStringLiteral("play.fill"), resultFace_);
  playButton_->setObjectName(QStringLiteral("speechPlayButton"));
  clickOnlyInsideShape(*playButton_);
  playButton_->setFillsWidth(true);
  connect(playButton_, &QAbstractButton::clicked, this, [this] { hooks_.togglePlayback(); });
  // All four buttons in this row have a stretch of 1. When the segments button is hidden the
  // layout gives it no room, and the other three share the full width.
  actionsRow->addWidget(playButton_, 1);
  auto* exportButton = new GenerationCardButton(
      QStringLiteral("speech.action.export"), QStringLiteral("square.and.arrow.up"),
      QStringLiteral("speechExportButton"), 12, resultFace_);
  connect(exportButton, &QAbstractButton::clicked, this, [this] { hooks_.exportAudio(); });
  actionsRow->addWidget(exportButton, 1);
  viewSegmentsButton_ = new GenerationCardButton(
      QStringLiteral("speech.generation.view_segments"), QStringLiteral("list.bullet.rectangle"),
      QStringLiteral("speechViewSegmentsButton"), 12, resultFace_);
  connect(viewSegmentsButton_, &QAbstractButton::clicked, this, [this] { hooks_.viewSegments(); });
  actionsRow->addWidget(viewSegmentsButton_, 1);
  auto* dismiss =
      new GenerationCardButton(QStringLiteral("speech.action.dismiss"), QStringLiteral("xmark"),
                               QStringLiteral("speechDismissButton"), 12, resultFace_);
  connect(dismiss, &QAbstractButton::clicked, this, [this] { hooks_.dismiss(); });
  actionsRow->addWidget(dismiss, 1);
  result->addLayout(actionsRow);
  card_->addWidget(resultFace_);

  idleHint_ = plainTextLabel(localizedString("speech.composer.click_generate_hint"), card_, false);
  idleHint_->setObjectName(QStringLiteral("speechIdleHint"));
  idleHint_->setAlignment(Qt::AlignCenter);
  followTextColor(*idleHint_, currentSecondaryText);
  card_->addWidget(idleHint_);
  // A stacked widget makes the first page added its current one, so the live face is on show until
  // showFace picks another. showFace returns early if asked for that same face, so the first
  // sizing has to happen here.
  sizeToShownFace();
  layout->addWidget(panel);
}

// Sets the vertical policy of hidden pages to Ignored, which makes the stack leave their height
// out of its own size hint. Must run after each change of page, since it reads currentWidget().
void SpeechResultCard::sizeToShownFace() {
  // A stack is as tall as its tallest page; the card is as tall as the face it shows.
  for (int i = 0; i < card_->count(); ++i) {
    QWidget* face = card_->widget(i);
    face->setSizePolicy(QSizePolicy::Preferred, face == card_->currentWidget()
                                                    ? QSizePolicy::Preferred
                                                    : QSizePolicy::Ignored);
  }
  // Tells the surrounding layout that the stack's hint has changed, so that the card is laid out
  // at its new height.
  card_->updateGeometry();
}

void SpeechResultCard::showFace(Face face) {
  QWidget* shown = face == Face::live     ? liveFace_
                   : face == Face::result ? resultFace_
                                          : static_cast<QWidget*>(idleHint_);
  // Asking for the face already on show costs nothing, so the caller can do it on each refresh
  // without causing a new layout.
  if (card_->currentWidget() == shown) return;
  card_->setCurrentWidget(shown);
  sizeToShownFace();
}

// Works from the facts that generationCardFacts gathers and reads the clock once, so that the
// elapsed time and the smoothed progress belong to the same moment. It is meant to be called
// repeatedly: it sets texts, values and visibility on existing widgets and creates none.
void SpeechResultCard::renderLiveFace(const GenerationCardFacts& facts,
                                      const std::optional<QDateTime>& startedAt,
                                      const ProgressSmoothingState& smoothing) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const bool streaming =
      facts.activeItem &&
      facts.activeItem->status == core::SpeechGenerationQueueStatus::streamingPreview;
  styleLiveFace();
  liveCapsule_->setText(streaming ? localizedString("speech.generation.live")
                                  : localizedString("speech.action.generating"));
  const auto& started = startedAt;
  // The elapsed time is always the first entry; the branches below append to it, and the position
  // in this list decides which tag shows which value.
  QStringList meta = {generationElapsedText(started, now)};
  const auto* segments = facts.progressSegments ? &*facts.progressSegments : nullptr;
  if (facts.showsSegmentProgress) {
    const double shown = displayedSegmentProgress(smoothing, facts.expectedSegmentCount, segments,
                                                  facts.currentJobProgress, now);
    meta.append(localizedCountFormat(QStringLiteral("speech.generation.num_segments"),
                                     facts.expectedSegmentCount));
    meta.append(percentText(shown));
    // The bar counts in tenths of a percent so that it moves more finely than whole percents:
    // 42.37 becomes 424 of 1000.
    liveBar_->setRange(0, 1000);
    liveBar_->setValue(static_cast<int>(std::round(shown * 10)));
  } else if (facts.singleGenerationProgress) {
    meta.append(percentText(*facts.singleGenerationProgress));
    liveBar_->setRange(0, 1000);
    liveBar_->setValue(static_cast<int>(std::round(*facts.singleGenerationProgress * 10)));
  }
  // Without a percentage the bar sweeps.
  const bool determinate = facts.showsSegmentProgress || facts.singleGenerationProgress;
  // Exactly one of the two bars is visible at a time.
  liveBar_->setVisible(determinate);
  liveBusyBar_->setVisible(!determinate);
  for (int i = 0; i < liveTags_.size(); ++i) {
    // Tags beyond the list are hidden, not emptied, so no blank capsule remains: a single
    // generation with progress shows two tags, one without progress shows one.
    liveTags_[i]->setVisible(i < meta.size());
    if (i < meta.size()) liveTags_[i]->setText(meta[i]);
  }
}

// Depends on nothing but the given second, the accent and the pixel ratio. At second 0 the sine is
// 0 and the scale 0.98; a quarter period later, at 0.225, it peaks at 1.06.
void SpeechResultCard::renderLiveDot(double referenceSecond) {
  // The dot breathes between 0.9 and 1.06 of its 7 points with a period of 0.9 s.
  const double pulse = (std::sin(2 * std::numbers::pi * referenceSecond / 0.9) + 1) * 0.08 + 0.9;
  // The pixmap is allocated in device pixels and then told its ratio, so the painting below works
  // in the label's 8 by 8 units and stays sharp on dense screens.
  QPixmap dot(liveDot_->size() * liveDot_->devicePixelRatioF());
  dot.setDevicePixelRatio(liveDot_->devicePixelRatioF());
  dot.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is handed to the label; a pixmap should
    // not be copied while it is being painted on.
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    // The largest radius is 3.5 * 1.06 = 3.71, which around the centre at 4 still fits the 8-wide
    // label without clipping.
    const double radius = 3.5 * pulse;
    painter.fillPath(circlePath(QRectF(4 - radius, 4 - radius, 2 * radius, 2 * radius)),
                     currentAccentColor());
  }
  liveDot_->setPixmap(dot);
}

void SpeechResultCard::styleLiveFace() {
  const QColor accent = currentAccentColor();
  const ColorScheme scheme = currentColorScheme();
  // Both parts are needed: the accent can change within one scheme, and the scheme alone changes
  // the tracks and neutral tags.
  const QString key = accent.name(QColor::HexArgb) + QString::number(static_cast<int>(scheme));
  // Live renders come often, and setting style sheets and surfaces is costly, so nothing is
  // touched while the key is the same. Any new input to the colours below must join the key, or
  // its change would go unnoticed.
  if (key == liveStyleKey_) return;
  liveStyleKey_ = key;
  setContinuousSurface(*liveTile_, 14, withOpacity(accent, 0.12), Qt::transparent);
  for (auto* glyph : liveTile_->findChildren<OndaraAnimatedWaveformGlyph*>())
    glyph->setTint(accent);
  setContinuousSurface(*liveCapsuleFrame_, kCapsuleRadius, withOpacity(accent, 0.1),
                       Qt::transparent);
  liveCapsule_->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(accent)));
  const QColor track = tones::ink(scheme, 0.08, 0.08);
  liveBusyBar_->setColors(accent, track);
  for (auto* tag : liveTags_) {
    tag->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(tones::secondaryText(scheme))));
    setContinuousSurface(*tag, kCapsuleRadius, tones::ink(scheme, 0.045, 0.04), Qt::transparent);
  }
}

// Fills the result face from the finished speech and, if there are any, its segments. The failure
// count decides the title, icon and notice together through resultCardTitle, so the three cannot
// disagree.
void SpeechResultCard::renderResultFace(const core::SpeechResult& speech,
                                        const std::optional<core::SpeechSegmentResult>& segments,
                                        bool playing) {
  const auto title = resultCardTitle(segments);
  resultTitle_->setText(title.title);
  resultIcon_->setPixmap(title.warns ? symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                    18, system_colors::orange(), QFont::Normal)
                                     : symbolPixmap(QStringLiteral("checkmark.circle.fill"), 18,
                                                    system_colors::green(), QFont::Normal));
  resultNoticeRow_->setVisible(title.warns);
  // Set even when nothing failed; the row around it is hidden in that case, so a count of 0 is not
  // seen.
  resultNotice_->setText(QString::number(title.failedCount) + QLatin1Char(' ') +
                         localizedString(QStringLiteral("speech.generation.failed")));
  resultDuration_->setText(speech.artifact.durationSeconds
                               ? formatOptionalDuration(speech.artifact.durationSeconds)
                               : QStringLiteral("00:00"));
  // Title and symbol name the action a click will take, not the present state: a playing speech
  // shows pause.
  playButton_->setTitleKey(playing ? QStringLiteral("speech.action.pause")
                                   : QStringLiteral("speech.action.play"));
  playButton_->setSystemImage(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
  viewSegmentsButton_->setVisible(segments.has_value());
}

}  // namespace ondara::app
