/*
 * Offers transcript exports and media clipping from a bar that can shrink to a small handle.
 * Changes of the view model, the draft store and the appearance all lead to refresh(), which picks
 * handle or bar, derives the export state and passes it to the chips. Fill, outline and shadow are
 * not drawn by the bar but by a sibling surface stacked under it, since the shadow reaches beyond
 * the bar's edges. updateSurface() describes that picture as layers, and startSwitch() animates
 * the change from one shape to the other by moving a progress value that updateSurface() reads.
 */
#include "app/transcribe/transcribe_floating_export_bar.hpp"

#include <QEnterEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/transcribe/rounded_press.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/soft_shadow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

QColor base() {
  return currentSchemeIsLight() ? withOpacity(Qt::black, 0.86) : withOpacity(Qt::white, 0.96);
}
// Reads the scheme at the time of the call, so a colour made with it has to be made again after a
// change of appearance.
double pick(double light, double dark) { return currentSchemeIsLight() ? light : dark; }

// A folder of that name does not count.
bool fileExists(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

// The platform has no see-through blurring material: the window backdrop, slightly see-through.
QColor materialFill() { return withAlpha(backdropColor(currentColorScheme()), 0.86); }

// The switch between handle and bar, and the scale each enters from and leaves to.
constexpr Spring kSwitchSpring{0.28, 0.86};
double restScale(TranscribeExportBarSurface::Shape shape) {
  return shape == TranscribeExportBarSurface::Shape::bar ? 0.96 : 0.88;
}

struct ShadowLook {
  QColor color;
  double radius;
  double yOffset;
};
// shadowMask() bakes the colour into its cached images, while the offset is applied when a layer
// is painted.
ShadowLook shadowLook(TranscribeExportBarSurface::Shape shape) {
  if (shape == TranscribeExportBarSurface::Shape::bar) {
    return {withOpacity(Qt::black, pick(0.1, 0.28)), 22, 12};
  }
  return {withOpacity(Qt::black, pick(0.08, 0.22)), 14, 8};
}

// Half the height makes the handle a capsule: 14 high gives a radius of 7.
double cornerRadius(TranscribeExportBarSurface::Shape shape, const QSizeF& size) {
  return shape == TranscribeExportBarSurface::Shape::bar ? 16 : size.height() / 2;
}

// The collapsed handle: its capsule, grip and outline inside `frame`.
void paintHandle(QPainter& painter, const QRectF& frame, bool hovered) {
  const double radius = frame.height() / 2;
  paintRoundedSurface(painter, frame, radius, materialFill(), Qt::transparent);
  // The grip is the frame less 3 on each side, so the 156 × 14 handle has a grip of 150 × 8.
  // Hovering in the light scheme raises its opacity from 0.18 to 0.26.
  painter.fillPath(capsulePath(frame.adjusted(3, 3, -3, -3)),
                   withOpacity(base(), pick(0.18, 0.24) + (hovered ? 0.08 : 0)));
  paintRoundedSurface(painter, frame, radius, Qt::transparent,
                      withOpacity(base(), hovered ? 0.18 : 0.1));
}

// The handle's hit area; the surface below draws it.
class CollapsedHandle final : public QAbstractButton {
 public:
  explicit CollapsedHandle(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("TranscribeExportHandle"));
    setFixedSize(156, 14);
    setToolTip(localizedString(QStringLiteral("transcribe_export.tooltip.expand_handle")));
    pointingCursor(*this);
  }
  std::function<void()> hoverChanged;

 protected:
  // Deliberately empty: the surface under the bar paints the handle, and painting here too would
  // double it.
  void paintEvent(QPaintEvent*) override {}
  bool hitButton(const QPoint& pos) const override {
    // The corners outside the capsule take no press, although they belong to the widget.
    return pressInside(capsulePath(QRectF(rect())), pos);
  }
  void enterEvent(QEnterEvent*) override {
    // The callback carries no state; updateSurface() asks the handle for underMouse() itself.
    if (hoverChanged) hoverChanged();
  }
  void leaveEvent(QEvent*) override {
    if (hoverChanged) hoverChanged();
  }
};

// The design size of an export chip's label.
double labelSize(bool compact) { return compact ? 10 : 11; }

}  // namespace

// --- Chip ----------------------------------------------------------------------------------

TranscriptExportChip::TranscriptExportChip(Options options, std::function<void()> action,
                                           QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
  // setOptions() deletes the glyph it finds, so the pointer must be null before the first call.
  glyph_ = nullptr;
  pointingCursor(*this);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // A loading chip can remain an enabled widget and still emit clicks, so the option itself is
    // tested here.
    if (options_.isEnabled && action_) action_();
  });
  setOptions(std::move(options));
}

void TranscriptExportChip::setOptions(Options options) {
  // Must be worked out before the old options are overwritten. isLoading belongs to it because the
  // animated glyph is wider than the symbol, 14 against 11 in a full-size chip.
  const bool geometryChanged = options.label != options_.label ||
                               options.isCompact != options_.isCompact ||
                               options.width != options_.width || options.icon != options_.icon ||
                               options.isLoading != options_.isLoading;
  options_ = std::move(options);
  setText(options_.label);
  setToolTip(options_.helpKey.isEmpty() ? QString() : localizedString(options_.helpKey));
  // A loading chip keeps its colours, cursor and tooltip; its press does nothing.
  setEnabled(isActive());
  // A chip disabled under the pointer must not come back lit; it lights up again with the next
  // enter event.
  if (!options_.isEnabled) hovered_ = false;
  const QSizeF glyph = options_.isCompact ? QSizeF(12, 10) : QSizeF(14, 12);
  const double bar = options_.isCompact ? 1.5 : 2;
  // The style holds the foreground colour, so the glyph is built anew with each call. That is how
  // it follows a change of appearance, which reaches the chips through refresh(). A pointer to the
  // glyph does not survive setOptions().
  const OndaraAnimatedWaveformGlyph::Style style{
      colors().foreground, glyph.width(), glyph.height(), 4, bar, bar, 5.8};
  delete glyph_;
  glyph_ = new OndaraAnimatedWaveformGlyph(style, this);
  glyph_->setVisible(options_.isLoading);
  if (geometryChanged) updateGeometry();
  setSizePolicy(options_.width > 0 ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                QSizePolicy::Fixed);
  setFixedHeight(options_.isCompact ? 28 : 36);
  update();
}

TranscriptExportChip::Colors TranscriptExportChip::colors() const {
  // The cases are tested in order: inactive, action, hovered, plain. An action chip handles
  // hovering within its own case, so the hovered case below serves the other chips.
  const QColor contrastColor = currentInk();
  if (!isActive()) {
    return {
        currentSchemeIsLight() ? withOpacity(Qt::black, 0.5) : withOpacity(contrastColor, 0.48),
        currentSchemeIsLight() ? withOpacity(Qt::black, 0.028) : withOpacity(contrastColor, 0.025),
        withOpacity(currentSchemeIsLight() ? withOpacity(Qt::black, 0.08)
                                           : withOpacity(contrastColor, 0.08),
                    0.72)};
  }
  if (options_.isAction) {
    return {base(),
            withOpacity(platformAccentColor(), hovered_ ? pick(0.12, 0.18) : pick(0.07, 0.12)),
            withOpacity(platformAccentColor(), hovered_ ? pick(0.28, 0.38) : pick(0.18, 0.28))};
  }
  if (hovered_) {
    return {base(), withOpacity(base(), pick(0.08, 0.1)), withOpacity(base(), pick(0.14, 0.18))};
  }
  return {base(),
          currentSchemeIsLight() ? withOpacity(Qt::black, 0.045) : withOpacity(contrastColor, 0.04),
          currentSchemeIsLight() ? withOpacity(Qt::black, 0.08) : withOpacity(contrastColor, 0.08)};
}

QSize TranscriptExportChip::sizeHint() const {
  const QFont font = kitFont(this->font(), labelSize(options_.isCompact), QFont::DemiBold);
  // Rounded up, so that a fraction of a pixel does not cause the label to be shrunk or cut.
  const int textWidth =
      static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(options_.label)));
  const int spacing = options_.isCompact ? 4 : 5;
  const int icon = symbolFrame().width();
  // Both sides together; labelFit() takes 8 from each. A compact chip without a given width, whose
  // label is 24 wide, becomes 24 + 10 + 4 + 16 = 54 wide and 28 high.
  const int padding = options_.isCompact ? 16 : 0;
  // A chip of a given width keeps it: its label shrinks, then is cut.
  const int width = options_.width > 0 ? options_.width : textWidth + icon + spacing + padding;
  return {width, options_.isCompact ? 28 : 36};
}

// Equal to the hint, so the layout has no smaller size to squeeze a chip to.
QSize TranscriptExportChip::minimumSizeHint() const { return sizeHint(); }

QSize TranscriptExportChip::symbolFrame() const {
  // The same sizes as the glyph built in setOptions(); paintEvent() moves the glyph to a frame of
  // this size.
  if (options_.isLoading) return options_.isCompact ? QSize(12, 10) : QSize(14, 12);
  // The symbol at the size of its font: 10 compact, else 11.
  const int symbol = options_.isCompact ? 10 : 11;
  return {symbol, symbol};
}

// Used by paintEvent() and shownLabel(), so the text reported is the text drawn.
TranscriptExportChip::LabelFit TranscriptExportChip::labelFit() const {
  LabelFit fit;
  fit.font = kitFont(font(), labelSize(options_.isCompact), QFont::DemiBold);
  fit.spacing = options_.isCompact ? 4 : 5;
  fit.icon = symbolFrame();
  fit.padding = options_.isCompact ? 8 : 0;
  // A chip 64 wide with a symbol of 11 and a spacing of 5 leaves 48 for its label. A label 50 wide
  // is scaled by 0.96 to size 10.56; one 60 wide stops at 0.9, is still about 54 wide and is cut.
  const int available = width() - 2 * fit.padding - fit.icon.width() - fit.spacing;
  // Shrinks as far as it must, to 90 % at most, before the label is cut.
  const double natural = QFontMetricsF(fit.font).horizontalAdvance(options_.label);
  if (natural > available) {
    const double scale = std::max(0.9, available / natural);
    fit.font = kitFont(font(), labelSize(options_.isCompact) * scale, QFont::DemiBold);
  }
  fit.text = QFontMetricsF(fit.font).horizontalAdvance(options_.label) <= available
                 ? options_.label
                 : QFontMetrics(fit.font).elidedText(options_.label, Qt::ElideRight,
                                                     std::max(0, available));
  return fit;
}

QString TranscriptExportChip::shownLabel() const { return labelFit().text; }

void TranscriptExportChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Colors c = colors();
  paintRoundedSurface(painter, QRectF(rect()), frameRadius(), c.background, c.border);

  const LabelFit fit = labelFit();
  const QFont& font = fit.font;
  const QString& label = fit.text;
  const int spacing = fit.spacing;
  const QSize icon = fit.icon;
  const QFontMetrics metrics(font);
  const int content = icon.width() + spacing + metrics.horizontalAdvance(label);
  // Centred, but never closer to the edge than the padding.
  const int left = std::max(fit.padding, (width() - content) / 2);
  const QRect iconRect(left, (height() - icon.height()) / 2, icon.width(), icon.height());
  if (options_.isLoading) {
    // The glyph is a child widget that paints itself, so it only needs its place, which depends on
    // the fitted label.
    glyph_->move(iconRect.topLeft());
  } else {
    painter.drawPixmap(iconRect,
                       symbolPixmap(options_.icon, icon.height(), c.foreground, QFont::DemiBold));
  }
  painter.setFont(font);
  painter.setPen(c.foreground);
  // QRect::right() is the last column inside the rectangle, hence the 1. The rectangle may run
  // past the chip because the label has already been fitted.
  painter.drawText(QRect(iconRect.right() + 1 + spacing, 0, width(), height()),
                   Qt::AlignVCenter | Qt::AlignLeft, label);
}

double TranscriptExportChip::frameRadius() const { return options_.isCompact ? 8 : 10; }

bool TranscriptExportChip::hitButton(const QPoint& pos) const {
  return pressInsideRounded(*this, frameRadius(), pos);
}

void TranscriptExportChip::enterEvent(QEnterEvent* event) {
  // Taken from the option and not from the widget's enabled state, so a loading chip does not
  // light up.
  hovered_ = options_.isEnabled;
  update();
  QAbstractButton::enterEvent(event);
}

void TranscriptExportChip::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// --- Surface -------------------------------------------------------------------------------

TranscribeExportBarSurface::TranscribeExportBarSurface(TranscribeFloatingExportBar& bar,
                                                       QWidget* parent)
    : QWidget(parent), bar_(bar) {
  setObjectName(QStringLiteral("TranscribeExportBarSurface"));
  // The surface covers more than the bar, and without this it would take presses meant for the
  // widgets around the bar.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The cached shadows contain the colour of the scheme they were made in.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    masks_.clear();
    update();
  });
}

// Layers are painted in list order, so the last one lies on top. Their rectangles are in the bar's
// coordinates.
void TranscribeExportBarSurface::setLayers(QList<Layer> layers) {
  layers_ = std::move(layers);
  update();
}

// The reference points into the cache and may dangle after the next call, which can append or
// remove an entry. paintEvent() finishes with one mask before it asks for another.
const QImage& TranscribeExportBarSurface::shadowMask(Shape shape, QSize size) {
  for (const auto& cached : masks_) {
    if (cached.shape == shape && cached.size == size) return cached.image;
  }
  // Half the shadow radius is the blur's standard deviation; three of them reach its end.
  const ShadowLook look = shadowLook(shape);
  // A radius of 22 gives a blur deviation of 11 and a margin of 33 on each side; 14 gives 7 and
  // 21.
  const int reach = static_cast<int>(std::ceil(look.radius * 1.5));
  QImage image(size + QSize(2 * reach, 2 * reach), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface(QPointF(reach, reach), QSizeF(size));
    // The shape is filled opaque, because at this stage just its alpha matters; the look's colour
    // comes after the blur.
    painter.fillPath(continuousRoundedRect(surface, cornerRadius(shape, size)), Qt::black);
    blurAlpha(image, look.radius / 2);
    // SourceIn keeps the blurred alpha and replaces the black with the shadow's colour, scaled by
    // that alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), look.color);
  }
  // Keeps at most four masks and drops the oldest, so a bar that is being resized does not pile up
  // an image for each size.
  if (masks_.size() >= 4) masks_.removeFirst();
  masks_.append({shape, size, std::move(image)});
  return masks_.last().image;
}

void TranscribeExportBarSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The surface starts kRoom to the left of and above the bar; this shift lets the layers use the
  // bar's own coordinates.
  painter.translate(kRoom.left(), kRoom.top());
  // The bar's own fade (as it comes and goes) applies to what lies under it too.
  const double fade = fadeOpacity(bar_);
  for (const Layer& layer : layers_) {
    if (layer.opacity <= 0 || layer.rect.isEmpty()) continue;
    painter.save();
    painter.setOpacity(std::clamp(layer.opacity, 0.0, 1.0) * fade);
    // Scaling around the bottom centre keeps the lower edge still. A bar 50 high at a scale of
    // 0.96 has its top edge 2 lower.
    const QPointF anchor(layer.rect.center().x(), layer.rect.bottom());
    painter.translate(anchor);
    painter.scale(layer.scale, layer.scale);
    painter.translate(-anchor);
    const ShadowLook look = shadowLook(layer.shape);
    // Asked for at the unscaled size: the painter does the scaling, so one mask serves the whole
    // animation.
    const QImage& mask = shadowMask(layer.shape, layer.rect.size().toSize());
    // Gets the margin back from the mask's size, so that the blurred shape lies exactly under the
    // layer before the offset moves it down.
    const double reach = (mask.width() - layer.rect.width()) / 2;
    painter.drawImage(layer.rect.topLeft() + QPointF(-reach, look.yOffset - reach), mask);
    if (layer.shape == Shape::handle) {
      paintHandle(painter, layer.rect, layer.hovered);
    } else {
      const double radius = cornerRadius(layer.shape, layer.rect.size());
      paintRoundedSurface(
          painter, layer.rect, radius, materialFill(),
          withOpacity(adaptiveForegroundColor(currentColorScheme()), pick(0.12, 0.14)));
      // Set for a leaving bar, whose real controls are already hidden. The clip keeps the picture
      // inside the rounded corners.
      if (!layer.content.isNull()) {
        painter.setClipPath(continuousRoundedRect(layer.rect, radius));
        painter.drawPixmap(layer.rect.topLeft(), layer.content);
      }
    }
    painter.restore();
  }
}

// --- Bar -----------------------------------------------------------------------------------

ClipMediaOperations TranscribeFloatingExportBar::liveClipMediaOperations(
    core::AppViewModel& viewModel) {
  // Each operation copies this pointer and tests it first, as it may be called after the model is
  // gone; it then ends without a result.
  core::ViewModelPointer<core::TranscriptionWorkspaceModel> model(
      &core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel));
  ClipMediaOperations operations;
  // A coroutine lambda's captures live in the lambda and not in the coroutine's frame, so `model`
  // is not touched after the co_await. The parameters are taken by value, which puts them in the
  // frame.
  operations.repairBySynthesis =
      [model](double start, double end, QString text, std::optional<double> referenceStart,
              std::optional<double> referenceEnd, std::optional<core::MediaEditSourceBody> media,
              QString key) -> QCoro::Task<std::optional<core::TranscriptClipReplacementPreview>> {
    if (!model) co_return std::nullopt;
    co_return co_await model->repairTranscriptClipBySynthesis(
        start, end, std::move(text), referenceStart, referenceEnd, std::move(media), std::nullopt,
        std::move(key));
  };
  operations.audioDuration = [model](QUrl url) -> QCoro::Task<std::optional<double>> {
    if (!model) co_return std::nullopt;
    co_return co_await model->transcriptAudioDuration(std::move(url));
  };
  operations.applyEdits = [model](QList<core::MediaEditOperationBody> list, QString key,
                                  core::TranscriptResult expected) -> QCoro::Task<void> {
    if (!model) co_return;
    co_await model->applyTranscriptEditsToMedia(std::move(list), std::nullopt, std::move(key),
                                                std::nullopt, std::move(expected));
  };
  // Passed in like the others, so the code that derives the export state does not touch the disk
  // directly.
  operations.fileExists = fileExists;
  operations.freshIdentifier = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
  return operations;
}

TranscribeFloatingExportBar::TranscribeFloatingExportBar(core::AppViewModel& viewModel,
                                                         TranscribeWorkspaceDraftStore& draftStore,
                                                         bool isExpanded, QWidget* parent)
    : QFrame(parent),
      viewModel_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      store_(&draftStore),
      isExpanded_(isExpanded),
      clipOperations_(liveClipMediaOperations(viewModel)) {
  setObjectName(QStringLiteral("TranscribeFloatingExportBar"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* handle = new CollapsedHandle(this);
  // Hovering changes just the picture, so the surface is updated without deriving the chips' state
  // again.
  handle->hoverChanged = [this] { updateSurface(); };
  handle_ = handle;
  connect(handle_, &QAbstractButton::clicked, this, [this] {
    // A press is remembered apart from isExpanded_, which belongs to the caller; setExpanded(true)
    // clears it.
    isManuallyExpanded_ = true;
    refresh();
  });
  outer->addWidget(handle_, 0, Qt::AlignHCenter | Qt::AlignBottom);

  expanded_ = new QFrame(this);
  expanded_->setObjectName(QStringLiteral("TranscribeExportExpandedBar"));
  // Its material, outline and shadow lie on the surface under it.
  expanded_->setMaximumWidth(1480);
  auto* row = new QHBoxLayout(expanded_);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  // The section titles give way before a chip would.
  const auto sectionTitle = [this](const char* key) {
    auto* title = new ElidingLabel(localizedString(QString::fromLatin1(key)), expanded_);
    // No rounded face ships with the application: the system font stands for the rounded design.
    title->setFont(kitFont(title->font(), 12, QFont::Bold));
    setLookTextColor(*title, [] { return tones::secondaryText(currentColorScheme()); });
    return title;
  };
  row->addWidget(sectionTitle("transcribe.export.source_transcript"));
  struct Format {
    const char* format;
    const char* icon;
    const char* label;
    int width;
  };
  const Format formats[] = {{"text", "doc.plaintext", "TXT", 64},
                            {"srt", "captions.bubble", "SRT", 64},
                            {"vtt", "captions.bubble.fill", "VTT", 64},
                            {"json", "curlybraces", "JSON", 76}};
  auto* transcriptRow = new QHBoxLayout;
  transcriptRow->setSpacing(6);
  for (const auto& format : formats) {
    // One name serves as the format to export and as the end of the chip's object name, by which
    // chip() finds it.
    const QString name = QString::fromLatin1(format.format);
    auto* chip = new TranscriptExportChip(
        {QString::fromLatin1(format.icon),
         QString::fromLatin1(format.label),
         false,
         false,
         false,
         false,
         format.width,
         {}},
        [this, name] { exportTranscript(name); }, expanded_);
    chip->setObjectName(QStringLiteral("transcribe.export.") + name);
    transcriptChips_.append(chip);
    transcriptRow->addWidget(chip);
  }
  row->addLayout(transcriptRow);
  auto* divider = new QFrame(expanded_);
  divider->setObjectName(QStringLiteral("transcribe.export.divider"));
  divider->setFixedSize(1, 26);
  setToneStyleSheet(*divider, QStringLiteral("QFrame { background: %1; border: none; }"),
                    tones::hairline);
  row->addWidget(divider);
  row->addWidget(sectionTitle("transcribe.export.edited_media"));

  tip_ = new QLabel(expanded_);
  tip_->setObjectName(QStringLiteral("transcribe.export.media_actions_tip"));
  tip_->setFixedSize(18, 42);
  tip_->setAlignment(Qt::AlignCenter);
  // A QLabel has no hover signal; eventFilter() turns its enter and leave events into showTip().
  tip_->installEventFilter(this);
  pointingCursor(*tip_);
  row->addWidget(tip_);

  auto* mediaRow = new QHBoxLayout;
  mediaRow->setSpacing(6);
  clipChip_ = new TranscriptExportChip(
      {QStringLiteral("scissors"),
       localizedString(QStringLiteral("transcribe_export.action.clip_media")), false, false, true,
       false, 120, QStringLiteral("transcribe_export.tooltip.clip_media")},
      [this] { startClipMedia(); }, expanded_);
  clipChip_->setObjectName(QStringLiteral("transcribe.export.clip_media"));
  mediaRow->addWidget(clipChip_);
  // A label marked as a key is looked up in the translations; the others, such as SRT, are shown
  // as written.
  struct Cut {
    const char* name;
    const char* icon;
    const char* label;
    bool labelIsKey;
    const char* help;
  };
  const Cut cuts[] = {
      {"export_media", "film", "transcribe_export.action.export_media", true,
       "transcribe_export.tooltip.export_cut_media"},
      {"cut_srt", "captions.bubble", "SRT", false,
       "transcribe_export.tooltip.export_subtitles_cut"},
      {"cut_vtt", "captions.bubble.fill", "VTT", false,
       "transcribe_export.tooltip.export_subtitles_cut"},
      {"cut_json", "curlybraces", "JSON", false, "transcribe_export.tooltip.export_subtitles_cut"}};
  for (const auto& cut : cuts) {
    const QString name = QString::fromLatin1(cut.name);
    const QString label = cut.labelIsKey ? localizedString(QString::fromLatin1(cut.label))
                                         : QString::fromLatin1(cut.label);
    auto* chip = new TranscriptExportChip(
        {QString::fromLatin1(cut.icon), label, true, false, false, true, 0,
         QString::fromLatin1(cut.help)},
        [this, name] {
          if (name == QLatin1String("export_media")) {
            viewModel_.exportLastTranscriptCutMedia();
          } else {
            // Drops the prefix "cut_": "cut_srt" exports as "srt".
            viewModel_.exportLastTranscriptCutTranscript(name.mid(4));
          }
        },
        expanded_);
    chip->setObjectName(QStringLiteral("transcribe.export.") + name);
    cutChips_.append(chip);
    mediaRow->addWidget(chip);
  }
  row->addLayout(mediaRow);
  outer->addWidget(expanded_, 0, Qt::AlignHCenter | Qt::AlignBottom);

  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { refresh(); });
  connect(&draftStore, &TranscribeWorkspaceDraftStore::changed, this, [this] { refresh(); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });
  // Set before the first refresh(), which would otherwise see a change of shape and start the
  // switch animation on construction.
  showsBar_ = showsExpandedBar();
  // Without a parent there is nowhere to put the sibling; placeSurface() makes it once the bar has
  // a parent.
  if (parent) surface_ = new TranscribeExportBarSurface(*this, parent);
  refresh();
}

TranscribeFloatingExportBar::~TranscribeFloatingExportBar() {
  // The animation goes first, because its callbacks update the surface and the expanded part. The
  // surface is a child of the bar's parent, so it would outlive the bar if it were not deleted
  // here.
  delete switch_.data();
  delete surface_.data();
}

void TranscribeFloatingExportBar::setExpanded(bool expanded) {
  if (expanded == isExpanded_) return;
  isExpanded_ = expanded;
  // The caller now wants the bar open, so an earlier press on the handle no longer counts.
  if (expanded) isManuallyExpanded_ = false;
  refresh();
}

TranscriptExportChip* TranscribeFloatingExportBar::chip(const QString& objectName) const {
  // Expects the full object name, such as "transcribe.export.srt", and returns null when no chip
  // has it.
  return findChild<TranscriptExportChip*>(objectName);
}

void TranscribeFloatingExportBar::refresh() {
  // Must come before the visibility changes: startSwitch() measures and photographs the leaving
  // part while it is still visible.
  if (showsExpandedBar() != showsBar_) startSwitch();
  handle_->setVisible(!showsBar_);
  expanded_->setVisible(showsBar_);
  // The symbol is a pixmap with a fixed colour, so it is drawn again for the current scheme.
  tip_->setPixmap(symbolPixmap(QStringLiteral("info.circle"), 12,
                               tones::secondaryText(currentColorScheme()), QFont::DemiBold));
  updateSurface();
  // Without the store the look has still been brought up to date, while the chips keep their last
  // state.
  if (!store_) return;
  state_ = exportBarState(viewModel_.state(), *store_, clipOperations_.fileExists);
  for (auto* chip : transcriptChips_) {
    auto options = chip->options();
    options.isEnabled = state_.transcriptChipsEnabled;
    chip->setOptions(options);
  }
  auto clip = clipChip_->options();
  // While an edit is being applied the chip is disabled and loading at once, so it shows the
  // moving glyph and ignores presses.
  clip.isEnabled = !state_.isApplyingMediaEdit && state_.clipEnabled;
  clip.isLoading = state_.isApplyingMediaEdit;
  clip.helpKey = state_.isApplyingMediaEdit
                     ? QStringLiteral("transcribe_export.tooltip.clip_media_compact")
                     : QStringLiteral("transcribe_export.tooltip.clip_media");
  clipChip_->setOptions(clip);
  for (auto* chip : cutChips_) {
    // The cut exports belong to the edited media, so they are hidden while it is out of date or
    // being made.
    chip->setVisible(!state_.isApplyingMediaEdit && state_.isCutMediaCurrent);
  }
}

void TranscribeFloatingExportBar::exportTranscript(const QString& format) {
  if (!store_) return;
  // The draft is read at the press, so the export contains the edits as they stand then.
  const TranscriptExportInput input =
      transcriptExportInput(format, viewModel_.state().lastTranscript, store_->draftSnapshot());
  viewModel_.exportCurrentTranscript(format, input.editedSegments, input.editedTranscript);
}

void TranscribeFloatingExportBar::startClipMedia() {
  // Files can appear or vanish without any signal, so the state is derived again before it is
  // relied on. The plan then uses the snapshot and removal operations of this moment.
  refresh();
  if (!state_.clipEnabled) return;
  startDetached(clip_plan::runClipMedia(viewModel_.state().lastTranscript, state_.snapshot,
                                        state_.removalOperations, store_, clipOperations_));
}

void TranscribeFloatingExportBar::startSwitch() {
  // From here on showsBar_ names the arriving shape, so true means that the handle is leaving.
  showsBar_ = showsExpandedBar();
  QWidget& leaving = showsBar_ ? static_cast<QWidget&>(*handle_) : *expanded_;
  // A part that was not on screen has no picture to leave with; its empty size makes the switch
  // immediate below.
  leavingSize_ = leaving.isVisible() ? QSizeF(leaving.size()) : QSizeF();
  // The leaving bar's controls go with its picture; the handle is all surface.
  leavingContent_ = !showsBar_ && leaving.isVisible() ? expanded_->grab() : QPixmap();
  // An animation stopped before its end emits no finished(), so the fade effect it left on the
  // controls is removed by hand on the next line.
  if (switch_) switch_->stop();
  expanded_->setGraphicsEffect(nullptr);
  const int duration = animationDuration(kSwitchSpring.durationMilliseconds());
  // Also the way out when animations have no duration: progress 1 means that the new shape stands
  // alone at full size.
  if (duration <= 0 || leavingSize_.isEmpty()) {
    switchProgress_ = 1;
    leavingContent_ = QPixmap();
    return;
  }
  // The bar's controls fade in with it.
  QGraphicsOpacityEffect* contentFade = nullptr;
  if (showsBar_) {
    contentFade = new QGraphicsOpacityEffect(expanded_);
    // Starts at 0, so the controls do not flash at full strength before the first step.
    contentFade->setOpacity(0);
    expanded_->setGraphicsEffect(contentFade);
  }
  auto* animation = new QVariantAnimation(this);
  markKitAnimation(*animation);
  animation->setDuration(duration);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  switchProgress_ = 0;
  // Guarded because the expanded part owns the effect and deletes it when another one, or none, is
  // set.
  QPointer<QGraphicsOpacityEffect> fade(contentFade);
  connect(animation, &QVariantAnimation::valueChanged, this, [this, fade](const QVariant& value) {
    // The animation runs evenly from 0 to 1 and the spring bends that into progress. Opacity is
    // held within 0 and 1, while the scale in updateSurface() uses the raw value.
    switchProgress_ = kSwitchSpring.position(value.toDouble());
    if (fade) fade->setOpacity(std::clamp(switchProgress_, 0.0, 1.0));
    updateSurface();
  });
  connect(animation, &QAbstractAnimation::finished, this, [this] {
    switchProgress_ = 1;
    leavingContent_ = QPixmap();
    // Takes the effect off at the end, so the controls are painted directly again.
    expanded_->setGraphicsEffect(nullptr);
    updateSurface();
  });
  switch_ = animation;
  // The animation deletes itself when it stops, so switch_ is tested before each use.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TranscribeFloatingExportBar::updateSurface() {
  if (!surface_) return;
  using Shape = TranscribeExportBarSurface::Shape;
  const Shape shown = showsBar_ ? Shape::bar : Shape::handle;
  QWidget& current = showsBar_ ? *expanded_ : static_cast<QWidget&>(*handle_);
  // Geometry within the bar, which is the coordinate system the surface paints in.
  const QRectF rect(current.geometry());
  const double progress = switchProgress_;
  QList<TranscribeExportBarSurface::Layer> layers;
  // The leaving shape is added first and therefore lies under the arriving one.
  if (progress < 1 && !leavingSize_.isEmpty()) {
    const Shape leaving = showsBar_ ? Shape::handle : Shape::bar;
    // Both are anchored at the bottom centre.
    QRectF leavingRect(QPointF(), leavingSize_);
    // The sizes differ, so the old shape is lined up with the new one by its centre and lower
    // edge, the point that both are scaled around.
    leavingRect.moveCenter(QPointF(rect.center().x(), 0));
    leavingRect.moveBottom(rect.bottom());
    // Halfway from bar to handle, the bar is at 1 - 0.04 × 0.5 = 0.98 and half opaque, and the
    // handle at 0.88 + 0.12 × 0.5 = 0.94, also half opaque.
    layers.append({leaving, leavingRect, 1 - (1 - restScale(leaving)) * progress, 1 - progress,
                   false, leavingContent_});
  }
  layers.append({shown,
                 rect,
                 restScale(shown) + (1 - restScale(shown)) * progress,
                 std::min(progress, 1.0),
                 handle_->underMouse(),
                 {}});
  surface_->setLayers(std::move(layers));
}

void TranscribeFloatingExportBar::placeSurface() {
  // The surface has to be a sibling of the bar, so one left under a former parent is replaced.
  if (!surface_ || surface_->parentWidget() != parentWidget()) {
    delete surface_.data();
    surface_ = parentWidget() ? new TranscribeExportBarSurface(*this, parentWidget()) : nullptr;
    if (!surface_) return;
  }
  // Grown by kRoom on each side to give the shadow space; paintEvent() shifts back by the same
  // margins.
  surface_->setGeometry(geometry() + TranscribeExportBarSurface::kRoom);
  surface_->setVisible(isVisible());
  // Works among siblings only, and is repeated when the bar's place in the stack changes so that
  // the two stay together.
  surface_->stackUnder(this);
  updateSurface();
}

void TranscribeFloatingExportBar::followFade() {
  // The fade the bar comes and goes with is an opacity effect on the bar itself.
  if (!surface_) return;
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) {
    // The surface reads the fade while painting, but a change of opacity repaints the bar alone.
    // This connection repaints the surface as well, and the unique type keeps repeated calls from
    // adding a second one.
    connect(fade, &QGraphicsOpacityEffect::opacityChanged, surface_.data(),
            qOverload<>(&QWidget::update), Qt::UniqueConnection);
  }
}

bool TranscribeFloatingExportBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ZOrderChange:
      // Whatever moves, resizes, shows, hides, reparents or restacks the bar has to be repeated
      // for the surface, as it is no child of the bar and follows none of this by itself.
      placeSurface();
      break;
    case QEvent::LayoutRequest:
      // The shown part's place within the bar follows its layout.
      QMetaObject::invokeMethod(
          this, [this] { updateSurface(); }, Qt::QueuedConnection);
      break;
    // An effect created with the bar as its parent is announced before it has been set on the bar.
    // The queued call runs later, when graphicsEffect() can return it; for other children
    // followFade() finds nothing new to connect.
    case QEvent::ChildAdded:
      if (surface_) {
        QMetaObject::invokeMethod(
            this, [this] { followFade(); }, Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
  return QFrame::event(event);
}

bool TranscribeFloatingExportBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tip_) {
    if (event->type() == QEvent::Enter) showTip(true);
    if (event->type() == QEvent::Leave) showTip(false);
  }
  // The events are just observed and still reach the label.
  return QFrame::eventFilter(watched, event);
}

void TranscribeFloatingExportBar::showTip(bool shown) {
  isMediaActionsTipHovering_ = shown;
  if (!shown) {
    if (popover_) popover_->hide();
    return;
  }
  // Built at the first hover and then kept; the body text is set at each showing, so its colours
  // fit the current scheme.
  if (!popover_) {
    // A tooltip window of its own is not clipped to the bar, and as a child it is deleted with it.
    popover_ = new QFrame(this, Qt::ToolTip);
    popover_->setObjectName(QStringLiteral("transcribe.export.media_actions_popover"));
    auto* column = new QVBoxLayout(popover_);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* title = new QLabel(
        localizedString(QStringLiteral("transcribe_export.section.media_actions")), popover_);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(title->font(), 12, QFont::Bold));
    setLookTextColor(*title, [] { return tones::labelText(currentColorScheme()); });
    column->addWidget(title);
    auto* body = new QLabel(popover_);
    body->setObjectName(QStringLiteral("transcribe.export.media_actions_text"));
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setMaximumWidth(380);
    body->setFont(kitFont(body->font(), 14, QFont::Medium));
    column->addWidget(body);
  }
  // The action's name in bold and the strong tone, a space, then the explanation in a softer one.
  auto* body = popover_->findChild<QLabel*>(QStringLiteral("transcribe.export.media_actions_text"));
  const QColor strong = base();
  const QColor soft = currentSchemeIsLight() ? withOpacity(Qt::black, 0.7) : currentInk(0.66);
  // The body is rich text, so the translations are escaped. Passing the four strings in one arg()
  // call keeps a percent mark inside one of them from being taken for a placeholder.
  body->setText(QStringLiteral("<span style=\"font-weight: 700; color: %1\">%2</span> "
                               "<span style=\"color: %3\">%4</span>")
                    .arg(styleSheetColor(strong),
                         localizedString(QStringLiteral("transcribe_export.action.clip_media"))
                             .toHtmlEscaped(),
                         styleSheetColor(soft),
                         localizedString(QStringLiteral("transcribe_export.tooltip.media_actions"))
                             .toHtmlEscaped()));
  // The width must be final before the popover is centred. For a popover 300 wide, the label of 18
  // × 42 gives an offset of 9 - 150 = -141 across and 42 down.
  popover_->adjustSize();
  popover_->move(
      tip_->mapToGlobal(QPoint(tip_->width() / 2 - popover_->width() / 2, tip_->height())));
  popover_->show();
}

}  // namespace ondara::app
