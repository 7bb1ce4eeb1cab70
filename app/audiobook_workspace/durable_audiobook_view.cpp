/*
 * Builds the audiobook screen and keeps it in step with the workspace model. Clicks call the
 * model, often through detached coroutine tasks, and the model's change signals lead back to
 * refresh and sync methods that read its values again. A stack shows either the empty state or
 * three columns, with a banner for errors and conflicts beneath, while the plan and takes sheets
 * open and close with the matching value in the model. Showing the screen starts a connect; hiding
 * it cancels that, saves, and then suspends the model. The panel's shadow works apart from this,
 * painting from a cached picture.
 */
#include "app/audiobook_workspace/durable_audiobook_view.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <QClipboard>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/audiobook_workspace/audiobook_controls.hpp"
#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/layout_items.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

// The look of the screen's panel: radius 20, the default fill, a faint outline and a soft shadow
// (stronger in the dark).
PanelStyle audiobookPanelStyle() {
  // The shadow's opacity is that of the appearance at the time of the call, so users of this style
  // keep the function and call it again rather than storing one result.
  PanelStyle style{.cornerRadius = 20,
                   .fill = std::nullopt,
                   .strokeOpacity = 0.08,
                   .shadowOpacity = AppearanceContext::shared().isLight() ? 0.045 : 0.22,
                   .shadowRadius = 16,
                   .shadowYOffset = 8};
  return style;
}

// The panel with its drop shadow, drawn once for each size and appearance and then from that
// picture. The panel lies under the whole screen, so every repaint of its content (each
// keystroke in the chapter editor) repaints the panel, and a drop-shadow effect would blur the
// panel's picture again each time. The picture is Qt's own drop shadow of what the panel
// paints, which depends on nothing but its size and the appearance.
class CachedPanelShadow final : public QGraphicsEffect {
 public:
  // The panel is the effect's parent. A null picture_ means that it must be drawn again, so a
  // changed appearance just drops it and lets Qt ask for the bounds anew. A new size needs no
  // signal here, because draw() compares sizes itself.
  CachedPanelShadow(std::function<PanelStyle()> style, QWidget& panel)
      : QGraphicsEffect(&panel), style_(std::move(style)), panel_(panel) {
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
      picture_ = {};
      updateBoundingRect();
    });
  }

  // The area Qt has to repaint: the panel together with its shadow, moved down and widened by the
  // blur radius on each side. With radius 16 and offset 8, a panel of 100 by 50 at (0, 0) gives a
  // shadow from (-16, -8) to (116, 74), so the result is 132 by 82. If this were too small, the
  // shadow's edge would be cut off.
  QRectF boundingRectFor(const QRectF& rect) const override {
    const PanelStyle style = style_();
    const double reach = style.shadowRadius;
    return rect.united(
        rect.translated(0, style.shadowYOffset).adjusted(-reach, -reach, reach, reach));
  }

 protected:
  void draw(QPainter* painter) override {
    // The source is never drawn: what the panel or a child of it paints does not reach the screen,
    // and the picture takes its place. A change to the panel's look therefore has to go through
    // style_. The picture is made again after an appearance change, a resize, or a move to a
    // screen with another pixel ratio.
    const qreal ratio = panel_.devicePixelRatioF();
    if (picture_.isNull() || pictureSize_ != panel_.size() || pictureRatio_ != ratio) {
      pictureSize_ = panel_.size();
      pictureRatio_ = ratio;
      picture_ = shadowedPicture();
    }
    // pictureOrigin_ is in the panel's coordinates and is set by shadowedPicture, so it has to be
    // read after that call.
    painter->drawImage(pictureOrigin_, picture_);
  }

 private:
  // Paints the bare panel into one image, then lets an off-screen scene add the drop shadow and
  // renders that into a second, larger one. It uses pictureSize_ and pictureRatio_, which draw()
  // must have set before, and leaves the picture's position in pictureOrigin_.
  QImage shadowedPicture() {
    const PanelStyle style = style_();
    const PanelColors colors = panelColors(style, AppearanceContext::shared().scheme());
    const QRectF rect(QPointF(0, 0), QSizeF(pictureSize_));
    // Sized in device pixels but painted in logical units: 400 by 300 at ratio 1.5 makes 600 by
    // 450 pixels. The ratio has to be set before painting, or the panel would fill just a part of
    // the image.
    QImage panel(pictureSize_ * pictureRatio_, QImage::Format_ARGB32_Premultiplied);
    panel.setDevicePixelRatio(pictureRatio_);
    panel.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is read or returned.
      QPainter painter(&panel);
      paintRoundedSurface(painter, rect, style.cornerRadius, colors.fill, colors.stroke);
    }
    pictureOrigin_ = QPointF(0, 0);
    // Without a visible shadow the panel's image is already the whole picture, and it sits at the
    // panel's own corner.
    if (colors.shadow.alpha() == 0 || style.shadowRadius <= 0 || pictureSize_.isEmpty()) {
      return panel;
    }
    QGraphicsScene scene;
    // The scene owns the item and the item owns its effect, so all of them go when the scene
    // leaves scope.
    auto* item = scene.addPixmap(QPixmap::fromImage(panel));
    auto* shadow = new QGraphicsDropShadowEffect();
    shadow->setColor(colors.shadow);
    shadow->setBlurRadius(style.shadowRadius);
    shadow->setOffset(0, style.shadowYOffset);
    item->setGraphicsEffect(shadow);
    // The same bounds Qt is told about, widened to whole units so that no edge falls between them.
    // The 132 by 82 of the example above becomes 264 by 164 pixels at ratio 2.
    const QRectF bounds = boundingRectFor(rect).toAlignedRect();
    QImage picture((bounds.size() * pictureRatio_).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(pictureRatio_);
    picture.fill(Qt::transparent);
    {
      QPainter painter(&picture);
      // The bounds start at negative coordinates, left of and above the panel; rendering shifts
      // them to the image's corner, and pictureOrigin_ shifts them back when the picture is drawn.
      scene.render(&painter, QRectF(QPointF(0, 0), bounds.size()), bounds);
    }
    pictureOrigin_ = bounds.topLeft();
    return picture;
  }

  // Called for each bounds query and each new picture, so it answers for the current appearance.
  std::function<PanelStyle()> style_;
  QWidget& panel_;
  // Null until the first draw and again after an appearance change; it is valid just for the size
  // and ratio kept below.
  QImage picture_;
  QSize pictureSize_;
  qreal pictureRatio_ = 1;
  QPointF pictureOrigin_;
};

// `content` over the screen's panel. The panel is a sibling below the content, so its shadow
// is drawn from the panel alone and never re-renders the content.
QWidget* overAudiobookPanel(QWidget* content, const QString& panelName, QWidget* parent) {
  // Puts the panel and the content into one holder, which the caller gets back and has to place.
  // The content is given a new parent here, so it belongs to the holder from now on, whoever it
  // was created under.
  auto* holder = new QWidget(parent);
  auto* stack = new QStackedLayout(holder);
  stack->setStackingMode(QStackedLayout::StackAll);
  // The panel paints no shadow of its own: the cached one stands in for it.
  auto* panel = new AppShellPanel(std::function<PanelStyle()>([] {
                                    PanelStyle style = audiobookPanelStyle();
                                    style.shadowRadius = 0;
                                    return style;
                                  }),
                                  holder);
  // This gets the style with its real shadow radius, unlike the panel above, whose radius is set
  // to 0.
  panel->setGraphicsEffect(new CachedPanelShadow(audiobookPanelStyle, *panel));
  panel->setObjectName(panelName);
  stack->addWidget(panel);
  // Inset by the outline, so the content never covers it.
  auto* inset = new QWidget(holder);
  auto* insetLayout = new QVBoxLayout(inset);
  insetLayout->setContentsMargins(1, 1, 1, 1);
  content->setParent(inset);
  insetLayout->addWidget(content);
  stack->addWidget(inset);
  // With StackAll both widgets are visible and the current one is raised. The panel was added
  // first and would otherwise stay current, covering the content.
  stack->setCurrentWidget(inset);
  return holder;
}

}  // namespace

// Builds the widgets first, then connects the model's signals, and fills everything once at the
// end. The order matters because the handlers use the widgets without checking that they exist,
// apart from those belonging to sheets. The models are held by reference, not owned.
DurableAudiobookView::DurableAudiobookView(core::AudiobookWorkspaceModel& model,
                                           core::AppViewModel& app, QWidget* parent)
    : QWidget(parent),
      model_(model),
      speech_(core::viewModelPart<core::SpeechWorkspaceModel>(app)),
      playback_(core::viewModelPart<core::PlaybackWorkspaceModel>(app)) {
  setObjectName(QStringLiteral("DurableAudiobookView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 10, 0, 10);
  layout->setSpacing(14);

  mainArea_ = new QStackedWidget(this);
  // The order of adding fixes the indexes refreshMainArea relies on: 0 for the empty state, 1 for
  // the columns.
  mainArea_->addWidget(
      overAudiobookPanel(buildEmptyState(), QStringLiteral("audiobookEmptyPanel"), mainArea_));
  splitter_ = new QSplitter(Qt::Horizontal, mainArea_);
  splitter_->setObjectName(QStringLiteral("audiobookColumns"));
  splitter_->setChildrenCollapsible(false);
  bookColumn_ = buildBookColumn();
  chapterColumn_ = buildChapterColumn();
  splitter_->addWidget(bookColumn_);
  splitter_->addWidget(chapterColumn_);
  splitter_->addWidget(buildWorkspace());
  // Index 2 is the workspace, which is to take the extra width when the window grows.
  splitter_->setStretchFactor(2, 1);
  // Starting proportions rather than exact widths: QSplitter shares out what it really has by
  // these weights, so the workspace gets 600 of 950, about 63 percent.
  splitter_->setSizes({170, 180, 600});
  mainArea_->addWidget(
      overAudiobookPanel(splitter_, QStringLiteral("audiobookColumnsPanel"), mainArea_));
  layout->addWidget(mainArea_, 1);

  banner_ = new QWidget(this);
  banner_->setObjectName(QStringLiteral("audiobookBanner"));
  auto* bannerLayout = new QHBoxLayout(banner_);
  bannerLayout->setContentsMargins(0, 0, 0, 0);
  bannerText_ = plainTextLabel(QString(), banner_, false);
  bannerText_->setObjectName(QStringLiteral("audiobookBannerText"));
  setLookTextColor(*bannerText_, system_colors::red);
  bannerText_->setFont(kitFont(bannerText_->font(), 10, QFont::Normal));
  bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bannerText_->setWordWrap(true);
  bannerLayout->addWidget(bannerText_, 1, Qt::AlignTop);
  // The banner's buttons take its caption font too.
  const auto bannerButton = [this](const char* key) {
    PillLook look = pillLook(PillStyle::secondary);
    look.textPoints = 10;
    auto* button = new PillButton(PillStyle::secondary, look, QString(), QString(), banner_);
    button->setText(audiobookText(key));
    return button;
  };
  copyDraftButton_ = bannerButton("speech.audiobook.v2.copy_draft");
  copyDraftButton_->setObjectName(QStringLiteral("audiobookCopyDraft"));
  reloadButton_ = bannerButton("speech.audiobook.v2.reload");
  reloadButton_->setObjectName(QStringLiteral("audiobookReload"));
  bannerLayout->addWidget(copyDraftButton_, 0, Qt::AlignTop);
  bannerLayout->addWidget(reloadButton_, 0, Qt::AlignTop);
  layout->addWidget(banner_);
  // Copies the model's whole text as it is at the click, whatever is selected in the editor.
  connect(copyDraftButton_, &QAbstractButton::clicked, this, [this] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(model_.text());
  });
  connect(reloadButton_, &QAbstractButton::clicked, this, [this] { setReloadConfirmation(true); });

  // Anywhere in the window while this screen shows: a hidden screen's shortcut does not fire.
  auto* save = new QShortcut(QKeySequence::Save, this);
  save->setContext(Qt::WindowShortcut);
  // Goes through the button, so the shortcut obeys the same conditions as a click and does nothing
  // while saving is not on offer.
  connect(save, &QShortcut::activated, this, [this] {
    if (saveButton_->isEnabled() && saveButton_->isVisible()) saveButton_->click();
  });

  using M = core::AudiobookWorkspaceModel;
  // Each handler refreshes the parts that show the changed value. They take nothing from the
  // signal and read the model afresh, so several signals in a row do no harm beyond repeated work.
  connect(&model_, &M::booksChanged, this, [this] {
    refreshMainArea();
    refreshBooks();
  });
  connect(&model_, &M::bookChanged, this, [this] {
    refreshBooks();
    refreshChapters();
    refreshWorkspace();
  });
  connect(&model_, &M::chaptersChanged, this, [this] {
    refreshChapters();
    refreshEditorState();
  });
  connect(&model_, &M::chapterChanged, this, [this] {
    refreshChapters();
    refreshWorkspace();
  });
  connect(&model_, &M::titleChanged, this, [this] { refreshEditorState(); });
  connect(&model_, &M::textChanged, this, [this] { refreshEditorState(); });
  // While the model is busy, neither another book nor another chapter can be picked. The plan's
  // buttons and the import sheet exist just while their sheets are up, hence the checks.
  connect(&model_, &M::busyChanged, this, [this] {
    bookColumn_->setEnabled(!model_.busy());
    chapterColumn_->setEnabled(!model_.busy());
    refreshEditorState();
    refreshChapters();
    refreshRunPanel();
    if (planButtons_) planButtons_->setEnabled(!model_.busy());
    if (importSheet_) fillImportSheet();
  });
  connect(&model_, &M::savingChanged, this, [this] { refreshEditorState(); });
  connect(&model_, &M::conflictChanged, this, [this] {
    refreshBanner();
    refreshEditorState();
  });
  connect(&model_, &M::errorChanged, this, [this] {
    refreshBanner();
    // An open plan sheet repeats the error in its own label, next to the button that may have
    // caused it.
    if (planError_) {
      planError_->setText(model_.error().value_or(QString()));
      planError_->setVisible(model_.error().has_value());
    }
  });
  connect(&model_, &M::settingsSummaryChanged, this, [this] {
    refreshEditorState();
    refreshChapters();
  });
  connect(&model_, &M::runChanged, this, [this] {
    refreshRunPanel();
    refreshEditorState();
    refreshChapters();
  });
  connect(&model_, &M::runPageChanged, this, [this] { refreshRunPanel(); });
  connect(&model_, &M::deliveryPreflightChanged, this, [this] { refreshRunPanel(); });
  connect(&model_, &M::exportRecordChanged, this, [this] { refreshRunPanel(); });
  // The run panel's and the editor's marks take the colours of the appearance shown.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    // The rows and the run panel restyle themselves; the editor's marks take the new
    // colours here.
    refreshEditorState();
  });
  connect(&model_, &M::planChanged, this, [this] { syncPlanSheet(); });
  connect(&model_, &M::takesChanged, this, [this] { syncTakesSheet(); });
  connect(&model_, &M::importPreviewChanged, this, [this] { syncImportSheet(); });
  connect(&speech_, &core::AppViewModelBase::stateChanged, this, [this] {
    refreshEditorState();
    // connectedURL_ is set as soon as a connect starts, so further state changes with the same
    // address do not start another. A hidden screen ignores a new address, since showEvent
    // connects to the current one anyway.
    if (shown_ && speech_.state().baseURL != connectedURL_) startConnect();
  });
  // Values the model already held before the signals were connected are picked up here.
  refreshAll();
}

DurableAudiobookView::~DurableAudiobookView() = default;

QWidget* DurableAudiobookView::buildEmptyState() {
  auto* empty = new QWidget(this);
  empty->setObjectName(QStringLiteral("audiobookEmptyState"));
  auto* layout = new QVBoxLayout(empty);
  layout->setContentsMargins(40, 40, 40, 40);
  layout->setSpacing(18);
  layout->addStretch(1);
  // The symbol in the accent, padded 18 on the accent at 0.12 (radius 18).
  auto* icon = new QLabel(empty);
  icon->setObjectName(QStringLiteral("audiobookEmptySymbol"));
  icon->setAlignment(Qt::AlignCenter);
  // 42 for the symbol plus 18 on both sides makes a square of 78.
  icon->setFixedSize(42 + 2 * 18, 42 + 2 * 18);
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(7);
  auto* title = kitTextLabel(audiobookText("speech.audiobook.v2.empty_title"), 17, QFont::DemiBold,
                             currentStrongText(), empty);
  title->setAlignment(Qt::AlignCenter);
  texts->addWidget(title);
  auto* body = kitTextLabel(audiobookText("speech.audiobook.v2.empty_body"), kBodyTextSize,
                            QFont::Normal, audiobookSecondaryText(), empty, true);
  body->setAlignment(Qt::AlignCenter);
  texts->addWidget(body);
  layout->addLayout(texts);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addStretch(1);
  // Each button carries its own hover in place of its style's.
  const auto emptyStateButton = [empty](const char* key, PillStyle style, HoverEffectStyle hover) {
    PillLook look = pillLook(style);
    look.hover = hover;
    auto* button = new PillButton(style, look, QString(), QString(), empty);
    button->setText(audiobookText(key));
    return button;
  };
  auto* newBook = emptyStateButton("speech.audiobook.new_book", PillStyle::secondary,
                                   {OndaraHoverShape::rounded(10), 0.035, 0, 1.0, 0});
  newBook->setObjectName(QStringLiteral("audiobookEmptyNewBook"));
  auto* import = emptyStateButton("speech.audiobook.v2.import", PillStyle::primary,
                                  {OndaraHoverShape::rounded(10), 0.04, 0.1, 1.0, 0.12});
  import->setObjectName(QStringLiteral("audiobookEmptyImport"));
  row->addWidget(newBook);
  row->addWidget(import);
  row->addStretch(1);
  layout->addLayout(row);
  auto* hint = kitTextLabel(audiobookText("speech.audiobook.v2.import_hint"), 10, QFont::Normal,
                            tones::ink(AppearanceContext::shared().scheme(), 0.26, 0.25), empty);
  hint->setObjectName(QStringLiteral("audiobookEmptyHint"));
  hint->setAlignment(Qt::AlignCenter);
  layout->addWidget(hint);
  layout->addStretch(1);
  connect(newBook, &QAbstractButton::clicked, this, [this] { setCreatingBook(true); });
  connect(import, &QAbstractButton::clicked, this, [this] { chooseImportFile(); });
  // The state lives as long as the screen: its colours follow the appearance and theme shown.
  const auto restyle = [icon, title, body, hint] {
    const QColor accent = currentAccentColor();
    icon->setPixmap(symbolPixmap(QStringLiteral("books.vertical.fill"), 42, accent, QFont::Medium));
    icon->setProperty("tint", accent);
    setContinuousSurface(*icon, 18, withOpacity(accent, 0.12), Qt::transparent);
    setTextColor(*title, currentStrongText());
    setTextColor(*body, audiobookSecondaryText());
    setTextColor(*hint, tones::ink(AppearanceContext::shared().scheme(), 0.26, 0.25));
  };
  // Needed once by hand: until this runs, the icon has neither its picture nor its background.
  restyle();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, empty, restyle);
  return empty;
}

// Brings everything in line with the model without waiting for a signal. The width comes first, so
// that the parts filled afterwards meet the current layout. The sync calls at the end also open a
// sheet if the model already holds something to show in it.
void DurableAudiobookView::refreshAll() {
  applyCompact(compact_, actionBarCompact_);
  followWidth();
  bookColumn_->setEnabled(!model_.busy());
  chapterColumn_->setEnabled(!model_.busy());
  refreshMainArea();
  refreshBanner();
  refreshBooks();
  refreshChapters();
  refreshWorkspace();
  syncImportSheet();
  syncPlanSheet();
  syncTakesSheet();
}

void DurableAudiobookView::refreshMainArea() {
  mainArea_->setCurrentIndex(model_.books().isEmpty() ? 0 : 1);
}

void DurableAudiobookView::refreshBanner() {
  // An error takes the text even during a conflict, but the two buttons follow the conflict alone.
  // So an error by itself shows no buttons, and an error during a conflict shows its message with
  // both.
  const bool shown = model_.error().has_value() || model_.conflict();
  banner_->setVisible(shown);
  bannerText_->setText(model_.error() ? *model_.error()
                                      : audiobookText("speech.audiobook.v2.conflict"));
  copyDraftButton_->setVisible(model_.conflict());
  reloadButton_->setVisible(model_.conflict());
}

// Nothing is done with the new size here: the layout follows the width of the workspace column,
// watched in eventFilter.
void DurableAudiobookView::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

bool DurableAudiobookView::eventFilter(QObject* watched, QEvent* event) {
  // Dragging a splitter handle changes the workspace's width without resizing the screen, so the
  // column itself is watched. The event is passed on, not consumed.
  if (watched == workspace_ && event->type() == QEvent::Resize) followWidth();
  return QWidget::eventFilter(watched, event);
}

bool DurableAudiobookView::hasNextChapter() const {
  // The qualified name is required: inside the class the member hides the free function, and a
  // bare call would look for a member taking two arguments. The same holds for
  // suggestedSplitOffset below.
  return app::hasNextChapter(model_.chapters(), model_.chapter());
}

std::optional<qint64> DurableAudiobookView::suggestedSplitOffset() const {
  return app::suggestedSplitOffset(model_.text(), editorSelection);
}

// The window's own minimising and restoring (spontaneous events) leave the screen in place: it
// neither saves and suspends nor loads everything again.
void DurableAudiobookView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  // Raised before the connect starts, because connectTask reads it to decide whether the model's
  // polling should go on.
  shown_ = true;
  startConnect();
}

void DurableAudiobookView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hide without an earlier show has nothing to save or stop.
  if (event->spontaneous() || !shown_) return;
  // Lowered before the cancel and the leave task: both coroutines suspend the model only if they
  // find the screen no longer shown.
  shown_ = false;
  connect_.cancel();
  startDetached(leaveTask());
}

void DurableAudiobookView::startConnect() {
  // Recorded when the attempt starts, not when it succeeds. A failed connect is therefore not
  // repeated by the next state change, but by a new address or by showing the screen again.
  connectedURL_ = speech_.state().baseURL;
  const QUrl url = connectedURL_;
  connect_.start([this, url](core::CancelToken token) { return connectTask(url, token); });
}

// Connects the model to `url` and tidies up if the wait was overtaken. The address is taken by
// value so that it lives in the coroutine's frame across the waits. At the end, a cancelled task
// suspends the model if the screen is hidden or gone. If it is still shown, the polling is left
// alone, because it may belong to a newer connect.
QCoro::Task<void> DurableAudiobookView::connectTask(QUrl url, core::CancelToken token) {
  if (token.isCancelled()) co_return;
  // The view and the model can both be destroyed while this coroutine waits, so after each
  // co_await they are reached through these pointers and checked again.
  const QPointer<DurableAudiobookView> self(this);
  const QPointer<core::AudiobookWorkspaceModel> model(&model_);
  co_await model_.connect(url);
  // Still busy: an earlier load was running, so this connect only swapped the address (which
  // cancels that load's requests) and loaded nothing. Load from `url` once that load has ended.
  if (self && model && model->busy()) {
    // busyChanged reports either direction, so the flag is read again after each wake. A cancelled
    // task notices when the signal next arrives.
    while (self && model && model->busy() && !token.isCancelled())
      co_await qCoro(model.data(), &core::AudiobookWorkspaceModel::busyChanged);
    if (self && model && !token.isCancelled()) co_await model->connect(url);
  }
  // The connect ends by starting the model's polling: a screen that went away (or connects
  // elsewhere) meanwhile leaves no polling behind.
  if (token.isCancelled() && model && (!self || !self->shown_)) model->suspend();
}

QCoro::Task<void> DurableAudiobookView::leaveTask() {
  const QPointer<DurableAudiobookView> self(this);
  const QPointer<core::AudiobookWorkspaceModel> model(&model_);
  // The save is awaited before any suspend, so the edits go out first. Afterwards the view may be
  // gone, in which case the model is still suspended.
  co_await model_.save();
  // Shown again while the save ran: the polling the new showing started stays.
  if (model && (!self || !self->shown_)) model->suspend();
}

// Books and chapters share one creation sheet. Switching this flag off closes it unless the
// chapter flag is set, in which case the sheet now serves the chapter and stays open.
void DurableAudiobookView::setCreatingBook(bool value) {
  creatingBook_ = value;
  if (value)
    showCreationSheet(true);
  else if (creationSheet_ && !creatingChapter_)
    creationSheet_->close();
}

void DurableAudiobookView::setCreatingChapter(bool value) {
  creatingChapter_ = value;
  if (value)
    showCreationSheet(false);
  else if (creationSheet_ && !creatingBook_)
    creationSheet_->close();
}

// An id opens the rename sheet and an empty optional closes it. The title is stored before the
// sheet is shown, so it is there to be edited.
void DurableAudiobookView::setRenamingBook(std::optional<QString> bookID, QString title) {
  renamingBookID_ = std::move(bookID);
  renameBookTitle = std::move(title);
  if (renamingBookID_)
    showRenameSheet();
  else if (renameSheet_)
    renameSheet_->close();
}

// Asks before deleting. Passing an empty optional withdraws the request: a box that is still open
// stays, but confirming it finds no id and deletes nothing.
void DurableAudiobookView::setDeletingBookID(std::optional<QString> bookID) {
  deletingBookID_ = std::move(bookID);
  if (!deletingBookID_) return;
  confirmation(
      QStringLiteral("speech.audiobook.v2.delete_book_warning"),
      QStringLiteral("speech.audiobook.delete_book"), true,
      [this] {
        if (!deletingBookID_) return;
        // The id is copied and the request cleared before the task starts, so one request cannot
        // start two deletions.
        const QString id = *deletingBookID_;
        deletingBookID_.reset();
        startDetached(model_.deleteBook(id));
      },
      [this] { deletingBookID_.reset(); });
}

// The flag tells that the question is open. Setting it to false does not close the box; the box
// lowers the flag itself when it goes away.
void DurableAudiobookView::setReloadConfirmation(bool value) {
  reloadConfirmation_ = value;
  if (!value) return;
  confirmation(
      QStringLiteral("speech.audiobook.v2.reload_warning"),
      QStringLiteral("speech.audiobook.v2.reload"), true,
      [this] { startDetached(model_.reloadChapter()); }, [this] { reloadConfirmation_ = false; });
}

void DurableAudiobookView::setMergeConfirmation(bool value) {
  mergeConfirmation_ = value;
  if (!value) return;
  // Not marked as destructive, unlike the delete and reload questions, so the box gives its button
  // the ordinary accept role.
  confirmation(
      QStringLiteral("speech.audiobook.v2.merge_warning"),
      QStringLiteral("speech.audiobook.v2.merge_next"), false,
      [this] { startDetached(model_.mergeCurrentWithNext()); },
      [this] { mergeConfirmation_ = false; });
}

void DurableAudiobookView::setDeleteConfirmation(bool value) {
  deleteConfirmation_ = value;
  if (!value) return;
  confirmation(
      QStringLiteral("speech.audiobook.v2.delete_warning"),
      QStringLiteral("speech.audiobook.v2.delete_chapter"), true,
      [this] { startDetached(model_.deleteCurrentChapter()); },
      [this] { deleteConfirmation_ = false; });
}

// Shows a window-modal question and returns at once, without waiting for the answer. `accept` runs
// if the confirming button is clicked, `closed` when the box is destroyed, so after a confirmation
// both run, in that order. The box deletes itself on closing, so the returned pointer must not be
// kept for long.
QMessageBox* DurableAudiobookView::confirmation(const QString& titleKey, const QString& buttonKey,
                                                bool destructive, std::function<void()> accept,
                                                std::function<void()> closed) {
  // One confirmation at a time: a new question closes the one still open.
  if (dialog_) dialog_->close();
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("audiobookConfirmation"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // The text is shown literally, even if it should look like markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(localizedString(titleKey));
  auto* yes = box->addButton(localizedString(buttonKey),
                             destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  yes->setObjectName(QStringLiteral("confirm"));
  box->addButton(QMessageBox::Cancel);
  connect(box, &QMessageBox::buttonClicked, this, [box, yes, accept](QAbstractButton* clicked) {
    if (clicked == yes) accept();
    Q_UNUSED(box);
  });
  connect(box, &QObject::destroyed, this, [closed] { closed(); });
  dialog_ = box;
  box->open();
  return box;
}

// Returns the first dialog that still exists, in this fixed order. The confirmation comes last, so
// a sheet is preferred when both are there. The cast gives the list a single element type, which
// the loop needs.
QDialog* DurableAudiobookView::activeSheet() const {
  for (QDialog* sheet :
       {creationSheet_.data(), renameSheet_.data(), splitSheet_.data(), importSheet_.data(),
        planSheet_.data(), takesSheet_.data(), static_cast<QDialog*>(dialog_.data())})
    if (sheet) return sheet;
  return nullptr;
}

// Makes a sheet but does not open it. It is destroyed on closing, so each opening builds a new
// one. With no positive height the width alone is fixed and the content decides how high the sheet
// gets.
QDialog* DurableAudiobookView::makeSheet(const QString& objectName, int width, int height) {
  QDialog* sheet = makeSheetDialog(this, objectName);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // The sheet is `width` wide, and `height` high when one is given.
  if (height > 0)
    sheet->setFixedSize(width, height);
  else
    sheet->setFixedWidth(width);
  return sheet;
}

// Builds a fresh sheet for each call that finds a plan, replacing one already open, where the
// takes sheet keeps its widgets and refills. Without a plan it closes the sheet and forgets the
// two widgets that the error and busy handlers reach into.
void DurableAudiobookView::syncPlanSheet() {
  const auto& plan = model_.plan();
  if (!plan) {
    if (planSheet_) {
      planSheet_->disconnect(this);
      planSheet_->close();
    }
    planError_ = nullptr;
    planButtons_ = nullptr;
    return;
  }
  // The old sheet is cut off before closing: its finished handler dismisses whatever plan the
  // model holds, and that is already the new one. The pointers to its label and buttons are
  // replaced further down.
  if (planSheet_) planSheet_->disconnect(this), planSheet_->close();
  QDialog* sheet = makeSheet(QStringLiteral("audiobookPlanSheet"), 420);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  // Headline: 13 bold.
  auto* confirm = kitTextLabel(audiobookText("speech.audiobook.v2.confirm"), kBodyTextSize,
                               QFont::Bold, currentStrongText(), sheet);
  layout->addWidget(confirm);
  // Strong and muted texts of the sheet, recoloured when the appearance changes while it is open.
  QList<QLabel*> strong{confirm};
  QList<QLabel*> muted;
  layout->addWidget(plainTextLabel(model_.settingsSummary(), sheet, true));
  auto* note = plainTextLabel(audiobookText("speech.audiobook.v2.plan_note"), sheet, false);
  note->setWordWrap(true);
  layout->addWidget(note);
  // A plan that does not say whether to regenerate counts as not forced, and shows no note.
  if (plan->forceRegenerate.value_or(false)) {
    auto* force = plainTextLabel(audiobookText("speech.audiobook.v2.force_note"), sheet, false);
    force->setObjectName(QStringLiteral("forceNote"));
    force->setFont(kitFont(force->font(), 10, QFont::Normal));
    setLookTextColor(*force, system_colors::orange);
    layout->addWidget(force);
  }
  auto* cards = new QHBoxLayout();
  cards->setSpacing(8);
  const std::array<std::pair<qint64, const char*>, 3> totals{
      std::pair{plan->segments, "speech.audiobook.v2.plan_total"},
      std::pair{plan->reusableSegments, "speech.audiobook.v2.plan_reusable"},
      std::pair{plan->generateSegments, "speech.audiobook.v2.plan_generate"}};
  // Each total on a card of radius 14 with a faint outline and the default soft shadow.
  PanelStyle cardStyle{.cornerRadius = 14,
                       .fill = std::nullopt,
                       .strokeOpacity = 0.08,
                       .shadowOpacity = std::nullopt,
                       .shadowRadius = 24,
                       .shadowYOffset = 14};
  for (const auto& [value, key] : totals) {
    auto* card = new AppShellPanel(cardStyle, sheet);
    card->setObjectName(QStringLiteral("audiobookPlanTotal"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    // Digits in equal cells.
    auto* number = new TabularDigitsLabel(QString::number(value), card);
    number->setFont(kitFont(number->font(), 17, QFont::DemiBold));
    setTextColor(*number, currentStrongText());
    column->addWidget(number);
    auto* caption = kitTextLabel(localizedString(key), 10,
                                 QFont::Normal, audiobookSecondaryText(), card);
    caption->setObjectName(QStringLiteral("audiobookPlanTotalCaption"));
    column->addWidget(caption);
    strong.append(number);
    muted.append(caption);
    // Equal stretch lets the cards share the sheet's width evenly.
    cards->addWidget(card, 1);
  }
  layout->addLayout(cards);
  // The lists are copied into the handler, and the sheet is its context, so it cannot outlive the
  // labels it recolours.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, sheet, [strong, muted] {
    for (QLabel* label : strong) setTextColor(*label, currentStrongText());
    for (QLabel* label : muted) setTextColor(*label, audiobookSecondaryText());
  });
  // Starts with any error the model already has; the errorChanged handler in the constructor keeps
  // it current from then on.
  planError_ = plainTextLabel(model_.error().value_or(QString()), sheet, false);
  planError_->setObjectName(QStringLiteral("planError"));
  setLookTextColor(*planError_, system_colors::red);
  planError_->setWordWrap(true);
  planError_->setVisible(model_.error().has_value());
  layout->addWidget(planError_);
  planButtons_ = new QWidget(sheet);
  auto* row = new QHBoxLayout(planButtons_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* cancel = audiobookButton(audiobookText("speech.audiobook.action.cancel"), planButtons_);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* start = audiobookButton(audiobookText("speech.audiobook.v2.start"), planButtons_);
  start->setObjectName(QStringLiteral("start"));
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(start);
  // The state at opening; later changes arrive through busyChanged.
  planButtons_->setEnabled(!model_.busy());
  layout->addWidget(planButtons_);
  connect(cancel, &QAbstractButton::clicked, this, [this] { model_.dismissPlan(); });
  // Starting does not close the sheet. It stays until the model drops the plan, so an error raised
  // meanwhile can be read in it.
  connect(start, &QAbstractButton::clicked, this, [this] { startDetached(model_.start()); });
  // Covers a sheet closed by the user, as with Escape, while the model still has the plan. The
  // pointers are cleared before dismissPlan, because signals it sends may reach handlers that
  // would otherwise use widgets about to be deleted.
  connect(sheet, &QDialog::finished, this, [this] {
    planError_ = nullptr;
    planButtons_ = nullptr;
    if (model_.plan()) model_.dismissPlan();
  });
  planSheet_ = sheet;
  sheet->open();
}

}  // namespace ondara::app
