/*
 * Keeps a grid of voice cards in step with the filters, the voice library's state and the playback
 * session, either as a page or inside an overlay. Most changes arrive at `inputsDidChange`, which
 * turns the inputs into a signature, takes a render state from the cache or builds one, and hands
 * it to `present`. That either updates facts on the existing cards or rebuilds the grid. Card
 * actions write settings, call the page's input callbacks, start model tasks or set a pending
 * flag. `syncSheets` derives the one open dialog from those flags, so code that changes a flag
 * must call it afterwards.
 */
#include "app/voice_library/voices_workspace_view.hpp"

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/factory_voice_studio/factory_voice_studio_view.hpp"
#include "app/new_voice/new_voice_chooser_overlay.hpp"
#include "app/shell/modal_state.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/deferred_hover_state.hpp"
#include "app/voice_library/empty_state_panels.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"
#include "app/voice_library/voice_library_cards.hpp"
#include "app/voice_library/voice_library_sources.hpp"
#include "app/voice_library/voices_workspace_controls_bar.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"

namespace ondara::app {
namespace {

using core::VoiceAsset;
using core::VoiceLibrarySelectionContext;

// One key serves reading, writing and recognising a change of the favourites, so the three must
// stay on the same constant.
const QString kFavoritesKey =
    QString::fromLatin1(core::OndaraSettingKeys::voiceLibraryFavoriteVoiceIDs);
// While this setting is true, choosing a cloned voice opens a confirmation sheet before the choice
// is passed on.
const QString kCloneConfirmationKey =
    QString::fromLatin1(core::OndaraSettingKeys::voiceCloneConfirmation);

}  // namespace

// The order matters: settings are registered and the favourites read before anything is drawn, and
// the bar, scroll area and grid exist before the first `inputsDidChange` at the end, which uses
// them all.
VoicesWorkspaceView::VoicesWorkspaceView(core::AppViewModel& viewModel,
                                         VoiceLibraryPageInputs inputs,
                                         VoiceScreenEnvironment environment, QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      viewModel_(viewModel),
      voiceLibrary_(core::viewModelPart<core::VoiceLibraryWorkspaceModel>(viewModel)),
      inputs_(std::move(inputs)),
      environment_(environment) {
  setObjectName(QStringLiteral("VoicesWorkspaceView"));
  core::OndaraSettings::registerDefaults(*environment_.defaults);
  readFavorites();
  content_ = new QWidget(this);
  body().addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, inputs_.embeddedInOverlay ? 0 : 10);
  column->setSpacing(18);
  // The bar holds a reference to `filters_` and writes into it directly, so by the time
  // `filtersChanged` arrives the new values are already in place.
  bar_ = new VoicesWorkspaceControlsBar(
      filters_,
      {[this] { resetFilterSelections(); }, [this] { showNewVoiceChooser(true); },
       [this] { showFactoryVoiceStudio(true); }},
      content_);
  connect(bar_, &VoicesWorkspaceControlsBar::filtersChanged, this, [this] { filtersDidChange(); });
  column->addWidget(bar_);
  scroll_ = new QScrollArea(content_);
  scroll_->setObjectName(inputs_.embeddedInOverlay ? QStringLiteral("voice-library-overlay-scroll")
                                                   : QStringLiteral("voice-library-page-scroll"));
  // The host widget follows the viewport's width, which is what lets a resize change the number of
  // columns.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridHost_ = new QWidget(scroll_);
  grid_ = new QGridLayout(gridHost_);
  grid_->setAlignment(Qt::AlignTop);
  if (inputs_.embeddedInOverlay) {
    grid_->setContentsMargins(4, 0, 4, 0);
    grid_->setHorizontalSpacing(22);
  } else {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
  }
  grid_->setVerticalSpacing(12);
  scroll_->setWidget(gridHost_);
  // The cards lie on the page's own surface (a dialog's palette would fill the overlay's view).
  scroll_->viewport()->setAutoFillBackground(false);
  gridHost_->setAutoFillBackground(false);
  // No style sheet: one on the scroll area styles every card under it and, at a change of look,
  // puts back the inks their labels had when first polished.
  scroll_->setAutoFillBackground(false);
  gridHost_->setAttribute(Qt::WA_TranslucentBackground);
  // Resizes of the viewport, not of the page, are watched, because the column count is computed
  // from the viewport's width.
  scroll_->viewport()->installEventFilter(this);
  column->addWidget(scroll_, 1);
  // A move of the content while it is taller than the view counts as scrolling.
  QScrollBar* bar = scroll_->verticalScrollBar();
  // A vertical maximum of 0 means that all the content fits, so a value or range signal then is
  // not recorded as a scroll.
  const auto recordScroll = [this, bar] {
    if (bar->maximum() > 0) {
      VoiceLibraryScrollRecord::shared().recordScroll(environment_.clock->now());
    }
  };
  connect(bar, &QScrollBar::valueChanged, this, recordScroll);
  connect(bar, &QScrollBar::rangeChanged, this, recordScroll);

  connect(&voiceLibrary_, &core::AppViewModelBase::stateChanged, this,
          [this] { inputsDidChange(); });
  // Playback changes only touch what `factsFor` reads, so the cards are compared directly and no
  // render state is looked up or built.
  connect(&voiceLibrary_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] { updateCardFacts(); });
  connect(&voiceLibrary_.playbackSession(),
          &core::PlaybackSessionModel::currentPlaybackSourceChanged, this,
          [this] { updateCardFacts(); });
  // `toggleFavorite` writes only to the settings; this handler brings the new text back into
  // `filters_`. Other keys are ignored.
  connect(environment_.defaults, &core::UserDefaults::changed, this, [this](const QString& key) {
    if (key != kFavoritesKey) return;
    readFavorites();
    inputsDidChange();
  });
  // The cards and the empty state restyle themselves at a new look, keeping their controls.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    // Before the first `present` there is no signature and `shown_` holds no options to show, so
    // the bar is left alone.
    if (draws() && shownSignature_) refreshBar();
  });
  // A page that becomes inactive only hides. A page that becomes active goes through the cache, so
  // an unchanged signature costs no build. An overlay builds again on either change.
  connect(this, &WorkspacePage::activeChanged, this, [this](bool active) {
    content_->setVisible(draws());
    if (!active && !inputs_.embeddedInOverlay) return;
    if (inputs_.embeddedInOverlay) return storeFresh();
    inputsDidChange();
  });
  content_->setVisible(draws());
  // An inactive page skips its first build here; the `activeChanged` handler makes up for it
  // later.
  if (draws()) inputsDidChange();
}

// Closes an open sheet while the page's members still exist, before the base class destructors
// run.
VoicesWorkspaceView::~VoicesWorkspaceView() { closeSheet(); }

// Gathers what the render state depends on besides filters and library state. Both the signature
// and the build take it from here, so they describe the same situation.
VoiceLibraryPageSetting VoicesWorkspaceView::setting() const {
  return {inputs_.embeddedInOverlay, inputs_.embeddedInOverlay || isActive(),
          inputs_.overlaySourceFilter, inputs_.overlaySelectionContext};
}

// An overlay counts as drawn whether or not it is active; a page only while it is active.
bool VoicesWorkspaceView::draws() const { return inputs_.embeddedInOverlay || isActive(); }

// The stored text is kept undecoded in the filters; `factsFor` and `toggleFavorite` decode it when
// they need the set.
void VoicesWorkspaceView::readFavorites() {
  filters_.favoriteVoiceIDsStorage = environment_.defaults->value(kFavoritesKey).toString();
}

VoiceLibrarySources VoicesWorkspaceView::sources() {
  return voiceLibrarySources(viewModel_, static_cast<bool>(inputs_.openVoiceDesign));
}

// This value is the cache key. It is computed from the setting, the filters and the library state,
// without building the render state.
std::uint64_t VoicesWorkspaceView::renderStateSignature() const {
  return voiceLibraryRenderStateSignature(setting(), filters_, voiceLibrary_.state());
}

// `builds_` goes up once for each real build; a cache hit leaves it unchanged.
VoiceLibraryRenderState VoicesWorkspaceView::renderState() {
  ++builds_;
  return buildVoiceLibraryRenderState(setting(), filters_, sources());
}

void VoicesWorkspaceView::filtersDidChange() { inputsDidChange(); }

// Has three outcomes: an unknown signature builds, stores and presents; a cached one that is not
// on screen is presented without a build; the one already on screen only gets its cards and bar
// brought up to date. Nothing happens while the view does not draw.
void VoicesWorkspaceView::inputsDidChange() {
  if (!draws()) return;
  const std::uint64_t signature = renderStateSignature();
  if (const VoiceLibraryRenderState* cached = cache_.lookup(signature)) {
    if (shownSignature_ != signature) {
      present(*cached, signature);
    } else {
      // An equal signature does not make this step needless: `factsFor` reads the selection and
      // the playing preview live, and the bar shows filter values and the studio switch as they
      // are now.
      updateCardFacts();
      refreshBar();
    }
    return;
  }
  VoiceLibraryRenderState fresh = renderState();
  cache_.store(fresh, signature);
  present(fresh, signature);
}

// Skips the lookup, so the render state is built even if the signature is already cached, and the
// result replaces what the cache held.
void VoicesWorkspaceView::storeFresh() {
  const std::uint64_t signature = renderStateSignature();
  VoiceLibraryRenderState fresh = renderState();
  cache_.replace(fresh, signature);
  present(fresh, signature);
}

// Qt marks a show event as spontaneous when it comes from the window system, for example when a
// minimised window is restored. Such an event must not wipe the filters the user has set; only a
// show made by the program starts the overlay afresh.
void VoicesWorkspaceView::showEvent(QShowEvent* event) {
  WorkspacePage::showEvent(event);
  if (!inputs_.embeddedInOverlay || event->spontaneous()) return;
  resetOverlayFilters();
  storeFresh();
}

void VoicesWorkspaceView::present(const VoiceLibraryRenderState& render, std::uint64_t signature) {
  // Must be worked out before `shown_` is overwritten, since it compares the old state with the
  // new one. The two extra fields count because they decide which empty state appears: with no
  // voices before and after, a change in `hasActiveFilters` still needs a new panel.
  const bool sameVoices =
      shownSignature_ && shown_.visibleVoices == render.visibleVoices &&
      shown_.overlayEmptyStatePresentation == render.overlayEmptyStatePresentation &&
      shown_.hasActiveFilters == render.hasActiveFilters;
  // Set before the calls below, because `refreshBar` and `rebuildGrid` take their data from
  // `shown_` and not from the argument.
  shown_ = render;
  shownSignature_ = signature;
  refreshBar();
  if (sameVoices) {
    updateCardFacts();
  } else {
    rebuildGrid();
  }
}

// The menu options come from the render state last shown, while the studio switch is asked for
// again at each call.
void VoicesWorkspaceView::refreshBar() {
  VoicesWorkspaceControlsBar::Options options;
  options.embeddedInOverlay = inputs_.embeddedInOverlay;
  options.availableSourceFilters = shown_.availableSourceFilters;
  options.availableLanguageFilters = shown_.availableLanguageFilters;
  options.availableGenderFilters = shown_.availableGenderFilters;
  options.availableStyleTagFilters = shown_.availableStyleTagFilters;
  // One of the two callbacks is enough to offer a new voice.
  options.canCreateVoice =
      static_cast<bool>(inputs_.openVoiceDesign) || static_cast<bool>(inputs_.openVoiceClone);
  options.showFactoryStudio = !inputs_.embeddedInOverlay;
  options.factoryVoiceStudioEnabled = factoryVoiceStudioEnabled();
  bar_->refresh(options);
}

// Works out everything a card shows from the voice plus live state: the selection, the favourites
// and the preview that is playing. Nothing is taken from the render state, so it may be called
// again at any time for a voice already on a card.
VoiceCardFacts VoicesWorkspaceView::factsFor(const VoiceAsset& voice) const {
  const core::SidecarDisplayState& state = voiceLibrary_.state();
  const VoiceSelectionSnapshot selection{state.selectedVoiceAssetID, state.selectedVoiceID,
                                         state.selectedVoiceSwapVoiceAssetID};
  const VoiceLibrarySelectionContext context = inputs_.overlaySelectionContext;
  VoiceCardFacts facts{.voice = voice};
  facts.isSelected = isSelectedInContext(voice, context, selection);
  facts.isFavorite =
      core::VoiceLibraryPreferences::decodeFavoriteVoiceIDs(filters_.favoriteVoiceIDsStorage)
          .contains(voice.id());
  facts.canPreviewVoice = canPreviewVoice(voice);
  facts.canUseVoice = canUseVoice(voice, context);
  const QList<QString> tags = voiceTagLabels(voice);
  // `mid` caps the list and copes with shorter ones: a voice with 9 tags shows 6 in the overlay
  // and 8 on the page, one with 3 tags shows all 3.
  facts.tags = tags.mid(0, inputs_.embeddedInOverlay ? 6 : 8);
  // The overlay's compact card gets only the subtitle; language, summary and detail are filled for
  // the full card alone.
  if (inputs_.embeddedInOverlay) {
    facts.subtitle = compactVoiceSubtitle(voice);
  } else {
    facts.language = voiceLanguageLine(voice);
    facts.summary = voiceCardSummary(voice, localeIdentifier(currentAppLanguage()));
    facts.detail = voiceDetailText(voice);
  }
  facts.previewIcon = voiceLibrary_.isPlayingVoiceAssetPreview(voice.id())
                          ? QStringLiteral("pause.fill")
                          : QStringLiteral("play.fill");
  return facts;
}

// Sorts the old cards into `kept`, empties the layout, then either shows the empty state or walks
// the visible voices in order, reusing or creating a card for each. `cards_` ends up in display
// order, which `placeCards` relies on.
void VoicesWorkspaceView::rebuildGrid() {
  // The cards are keyed by their voice's id: a voice that stays keeps its card (and a pointer
  // resting on it its hover); only the voices new to the list get new cards.
  QHash<QString, VoiceLibraryCard*> kept;
  for (VoiceLibraryCard* card : std::as_const(cards_)) kept.insert(card->facts().voice.id(), card);
  cards_.clear();
  // Deletion is deferred because this can run from inside the panel's own button: its
  // clear-filters action leads through `clearFilters` and `present` back to here.
  if (emptyState_) emptyState_->deleteLater();
  emptyState_ = nullptr;
  while (QLayoutItem* item = grid_->takeAt(0)) delete item;
  // The cards go through `deleteLater` as well, since a rebuild can begin in a card's own action.
  // Taking an item from the layout does not delete its widget, so cards left over must be dropped
  // explicitly.
  const auto dropUnkept = [&kept] {
    for (VoiceLibraryCard* card : std::as_const(kept)) card->deleteLater();
    kept.clear();
  };
  // With no voices, `cards_` stays empty, so a later `placeCards` returns at once and leaves the
  // panel where it is.
  if (shown_.visibleVoices.isEmpty()) {
    dropUnkept();
    const EmptyStatePanelContent content = emptyStatePanelContent(
        inputs_.embeddedInOverlay, shown_.hasActiveFilters, shown_.overlayEmptyStatePresentation,
        inputs_.overlaySelectionContext);
    emptyState_ = new VoiceLibraryEmptyStatePanel(
        content,
        [this](EmptyStateButton button) {
          switch (button) {
            case EmptyStateButton::newVoice:
              return showNewVoiceChooser(true);
            case EmptyStateButton::clearFilters:
              return clearFilters();
            case EmptyStateButton::design:
              if (inputs_.openVoiceDesign) inputs_.openVoiceDesign();
              return;
            case EmptyStateButton::clone:
              if (inputs_.openVoiceClone) inputs_.openVoiceClone();
              return;
            case EmptyStateButton::downloadOrInstall:
              // The modal state takes precedence; the plain callback is used only without it, and
              // with neither set the button does nothing.
              if (inputs_.modal) {
                inputs_.modal->presentModelLibrary(std::nullopt, std::nullopt);
              } else if (inputs_.openModelLibrary) {
                inputs_.openModelLibrary();
              }
              return;
          }
        },
        gridHost_);
    // As wide as the room: one column, whatever the cards had.
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
    // A column span of -1 reaches to the grid's right edge, however many columns earlier cards
    // left behind.
    grid_->addWidget(emptyState_, 0, 0, 1, -1);
    grid_->setColumnStretch(0, 1);
    return;
  }
  const auto kind =
      inputs_.embeddedInOverlay ? VoiceLibraryCard::Kind::compact : VoiceLibraryCard::Kind::full;
  for (const VoiceAsset& voice : shown_.visibleVoices) {
    const QString id = voice.id();
    // `take` also removes the card from `kept`, so after the loop only cards of voices that are
    // gone remain there.
    if (VoiceLibraryCard* card = kept.take(id)) {
      card->setFacts(factsFor(voice));
      cards_.push_back(card);
      continue;
    }
    // The actions read the card's voice when they run: a kept card takes newer facts.
    const auto withVoice = [this, id](void (VoicesWorkspaceView::*action)(const VoiceAsset&)) {
      // The card is looked up by id when the action runs. If it is no longer in the list, the
      // action does nothing.
      return [this, id, action] {
        if (VoiceLibraryCard* shown = card(id)) (this->*action)(shown->facts().voice);
      };
    };
    VoiceCardActions actions;
    actions.onSelect = withVoice(&VoicesWorkspaceView::selectVoice);
    actions.onPreview = withVoice(&VoicesWorkspaceView::togglePreview);
    // Needs the id alone, so it does not go through the card lookup.
    actions.onToggleFavorite = [this, id] { toggleFavorite(id); };
    actions.onEdit = withVoice(&VoicesWorkspaceView::beginEditing);
    actions.onDelete = withVoice(&VoicesWorkspaceView::requestDelete);
    auto* card = new VoiceLibraryCard(kind, factsFor(voice), std::move(actions),
                                      *environment_.clock, gridHost_);
    cards_.push_back(card);
  }
  // Must follow the loop: until then `kept` still holds cards that a later voice may claim.
  dropUnkept();
  placeCards();
}

// Lays out `cards_` row by row without creating or deleting a card, so it serves both a rebuild
// and a change of width. With 4 columns, card 5 lands in row 1, column 1, both counted from 0.
void VoicesWorkspaceView::placeCards() {
  if (cards_.isEmpty()) return;
  const int width = scroll_->viewport()->width();
  // Remembered so that `eventFilter` can tell whether a new width calls for a different number of
  // columns.
  columns_ = inputs_.embeddedInOverlay ? kOverlayGridColumnCount : pageGridColumnCount(width);
  while (grid_->count() > 0) delete grid_->takeAt(0);
  for (int i = 0; i < cards_.size(); ++i) {
    if (inputs_.embeddedInOverlay) cards_[i]->setMinimumWidth(250);
    // A card keeps its own height; the rows do not stretch to fill the view.
    cards_[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    grid_->addWidget(cards_[i], i / columns_, i % columns_);
  }
  // Every column of the grid is as wide as the others, also while a row has fewer cards.
  for (int c = 0; c < std::max(grid_->columnCount(), columns_); ++c) {
    // `QGridLayout` does not reduce its column count when items are removed. Going from 4 columns
    // to 3, column 3 gets stretch 0; otherwise it would keep claiming a share of the width.
    grid_->setColumnStretch(c, c < columns_ ? 1 : 0);
  }
}

// Cards are placed again only when the column count changes, not at every pixel of a resize. The
// overlay's count is fixed, so it is left out. The event is still passed on to the base class.
bool VoicesWorkspaceView::eventFilter(QObject* watched, QEvent* event) {
  // The page grid's columns follow the width of the visible area.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize &&
      !inputs_.embeddedInOverlay && pageGridColumnCount(scroll_->viewport()->width()) != columns_) {
    placeCards();
  }
  return WorkspacePage::eventFilter(watched, event);
}

// Compares just the three facts that change without a new voice list, and leaves a card alone when
// they are equal. The voice comes from the card itself, so changed voice data reaches a card
// through `rebuildGrid`, not here.
void VoicesWorkspaceView::updateCardFacts() {
  for (VoiceLibraryCard* card : cards_) {
    VoiceCardFacts facts = factsFor(card->facts().voice);
    if (facts.isSelected != card->facts().isSelected ||
        facts.isFavorite != card->facts().isFavorite ||
        facts.previewIcon != card->facts().previewIcon) {
      card->setFacts(std::move(facts));
    }
  }
}

// Gives null when no card on screen belongs to the id, for example after a filter has hidden the
// voice; callers must check.
VoiceLibraryCard* VoicesWorkspaceView::card(const QString& voiceID) const {
  for (VoiceLibraryCard* card : cards_) {
    if (card->facts().voice.id() == voiceID) return card;
  }
  return nullptr;
}

// What makes a voice eligible depends on the context: a voice swap needs a ready reference, the
// others need a voice usable for speech. An ineligible voice is ignored without a message.
void VoicesWorkspaceView::selectVoice(const VoiceAsset& voice) {
  const bool eligible = inputs_.overlaySelectionContext == VoiceLibrarySelectionContext::voiceSwap
                            ? voiceReferenceIsReady(voice)
                            : isUsableForSpeech(voice);
  if (!eligible) return;
  if (voice.sourceType() == core::VoiceSourceType::cloned &&
      environment_.defaults->boolValue(kCloneConfirmationKey)) {
    // The choice is not passed on yet. The sheet's confirm action commits it, and its cancel
    // action only clears this value.
    pendingUseCloned_ = voice;
    return syncSheets();
  }
  commitVoiceSelection(voice);
}

// Passes the choice to the one callback that belongs to the context; an unset callback means
// nothing happens.
void VoicesWorkspaceView::commitVoiceSelection(const VoiceAsset& voice) {
  switch (inputs_.overlaySelectionContext) {
    case VoiceLibrarySelectionContext::speech:
      if (inputs_.useVoiceInSpeech) inputs_.useVoiceInSpeech(voice.id(), false);
      return;
    case VoiceLibrarySelectionContext::speechRole:
      if (inputs_.selectVoiceForSpeechRole) inputs_.selectVoiceForSpeechRole(voice.id());
      return;
    case VoiceLibrarySelectionContext::voiceSwap:
      if (inputs_.selectVoiceForConversion) inputs_.selectVoiceForConversion(voice.id());
      return;
  }
}

// The card's icon is not changed here. It follows the playback signals connected in the
// constructor.
void VoicesWorkspaceView::togglePreview(const VoiceAsset& voice) {
  startDetached(voiceLibrary_.toggleVoiceAssetPreview(voice.id()));
}

// Works on the set decoded from the filters and writes the result to the settings only. The star
// changes when the settings report the key as changed.
void VoicesWorkspaceView::toggleFavorite(const QString& voiceID) {
  QSet<QString> ids =
      core::VoiceLibraryPreferences::decodeFavoriteVoiceIDs(filters_.favoriteVoiceIDsStorage);
  if (ids.contains(voiceID)) {
    ids.remove(voiceID);
  } else {
    ids.insert(voiceID);
  }
  // Written as text even when empty: the key stays.
  environment_.defaults->setValue(kFavoritesKey,
                                  core::VoiceLibraryPreferences::encodeFavoriteVoiceIDs(ids));
}

// Fills the draft before the sheet opens, since `syncSheets` hands it over. A missing gender or
// language becomes an empty string.
void VoicesWorkspaceView::beginEditing(const VoiceAsset& voice) {
  editingVoice_ = voice;
  draft_.name = voice.displayName();
  draft_.gender = voice.gender().value_or(QString());
  draft_.language = core::VoiceMetadata::displayLanguage(voice).value_or(QString());
  draft_.selectedTags = core::VoiceMetadata::effectiveStyleTags(voice);
  syncSheets();
}

void VoicesWorkspaceView::saveVoiceEdits(const VoiceAsset& voice) {
  // The task begins on a later turn of the event loop and reads the drafts then, not at the
  // click; a page closed before that leaves the drafts as they were at the click.
  QPointer<VoicesWorkspaceView> self(this);
  core::VoiceLibraryWorkspaceModel* model = &voiceLibrary_;
  QObject* context = model;
  // The timer's context is the model, not the page, so closing the page does not cancel the save.
  // The id and the draft are captured by value for the same reason.
  QTimer::singleShot(0, context, [self, model, id = voice.id(), clicked = draft_] {
    // Everything the coroutine needs comes in as a parameter, because parameters are copied into
    // its frame. The lambda object itself is gone once the first suspension returns, so captures
    // would dangle after the `co_await`.
    [](QPointer<VoicesWorkspaceView> page, core::VoiceLibraryWorkspaceModel* library,
       QString voiceID, VoiceEditDraft draft) -> QCoro::Task<void> {
      if (page) draft = page->draft_;
      std::optional<QString> language;
      // An empty draft language is passed on as no value rather than as an empty string.
      if (!draft.language.isEmpty()) language = draft.language;
      // Awaited by name: GCC 12 destroys the temporaries of an awaiting expression twice (here
      // the conditional's), which releases shared text once too often.
      QCoro::Task<void> update = library->updateVoiceAsset(voiceID, draft.name, draft.gender,
                                                           draft.selectedTags, language);
      co_await update;
      // The page can be destroyed while the update is awaited, so the pointer is tested again
      // before use. The sheet stays open until the update has finished.
      if (!page) co_return;
      page->editingVoice_.reset();
      page->syncSheets();
    }(self, model, id, clicked);
  });
}

void VoicesWorkspaceView::requestDelete(const VoiceAsset& voice) {
  pendingDelete_ = voice;
  syncSheets();
}

// The flag is cleared and the sheet closed first, so the sheet does not wait for the deletion
// task.
void VoicesWorkspaceView::confirmDelete(const QString& voiceID) {
  pendingDelete_.reset();
  syncSheets();
  startDetached(voiceLibrary_.deleteVoiceAsset(voiceID));
}

// Used by the bar's button; the empty state's button calls `clearFilters`, which goes through
// `clearAll` instead.
void VoicesWorkspaceView::resetFilterSelections() {
  filters_.resetMenus();
  filtersDidChange();
}

void VoicesWorkspaceView::clearFilters() {
  filters_.clearAll();
  filtersDidChange();
}

std::optional<QString> VoicesWorkspaceView::defaultOverlayLanguageFilter() {
  return voiceLibraryDefaultOverlayLanguageFilter(viewModel_, inputs_.overlaySelectionContext);
}

// Sets the filters only; the caller must rebuild afterwards, as `showEvent` does with
// `storeFresh`. A voice swap gets no default language and so starts at "All", as does a context
// for which no default is found.
void VoicesWorkspaceView::resetOverlayFilters() {
  filters_.searchText.clear();
  filters_.selectedGenderFilter = QStringLiteral("All");
  filters_.selectedStyleTagFilter = QStringLiteral("All");
  filters_.libraryFavoritesOnly = false;
  std::optional<QString> language;
  if (inputs_.overlaySelectionContext != VoiceLibrarySelectionContext::voiceSwap) {
    language = defaultOverlayLanguageFilter();
  }
  filters_.selectedLanguageFilter = language.value_or(QStringLiteral("All"));
}

void VoicesWorkspaceView::showNewVoiceChooser(bool showing) {
  showingNewVoiceChooser_ = showing;
  syncSheets();
}

void VoicesWorkspaceView::showFactoryVoiceStudio(bool showing) {
  showingFactoryVoiceStudio_ = showing;
  syncSheets();
}

// The members are cleared before the dialog is hidden, so anything that runs because of the hiding
// finds no sheet recorded.
void VoicesWorkspaceView::closeSheet() {
  if (!sheet_) return;
  sheet_->disconnect(this);
  QDialog* sheet = sheet_;
  sheet_ = nullptr;
  sheetKind_.clear();
  sheet->hide();
  // Deferred because the sheet is often closed from one of its own callbacks. Their captures, such
  // as the id passed to `confirmDelete`, must stay valid until the callback returns.
  sheet->deleteLater();
}

// Brings the open dialog in line with the flags. Callbacks clear their own flag and call this
// again, so a lower-ranked request waits its turn: with both an edit and the chooser set, the edit
// shows first and the chooser opens once the edit is cleared.
void VoicesWorkspaceView::syncSheets() {
  // One sheet at a time, in the page's order of precedence.
  QString wanted;
  if (editingVoice_) {
    wanted = QStringLiteral("edit");
  } else if (pendingDelete_) {
    wanted = QStringLiteral("delete");
  } else if (pendingUseCloned_) {
    wanted = QStringLiteral("useCloned");
  } else if (showingNewVoiceChooser_) {
    wanted = QStringLiteral("newVoice");
  } else if (showingFactoryVoiceStudio_) {
    wanted = QStringLiteral("factoryStudio");
  }
  // Makes repeated calls harmless: the wanted kind being open already, or nothing wanted and
  // nothing recorded, changes nothing. A recorded kind without a sheet is built again.
  if (wanted == sheetKind_ && (sheet_ || wanted.isEmpty())) return;
  closeSheet();
  if (wanted.isEmpty()) return;
  QDialog* sheet = nullptr;
  if (wanted == QLatin1String("edit")) {
    const VoiceAsset voice = *editingVoice_;
    sheet = new VoicesWorkspaceEditVoiceSheet(
        draft_, {QStringLiteral("Female"), QStringLiteral("Male")}, editLanguageOptions(),
        [this] {
          editingVoice_.reset();
          syncSheets();
        },
        [this, voice] { saveVoiceEdits(voice); }, this);
  } else if (wanted == QLatin1String("delete")) {
    // Copied out, because `confirmDelete` resets `pendingDelete_` before it uses the id.
    const QString id = pendingDelete_->id();
    sheet = new VoicesWorkspaceDeleteVoiceSheet(
        pendingDelete_->displayName(),
        [this] {
          pendingDelete_.reset();
          syncSheets();
        },
        [this, id] { confirmDelete(id); }, this);
  } else if (wanted == QLatin1String("useCloned")) {
    // The copy is needed: the confirm action resets `pendingUseCloned_` before it commits the
    // voice.
    const VoiceAsset voice = *pendingUseCloned_;
    const VoiceLibrarySelectionContext context = inputs_.overlaySelectionContext;
    sheet = new VoicesWorkspaceUseClonedVoiceSheet(
        useClonedVoiceMessage(context, voice.displayName()), useClonedVoiceConfirmTitle(context),
        [this] {
          pendingUseCloned_.reset();
          syncSheets();
        },
        [this, voice] {
          // The sheet is closed before the choice is passed on, so the callback that receives the
          // voice does not run with the confirmation still open.
          pendingUseCloned_.reset();
          syncSheets();
          commitVoiceSelection(voice);
        },
        this);
  } else if (wanted == QLatin1String("newVoice")) {
    auto* dialog = new VoiceSheet(
        [this] {
          showingNewVoiceChooser_ = false;
          syncSheets();
        },
        this);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NewVoiceChooserOverlay({[this] {
                                                    showingNewVoiceChooser_ = false;
                                                    syncSheets();
                                                  },
                                                  inputs_.openVoiceDesign, inputs_.openVoiceClone},
                                                 dialog));
    sheet = dialog;
  } else {
    auto* dialog = new VoiceSheet(
        [this] {
          showingFactoryVoiceStudio_ = false;
          syncSheets();
        },
        this);
    dialog->setFixedSize(980, 720);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 18, 20, 12);
    header->setSpacing(10);
    auto* title = plainTextLabel(
        localizedString(QStringLiteral("shell.module.factory_studio.title")), dialog, false);
    title->setObjectName(QStringLiteral("factoryStudioTitle"));
    // The platform has no rounded design of the system font: the title keeps the system design.
    title->setFont(kitFont(title->font(), 18, QFont::Bold));
    // The title's first baseline lines up with the control's bottom (a control without text
    // has its bottom as baseline): both sit at the row's bottom, the control raised by the
    // title's descent.
    header->addWidget(title, 0, Qt::AlignBottom);
    // The spacer keeps the row's 10 on both sides of it: a spacer takes no spacing of its own.
    header->addStretch(1);
    header->addSpacing(10);
    auto* closeColumn = new QVBoxLayout();
    closeColumn->setContentsMargins(0, 0, 0, QFontMetrics(title->font()).descent());
    closeColumn->addWidget(new AppModalDismissControl([dialog] { dialog->reject(); }, dialog));
    header->addLayout(closeColumn);
    header->setAlignment(closeColumn, Qt::AlignBottom);
    layout->addLayout(header);
    layout->addWidget(hairlineRule(dialog, RuleTone::faintInk, QStringLiteral("factoryStudioRule")));
    // The studio is given the same playback session as the page, so playback there also reaches
    // the card handlers.
    auto* studio = new FactoryVoiceStudioView(viewModel_, voiceLibrary_.playbackSession(), dialog);
    studio->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(studio, 1);
    sheet = dialog;
  }
  // Recorded before `open`, so a `syncSheets` call made while the dialog is opening finds it and
  // does not build a second one.
  sheet_ = sheet;
  sheetKind_ = wanted;
  // `open` returns at once instead of waiting for an answer, which is why each outcome is handled
  // in a callback.
  sheet->open();
}

}  // namespace ondara::app
