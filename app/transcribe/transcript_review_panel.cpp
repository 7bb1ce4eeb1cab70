/*
 * Builds and drives the transcript review area: a silence section and an AI section behind two
 * tabs, or a note while there is no transcript. The fixed widgets are created once in the
 * constructor; after that refresh() derives visibility, texts and enabled states from the model
 * state and the view state, so a handler changes those sources and then refreshes. Row and bulk
 * actions go through a short-lived ReviewModel made by reviewModel(). An analysis runs as a
 * detached coroutine and returns through finishEditAnalysis() or finishSilenceAnalysis() if the
 * panel still exists. Colours that refresh() does not set are renewed by callbacks registered with
 * followLook().
 */
#include "app/transcribe/transcript_review_panel.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/transcribe/logic/setup_rules.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/silence_parameter_menus.hpp"
#include "app/transcribe/transcript_edit_suggestion_row.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

// The analyses run to their end on the main thread; their follow-up reaches the panel only
// while it exists. Without it (the screen was rebuilt meanwhile) the draft store, which outlives
// the screens, still takes the answer's follow-up; the selection went with the old screen.
struct ReviewPanelAnalysis {
  // Panel and store arrive as QPointers because either can be destroyed while the coroutine waits,
  // so they are tested only after the await. `model` is a plain pointer and has to outlive the
  // run. The transcript and the previous answer are taken by value: they then live in the
  // coroutine frame and not in the caller's locals, which are gone by the time the run resumes.
  static QCoro::Task<void> edits(QPointer<TranscriptReviewPanel> panel,
                                 QPointer<TranscribeWorkspaceDraftStore> store,
                                 core::TranscriptionWorkspaceModel* model,
                                 std::optional<core::TranscriptResult> transcript,
                                 std::optional<core::TranscriptEditSuggestionResponse> previous) {
    co_await model->analyzeCurrentTranscriptEdits(std::move(transcript));
    if (panel) {
      panel->finishEditAnalysis(previous);
    } else if (store) {
      // Over a throwaway timeline state.
      TimelineViewState view;
      // Reads model->state() after the await, so the follow-up works on the state the analysis
      // left behind. Both models refer to the local `view`; no await follows inside this block, so
      // it outlives them.
      TimelineModel timeline(*store, view, model->state());
      ReviewModel(timeline, *store, view, model->state()).finishEditAnalysis(previous);
    }
  }
  // Takes the same course as edits(). The three silence values travel as a copy, so the defaults
  // can change during the run without reaching it.
  static QCoro::Task<void> silence(QPointer<TranscriptReviewPanel> panel,
                                   QPointer<TranscribeWorkspaceDraftStore> store,
                                   core::TranscriptionWorkspaceModel* model,
                                   std::optional<core::TranscriptResult> transcript,
                                   SilenceParameters parameters,
                                   std::optional<core::TranscriptEditSuggestionResponse> previous) {
    // `transcript` is moved away here and must not be read after the await; the follow-up needs
    // only `previous`.
    co_await model->analyzeCurrentTranscriptSilence(std::move(transcript), parameters.thresholdDB,
                                                    parameters.minimumDurationMilliseconds,
                                                    parameters.paddingMilliseconds);
    if (panel) {
      panel->finishSilenceAnalysis(previous);
    } else if (store) {
      TimelineViewState view;
      TimelineModel timeline(*store, view, model->state());
      ReviewModel(timeline, *store, view, model->state()).finishSilenceAnalysis(previous);
    }
  }
};

namespace {

// These two strings are the values kept in reviewTab_. refresh() compares with kSilence alone, so
// a stored value other than "silence" shows the AI section.
const QString kSilence = QStringLiteral("silence");
const QString kAI = QStringLiteral("ai");

// A padded, rounded box around one wrapped text.
RoundedBox* textBox(QLabel*& label, const QString& text, double points, QFont::Weight weight,
                    const QColor& color, const QColor& fill, QWidget* parent) {
  // The label is a direct child of the box. refreshSection() and refreshList() rely on that: they
  // hide a whole box through label->parentWidget(), so another widget between the two would leave
  // an empty coloured box on screen.
  auto* box = new RoundedBox(fill, 8, parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(10, 10, 10, 10);
  label = review_look::textLabel(text, points, weight, color, box);
  layout->addWidget(label);
  return box;
}

// Reads the accent colour at the time of the call, so a look made earlier goes stale when the
// theme changes; refreshSection() therefore makes a new one on every pass. The look replaces the
// old one as a whole, which is why the symbol has to be passed each time.
PaintedButton::Look analysisButtonLook(const QString& systemImage, bool enabled) {
  PaintedButton::Look look;
  look.systemImage = systemImage;
  look.symbolPoints = 12;
  look.symbolWeight = QFont::Bold;
  look.titlePoints = 12;
  // No rounded face ships with the application: the system font stands for the rounded design.
  look.titleWeight = QFont::Bold;
  look.spacing = 8;
  look.horizontalPadding = 14;
  look.verticalPadding = 10;
  look.cornerRadius = 10;
  look.foreground = Qt::white;
  look.fill = currentAccentColor();
  look.fillEnd = withOpacity(currentAccentColor(), 0.84);
  look.stroke = Qt::transparent;
  look.opacity = enabled ? 1.0 : 0.55;
  return look;
}

// Font and padding are the same for both states, so switching tabs changes colours and not the
// tab's size.
PaintedButton::Look tabLook(bool selected) {
  PaintedButton::Look look;
  look.titlePoints = 11;
  look.titleWeight = QFont::Bold;
  look.horizontalPadding = 12;
  look.verticalPadding = 7;
  look.cornerRadius = 10;
  look.stroke = Qt::transparent;
  if (selected) {
    look.foreground = Qt::white;
    look.fill = currentAccentColor();
    look.fillEnd = withOpacity(currentAccentColor(), 0.82);
    look.diagonalFill = true;
  } else {
    look.foreground = currentMutedText();
    look.fill = Qt::transparent;
  }
  return look;
}

// The look only dims a disabled button to half opacity. Whether it reacts is set apart with
// setEnabled(), so refreshList() passes the same flag to both.
PaintedButton::Look capsuleLook(bool isClearAction, bool enabled) {
  const auto colors =
      ReviewModel::reviewActionCapsuleColors(isClearAction, !currentSchemeIsLight());
  PaintedButton::Look look;
  look.systemImage = isClearAction ? QStringLiteral("arrow.uturn.backward.circle")
                                   : QStringLiteral("checkmark.circle.fill");
  look.symbolPoints = 10;
  look.symbolWeight = QFont::DemiBold;
  look.titlePoints = 10;
  look.titleWeight = QFont::Bold;
  look.spacing = 5;
  look.horizontalPadding = 10;
  look.verticalPadding = 7;
  look.cornerRadius = -1;
  look.foreground = colors.foreground;
  look.fill = colors.fill;
  look.stroke = colors.stroke;
  look.opacity = enabled ? 1.0 : 0.5;
  return look;
}

// Puts the one action button of a section into the header or the placeholder row. The early return
// needs both tests: at the first refresh the button already has the placeholder as its parent but
// sits in no layout yet. On a real move setParent() takes the widget out of its old place and
// hides it, hence the show() at the end.
void moveInto(QWidget* widget, QHBoxLayout* layout) {
  if (widget->parentWidget() == layout->parentWidget() && layout->indexOf(widget) >= 0) return;
  widget->setParent(layout->parentWidget());
  // With more than one item the widget goes to index 1, otherwise to the end. The placeholder row
  // holds two stretches, so the button lands between them and is centred; the header holds just
  // the text column, so the button is appended to its right.
  layout->insertWidget(layout->count() > 1 ? 1 : layout->count(), widget);
  widget->show();
}

}  // namespace

// The model, timeline, store, view state, tab string and defaults belong to the caller and have to
// outlive the panel. Both sections must be built before the first refresh(), because
// refreshSection() uses their widgets without null checks.
TranscriptReviewPanel::TranscriptReviewPanel(core::AppViewModel& viewModel, TimelineModel& timeline,
                                             TranscribeWorkspaceDraftStore& store,
                                             TimelineViewState& view, QString& reviewTab,
                                             core::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      viewModel_(core::viewModelPart<core::TranscriptionWorkspaceModel>(viewModel)),
      timeline_(timeline),
      store_(store),
      view_(view),
      reviewTab_(reviewTab),
      defaults_(defaults) {
  setObjectName(QStringLiteral("TranscriptReviewPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  // Header: the title, or the tabs once a transcript exists.
  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  title_ = review_look::textLabel(localizedString(QStringLiteral("transcribe.review")), 16,
                                  QFont::Bold, currentInk(0.9), this);
  title_->setObjectName(QStringLiteral("transcribe.review.title"));
  header->addWidget(title_);
  tabBar_ = new RoundedBox(currentInk(0.03), 14, this, currentInk(0.08));
  tabBar_->setObjectName(QStringLiteral("transcribe.review.tabs"));
  auto* tabs = new QHBoxLayout(tabBar_);
  tabs->setContentsMargins(2, 2, 2, 2);
  tabs->setSpacing(2);
  silenceTab_ = new PaintedButton(localizedString(QStringLiteral("transcribe.review.tab.silence")),
                                  tabLook(true), tabBar_);
  silenceTab_->setObjectName(QStringLiteral("transcribe.review.tab.silence"));
  aiTab_ = new PaintedButton(localizedString(QStringLiteral("transcribe.review.tab.ai")),
                             tabLook(false), tabBar_);
  aiTab_->setObjectName(QStringLiteral("transcribe.review.tab.ai"));
  tabs->addWidget(silenceTab_);
  tabs->addWidget(aiTab_);
  connect(silenceTab_, &QAbstractButton::clicked, this, [this] { selectReviewTab(kSilence); });
  connect(aiTab_, &QAbstractButton::clicked, this, [this] { selectReviewTab(kAI); });
  header->addWidget(tabBar_);
  header->addStretch();
  column->addLayout(header);

  // Before the first transcript.
  needsTranscript_ = new QWidget(this);
  needsTranscript_->setObjectName(QStringLiteral("transcribe.review.needsTranscript"));
  {
    auto* layout = new QVBoxLayout(needsTranscript_);
    // Centred in the space, then 48 higher.
    layout->setContentsMargins(0, 0, 0, 96);
    layout->setSpacing(10);
    // This stretch and the one below the labels share the remaining height equally. In a space 600
    // high the bottom margin leaves 504, so the pair is centred at 252 instead of 300.
    layout->addStretch();
    auto* note =
        review_look::textLabel(localizedString(QStringLiteral("transcribe.silence.review_note")),
                               11, QFont::Medium, review_look::secondaryText(), needsTranscript_);
    followLook([note] { setTextColor(*note, review_look::secondaryText()); });
    note->setAlignment(Qt::AlignHCenter);
    note->setMaximumWidth(400);
    auto* message = review_look::textLabel(
        localizedString(QStringLiteral("transcribe.review.empty_need_transcript")), 13,
        QFont::DemiBold, currentInk(0.9), needsTranscript_);
    followLook([message] { setTextColor(*message, currentInk(0.9)); });
    message->setAlignment(Qt::AlignHCenter);
    message->setMaximumWidth(420);
    // Without a layout alignment the wrapped lines get the height their width needs; a
    // label narrower than the column is still centred.
    layout->addWidget(note);
    layout->addWidget(message);
    layout->addStretch();
  }
  // Shares the column with the section stack below, also at stretch 1. refresh() shows one and
  // hides the other, so the visible one gets the whole height.
  column->addWidget(needsTranscript_, 1);

  sections_ = new QStackedWidget(this);
  buildSection(silence_, true);
  buildSection(ai_, false);
  column->addWidget(sections_, 1);

  // Model and store changes lead to a full refresh(). The view state has no such signal here, so
  // code that changes it calls changedViewState() itself.
  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { refresh(); });
  connect(&store_, &TranscribeWorkspaceDraftStore::changed, this, [this] { refresh(); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    // Both calls are needed on a change of appearance: refreshLook() covers the title, the tab
    // bar's box and the registered followers, while the tabs, the action buttons and the bulk
    // buttons get their new colours from refresh().
    refreshLook();
    refresh();
  });
  refreshLook();
  refresh();
}

TranscriptReviewPanel::~TranscriptReviewPanel() = default;

QWidget* TranscriptReviewPanel::tabBar() const { return tabBar_; }

const core::SidecarDisplayState& TranscriptReviewPanel::state() const { return viewModel_.state(); }

// Made anew for each use, so it starts from the current state and holds nothing between two
// actions. The play callback captures the model and not the panel. What must survive an action has
// to be in the store, the timeline or the view state.
ReviewModel TranscriptReviewPanel::reviewModel() const {
  TimelineActions actions;
  auto* model = &viewModel_;
  actions.playPreviewSegment = [model](const core::TranscriptSegment& segment,
                                       const QString& title) {
    model->playTranscriptionPreviewSegment(segment, title);
  };
  return ReviewModel(timeline_, store_, view_, state(), std::move(actions));
}

// Creates the widgets of one section and registers their colours; texts that vary and visibility
// are left to refreshSection(). The parameter menus, the group header and the bulk buttons are
// made for the silence section alone, so groupHeader stays null in the AI section and
// refreshList() tests it before use.
void TranscriptReviewPanel::buildSection(Section& section, bool isSilence) {
  section.root = new QWidget(sections_);
  section.root->setObjectName(isSilence ? QStringLiteral("transcribe.review.silenceSection")
                                        : QStringLiteral("transcribe.review.aiSection"));
  auto* column = new QVBoxLayout(section.root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  // Section header: title over subtitle, the action on the right while it sits here.
  auto* header = new QWidget(section.root);
  section.headerAccessory = new QHBoxLayout(header);
  section.headerAccessory->setContentsMargins(0, 0, 0, 0);
  section.headerAccessory->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(4);
  auto* sectionTitle = review_look::textLabel(
      localizedString(isSilence ? QStringLiteral("transcribe.review.tab.silence")
                                : QStringLiteral("transcribe.review.tab.ai")),
      13, QFont::Bold, currentInk(0.9), header);
  auto* sectionSubtitle = review_look::textLabel(
      localizedString(isSilence ? QStringLiteral("transcribe.review.silence.subtitle")
                                : QStringLiteral("transcribe.review.ai.subtitle")),
      11, QFont::Medium, review_look::secondaryText(), header);
  followLook([sectionTitle, sectionSubtitle] {
    setTextColor(*sectionTitle, currentInk(0.9));
    setTextColor(*sectionSubtitle, review_look::secondaryText());
  });
  texts->addWidget(sectionTitle);
  texts->addWidget(sectionSubtitle);
  section.headerAccessory->addLayout(texts, 1);
  column->addWidget(header);

  if (isSilence) {
    menus_ = new SilenceParameterMenus(defaults_, section.root);
    column->addWidget(menus_);
  }

  section.errorBanner = nullptr;
  // Starts with no text; refreshSection() fills it and shows the box when there is an error.
  auto* banner = textBox(section.errorBanner, {}, 12, QFont::DemiBold, currentInk(0.9),
                         withOpacity(platformRed(), 0.08), section.root);
  banner->setObjectName(QStringLiteral("transcribe.review.error"));
  followLook([banner, text = section.errorBanner] {
    banner->setColors(withOpacity(platformRed(), 0.08));
    setTextColor(*text, currentInk(0.9));
  });
  column->addWidget(banner);

  section.list = new QScrollArea(section.root);
  section.list->setObjectName(QStringLiteral("transcribe.review.list"));
  // The content follows the width of the viewport. With the horizontal bar switched off, long
  // texts have to wrap, as there is no way to scroll sideways.
  section.list->setWidgetResizable(true);
  section.list->setFrameShape(QFrame::NoFrame);
  section.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(section.list);
  content->setAutoFillBackground(false);
  section.list->viewport()->setAutoFillBackground(false);
  // Order in this layout: notice, group header (silence only), suggestion rows, empty text,
  // stretch. refreshList() finds the place for its rows from the notice or the group header, so a
  // widget added between those and the rows would end up below the rows.
  section.listLayout = new QVBoxLayout(content);
  section.listLayout->setContentsMargins(0, 0, 0, 0);
  section.listLayout->setSpacing(8);
  section.list->setWidget(content);
  column->addWidget(section.list, 1);

  // The units-mode notice, the group header with the bulk buttons, the empty text.
  auto* unitNotice = new RoundedBox(currentInk(0.035), 8, content);
  section.unitNotice = unitNotice;
  section.unitNotice->setObjectName(QStringLiteral("transcribe.review.unitNotice"));
  {
    auto* row = new QHBoxLayout(section.unitNotice);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    auto* lock = new QLabel(section.unitNotice);
    row->addWidget(lock);
    auto* text = review_look::textLabel(
        localizedString(QStringLiteral("transcribe.review.switch_to_segments")), 11,
        QFont::DemiBold, review_look::secondaryText(), section.unitNotice);
    row->addWidget(text, 1);
    // The lock has no picture until this callback runs. followLook() merely stores it, and the
    // refreshLook() call at the end of the constructor draws it for the first time.
    followLook([notice = unitNotice, lock, text] {
      notice->setColors(currentInk(0.035));
      lock->setPixmap(
          symbolPixmap(QStringLiteral("lock"), 11, review_look::secondaryText(), QFont::Bold));
      setTextColor(*text, review_look::secondaryText());
    });
  }
  section.listLayout->addWidget(section.unitNotice);
  if (isSilence) {
    section.groupHeader = new QWidget(content);
    section.groupHeader->setObjectName(QStringLiteral("transcribe.review.groupHeader"));
    auto* row = new QHBoxLayout(section.groupHeader);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* groupTitle =
        review_look::textLabel(localizedString(QStringLiteral("transcribe.review.group.silence")),
                               11, QFont::Bold, review_look::secondaryText(), section.groupHeader);
    followLook([groupTitle] { setTextColor(*groupTitle, review_look::secondaryText()); });
    row->addWidget(groupTitle);
    row->addStretch();
    section.adoptAll =
        new PaintedButton(localizedString(QStringLiteral("transcribe.review.adopt_all")),
                          capsuleLook(false, true), section.groupHeader);
    section.adoptAll->setObjectName(QStringLiteral("transcribe.review.adoptAll"));
    section.clearAll =
        new PaintedButton(localizedString(QStringLiteral("transcribe.review.clear_all")),
                          capsuleLook(true, true), section.groupHeader);
    section.clearAll->setObjectName(QStringLiteral("transcribe.review.clearAll"));
    for (auto* bulk : {section.adoptAll, section.clearAll}) {
      OndaraHoverEffect::apply(*bulk, {OndaraHoverShape::capsule(), 0.035, 0.1, 1.0, 0.12});
      row->addWidget(bulk);
    }
    connect(section.adoptAll, &QAbstractButton::clicked, this, [this] {
      // The optional is dereferenced in the next step, so a click without a stored answer has to
      // stop here. The bulk buttons exist only in the silence section, which is why the silence
      // answer is read directly.
      if (!state().lastTranscriptSilenceSuggestions) return;
      reviewModel().adoptAllSuggestions(state().lastTranscriptSilenceSuggestions->suggestions);
      changedViewState();
    });
    connect(section.clearAll, &QAbstractButton::clicked, this, [this] {
      if (!state().lastTranscriptSilenceSuggestions) return;
      reviewModel().clearAllAppliedSuggestions(
          state().lastTranscriptSilenceSuggestions->suggestions);
      changedViewState();
    });
    section.listLayout->addWidget(section.groupHeader);
  }
  auto* empty =
      textBox(section.emptyText,
              localizedString(isSilence ? QStringLiteral("transcribe.review.silence.empty")
                                        : QStringLiteral("transcribe.review.ai.empty")),
              12, QFont::Medium, review_look::secondaryText(), currentInk(0.03), content);
  empty->setObjectName(QStringLiteral("transcribe.review.empty"));
  followLook([empty, text = section.emptyText] {
    empty->setColors(currentInk(0.03));
    setTextColor(*text, review_look::secondaryText());
  });
  section.listLayout->addWidget(empty);
  // Keeps a short list at the top instead of spreading the rows over the height of the viewport.
  section.listLayout->addStretch();

  // Loading row.
  auto* loadingRow = new RoundedBox(currentInk(0.035), 8, section.root);
  section.loadingRow = loadingRow;
  section.loadingRow->setObjectName(QStringLiteral("transcribe.review.loading"));
  {
    auto* row = new QHBoxLayout(section.loadingRow);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    PaintedButton::Look ring;
    ring.symbolPoints = 12;
    ring.horizontalPadding = 0;
    ring.verticalPadding = 0;
    ring.foreground = currentAccentColor();
    ring.fill = Qt::transparent;
    ring.stroke = Qt::transparent;
    // A button serves as the spinner: busy, without a title, letting mouse events pass through and
    // keeping the plain arrow cursor, so it does not come across as something to press.
    auto* indicator = new PaintedButton({}, ring, section.loadingRow);
    indicator->setObjectName(QStringLiteral("transcribe.review.loadingIndicator"));
    indicator->setBusy(true);
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator->setCursor(Qt::ArrowCursor);
    row->addWidget(indicator);
    auto* text = review_look::textLabel(
        localizedString(isSilence ? QStringLiteral("transcribe.review.silence.loading")
                                  : QStringLiteral("transcribe.review.ai.loading")),
        12, QFont::DemiBold, currentInk(0.9), section.loadingRow);
    row->addWidget(text, 1);
    followLook([loading = loadingRow, indicator, text] {
      loading->setColors(currentInk(0.035));
      // Copies the current look and changes one colour, so the ring's size and zero padding are
      // kept.
      auto look = indicator->look();
      look.foreground = currentAccentColor();
      indicator->setLook(std::move(look));
      setTextColor(*text, currentInk(0.9));
    });
  }
  column->addWidget(section.loadingRow);

  // Placeholder with the action below it.
  section.placeholder = new QWidget(section.root);
  section.placeholder->setObjectName(QStringLiteral("transcribe.review.placeholder"));
  {
    auto* layout = new QVBoxLayout(section.placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* text = nullptr;
    auto* box = textBox(
        text,
        localizedString(isSilence ? QStringLiteral("transcribe.review.silence.placeholder")
                                  : QStringLiteral("transcribe.review.ai.placeholder")),
        12, QFont::Medium, review_look::secondaryText(), currentInk(0.03), section.placeholder);
    followLook([box, text] {
      box->setColors(currentInk(0.03));
      setTextColor(*text, review_look::secondaryText());
    });
    layout->addWidget(box);
    layout->addSpacing(4);
    section.placeholderAccessory = new QHBoxLayout();
    // Two stretches with nothing between them yet: moveInto() inserts the action button at index
    // 1, which centres it. Adding another item in front would shift that place.
    section.placeholderAccessory->addStretch();
    section.placeholderAccessory->addStretch();
    layout->addLayout(section.placeholderAccessory);
    // The accessory layout's parent widget is the placeholder.
  }
  column->addWidget(section.placeholder);
  // Takes the spare height while the list, which has stretch 1, is hidden, so that the banner, the
  // loading row or the placeholder stays at the top.
  column->addStretch();

  const QString symbol =
      isSilence ? QStringLiteral("waveform.badge.magnifyingglass") : QStringLiteral("sparkles");
  // The parent given here is provisional. The button enters a layout in the first refresh(), and
  // it is one button that moves between header and placeholder, so its connection and hover effect
  // are set up once.
  section.actionButton = new PaintedButton(
      localizedString(isSilence ? QStringLiteral("transcribe.review.detect_silence")
                                : QStringLiteral("transcribe.review.analyze_edits")),
      analysisButtonLook(symbol, true), section.placeholder);
  section.actionButton->setObjectName(isSilence ? QStringLiteral("transcribe.review.detectSilence")
                                                : QStringLiteral("transcribe.review.analyzeEdits"));
  OndaraHoverEffect::apply(*section.actionButton, {OndaraHoverShape::rounded(10), 0.04, 0, 1.0, 0});
  connect(section.actionButton, &QAbstractButton::clicked, this, [this, isSilence] {
    if (isSilence) {
      detectSilence();
    } else {
      analyzeEdits();
    }
  });
  sections_->addWidget(section.root);
}

// True as soon as there is an answer, a run or an error text, which is exactly when
// refreshSection() hides the placeholder. The two conditions have to stay in step, or the button
// would sit in a hidden row. An error that is present but empty counts as no error in both places.
bool TranscriptReviewPanel::showsDetectSilenceInHeader() const {
  const auto& s = state();
  return s.lastTranscriptSilenceSuggestions || s.isAnalyzingTranscriptSilence ||
         !s.transcriptSilenceSuggestionError.value_or(QString()).isEmpty();
}

bool TranscriptReviewPanel::showsAnalyzeEditsInHeader() const {
  const auto& s = state();
  return s.lastTranscriptEditSuggestions || s.isAnalyzingTranscriptEdits ||
         !s.transcriptEditSuggestionError.value_or(QString()).isEmpty();
}

namespace {
// The values are matched to the fields of ReviewActionInputs by position: editing a segment, this
// section's analysis running, transcribing, transcript present. The second one looks at the
// section's own analysis only, so a running AI analysis does not show up in the inputs for
// silence.
ReviewActionInputs actionInputs(const TimelineViewState& view,
                                const core::SidecarDisplayState& state, bool silence) {
  return {view.editingTimelineSegmentID.has_value(),
          silence ? state.isAnalyzingTranscriptSilence : state.isAnalyzingTranscriptEdits,
          state.isTranscribing, state.lastTranscript.has_value()};
}
}  // namespace

// The rule gives a help key when something blocks the action and nothing otherwise.
// refreshSection() shows the same key as the tooltip, so a disabled button always comes with its
// reason.
bool TranscriptReviewPanel::isAnalyzeEditsDisabled() const {
  return editSuggestionAnalysisHelpKey(actionInputs(view_, state(), false)).has_value();
}

bool TranscriptReviewPanel::isDetectSilenceDisabled() const {
  return silenceDetectionHelpKey(actionInputs(view_, state(), true)).has_value();
}

// Choosing the tab already shown neither refreshes nor signals. Otherwise the panel is brought up
// to date before the signal, so listeners find it in its new state.
void TranscriptReviewPanel::selectReviewTab(const QString& tab) {
  if (reviewTab_ == tab) return;
  reviewTab_ = tab;
  refresh();
  Q_EMIT viewStateChanged();
}

void TranscriptReviewPanel::analyzeEdits() {
  // Checked again here although the button is disabled as well, because the state may have changed
  // since the last refresh.
  if (isAnalyzeEditsDisabled()) return;
  reviewTab_ = kAI;
  // A copy, not a reference: state() is live, and the run may replace the answer in it before the
  // follow-up receives the earlier one. The transcript is likewise taken before the run starts.
  const auto previous = state().lastTranscriptEditSuggestions;
  auto transcript = reviewModel().analysisTranscript();
  // Brings the AI tab to the front before the run starts. The busy button and the loading row do
  // not come from this call; they follow from the running flag in the state at a later refresh.
  refresh();
  Q_EMIT viewStateChanged();
  startDetached(ReviewPanelAnalysis::edits(QPointer<TranscriptReviewPanel>(this),
                                           QPointer<TranscribeWorkspaceDraftStore>(&store_),
                                           &viewModel_, std::move(transcript), previous));
}

void TranscriptReviewPanel::detectSilence() {
  if (isDetectSilenceDisabled()) return;
  reviewTab_ = kSilence;
  // Copied before the run for the same reason as in analyzeEdits(): the follow-up needs the answer
  // that was there when the button was pressed.
  const auto previous = state().lastTranscriptSilenceSuggestions;
  auto transcript = reviewModel().analysisTranscript();
  // The values stored at the press; a change during the run affects only the next one.
  const auto parameters = silence_parameters::stored(defaults_);
  refresh();
  Q_EMIT viewStateChanged();
  startDetached(ReviewPanelAnalysis::silence(
      QPointer<TranscriptReviewPanel>(this), QPointer<TranscribeWorkspaceDraftStore>(&store_),
      &viewModel_, std::move(transcript), parameters, previous));
}

// Reached from the coroutine once the answer is in. The follow-up may alter the view state, so the
// panel refreshes and signals as after a user action.
void TranscriptReviewPanel::finishEditAnalysis(
    const std::optional<core::TranscriptEditSuggestionResponse>& previous) {
  reviewModel().finishEditAnalysis(previous);
  changedViewState();
}

void TranscriptReviewPanel::finishSilenceAnalysis(
    const std::optional<core::TranscriptEditSuggestionResponse>& previous) {
  reviewModel().finishSilenceAnalysis(previous);
  changedViewState();
}

// To be called after each change made through a ReviewModel: first the panel itself, then whoever
// listens for the shared view state.
void TranscriptReviewPanel::changedViewState() {
  refresh();
  Q_EMIT viewStateChanged();
}

// Stores the callback without running it, and nothing removes it again. A callback may therefore
// capture only widgets that live as long as the panel; suggestion rows, which refreshList()
// deletes, must not be registered.
void TranscriptReviewPanel::followLook(std::function<void()> apply) {
  lookFollowers_.push_back(std::move(apply));
}

void TranscriptReviewPanel::refreshLook() {
  title_->setFont(review_look::textFont(16, QFont::Bold));
  setTextColor(*title_, currentInk(0.9));
  tabBar_->setColors(currentInk(0.03), currentInk(0.08));
  for (const auto& apply : lookFollowers_) apply();
}

void TranscriptReviewPanel::refresh() {
  // A step below can set off a signal that leads back here. Such a nested call returns at once, so
  // the rows are not rebuilt while an outer pass is still walking over them.
  if (refreshing_) return;
  refreshing_ = true;
  const bool hasTranscript = state().lastTranscript.has_value();
  title_->setVisible(!hasTranscript);
  tabBar_->setVisible(hasTranscript);
  needsTranscript_->setVisible(!hasTranscript);
  sections_->setVisible(hasTranscript);
  const bool silenceTab = reviewTab_ == kSilence;
  silenceTab_->setLook(tabLook(silenceTab));
  aiTab_->setLook(tabLook(!silenceTab));
  sections_->setCurrentWidget(silenceTab ? silence_.root : ai_.root);
  // Both sections are updated, also the hidden one, so a tab switch shows current content and an
  // analysis in the other tab is not missed.
  refreshSection(silence_, true);
  refreshSection(ai_, false);
  refreshing_ = false;
}

// Shows exactly one of four parts. An error comes first, then an answer, then a run, and the
// placeholder is what remains. With an earlier answer and a new run, for example, the list stays
// visible and only the action button shows the progress.
void TranscriptReviewPanel::refreshSection(Section& section, bool isSilence) {
  const auto& s = state();
  const auto& error =
      isSilence ? s.transcriptSilenceSuggestionError : s.transcriptEditSuggestionError;
  const auto& response =
      isSilence ? s.lastTranscriptSilenceSuggestions : s.lastTranscriptEditSuggestions;
  const bool running = isSilence ? s.isAnalyzingTranscriptSilence : s.isAnalyzingTranscriptEdits;
  const bool hasError = error && !error->isEmpty();

  section.errorBanner->setText(hasError ? localizedString(*error) : QString());
  section.errorBanner->parentWidget()->setVisible(hasError);
  // An answer without suggestions still shows the list, which then holds the empty text.
  section.list->setVisible(!hasError && response.has_value());
  section.loadingRow->setVisible(!hasError && !response && running);
  section.placeholder->setVisible(!hasError && !response && !running);

  // The action: once, in the header or in the placeholder.
  const bool inHeader = isSilence ? showsDetectSilenceInHeader() : showsAnalyzeEditsInHeader();
  const bool disabled = isSilence ? isDetectSilenceDisabled() : isAnalyzeEditsDisabled();
  section.actionButton->setText(
      localizedString(running ? (isSilence ? QStringLiteral("transcribe.review.detecting")
                                           : QStringLiteral("transcribe.review.analyzing"))
                              : (isSilence ? QStringLiteral("transcribe.review.detect_silence")
                                           : QStringLiteral("transcribe.review.analyze_edits"))));
  section.actionButton->setLook(analysisButtonLook(
      isSilence ? QStringLiteral("waveform.badge.magnifyingglass") : QStringLiteral("sparkles"),
      !disabled));
  section.actionButton->setBusy(running);
  section.actionButton->setEnabled(!disabled);
  const auto help = isSilence ? silenceDetectionHelpKey(actionInputs(view_, s, true))
                              : editSuggestionAnalysisHelpKey(actionInputs(view_, s, false));
  section.actionButton->setToolTip(help ? localizedString(*help) : QString());
  moveInto(section.actionButton, inHeader ? section.headerAccessory : section.placeholderAccessory);
  if (inHeader) {
    // Only possible after moveInto(), since the alignment belongs to the button's entry in this
    // layout. A move to the placeholder and back makes a new entry, so it is set on every pass.
    section.headerAccessory->setAlignment(section.actionButton, Qt::AlignTop);
  }

  // Also runs while an error hides the list. Without an answer the old rows stay in the hidden
  // list until the next one arrives.
  if (response) refreshList(section, response->suggestions, isSilence);
}

// Works in two steps: rows are created anew only when the ids or their order change, then every
// row gets its value and callbacks. Reusing rows keeps their hover state and avoids flicker when,
// for instance, just the selection changed.
void TranscriptReviewPanel::refreshList(Section& section,
                                        const QList<core::TranscriptEditSuggestion>& suggestions,
                                        bool isSilence) {
  const auto review = reviewModel();
  const bool locked = review.isUnitsLocked();
  section.unitNotice->setVisible(locked);
  section.emptyText->parentWidget()->setVisible(suggestions.isEmpty());
  if (section.groupHeader != nullptr) {
    section.groupHeader->setVisible(!suggestions.isEmpty());
    const bool adoptEnabled = review.isAdoptAllEnabled(suggestions);
    const bool clearEnabled = review.isClearAllEnabled(suggestions);
    section.adoptAll->setEnabled(adoptEnabled);
    section.adoptAll->setLook(capsuleLook(false, adoptEnabled));
    section.clearAll->setEnabled(clearEnabled);
    section.clearAll->setLook(capsuleLook(true, clearEnabled));
  }

  QList<QString> ids;
  for (const auto& suggestion : suggestions) ids.append(suggestion.id);
  // Order counts: going from ids a, b to b, a rebuilds the rows, because row i must belong to
  // suggestion i in the loop below.
  if (ids != section.rowIDs) {
    for (auto* row : section.rows) {
      row->hide();
      // Detaching takes the row out of the layout at once, so the insert position below is right.
      // The deletion itself is deferred because this pass may have been started by a button inside
      // that very row, whose click handler is still running.
      row->setParent(nullptr);
      row->deleteLater();
    }
    section.rows.clear();
    // Rows go after the group header (or the notice), before the empty text.
    const int first =
        section.listLayout->indexOf(section.groupHeader != nullptr ? section.groupHeader
                                                                   : section.unitNotice) +
        1;
    auto* content = section.list->widget();
    // In the silence section the notice is at 0 and the group header at 1, so rows take 2, 3 and
    // so on; in the AI section they start at 1. Hidden widgets keep their index, so this holds
    // whether or not the notice is shown.
    for (qsizetype i = 0; i < suggestions.size(); ++i) {
      auto* row = new TranscriptEditSuggestionRow(content);
      section.listLayout->insertWidget(first + static_cast<int>(i), row);
      section.rows.append(row);
    }
    section.rowIDs = ids;
  }
  for (qsizetype i = 0; i < suggestions.size(); ++i) {
    // Copied because the callbacks below capture it and may run long after the answer in the state
    // has been replaced.
    const auto suggestion = suggestions[i];
    auto* row = section.rows[i];
    row->setValue(review.suggestionRow(suggestion));
    TranscriptEditSuggestionRow::Actions actions;
    actions.onSelect = [this, suggestion] {
      reviewModel().toggleSuggestionSelection(suggestion);
      changedViewState();
    };
    actions.onPlayPreview = [this, suggestion] { reviewModel().playSuggestionPreview(suggestion); };
    // For other suggestions the callback stays empty, and the row then offers no button for
    // playing the context.
    if (isSilence || suggestion.kind == QLatin1String("silence")) {
      actions.onPlayContextPreview = [this, suggestion] {
        reviewModel().playSuggestionContextClip(suggestion);
      };
    }
    actions.onMarkRemove = [this, suggestion] {
      reviewModel().markSuggestionFromReview(suggestion);
      changedViewState();
    };
    actions.onApplyCandidate = [this, suggestion](const core::TranscriptEditCandidateSpan& span) {
      reviewModel().applySuggestionCandidateFromReview(suggestion, span);
      changedViewState();
    };
    actions.onApplyDeletionCandidate =
        [this, suggestion](const core::TranscriptEditDeletionCandidate& candidate) {
          reviewModel().applySuggestionDeletionCandidateFromReview(suggestion, candidate);
          changedViewState();
        };
    actions.onClear = [this, suggestion] {
      reviewModel().clearSuggestionFromReview(suggestion);
      changedViewState();
    };
    // Set on each pass, even if setValue() found nothing new: a reused row would otherwise keep
    // callbacks holding the suggestion of an earlier answer with the same id.
    row->setActions(std::move(actions));
  }
}

}  // namespace ondara::app
