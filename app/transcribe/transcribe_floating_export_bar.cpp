#include "app/transcribe/transcribe_floating_export_bar.hpp"

#include <QEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>
#include <QVBoxLayout>
#include <cmath>

#include "app/transcribe/logic/transcribe_workspace_draft_store.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/small_controls.hpp"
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
double pick(double light, double dark) { return currentSchemeIsLight() ? light : dark; }

bool fileExists(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

// The small capsule shown while the bar is collapsed.
class CollapsedHandle final : public QAbstractButton {
 public:
  explicit CollapsedHandle(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("TranscribeExportHandle"));
    setFixedSize(156, 14);
    setToolTip(localizedString(QStringLiteral("transcribe_export.tooltip.expand_handle")));
    pointingCursor(*this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = frame.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().window().color());
    painter.drawRoundedRect(frame, radius, radius);
    const bool hovered = underMouse();
    const double grip = pick(0.18, 0.24) + (hovered ? 0.08 : 0);
    painter.setBrush(withOpacity(base(), grip));
    const QRectF inner = frame.adjusted(3, 3, -3, -3);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(base(), hovered ? 0.18 : 0.1), 1));
    painter.drawRoundedRect(frame, radius, radius);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
};

// The design size of an export chip's label.
double labelSize(bool compact) { return compact ? 10 : 11; }

}  // namespace

// --- Chip ----------------------------------------------------------------------------------

TranscriptExportChip::TranscriptExportChip(Options options, std::function<void()> action,
                                           QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
  glyph_ = new OndaraAnimatedWaveformGlyph({}, this);
  pointingCursor(*this);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (options_.isEnabled && action_) action_();
  });
  setOptions(std::move(options));
}

void TranscriptExportChip::setOptions(Options options) {
  const bool geometryChanged = options.label != options_.label ||
                               options.isCompact != options_.isCompact ||
                               options.width != options_.width || options.icon != options_.icon;
  options_ = std::move(options);
  setText(options_.label);
  setToolTip(options_.helpKey.isEmpty() ? QString() : localizedString(options_.helpKey));
  // A loading chip keeps its colours but cannot be pressed.
  setEnabled(isActive());
  setAttribute(Qt::WA_TransparentForMouseEvents, !options_.isEnabled && options_.isLoading);
  if (!options_.isEnabled) hovered_ = false;
  const QSizeF glyph = options_.isCompact ? QSizeF(12, 10) : QSizeF(14, 12);
  OndaraAnimatedWaveformGlyph::Style style;
  style.tint = colors().foreground;
  style.width = glyph.width();
  style.height = glyph.height();
  style.barWidth = style.spacing = options_.isCompact ? 1.5 : 2;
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
            withOpacity(currentAccentColor(), hovered_ ? pick(0.12, 0.18) : pick(0.07, 0.12)),
            withOpacity(currentAccentColor(), hovered_ ? pick(0.28, 0.38) : pick(0.18, 0.28))};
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
  const int textWidth =
      static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(options_.label)));
  const int spacing = options_.isCompact ? 4 : 5;
  const int icon = options_.isCompact ? 12 : 14;
  const int padding = options_.isCompact ? 16 : 12;
  const int width = std::max(options_.width, textWidth + icon + spacing + padding);
  return {width, options_.isCompact ? 28 : 36};
}

QSize TranscriptExportChip::minimumSizeHint() const { return sizeHint(); }

TranscriptExportChip::LabelFit TranscriptExportChip::labelFit() const {
  LabelFit fit;
  fit.font = kitFont(font(), labelSize(options_.isCompact), QFont::DemiBold);
  fit.spacing = options_.isCompact ? 4 : 5;
  fit.icon = options_.isLoading ? glyph_->size()
                                : QSize(options_.isCompact ? 12 : 14, options_.isCompact ? 12 : 14);
  fit.padding = options_.isCompact ? 8 : 6;
  const int available = width() - 2 * fit.padding - fit.icon.width() - fit.spacing;
  // Shrinks to 90 % before the label is cut.
  if (QFontMetricsF(fit.font).horizontalAdvance(options_.label) > available) {
    fit.font = kitFont(font(), labelSize(options_.isCompact) * 0.9, QFont::DemiBold);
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
  const double radius = options_.isCompact ? 8 : 10;
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(c.border, 1));
  painter.setBrush(c.background);
  painter.drawRoundedRect(frame, radius, radius);

  const LabelFit fit = labelFit();
  const QFont& font = fit.font;
  const QString& label = fit.text;
  const int spacing = fit.spacing;
  const QSize icon = fit.icon;
  const QFontMetrics metrics(font);
  const int content = icon.width() + spacing + metrics.horizontalAdvance(label);
  const int left = std::max(fit.padding, (width() - content) / 2);
  const QRect iconRect(left, (height() - icon.height()) / 2, icon.width(), icon.height());
  if (options_.isLoading) {
    glyph_->move(iconRect.topLeft());
  } else {
    painter.drawPixmap(iconRect, symbolPixmap(options_.icon, icon.height(), c.foreground));
  }
  painter.setFont(font);
  painter.setPen(c.foreground);
  painter.drawText(QRect(iconRect.right() + 1 + spacing, 0, width(), height()),
                   Qt::AlignVCenter | Qt::AlignLeft, label);
}

void TranscriptExportChip::enterEvent(QEnterEvent* event) {
  hovered_ = options_.isEnabled;
  update();
  QAbstractButton::enterEvent(event);
}

void TranscriptExportChip::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// --- Bar -----------------------------------------------------------------------------------

ClipMediaOperations TranscribeFloatingExportBar::liveClipMediaOperations(
    core::AppViewModel& viewModel) {
  core::ViewModelPointer<core::TranscriptionWorkspaceModel> model(
      &core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel));
  ClipMediaOperations operations;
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
  handle_ = new CollapsedHandle(this);
  connect(handle_, &QAbstractButton::clicked, this, [this] {
    isManuallyExpanded_ = true;
    refresh();
  });
  outer->addWidget(handle_, 0, Qt::AlignHCenter | Qt::AlignBottom);

  expanded_ = new QFrame(this);
  expanded_->setObjectName(QStringLiteral("TranscribeExportExpandedBar"));
  expanded_->setMaximumWidth(1480);
  expanded_->setStyleSheet(QStringLiteral(
      "#TranscribeExportExpandedBar { border: 1px solid rgba(128,128,128,0.25); border-radius: "
      "16px; }"));
  auto* row = new QHBoxLayout(expanded_);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  // The section titles give way before a chip would.
  const auto sectionTitle = [this](const char* key) {
    auto* title = new ElidingLabel(localizedString(QString::fromLatin1(key)), expanded_);
    title->setFont(kitFont(title->font(), 12, QFont::Bold));
    title->setForegroundRole(QPalette::PlaceholderText);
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
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedHeight(26);
  row->addWidget(divider);
  row->addWidget(sectionTitle("transcribe.export.edited_media"));

  tip_ = new QLabel(expanded_);
  tip_->setObjectName(QStringLiteral("transcribe.export.media_actions_tip"));
  tip_->setPixmap(
      symbolPixmap(QStringLiteral("info.circle"), 12, palette().placeholderText().color()));
  tip_->setFixedSize(18, 42);
  tip_->setAlignment(Qt::AlignCenter);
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
  refresh();
}

void TranscribeFloatingExportBar::setExpanded(bool expanded) {
  if (expanded == isExpanded_) return;
  isExpanded_ = expanded;
  if (expanded) isManuallyExpanded_ = false;
  refresh();
}

TranscriptExportChip* TranscribeFloatingExportBar::chip(const QString& objectName) const {
  return findChild<TranscriptExportChip*>(objectName);
}

void TranscribeFloatingExportBar::refresh() {
  handle_->setVisible(!showsExpandedBar());
  expanded_->setVisible(showsExpandedBar());
  if (!store_) return;
  state_ = exportBarState(viewModel_.state(), *store_, clipOperations_.fileExists);
  for (auto* chip : transcriptChips_) {
    auto options = chip->options();
    options.isEnabled = state_.transcriptChipsEnabled;
    chip->setOptions(options);
  }
  auto clip = clipChip_->options();
  clip.isEnabled = !state_.isApplyingMediaEdit && state_.clipEnabled;
  clip.isLoading = state_.isApplyingMediaEdit;
  clip.helpKey = state_.isApplyingMediaEdit
                     ? QStringLiteral("transcribe_export.tooltip.clip_media_compact")
                     : QStringLiteral("transcribe_export.tooltip.clip_media");
  clipChip_->setOptions(clip);
  for (auto* chip : cutChips_) {
    chip->setVisible(!state_.isApplyingMediaEdit && state_.isCutMediaCurrent);
  }
}

void TranscribeFloatingExportBar::exportTranscript(const QString& format) {
  if (!store_) return;
  const TranscriptExportInput input =
      transcriptExportInput(format, viewModel_.state().lastTranscript, store_->draftSnapshot());
  viewModel_.exportCurrentTranscript(format, input.editedSegments, input.editedTranscript);
}

void TranscribeFloatingExportBar::startClipMedia() {
  refresh();
  if (!state_.clipEnabled) return;
  startDetached(clip_plan::runClipMedia(viewModel_.state().lastTranscript, state_.snapshot,
                                        state_.removalOperations, store_, clipOperations_));
}

bool TranscribeFloatingExportBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tip_) {
    if (event->type() == QEvent::Enter) showTip(true);
    if (event->type() == QEvent::Leave) showTip(false);
  }
  return QFrame::eventFilter(watched, event);
}

void TranscribeFloatingExportBar::showTip(bool shown) {
  isMediaActionsTipHovering_ = shown;
  if (!shown) {
    if (popover_) popover_->hide();
    return;
  }
  if (!popover_) {
    popover_ = new QFrame(this, Qt::ToolTip);
    popover_->setObjectName(QStringLiteral("transcribe.export.media_actions_popover"));
    auto* column = new QVBoxLayout(popover_);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* title = new QLabel(
        localizedString(QStringLiteral("transcribe_export.section.media_actions")), popover_);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(title->font(), 12, QFont::Bold));
    column->addWidget(title);
    auto* body = new QLabel(popover_);
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setMaximumWidth(380);
    body->setText(formatText(
        localizedString(QStringLiteral("transcribe_export.tooltip.media_actions")).toHtmlEscaped(),
        {QStringLiteral("<b>") +
         localizedString(QStringLiteral("transcribe_export.action.clip_media")).toHtmlEscaped() +
         QStringLiteral("</b>")}));
    column->addWidget(body);
  }
  popover_->adjustSize();
  popover_->move(
      tip_->mapToGlobal(QPoint(tip_->width() / 2 - popover_->width() / 2, tip_->height())));
  popover_->show();
}

}  // namespace ondara::app
