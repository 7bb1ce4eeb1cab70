// The voice library page, its overlay, the sheets and the your-voices section, offscreen over
// the scripted view model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <optional>

#include "app/shell/modal_state.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/checked_menu_entry.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/deferred_hover_state.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_common/voice_language.hpp"
#include "app/voice_library/empty_state_panels.hpp"
#include "app/voice_library/voice_library_cards.hpp"
#include "app/voice_library/voice_library_overlay.hpp"
#include "app/voice_library/voice_sheets.hpp"
#include "app/voice_library/voices_workspace_controls_bar.hpp"
#include "app/voice_library/voices_workspace_view.hpp"
#include "app/voice_library/your_voices_sidebar_section.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/settings/user_defaults.hpp"
#include "core/viewmodel/playback_models.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_stream.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using core::VoiceAsset;
using core::VoiceSourceType;
using core::test::managedVoice;
using core::test::presetVoice;

// The settings key holding the favourite ids as one string, an id on each line. The tests seed and
// read the defaults through it directly, so it has to be the key the page itself binds to; with
// another spelling a seeded favourite would not reach the cards.
const QString kFavorites = QStringLiteral("voiceLibrary.favoriteVoiceIDs");

// The entry a menu row draws itself with, if it is one.
const CheckedMenuEntry* menuEntry(QAction& row) {
  // Both casts give null for a row of another kind, so a plain text action and a widget action
  // with a different default widget look the same to the caller. The tests assert on the result
  // before they use it.
  auto* item = qobject_cast<QWidgetAction*>(&row);
  return item ? dynamic_cast<const CheckedMenuEntry*>(item->defaultWidget()) : nullptr;
}

// One voice of each source. The order is part of the contract: the tests take the designed voice
// as first() or [0], the clone as [1] and the preset as [2], so a new sample belongs at the end
// and also changes the counts of 3 checked below.
QList<VoiceAsset> sampleVoices() {
  VoiceAsset designed = managedVoice(QStringLiteral("designed-1"), VoiceSourceType::designed,
                                     QStringLiteral("English"));
  designed = core::test::edited(designed, [&](core::test::VoiceFields& f) {
    f.displayName = QStringLiteral("Aurora");
    f.styleTags = {QStringLiteral("Warm"), QStringLiteral("Narration")};
    // Given in lower case on purpose: the card later shows "English • Female" and the edit draft
    // holds "Female", so the canonical spelling comes from the voice and not from this text.
    f.gender = QStringLiteral("female");
    f.summary = QStringLiteral("A warm storyteller.");
  });
  VoiceAsset cloned =
      managedVoice(QStringLiteral("clone-1"), VoiceSourceType::cloned, QStringLiteral("English"));
  // Ben gets a name and a gender here but no tags or summary, which leaves Aurora as the sample
  // that has something to show in those places.
  cloned = core::test::edited(cloned, [&](core::test::VoiceFields& f) {
    f.displayName = QStringLiteral("Ben");
    f.gender = QStringLiteral("male");
  });
  VoiceAsset preset = presetVoice(QStringLiteral("preset-1"), {QStringLiteral("kokoro")},
                                  QStringLiteral("af_heart"), QStringLiteral("en"));
  preset = core::test::edited(
      preset, [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Heart"); });
  return {designed, cloned, preset};
}

// The sample voices are in the view model before a test body runs, so a page built there has its
// cards without another publish. Tests that need other voices call setVoices, before or after
// building the page.
class VoiceLibraryView : public testing::Test {
 protected:
  void SetUp() override { setVoices(sampleVoices()); }

  // Copies the current state, replaces the voices and publishes the whole state again, so models
  // or progress set earlier in a test survive. An active page has taken the change over when this
  // returns; an inactive one waits for setActive(true).
  void setVoices(QList<VoiceAsset> voices) {
    core::SidecarDisplayState state = fixture_.viewModel().state();
    state.voiceAssets = std::move(voices);
    fixture_.viewModel().setState(std::move(state));
  }

  // Passes pointers to the fixture's clock and defaults, so hover timing follows fixture_.advance
  // and settings are those a test wrote to the fixture. The views must not outlive the fixture; as
  // locals of a test body they are gone before it.
  VoiceScreenEnvironment environment() { return {&fixture_.clock(), &fixture_.defaults()}; }

  // Builds the page at a fixed size and activates it, since an inactive page builds no render
  // state and would have no current cards. It is not shown: a test that depends on visibility,
  // exposure or final geometry calls show() itself.
  std::unique_ptr<VoicesWorkspaceView> page(VoiceLibraryPageInputs inputs = {}) {
    auto view = std::make_unique<VoicesWorkspaceView>(fixture_.viewModel(), std::move(inputs),
                                                      environment());
    view->resize(1100, 800);
    view->setActive(true);
    return view;
  }

  test::UiFixture fixture_;
};

// Checks the chain from published voice to card facts: three voices give three cards of the full
// kind, and Aurora's language and gender are joined into one line while her summary passes through
// unchanged.
TEST_F(VoiceLibraryView, PageShowsFullCardsWithTheirFacts) {
  auto view = page();
  view->show();
  ASSERT_EQ(view->cards().size(), 3);
  for (VoiceLibraryCard* card : view->cards()) {
    EXPECT_EQ(card->kind(), VoiceLibraryCard::Kind::full);
  }
  VoiceLibraryCard* aurora = view->card(QStringLiteral("designed-1"));
  ASSERT_NE(aurora, nullptr);
  EXPECT_EQ(aurora->facts().language, QStringLiteral("English • Female"));
  EXPECT_EQ(aurora->facts().summary, QStringLiteral("A warm storyteller."));
  // At the 1100 width set by page() at least two cards fit side by side. The exact number is left
  // open, so card widths may change without breaking this.
  EXPECT_GE(view->gridColumnCount(), 2);
  test::keepPicture(*view, QStringLiteral("voices_page_offscreen.png"));
}

// A row of tags wider than its room shortens the chips' texts with an ellipsis, inside the row.
TEST(VoiceLibraryTagRow, ChipsShortenTheirTextsToFit) {
  FlowTagLayout row({QStringLiteral("An Unusually Long Style Tag"),
                     QStringLiteral("Another Rather Long Style Tag")},
                    FlowTagLayout::ChipSize::regular, 8);
  // 150 is too narrow for the two texts together, which forces the shortening, while the height
  // stays the one the row asks for at its natural size.
  row.resize(150, row.sizeHint().height());
  row.show();
  // The layout runs from posted events after show(), so the chips have their final widths and
  // shortened texts only once these are delivered.
  core::test::drainEvents();
  const auto chips = row.findChildren<ElidingLabel*>(QStringLiteral("tagChip"));
  // Both chips must still be there: the row makes room by cutting the texts, not by dropping a
  // chip.
  ASSERT_EQ(chips.size(), 2);
  for (ElidingLabel* chip : chips) {
    EXPECT_TRUE(chip->isElided()) << chip->text().toStdString();
    EXPECT_TRUE(chip->shownText().endsWith(QStringLiteral("\u2026")));
    // QRect::right() is the last column inside the rectangle, so in a row 150 wide a chip that
    // ends flush with the edge reports 149 and passes.
    EXPECT_LE(chip->geometry().right(), row.width());
  }
  test::keepPicture(row, QStringLiteral("voice_tag_row_cut.png"));
}

TEST_F(VoiceLibraryView, HoverClusterFollowsTheSourceOfTheVoice) {
  auto view = page();
  view->show();
  VoiceLibraryCard* preset = view->card(QStringLiteral("preset-1"));
  VoiceLibraryCard* designed = view->card(QStringLiteral("designed-1"));
  ASSERT_TRUE(preset && designed);
  EXPECT_FALSE(preset->isClusterVisible());
  // A hover start goes through the fixture's clock, so the clock is advanced, even by zero, before
  // the cluster is read. The end of a hover, further down, shows at once and needs no advance.
  preset->hoverState().updateHover(true, 0);
  fixture_.advance(std::chrono::milliseconds(0));
  EXPECT_TRUE(preset->isClusterVisible());
  // A preset can be neither edited nor deleted, and its card has no such buttons at all: the
  // lookup gives null rather than a hidden or disabled button.
  EXPECT_EQ(preset->clusterButton(QStringLiteral("edit")), nullptr);
  EXPECT_EQ(preset->clusterButton(QStringLiteral("delete")), nullptr);
  // The designed card has not been hovered yet, so this also shows that a cluster's buttons can be
  // looked up while the cluster is out of sight.
  EXPECT_NE(designed->clusterButton(QStringLiteral("edit")), nullptr);
  EXPECT_NE(designed->clusterButton(QStringLiteral("delete")), nullptr);
  preset->hoverState().updateHover(false, 0);
  EXPECT_FALSE(preset->isClusterVisible());
  // Every cluster button is a 28-point circle, also under a fuller first row.
  designed->hoverState().updateHover(true, 0);
  fixture_.advance(std::chrono::milliseconds(0));
  ASSERT_TRUE(designed->isClusterVisible());
  for (const char* name : {"favorite", "edit", "delete"}) {
    SymbolButton* button = designed->clusterButton(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->size(), QSize(28, 28)) << name;
  }
  designed->hoverState().updateHover(false, 0);
}

// The cluster sits 12 in from the top and the trailing edge, the left one under right-to-left.
TEST_F(VoiceLibraryView, HoverClusterSitsAtTheTrailingCorner) {
  // Each direction gets a page of its own, with the direction set before show(), so the first
  // layout already runs in that direction and nothing is left over from the other.
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    auto view = page();
    view->setLayoutDirection(direction);
    view->show();
    VoiceLibraryCard* card = view->card(QStringLiteral("designed-1"));
    ASSERT_NE(card, nullptr);
    card->hoverState().updateHover(true, 0);
    fixture_.advance(std::chrono::milliseconds(0));
    // Growing the card by one pixel sends it a resize, so the position read below comes from a
    // placement at the present width and not from the one made when the cluster appeared.
    card->resize(card->size() + QSize(1, 0));
    QWidget* cluster = card->findChild<QWidget*>(QStringLiteral("hoverCluster"));
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(cluster->y(), 12);
    if (direction == Qt::LeftToRight) {
      // right() is one less than the edge, hence the extra 1. In a card 300 wide, a cluster ending
      // 12 before the edge has right() 287, and 300 - 287 - 1 gives 12.
      EXPECT_EQ(card->width() - cluster->geometry().right() - 1, 12);
    } else {
      EXPECT_EQ(cluster->x(), 12);
    }
    card->hoverState().updateHover(false, 0);
  }
}

// Sends a press and a release straight to the widget, without the window choosing a target first,
// so the widget's own handling decides whether the point counts. The release reports no button
// still held, as a real one does. A press the widget ignores goes on to its parent, so a button
// that let one through would also trigger the card.
void clickAt(QWidget& widget, QPoint at) {
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
  }
}

// A click on the compact card's body selects its voice; a click on a cluster button runs only
// that button's action; the rounded rectangle is the hit shape, so its cut corners miss.
TEST_F(VoiceLibraryView, CompactCardClicksRunTheirOwnActions) {
  struct Case {
    const char* where;
    const char* expected;
  };
  // Each case builds its own card, so neither the hover nor a recorded action carries over from
  // the case before.
  for (const Case& c : {Case{"body", "select"}, Case{"favorite", "favorite"},
                        Case{"corner", ""}, Case{"edgeMiddle", "select"}}) {
    // The actions append to one string instead of setting it, so a click that runs two of them
    // shows up: a favourite press that also selected the voice would read as both words joined and
    // fail.
    QString ran;
    VoiceCardActions actions;
    actions.onSelect = [&ran] { ran += QStringLiteral("select"); };
    actions.onPreview = [&ran] { ran += QStringLiteral("preview"); };
    actions.onToggleFavorite = [&ran] { ran += QStringLiteral("favorite"); };
    actions.onEdit = [&ran] { ran += QStringLiteral("edit"); };
    actions.onDelete = [&ran] { ran += QStringLiteral("delete"); };
    VoiceCardFacts facts{.voice = sampleVoices().first()};
    facts.canPreviewVoice = true;
    VoiceLibraryCard card(VoiceLibraryCard::Kind::compact, facts, std::move(actions),
                          fixture_.clock());
    card.resize(300, 120);
    card.show();
    // The hover is needed for the favourite case, where the cluster must be up. The body and edge
    // cases keep it too, so they check that a card with its cluster showing can still be selected.
    card.hoverState().updateHover(true, 0);
    fixture_.advance(std::chrono::milliseconds(0));
    const QString where = QString::fromLatin1(c.where);
    if (where == QLatin1String("favorite")) {
      SymbolButton* button = card.clusterButton(where);
      ASSERT_NE(button, nullptr);
      clickAt(*button, button->rect().center());
    } else if (where == QLatin1String("corner")) {
      // (2, 1) is inside the card's rectangle but in the corner the rounded shape cuts off. The
      // edge case below uses the same x at half height, (2, 60) for a height of 120, where the
      // shape reaches the edge, so the two differ by the shape alone.
      clickAt(card, QPoint(2, 1));
    } else if (where == QLatin1String("edgeMiddle")) {
      clickAt(card, QPoint(2, card.height() / 2));
    } else {
      // In the 300 by 120 card this is (100, 112), low in its left half and away from the cluster.
      clickAt(card, QPoint(card.width() / 3, card.height() - 8));
    }
    EXPECT_EQ(ran, QString::fromLatin1(c.expected)) << c.where;
  }
}

TEST_F(VoiceLibraryView, FavouritesAreStoredSortedAndTheLastRemovalKeepsTheKey) {
  // The stored text is read leniently: lines are split, blanks and carriage returns trimmed and
  // empty lines dropped, so this untidy value stands for the one id clone-1.
  fixture_.defaults().setValue(kFavorites, QStringLiteral("\r\n clone-1 \r\n\r\n"));
  auto view = page();
  EXPECT_TRUE(view->card(QStringLiteral("clone-1"))->facts().isFavorite);
  // Toggling writes the whole set back in tidy form, sorted and joined with a single newline.
  // clone-1 sorts before designed-1, and the blanks and carriage returns that were seeded are
  // gone.
  view->toggleFavorite(QStringLiteral("designed-1"));
  EXPECT_EQ(fixture_.defaults().value(kFavorites).toString(),
            QStringLiteral("clone-1\ndesigned-1"));
  EXPECT_TRUE(view->card(QStringLiteral("designed-1"))->facts().isFavorite);
  view->toggleFavorite(QStringLiteral("designed-1"));
  view->toggleFavorite(QStringLiteral("clone-1"));
  // Taking the last favourite off stores an empty list under the key instead of removing the key,
  // so a later reader can tell a cleared list from one that was not set.
  EXPECT_TRUE(fixture_.defaults().contains(kFavorites));
  EXPECT_EQ(fixture_.defaults().value(kFavorites).toString(), QString());
  // A second page bound to the same key sees the change at once.
  auto other = page();
  view->toggleFavorite(QStringLiteral("preset-1"));
  // This page was built before the toggle and is not told about it by the test. It learns of the
  // change through the shared stored key, which is how two open pages stay in step.
  EXPECT_TRUE(other->card(QStringLiteral("preset-1"))->facts().isFavorite);
}

TEST_F(VoiceLibraryView, ClearFiltersButtonOnlyForTheFourMenus) {
  VoiceLibraryPageInputs inputs;
  // One create action is enough for the new-voice button. It is there to show that the bar is
  // built and that a missing clear-filters button is down to the filters.
  inputs.openVoiceClone = [] {};
  auto view = page(std::move(inputs));
  auto& bar = view->controlsBar();
  EXPECT_EQ(bar.clearFiltersButton(), nullptr);
  EXPECT_NE(bar.newVoiceButton(), nullptr);
  // "Au" matches Aurora alone, so the list shrinks to one card while the bar still offers no clear
  // button: a search does not count as a filter menu being set.
  view->mutableFilters().searchText = QStringLiteral("Au");
  view->mutableFilters().libraryFavoritesOnly = false;
  // Writing through mutableFilters() changes the values, and filtersDidChange() then brings the
  // cards and the bar in line with them. The tests make this call after each batch of writes to a
  // page that is already up.
  view->filtersDidChange();
  EXPECT_EQ(bar.clearFiltersButton(), nullptr);
  ASSERT_EQ(view->cards().size(), 1);
  view->mutableFilters().selectedSourceFilter = QStringLiteral("Designed");
  view->filtersDidChange();
  ASSERT_NE(bar.clearFiltersButton(), nullptr);
  // The press takes the button out of the bar, so its pointer must not be kept across the click;
  // the checks below ask the bar again.
  bar.clearFiltersButton()->click();
  EXPECT_EQ(view->filters().selectedSourceFilter, QStringLiteral("All"));
  EXPECT_EQ(view->filters().searchText, QStringLiteral("Au"));
  EXPECT_EQ(bar.clearFiltersButton(), nullptr);

  // Each of the four alone shows it, whatever the favourites switch and the order are; the press
  // sets all four back and keeps the search, the switch and the order.
  const struct {
    const char* name;
    // A pointer to member lets one loop set, reset and check four different fields. In
    // filters.*menu.field the dot binds first, so menu.field is read from the row and then applied
    // to the filters.
    QString VoiceLibraryFilters::*field;
    QString value;
  } menus[] = {
      {"source", &VoiceLibraryFilters::selectedSourceFilter, QStringLiteral("Cloned")},
      {"language", &VoiceLibraryFilters::selectedLanguageFilter, QStringLiteral("English")},
      {"gender", &VoiceLibraryFilters::selectedGenderFilter, QStringLiteral("male")},
      {"style tag", &VoiceLibraryFilters::selectedStyleTagFilter, QStringLiteral("Warm")},
  };
  // From here the favourites switch, the alphabetical order and the search "Au" left from above
  // are all away from their defaults, and still the clear button must not appear until one of the
  // four menus is set.
  view->mutableFilters().libraryFavoritesOnly = true;
  view->mutableFilters().selectedSortOption = core::VoiceLibrarySortOption::alphabetical;
  view->filtersDidChange();
  EXPECT_EQ(bar.clearFiltersButton(), nullptr);
  for (const auto& menu : menus) {
    SCOPED_TRACE(menu.name);
    view->mutableFilters().*menu.field = menu.value;
    view->filtersDidChange();
    EXPECT_NE(bar.clearFiltersButton(), nullptr);
    view->mutableFilters().*menu.field = QStringLiteral("All");
    view->filtersDidChange();
    EXPECT_EQ(bar.clearFiltersButton(), nullptr);
  }
  // All four are set together, so the single press below has to put back each of them and not just
  // the one changed last.
  for (const auto& menu : menus) view->mutableFilters().*menu.field = menu.value;
  view->filtersDidChange();
  ASSERT_NE(bar.clearFiltersButton(), nullptr);
  bar.clearFiltersButton()->click();
  for (const auto& menu : menus) {
    EXPECT_EQ(view->filters().*menu.field, QStringLiteral("All")) << menu.name;
  }
  EXPECT_EQ(view->filters().searchText, QStringLiteral("Au"));
  EXPECT_TRUE(view->filters().libraryFavoritesOnly);
  EXPECT_EQ(view->filters().selectedSortOption, core::VoiceLibrarySortOption::alphabetical);
  EXPECT_EQ(bar.clearFiltersButton(), nullptr);
}

// The view model publishes many times a second while a model downloads or speech generates: an
// open filter menu stays open with its rows, and the buttons stay the ones the pointer is on.
TEST_F(VoiceLibraryView, ControlsBarKeepsItsMenusAndButtonsThroughOtherChanges) {
  VoiceLibraryPageInputs inputs;
  // The clone action puts the new-voice button in the bar, so the bar's second removable button
  // can be watched through the updates too.
  inputs.openVoiceClone = [] {};
  auto view = page(std::move(inputs));
  view->show();
  auto& bar = view->controlsBar();
  // One filter away from "All" puts the clear-filters button in the bar; without it there would be
  // nothing for the first guarded pointer to follow.
  view->mutableFilters().selectedGenderFilter = QStringLiteral("female");
  view->filtersDidChange();
  // The guarded pointers turn null when their object is deleted. A raw pointer could compare equal
  // to a new button that happened to get the old address and so hide a rebuild.
  QPointer<SymbolButton> clear = bar.clearFiltersButton();
  QPointer<SymbolButton> newVoice = bar.newVoiceButton();
  ASSERT_TRUE(clear && newVoice);
  QMenu* source = bar.menu(QStringLiteral("sourceMenu")).menu();
  QMenu* sort = bar.menu(QStringLiteral("sortMenu")).menu();
  // The lists hold action pointers, so comparing them later checks that the very same rows are
  // there in the same order, which is stricter than rows with the same titles.
  const QList<QAction*> sourceRows = source->actions();
  const QList<QAction*> sortRows = sort->actions();
  ASSERT_FALSE(sourceRows.isEmpty());
  source->popup(bar.mapToGlobal(QPoint(0, bar.height())));
  core::test::drainEvents();
  ASSERT_TRUE(source->isVisible());
  // Progress goes 0.25, 0.5, 0.75, so each round publishes a state that really differs from the
  // last, in a field that has nothing to do with the bar. Events are drained each time, so a
  // rebuild that was merely posted would also be caught.
  for (int tick = 1; tick <= 3; ++tick) {
    core::SidecarDisplayState other = fixture_.viewModel().state();
    other.speechSegmentsJobProgress = 0.25 * tick;
    fixture_.viewModel().setState(other);
    core::test::drainEvents();
  }
  EXPECT_TRUE(source->isVisible());
  EXPECT_EQ(source->actions(), sourceRows);
  EXPECT_EQ(sort->actions(), sortRows);
  EXPECT_EQ(bar.clearFiltersButton(), clear.data());
  EXPECT_EQ(bar.newVoiceButton(), newVoice.data());
  // The first menu is closed before the next is opened, so the wait below concerns the sort menu
  // alone.
  source->hide();
  // A new sort marks its row on the same rows: only the current one draws the check mark, at
  // the row's trailing end, and no row is a check box.
  sort->popup(bar.mapToGlobal(QPoint(0, bar.height())));
  ASSERT_TRUE(QTest::qWaitFor([sort] { return sort->isVisible(); }, 5000));
  // Empty until the first marked row has been measured. The alphabetical round stores its mark's
  // right edge and the recent round must find the same one, though the two titles differ in
  // length.
  std::optional<int> markRight;
  for (const auto option :
       {core::VoiceLibrarySortOption::alphabetical, core::VoiceLibrarySortOption::recent}) {
    SCOPED_TRACE(core::rawValue(option).toStdString());
    view->mutableFilters().selectedSortOption = option;
    view->filtersDidChange();
    EXPECT_EQ(sort->actions(), sortRows);
    for (QAction* row : sortRows) {
      SCOPED_TRACE(row->text().toStdString());
      // A row carries the raw value of its sort option as data, so the current row is recognised
      // without depending on translated titles.
      const bool current = row->data().toString() == core::rawValue(option);
      EXPECT_FALSE(row->isCheckable());
      // U+2713 is the check mark character. The entry draws the mark itself, so it must not appear
      // in the row's text, and the action must not be checkable or the menu style could add an
      // indicator of its own.
      EXPECT_FALSE(row->text().contains(QChar(0x2713)));
      const CheckedMenuEntry* entry = menuEntry(*row);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->isChecked(), current);
      EXPECT_EQ(entry->markWeight(), QFont::Normal);
      if (!current) continue;
      // Titles of other lengths, one mark column near the row's end.
      const QRect mark = entry->markRect();
      EXPECT_GT(mark.left(), entry->titleRect().right());
      // The mark must end in the last quarter of the row: in an entry 200 wide, past 150. Together
      // with the check above it lies behind the title and near the row's end.
      EXPECT_GT(mark.right(), entry->width() * 3 / 4);
      if (markRight) {
        EXPECT_EQ(mark.right(), *markRight);
      }
      markRight = mark.right();
    }
  }
  sort->hide();
}

// The bar's rounded buttons take presses on their shapes only: one in a corner the shape cuts
// off, or in the room above the new-voice capsule, does nothing; one inside runs the button.
TEST_F(VoiceLibraryView, ControlsBarButtonsArePressedOnTheirShapeOnly) {
  VoiceLibraryPageInputs inputs;
  inputs.openVoiceClone = [] {};
  auto view = page(std::move(inputs));
  view->show();
  auto& bar = view->controlsBar();
  view->mutableFilters().selectedGenderFilter = QStringLiteral("female");
  view->filtersDidChange();
  // Lets the bar lay itself out before the table is filled, because one of the points below is
  // worked out from the new-voice button's width.
  fixture_.spin();
  const struct {
    const char* name;
    // Guarded, since a press can remove the button it hits. The clear-filters button disappears
    // with its own press and therefore comes last in the table.
    QPointer<QAbstractButton> button;
    QPoint outside;
  } cases[] = {
      {"favourites toggle", &bar.favoritesToggle(), {1, 1}},
      {"new voice, corner", bar.newVoiceButton(), {2, 4}},
      {"new voice, room above", bar.newVoiceButton(), {bar.newVoiceButton()->width() / 2, 1}},
      {"clear filters", bar.clearFiltersButton(), {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's pointer is copied and checked before each click, so a press outside the shape
    // that wrongly removed the button stops the test instead of leading to a click on a deleted
    // object.
    const QPointer<QAbstractButton> button = c.button;
    ASSERT_TRUE(button);
    QSignalSpy presses(button.data(), &QAbstractButton::clicked);
    // The click goes straight to the button with a point inside its rectangle, so the button's own
    // hit test is what has to turn it down. The same spy then counts the press at the centre,
    // which proves it was listening.
    QTest::mouseClick(button, Qt::LeftButton, {}, c.outside);
    EXPECT_EQ(presses.size(), 0);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(presses.size(), 1);
    // Work the press left in the event queue, such as a rebuilt bar, finishes here before the next
    // button is pressed.
    fixture_.spin();
  }
}

// Each menu's label names the menu in the secondary style while its value is the neutral one and
// shows the value in ink once another is set; the language menu drops its globe for the flag and
// name. A value missing from the menu's list still titles the label, and no row is checked.
TEST_F(VoiceLibraryView, ControlsBarLabelsStandOutOnceAValueIsSet) {
  auto view = page();
  auto& bar = view->controlsBar();
  const QString secondary = styleSheetColor(tones::secondaryText(currentColorScheme()));
  const QString emphasised = styleSheetColor(withOpacity(currentInk(), 0.92));
  // The label's colour is checked by looking for its text in the style sheet. If the two colours
  // had the same text, each of those checks would pass whatever the label showed, so they must
  // differ first.
  ASSERT_NE(secondary, emphasised);
  using Sort = core::VoiceLibrarySortOption;
  const auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
  const struct {
    const char* menu;
    QString VoiceLibraryFilters::*field;  // null: the sort menu
    QString value;
    Sort sort;
    QString title;
    // Whether the label has an icon. It is false for a chosen language, where the flag is part of
    // the text and takes the globe's place.
    bool symbol;
    // Whether the label is drawn in ink rather than in the secondary colour, which is the case
    // once its value is not the neutral one: "All" for a filter, recommended for the sort.
    bool stands;
    // Whether the menu has a row for the value. It comes last with a default, so that just the two
    // rows with an unlisted value, "Neutral" and "Elvish", need to give it.
    bool listed = true;
  } cases[] = {
      {"sourceMenu", &VoiceLibraryFilters::selectedSourceFilter, QStringLiteral("All"),
       Sort::recommended, text("voices.filter.source"), true, false},
      {"sourceMenu", &VoiceLibraryFilters::selectedSourceFilter, QStringLiteral("Cloned"),
       Sort::recommended, text("voices.source.cloned"), true, true},
      {"genderMenu", &VoiceLibraryFilters::selectedGenderFilter, QStringLiteral("All"),
       Sort::recommended, text("voices.filter.gender"), true, false},
      {"genderMenu", &VoiceLibraryFilters::selectedGenderFilter, QStringLiteral("Male"),
       Sort::recommended, QStringLiteral("Male"), true, true},
      {"genderMenu", &VoiceLibraryFilters::selectedGenderFilter, QStringLiteral("Neutral"),
       Sort::recommended, QStringLiteral("Neutral"), true, true, false},
      {"styleTagMenu", &VoiceLibraryFilters::selectedStyleTagFilter, QStringLiteral("All"),
       Sort::recommended, text("voices.filter.tags"), true, false},
      {"styleTagMenu", &VoiceLibraryFilters::selectedStyleTagFilter, QStringLiteral("Warm"),
       Sort::recommended, QStringLiteral("Warm"), true, true},
      {"languageMenu", &VoiceLibraryFilters::selectedLanguageFilter, QStringLiteral("All"),
       Sort::recommended, text("voices.filter.all"), true, false},
      {"languageMenu", &VoiceLibraryFilters::selectedLanguageFilter, QStringLiteral("English"),
       Sort::recommended, languageFilterTitle(QStringLiteral("English")), false, true},
      {"languageMenu", &VoiceLibraryFilters::selectedLanguageFilter, QStringLiteral("Elvish"),
       Sort::recommended, languageFilterTitle(QStringLiteral("Elvish")), false, true, false},
      {"sortMenu", nullptr, QString(), Sort::recommended, text("voices.sort.recommended"), true,
       false},
      {"sortMenu", nullptr, QString(), Sort::alphabetical, text("voices.sort.alphabetical"), true,
       true},
      {"sortMenu", nullptr, QString(), Sort::recent, text("voices.sort.recent"), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.menu) + " " + c.value.toStdString() + " " +
                 core::rawValue(c.sort).toStdString());
    VoiceLibraryFilters& filters = view->mutableFilters();
    // Puts the filter menus back first, so the value under test is the one that stands out and a
    // value from the row before cannot colour another label. The sort is set outright in the next
    // line.
    filters.resetMenus();
    filters.selectedSortOption = c.sort;
    // The sort rows have no filter field; applying a null member pointer would be undefined
    // behaviour, so the test for null has to come first.
    if (c.field) filters.*c.field = c.value;
    view->filtersDidChange();
    QToolButton& menu = bar.menu(QString::fromLatin1(c.menu));
    // Makes sure the lookup by name returned the menu that was asked for, before its title and
    // colour are judged.
    ASSERT_EQ(menu.objectName(), QString::fromLatin1(c.menu));
    EXPECT_EQ(menu.text(), c.title);
    EXPECT_EQ(!menu.icon().isNull(), c.symbol);
    EXPECT_TRUE(menu.styleSheet().contains(c.stands ? emphasised : secondary))
        << menu.styleSheet().toStdString();
    // What the checked row must carry as data. For "Elvish" no row has it, so each entry must be
    // unchecked and anyChecked stays false, which is what listed = false expects, while the label
    // is still titled with the value.
    const QString current = c.field ? c.value : core::rawValue(c.sort);
    bool anyChecked = false;
    for (QAction* row : menu.menu()->actions()) {
      const CheckedMenuEntry* entry = menuEntry(*row);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->isChecked(), row->data().toString() == current) << row->text().toStdString();
      anyChecked = anyChecked || entry->isChecked();
    }
    EXPECT_EQ(anyChecked, c.listed);
  }
}

// The new-voice button is there only with an action to design or clone a voice (absent, not
// disabled, otherwise); the factory studio only outside the overlay and with the developer switch
// exactly "1".
TEST_F(VoiceLibraryView, ControlsBarCreateButtonsOnlyWhenTheirConditionsHold) {
  const struct {
    const char* name;
    bool design;
    bool clone;
    bool overlay;
    // The values "true" and "01" are in the table to show that the switch is compared as text:
    // neither counts as on, though both might be read as true by a looser test.
    const char* devTools;  // null: unset
    bool newVoice;
    bool factory;
  } cases[] = {
      {"page without actions", false, false, false, "1", false, true},
      {"page with design", true, false, false, nullptr, true, false},
      {"page with clone", false, true, false, "true", true, false},
      {"page with both", true, true, false, "01", true, false},
      {"overlay with clone", false, true, true, "1", true, false},
      {"overlay without actions", false, false, true, "1", false, false},
  };
  // The environment belongs to the whole test process, so the guard removes the variable however
  // this test ends; left set, it would put the factory button into the bars of later tests.
  const auto unset = qScopeGuard([] { qunsetenv("ONDARA_DEV_TOOLS"); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable is set or removed before the page is built, so that the bar is put together
    // under the value of this case and not under that of the previous one.
    if (c.devTools) {
      qputenv("ONDARA_DEV_TOOLS", c.devTools);
    } else {
      qunsetenv("ONDARA_DEV_TOOLS");
    }
    VoiceLibraryPageInputs inputs;
    inputs.embeddedInOverlay = c.overlay;
    // The actions are left empty unless the case asks for them. An empty function is what tells
    // the bar that the host cannot design or clone a voice.
    if (c.design) inputs.openVoiceDesign = [] {};
    if (c.clone) inputs.openVoiceClone = [] {};
    auto view = page(std::move(inputs));
    view->show();
    auto& bar = view->controlsBar();
    EXPECT_EQ(bar.newVoiceButton() != nullptr, c.newVoice);
    EXPECT_EQ(bar.factoryStudioButton() != nullptr, c.factory);
    // Searching by object name as well shows that the widget itself is missing, and not merely
    // that the accessor returns null while a hidden button still takes part in the layout.
    EXPECT_EQ(bar.findChild<QWidget*>(QStringLiteral("newVoice")) != nullptr, c.newVoice);
    EXPECT_EQ(bar.findChild<QWidget*>(QStringLiteral("factoryStudio")) != nullptr, c.factory);
  }
}

// In the overlay the clear-filters button is smaller, fainter and its hover lighter, and the
// search field 11 in from top and bottom; on the page they keep their own values.
TEST_F(VoiceLibraryView, ControlsBarTakesTheOverlaysValues) {
  const struct {
    bool overlay;
    double points;
    int horizontal;
    int vertical;
    double fill;
    double hoverOverlay;
    double hoverBorder;
    int searchVertical;
  } cases[] = {
      {false, 12, 12, 8, 0.04, 0.03, 0.1, 12},
      {true, 11, 8, 5, 0.03, 0.025, 0.08, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overlay ? "overlay" : "page");
    VoiceLibraryPageInputs inputs;
    inputs.embeddedInOverlay = c.overlay;
    auto view = page(std::move(inputs));
    view->show();
    // Setting one filter menu brings up the button to be measured. It is done after show(),
    // because showing the embedded form resets part of the filters.
    view->mutableFilters().selectedSourceFilter = QStringLiteral("Cloned");
    view->filtersDidChange();
    auto& bar = view->controlsBar();
    SymbolButton* clear = bar.clearFiltersButton();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->look().fontPoints, c.points);
    EXPECT_EQ(clear->look().horizontalInset, c.horizontal);
    EXPECT_EQ(clear->look().verticalInset, c.vertical);
    // The expected fill is worked out from the current ink, so the check is about the opacity,
    // 0.04 on the page and 0.03 in the overlay, in whichever appearance the test runs.
    EXPECT_EQ(clear->look().fill, withOpacity(currentInk(), c.fill));
    const auto* hover = clear->findChild<OndaraHoverEffect*>();
    ASSERT_NE(hover, nullptr);
    EXPECT_EQ(hover->style().overlayOpacity, c.hoverOverlay);
    EXPECT_EQ(hover->style().borderOpacity, c.hoverBorder);
    // The search field sits in a container whose layout holds the insets. The sides are 14 in both
    // forms; top and bottom alone differ, 12 on the page and 11 in the overlay.
    const QMargins search = bar.searchField().parentWidget()->layout()->contentsMargins();
    EXPECT_EQ(search, QMargins(14, c.searchVertical, 14, c.searchVertical));
  }
}

TEST_F(VoiceLibraryView, EmptyStateClearAlsoClearsSearchAndFavourites) {
  auto view = page();
  // Neither the search nor the favourites switch brings up the bar's own clear button, so when
  // they empty the list the panel's button is the way back, and it has to reset more than the four
  // menus.
  view->mutableFilters().searchText = QStringLiteral("nobody");
  view->mutableFilters().libraryFavoritesOnly = true;
  view->filtersDidChange();
  ASSERT_TRUE(view->cards().isEmpty());
  ASSERT_NE(view->emptyStatePanel(), nullptr);
  // The panel's buttons carry the key of their title as object name, which finds them in any
  // interface language.
  auto* clear =
      view->emptyStatePanel()->findChild<SymbolButton*>(QStringLiteral("voices.clear_filters"));
  ASSERT_NE(clear, nullptr);
  clear->click();
  EXPECT_TRUE(view->filters().searchText.isEmpty());
  EXPECT_FALSE(view->filters().libraryFavoritesOnly);
  // The cards come back without a call to filtersDidChange() here: the button's action applies the
  // reset itself.
  EXPECT_EQ(view->cards().size(), 3);
}

TEST_F(VoiceLibraryView, AnInactivePageRunsNoQuery) {
  auto view = page();
  // The count is kept as a starting point instead of being compared with a fixed number, so how
  // many builds the construction needs does not matter.
  const int builds = view->renderStateBuildCount();
  view->setActive(false);
  // Published while the page is inactive, so the list shrinks to Aurora without a build. The
  // change is not lost: activating the page costs exactly one build, and that one sees the single
  // voice.
  setVoices(sampleVoices().mid(0, 1));
  EXPECT_EQ(view->renderStateBuildCount(), builds);
  view->setActive(true);
  EXPECT_EQ(view->renderStateBuildCount(), builds + 1);
  EXPECT_EQ(view->cards().size(), 1);
  // Redraws for reasons outside the signature reuse the cache.
  fixture_.viewModel().setState(fixture_.viewModel().state());
  EXPECT_EQ(view->renderStateBuildCount(), builds + 1);
}

TEST_F(VoiceLibraryView, ANewSummaryReachesTheCard) {
  auto view = page();
  QList<VoiceAsset> voices = sampleVoices();
  voices[0] = core::test::edited(
      voices[0], [&](core::test::VoiceFields& f) { f.summary = QStringLiteral("Now brighter."); });
  // The voice keeps its id and differs in its summary alone. The page must therefore notice a
  // change of content and not just a change in which voices there are, or the card would go on
  // showing the old text.
  setVoices(voices);
  EXPECT_EQ(view->card(QStringLiteral("designed-1"))->facts().summary,
            QStringLiteral("Now brighter."));
}

// The cards are keyed by their voices: a voice added, a search keystroke or a new name keeps
// the card under the pointer, with its hover and its cluster, and its actions read the new facts.
TEST_F(VoiceLibraryView, AHoveredCardKeepsItsHoverWhileItsVoiceStays) {
  auto view = page();
  view->show();
  // The pointer is moved for real in this test, so the window has to be exposed before the move
  // can find the card.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  QPointer<VoiceLibraryCard> aurora = view->card(QStringLiteral("designed-1"));
  ASSERT_TRUE(aurora);
  // The card's centre is translated into the window's coordinates and the hover arises from that
  // move. No updateHover() call stands in for it, so replacing or moving the card would show as a
  // lost hover.
  QTest::mouseMove(view.get(), aurora->mapTo(view.get(), aurora->rect().center()));
  fixture_.advance(std::chrono::milliseconds(0));
  ASSERT_TRUE(aurora->hoverState().isActive());
  ASSERT_TRUE(aurora->isClusterVisible());
  QPointer<QWidget> cluster = aurora->findChild<QWidget*>(QStringLiteral("hoverCluster"));
  // Run after each step below. An ASSERT inside the lambda leaves the lambda alone, so a lost card
  // is reported with its step while the test body goes on; later uses of the card are guarded
  // again there.
  const auto stillHovered = [&](const char* step) {
    EXPECT_EQ(view->card(QStringLiteral("designed-1")), aurora.data()) << step;
    ASSERT_TRUE(aurora) << step;
    EXPECT_TRUE(aurora->hoverState().isActive()) << step;
    EXPECT_TRUE(aurora->isClusterVisible()) << step;
    EXPECT_TRUE(cluster && cluster->isVisible()) << step;
    // Shown, not fading in again.
    EXPECT_EQ(cluster ? cluster->graphicsEffect() : nullptr, nullptr) << step;
  };
  ASSERT_TRUE(cluster);
  // The first fade in ends before the voices change.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cluster->graphicsEffect() == nullptr; }, 2000));
  QList<VoiceAsset> voices = sampleVoices();
  // Cedar adds a fourth card, so the grid has to be arranged anew around the card that is being
  // hovered.
  VoiceAsset added = managedVoice(QStringLiteral("designed-2"), VoiceSourceType::designed,
                                  QStringLiteral("English"));
  added = core::test::edited(
      added, [&](core::test::VoiceFields& f) { f.displayName = QStringLiteral("Cedar"); });
  voices.push_back(added);
  setVoices(voices);
  core::test::drainEvents();
  ASSERT_EQ(view->cards().size(), 4);
  stillHovered("voice added");
  // "Aur" leaves Aurora as the single card. The others go while hers must stay the same object.
  view->mutableFilters().searchText = QStringLiteral("Aur");
  view->filtersDidChange();
  core::test::drainEvents();
  EXPECT_EQ(view->cards().size(), 1);
  stillHovered("search");
  // Same id, new name: the card has to take new facts instead of being replaced by a new card.
  voices[0] = core::test::edited(voices[0], [&](core::test::VoiceFields& f) {
    f.displayName = QStringLiteral("Aurora Borealis");
  });
  view->mutableFilters().searchText.clear();
  view->filtersDidChange();
  setVoices(voices);
  core::test::drainEvents();
  stillHovered("renamed");
  ASSERT_TRUE(aurora);
  EXPECT_EQ(aurora->findChild<ElidingLabel*>(QStringLiteral("voiceName"))->text(),
            QStringLiteral("Aurora Borealis"));
  // The edit action must look up the facts at the moment of the click. One that had kept the voice
  // from when the card was built would open the sheet with the old name "Aurora".
  SymbolButton* edit = aurora->clusterButton(QStringLiteral("edit"));
  ASSERT_NE(edit, nullptr);
  edit->click();
  ASSERT_TRUE(view->editingVoice().has_value());
  EXPECT_EQ(view->editingVoice()->displayName(), QStringLiteral("Aurora Borealis"));
  // Closes the sheet again, so that the page is not destroyed with an open dialog at the end of
  // the test.
  view->openSheet()->reject();
}

// Only a list taller than its view marks a scroll (the cards then hold back their hover
// controls); a list that shrinks to fit marks none.
TEST_F(VoiceLibraryView, OnlyAListTallerThanItsViewMarksAScroll) {
  // The scroll record is shared by the whole process. It is reset before and after the test, so a
  // scroll from an earlier test does not count here and the one made here does not hold back
  // hovers in later ones.
  auto& record = VoiceLibraryScrollRecord::shared();
  record.reset();
  QList<VoiceAsset> voices;
  // Thirty cards are more than the 800-high page can show, which gives the list a scroll range.
  for (int i = 0; i < 30; ++i) {
    VoiceAsset voice = managedVoice(QStringLiteral("designed-%1").arg(i), VoiceSourceType::designed,
                                    QStringLiteral("English"));
    voice = core::test::edited(voice, [&](core::test::VoiceFields& f) {
      f.displayName = QStringLiteral("Voice %1").arg(i);
    });
    voices.push_back(voice);
  }
  setVoices(voices);
  auto view = page();
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  core::test::drainEvents();
  QScrollBar* bar = view->scrollArea().verticalScrollBar();
  // The range must exceed 40, or the move by 40 below would be clamped and might not be a scroll
  // at all.
  ASSERT_GT(bar->maximum(), 40);

  // Building and showing the page may itself have moved the list. One second on the fixture's
  // clock is enough for such a mark to lapse, and the assertion confirms it before the real
  // scroll.
  fixture_.advance(std::chrono::seconds(1));
  ASSERT_FALSE(record.scrolledRecently(fixture_.clock().now()));
  bar->setValue(bar->value() + 40);
  EXPECT_TRUE(record.scrolledRecently(fixture_.clock().now())) << "long list scrolled";

  fixture_.advance(std::chrono::seconds(1));
  // Matches exactly one of the thirty: "Voice 17" and "Voice 27" do not contain the text "Voice
  // 7".
  view->mutableFilters().searchText = QStringLiteral("Voice 7");
  view->filtersDidChange();
  core::test::drainEvents();
  ASSERT_EQ(view->cards().size(), 1);
  EXPECT_EQ(bar->maximum(), 0);
  // With a maximum of 0 the bar clamps 40 back to 0, so its value does not change. The smaller
  // window then makes the area work out its range again, which must not count as a scroll either.
  bar->setValue(40);
  view->resize(view->size() - QSize(0, 100));
  core::test::drainEvents();
  EXPECT_FALSE(record.scrolledRecently(fixture_.clock().now())) << "short list";
  record.reset();
}

// A selected compact card's check mark gives way to the cluster with the same 0.15 s fade.
TEST_F(VoiceLibraryView, CompactCheckMarkFadesOutAsTheHoverBegins) {
  // A card on its own, without a page and without actions; the test is about drawing, so nothing
  // needs to be clicked.
  VoiceCardFacts facts{.voice = sampleVoices().first()};
  facts.isSelected = true;
  VoiceLibraryCard card(VoiceLibraryCard::Kind::compact, facts, {}, fixture_.clock());
  card.resize(300, 120);
  card.show();
  core::test::drainEvents();
  // A pointer an earlier case left where the card shows does not count.
  card.hoverState().updateHover(false, 0);
  // The check mark is recognised as the label that holds a picture, the card's other labels
  // holding text. If a second picture label were added to the card, the loop would take the last
  // one found.
  QLabel* mark = nullptr;
  for (QLabel* label : card.findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) mark = label;
  }
  ASSERT_NE(mark, nullptr);
  ASSERT_TRUE(card.isCheckmarkVisible());
  card.hoverState().updateHover(true, 0);
  fixture_.advance(std::chrono::milliseconds(0));
  // isCheckmarkVisible() reports what the card has decided, and the label's own visibility what is
  // still on screen. During the fade the two differ: already off, yet still drawn.
  EXPECT_FALSE(card.isCheckmarkVisible());
  // Still drawn, fading: it goes when the fade ends.
  EXPECT_TRUE(mark->isVisible());
  EXPECT_NE(mark->graphicsEffect(), nullptr);
  // The fade runs in real time and not on the fixture's clock, so the test waits in the event
  // loop, with room far beyond the 0.15 s.
  EXPECT_TRUE(QTest::qWaitFor([&] { return mark->isHidden(); }, 2000));
  // Back when the hover ends.
  card.hoverState().updateHover(false, 0);
  EXPECT_TRUE(card.isCheckmarkVisible());
}

TEST_F(VoiceLibraryView, ClonedVoiceAsksFirstThenCommitsInItsContext) {
  QStringList chosen;
  VoiceLibraryPageInputs inputs;
  inputs.embeddedInOverlay = true;
  // In the voice-swap context a chosen voice goes to selectVoiceForConversion, so the ids
  // collected here show both that the choice was made and that it took the right route.
  inputs.overlaySelectionContext = core::VoiceLibrarySelectionContext::voiceSwap;
  inputs.selectVoiceForConversion = [&chosen](const QString& id) { chosen << id; };
  auto view = page(std::move(inputs));
  const VoiceAsset clone = sampleVoices()[1];
  view->selectVoice(clone);
  // Choosing a clone just records it as pending and opens the confirmation. The action must not
  // have run yet, as the user can still back out.
  EXPECT_TRUE(chosen.isEmpty());
  ASSERT_TRUE(view->pendingUseClonedVoice().has_value());
  ASSERT_NE(view->openSheet(), nullptr);
  auto* confirm = view->openSheet()->findChild<QAbstractButton*>(QStringLiteral("confirm"));
  ASSERT_NE(confirm, nullptr);
  // Confirming passes the id on at once and clears the pending voice, so the same confirmation
  // cannot be used twice.
  confirm->click();
  EXPECT_EQ(chosen, QStringList{QStringLiteral("clone-1")});
  EXPECT_FALSE(view->pendingUseClonedVoice().has_value());
  // Without the confirmation setting the voice is used at once; a preset is no target at all.
  fixture_.defaults().setValue(QStringLiteral("settings.voiceCloneConfirmation"), false);
  view->selectVoice(clone);
  // The count goes from 1 to 2 for the same clone, this time without a sheet. The preset after it
  // leaves the count at 2, because it cannot be a conversion target.
  EXPECT_EQ(chosen.size(), 2);
  view->selectVoice(sampleVoices()[2]);
  EXPECT_EQ(chosen.size(), 2);
}

TEST_F(VoiceLibraryView, EditSheetGenderMenuTitlesOnlyExactlyFemaleAsFemale) {
  // Any options list: exactly "Female" is female, every other entry male, and choosing an entry
  // stores the entry itself.
  VoiceEditDraft draft;
  VoicesWorkspaceEditVoiceSheet sheet(
      draft,
      {QStringLiteral("Female"), QStringLiteral("female"), QStringLiteral("Neutral"),
       QStringLiteral(" Female"), QStringLiteral("Male")},
      editLanguageOptions(), [] {}, [] {}, nullptr);
  auto* menu = sheet.genderMenu().findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 5);
  const QString female = localizedString(QStringLiteral("voices.gender.female"));
  const QString male = localizedString(QStringLiteral("voices.gender.male"));
  // The entries are compared exactly: the lower-case "female" and " Female" with its leading blank
  // both get the male title, just like "Neutral".
  const QStringList titles = {female, male, male, male, male};
  for (qsizetype i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i]->text().toStdString(), titles[i].toStdString());
  }
  // The third entry is "Neutral". The draft receives that text and not the title shown, while the
  // field goes on to display the male title, so what is displayed cannot be read back as the
  // stored value.
  items[2]->trigger();
  EXPECT_EQ(draft.gender, QStringLiteral("Neutral"));
  EXPECT_EQ(sheet.genderMenu().text(), male);
}

// Only the row of the chosen language draws the check mark, right after its label; a draft that
// names no option marks none.
TEST_F(VoiceLibraryView, EditSheetLanguageMenuMarksOnlyTheChosenLanguage) {
  const QList<EditLanguageOption> options = editLanguageOptions();
  // The draft starts on the second option and the test then picks the third, so the list needs at
  // least three.
  ASSERT_GE(options.size(), 3);
  VoiceEditDraft draft;
  draft.language = options[1].name;
  VoicesWorkspaceEditVoiceSheet sheet(
      draft, {QStringLiteral("Female"), QStringLiteral("Male")}, options, [] {}, [] {}, nullptr);
  auto* menu = sheet.languageMenu().findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> rows = menu->actions();
  ASSERT_EQ(rows.size(), options.size());
  // Comparing an optional with an index is false when the optional is empty, so std::nullopt
  // demands that no row is marked, without a separate branch for it.
  const auto expectMarked = [](const QList<QAction*>& rows, std::optional<qsizetype> chosen) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(rows[i]->isCheckable());
      EXPECT_FALSE(rows[i]->text().contains(QChar(0x2713)));
      const CheckedMenuEntry* entry = menuEntry(*rows[i]);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->isChecked(), chosen == i);
      EXPECT_EQ(entry->markWeight(), QFont::Normal);
      if (chosen == i) {
        // right() is the last pixel of the title, so adding 1 gives its edge and 6 is the gap. A
        // title whose right() is 99 has its mark starting at 106.
        EXPECT_EQ(entry->markRect().left(), entry->titleRect().right() + 1 + 6);
      }
    }
  };
  expectMarked(rows, 1);
  rows[2]->trigger();
  EXPECT_EQ(draft.language, options[2].name);
  expectMarked(rows, 2);
  // Choosing another language moves the mark between the existing rows; the menu is not filled
  // again, which would also invalidate the row pointers used here.
  EXPECT_EQ(menu->actions(), rows);
  // An unset language and one that matches no option are both tried, each in a sheet of its own.
  // The field may show a fallback, but the menu must not claim that a row was chosen.
  for (const QString& unknown : {QString(), QStringLiteral("Elvish")}) {
    SCOPED_TRACE(unknown.toStdString());
    VoiceEditDraft other;
    other.language = unknown;
    VoicesWorkspaceEditVoiceSheet unmarked(
        other, {QStringLiteral("Female")}, options, [] {}, [] {}, nullptr);
    expectMarked(unmarked.languageMenu().findChild<QMenu*>()->actions(), std::nullopt);
  }
}

TEST_F(VoiceLibraryView, SheetsAreClearedOnEscape) {
  auto view = page();
  view->show();
  // The voice is copied out of the card's facts, so it remains usable for the delete request at
  // the end whatever has become of the card by then.
  const VoiceAsset designed = view->card(QStringLiteral("designed-1"))->facts().voice;
  view->beginEditing(designed);
  auto* edit = qobject_cast<VoicesWorkspaceEditVoiceSheet*>(view->openSheet());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(view->editDraft().name, QStringLiteral("Aurora"));
  // The draft keeps the stored value, which the voice holds canonical.
  EXPECT_EQ(view->editDraft().gender, QStringLiteral("Female"));
  EXPECT_EQ(edit->genderMenu().text(), localizedString(QStringLiteral("voices.gender.female")));
  edit->adjustSize();
  // The same sheet in every picture: no pointer over a chip, no blinking text cursor.
  QCursor::setPos(0, 0);
  test::keepPicture(
      [edit] {
        // Focus is cleared inside the function that takes the picture, so it happens for each
        // picture it is asked for and the text cursor cannot appear in one of them.
        edit->nameField().clearFocus();
        return edit->grab().toImage();
      },
      QStringLiteral("voice_edit_sheet.png"));
  EXPECT_EQ(view->editDraft().selectedTags,
            (QList<QString>{QStringLiteral("Warm"), QStringLiteral("Narration")}));
  // QLineEdit emits textEdited for typing but not for setText(), and the sheet follows the edits.
  // The tests therefore set the text and then emit the signal by hand, here and in the save tests
  // below.
  edit->nameField().setText(QStringLiteral("  \n"));
  Q_EMIT edit->nameField().textEdited(QStringLiteral("  "));
  EXPECT_FALSE(edit->saveButton().isEnabled());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape rejects the dialog, and the page must drop its own record of the edited voice along
  // with the sheet. If it kept the voice, its state and the screen would disagree.
  QApplication::sendEvent(edit, &escape);
  EXPECT_FALSE(view->editingVoice().has_value());
  EXPECT_EQ(view->openSheet(), nullptr);

  // The delete confirmation follows the same rule by another way out: rejecting it clears the
  // voice waiting to be deleted.
  view->requestDelete(designed);
  ASSERT_NE(view->openSheet(), nullptr);
  view->openSheet()->reject();
  EXPECT_FALSE(view->pendingDeleteVoice().has_value());
}

// The save's task reads the drafts when it begins, on a later turn, not at the click; the sheet
// closes once the update has returned.
TEST_F(VoiceLibraryView, SavingReadsTheDraftsWhenItsTaskBegins) {
  auto view = page();
  view->show();
  view->beginEditing(view->card(QStringLiteral("designed-1"))->facts().voice);
  auto* edit = qobject_cast<VoicesWorkspaceEditVoiceSheet*>(view->openSheet());
  ASSERT_NE(edit, nullptr);
  // The click just queues the save. Nothing has been read from the draft when it returns, which is
  // what leaves time for the edit that follows.
  edit->saveButton().click();
  // Typed in the same turn as the click, before the task has begun.
  edit->nameField().setText(QStringLiteral("Aurora Two"));
  Q_EMIT edit->nameField().textEdited(QStringLiteral("Aurora Two"));
  // Waits for the fake to have received the update. The count checked next must be exactly one, so
  // the late edit has not caused a second save.
  ASSERT_TRUE(fixture_.settle([&] { return !fixture_.fake().voiceUpdates.isEmpty(); }));
  ASSERT_EQ(fixture_.fake().voiceUpdates.size(), 1);
  EXPECT_EQ(fixture_.fake().voiceUpdates.front().first, QStringLiteral("designed-1"));
  EXPECT_EQ(fixture_.fake().voiceUpdates.front().second.displayName, QStringLiteral("Aurora Two"));
  // A separate wait, because the fake notes the request before the page has had its answer; the
  // sheet closes once that answer is in.
  EXPECT_TRUE(fixture_.settle([&] { return !view->editingVoice().has_value(); }));
  EXPECT_EQ(view->openSheet(), nullptr);
}

// What the edit sheet shows of its drafts and what the save hands on: a language no option names,
// or none, shows English yet is saved as it is (none as no language); a tag taken off and on
// again goes to the end; a tag the sheet does not offer has no chip and is saved untouched.
TEST_F(VoiceLibraryView, EditSheetSavesTheDraftsAsTheyStand) {
  using Sheet = VoicesWorkspaceEditVoiceSheet;
  const QList<EditLanguageOption> options = editLanguageOptions();
  // English is searched for by name and not taken by position, so the order of the options may
  // change.
  const auto english = std::find_if(options.begin(), options.end(), [](const auto& option) {
    return option.name == QLatin1String("English");
  });
  ASSERT_NE(english, options.end());
  // The text a language field shows: flag, one blank, display label. It is what the cases expect
  // even for a voice without a known language, as the field then falls back to English.
  const QString englishField =
      english->flag + QLatin1Char(' ') + voiceLanguageDisplayLabel(english->name);
  const auto tags = [](std::initializer_list<const char*> names) {
    QList<QString> list;
    for (const char* name : names) list.append(QString::fromUtf8(name));
    return list;
  };
  // Clicks a tag's chip and reports whether there was one, so a case can chain clicks with && and
  // a missing chip stops the chain and fails the case.
  const auto chip = [](Sheet& sheet, const char* tag) {
    SymbolButton* button = sheet.tagChip(QString::fromUtf8(tag));
    if (button) button->click();
    return button != nullptr;
  };
  const struct {
    const char* name;
    std::optional<QString> primaryLanguage;
    // What the user does in the sheet between opening and saving. It returns false if a step could
    // not be made or a precondition failed, so the case stops before the save.
    std::function<bool(VoicesWorkspaceView&, Sheet&)> edit;
    QString field;
    std::optional<QString> savedLanguage;
    QList<QString> savedTags;
  } cases[] = {
      {"no language", std::nullopt, [](VoicesWorkspaceView&, Sheet&) { return true; }, englishField,
       std::nullopt, tags({"Warm", "Narration"})},
      {"a language no option names", QStringLiteral("Elvish"),
       [](VoicesWorkspaceView& view, Sheet&) {
         return view.editDraft().language == QLatin1String("Elvish");
       },
       englishField, QStringLiteral("Elvish"), tags({"Warm", "Narration"})},
      {"a tag off and on again", QStringLiteral("English"),
       [&](VoicesWorkspaceView&, Sheet& sheet) {
         // Aurora starts with Warm, Narration. The first click leaves Narration, the second
         // appends Warm, so the saved order is Narration, Warm. The && keeps the clicks in order,
         // and the chip must be checked at the end.
         return chip(sheet, "Warm") && chip(sheet, "Warm") &&
                sheet.tagChip(QStringLiteral("Warm"))->isChecked();
       },
       englishField, QStringLiteral("English"), tags({"Narration", "Warm"})},
      {"a tag not offered", QStringLiteral("English"),
       [&](VoicesWorkspaceView& view, Sheet& sheet) {
         // The draft is replaced behind the chips by Spooky, Warm. Clicking Calm gives Spooky,
         // Warm, Calm and clicking Warm takes it off, leaving Spooky, Calm. This works because a
         // click changes the draft as it now stands; a list rebuilt from the chips would lose
         // Spooky.
         view.editDraft().selectedTags = tags({"Spooky", "Warm"});
         return sheet.tagChip(QStringLiteral("Spooky")) == nullptr && chip(sheet, "Calm") &&
                chip(sheet, "Warm");
       },
       englishField, QStringLiteral("English"), tags({"Spooky", "Calm"})},
  };
  auto view = page();
  view->show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list of languages is emptied together with setting the main one, so the case's value is
    // the language the voice has and no second entry can step in for it.
    VoiceAsset voice = core::test::edited(sampleVoices()[0], [&](core::test::VoiceFields& f) {
      f.primaryLanguage = c.primaryLanguage;
      f.languages.clear();
    });
    view->beginEditing(voice);
    auto* edit = qobject_cast<Sheet*>(view->openSheet());
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(c.edit(*view, *edit));
    EXPECT_EQ(edit->languageMenu().text(), c.field);
    // The page and the fake serve all the cases, so a save is recognised by the number of updates
    // growing past what it was before the click.
    const qsizetype before = fixture_.fake().voiceUpdates.size();
    edit->saveButton().click();
    ASSERT_TRUE(fixture_.settle([&] { return fixture_.fake().voiceUpdates.size() > before; }));
    const core::VoiceAssetUpdateRequest& saved = fixture_.fake().voiceUpdates.back().second;
    // The field showed English in each case, but the draft is what gets saved: "Elvish" stays
    // "Elvish", and no language stays absent instead of turning into English.
    EXPECT_EQ(saved.language, c.savedLanguage);
    EXPECT_EQ(saved.styleTags, std::optional<QList<QString>>(c.savedTags));
    // The sheet must be closed before the loop opens the next one; a save still under way could
    // otherwise close the next case's sheet.
    ASSERT_TRUE(fixture_.settle([&] { return view->openSheet() == nullptr; }));
  }
}

// Save needs a name that is not blank once trimmed, and is drawn faded while it cannot save; a
// name with blanks around it saves.
TEST_F(VoiceLibraryView, EditSheetSaveNeedsANameThatIsNotBlank) {
  const struct {
    const char* name;
    bool saves;
  } cases[] = {
      {"", false},
      {"  \n\t", false},
      {"  Aurora Two \n", true},
  };
  auto view = page();
  view->show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->beginEditing(sampleVoices()[0]);
    auto* edit = qobject_cast<VoicesWorkspaceEditVoiceSheet*>(view->openSheet());
    ASSERT_NE(edit, nullptr);
    edit->nameField().setText(QString::fromUtf8(c.name));
    Q_EMIT edit->nameField().textEdited(QString::fromUtf8(c.name));
    EXPECT_EQ(edit->saveButton().isEnabled(), c.saves);
    // The sheet draws Save itself, so being disabled does not show by itself; the faded opacity of
    // 0.45 has to follow the enabled state.
    EXPECT_EQ(edit->saveButton().look().opacity, c.saves ? 1.0 : 0.45);
    const qsizetype before = fixture_.fake().voiceUpdates.size();
    // Clicked in the blank cases as well: QAbstractButton::click() does nothing on a disabled
    // button, so no update may result.
    edit->saveButton().click();
    if (c.saves) {
      ASSERT_TRUE(fixture_.settle([&] { return fixture_.fake().voiceUpdates.size() > before; }));
      // The blanks and the line break around the name are cut off in the saved request, not just
      // ignored when deciding whether Save is enabled.
      EXPECT_EQ(fixture_.fake().voiceUpdates.back().second.displayName,
                QStringLiteral("Aurora Two"));
      ASSERT_TRUE(fixture_.settle([&] { return view->openSheet() == nullptr; }));
    } else {
      // A save would begin on a later turn, so the event loop has to run before an unchanged count
      // means that nothing was sent.
      fixture_.spin();
      // A save that went out would close the next sheet under the test: stop here.
      ASSERT_EQ(fixture_.fake().voiceUpdates.size(), before);
      edit->reject();
    }
  }
}

// The delete sheet's message carries the voice's name in place of its one argument, in each
// language, even a name with format marks of its own; Delete removes that voice.
TEST_F(VoiceLibraryView, DeleteSheetNamesTheVoiceAndDeletesIt) {
  const struct {
    const char* language;
    AppLanguage code;
    // The second name holds a percent sign and the placeholder %@ itself. A message built by
    // formatting twice, or by a printf-like call, would garble it.
    const char* name;
  } cases[] = {
      {"English", AppLanguage::english, "Ben"},
      {"Japanese", AppLanguage::japanese, "50% off %@ Ben"},
  };
  auto view = page();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // The language is stored before the sheet is requested, so its message is made in that
    // language, and the format looked up below is the same translation.
    const test::StoredLanguage language(c.code);
    VoiceAsset voice = core::test::edited(sampleVoices()[1], [&](core::test::VoiceFields& f) {
      f.displayName = QString::fromUtf8(c.name);
    });
    view->requestDelete(voice);
    QDialog* sheet = view->openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* message = sheet->findChild<QLabel*>(QStringLiteral("sheetMessage"));
    ASSERT_NE(message, nullptr);
    const QString format = localizedString(QStringLiteral("voices.confirm.delete_message"));
    // With exactly one placeholder in the translation the replacement below has one place to go. A
    // translation without it would leave the message without the voice's name.
    ASSERT_EQ(format.count(QStringLiteral("%@")), 1);
    // replace() works in place, hence the copy. It does not look again at text it has inserted, so
    // the %@ inside the voice's own name stays as it is.
    EXPECT_EQ(message->text(), QString(format).replace(QStringLiteral("%@"), voice.displayName()));
    auto* remove = sheet->findChild<QAbstractButton*>(QStringLiteral("confirm"));
    ASSERT_NE(remove, nullptr);
    const qsizetype before = fixture_.fake().deletedVoices.size();
    remove->click();
    // The pending voice is cleared during the click, while the removal itself reaches the fake
    // later and has to be waited for.
    EXPECT_FALSE(view->pendingDeleteVoice().has_value());
    ASSERT_TRUE(fixture_.settle([&] { return fixture_.fake().deletedVoices.size() > before; }));
    EXPECT_EQ(fixture_.fake().deletedVoices.back(), voice.id());
  }
}

TEST_F(VoiceLibraryView, OverlayReopensWithItsFiltersResetButSourceAndSortKept) {
  VoiceLibraryPageInputs inputs;
  inputs.embeddedInOverlay = true;
  auto view = page(std::move(inputs));
  auto& filters = view->mutableFilters();
  // The values are written without filtersDidChange(), since showing the page is the step under
  // test: it resets search, gender and favourites, applies what is left and builds the cards from
  // that.
  filters.searchText = QStringLiteral("x");
  filters.selectedGenderFilter = QStringLiteral("Male");
  filters.selectedSourceFilter = QStringLiteral("Cloned");
  filters.selectedSortOption = core::VoiceLibrarySortOption::alphabetical;
  filters.libraryFavoritesOnly = true;
  view->show();
  EXPECT_TRUE(view->filters().searchText.isEmpty());
  EXPECT_EQ(view->filters().selectedGenderFilter, QStringLiteral("All"));
  EXPECT_FALSE(view->filters().libraryFavoritesOnly);
  EXPECT_EQ(view->filters().selectedSourceFilter, QStringLiteral("Cloned"));
  EXPECT_EQ(view->filters().selectedSortOption, core::VoiceLibrarySortOption::alphabetical);
  // The kept source filter "Cloned" leaves Ben alone. Had the search "x" or the favourites switch
  // survived, the list would not be this one card.
  ASSERT_EQ(view->cards().size(), 1);
  EXPECT_EQ(view->cards().first()->kind(), VoiceLibraryCard::Kind::compact);
}

class VoiceLibraryOverlayTest : public VoiceLibraryView {
 protected:
  // Builds an overlay whose close and choose actions report to the two members below. The actions
  // hold the fixture by this, so the overlay must end before it, which a local of the test body
  // does.
  std::unique_ptr<VoiceLibraryOverlay> overlay(VoiceLibraryEntryContext context) {
    VoiceLibraryOverlay::Actions actions;
    actions.close = [this] { ++closes_; };
    actions.selectVoiceForConversion = [this](const QString& id) { chosen_ << id; };
    return std::make_unique<VoiceLibraryOverlay>(context, fixture_.viewModel(), std::move(actions),
                                                 nullptr, environment());
  }
  // A count and not a flag, so a close that was reported twice would be noticed.
  int closes_ = 0;
  QStringList chosen_;
};

TEST_F(VoiceLibraryOverlayTest, TitleSubtitleAndPageForEachContext) {
  // Three of the five contexts select for plain speech; the role and the voice swap have selection
  // contexts of their own. The subtitle counts what the context can use: with the sample voices 3
  // for the library, 1 designed, and none for a role or a conversion.
  const struct {
    VoiceLibraryEntryContext context;
    QString title;
    QString subtitle;
    core::VoiceLibrarySelectionContext selection;
  } cases[] = {
      {VoiceLibraryEntryContext::library, QStringLiteral("Voice Library"),
       QStringLiteral("3 voices available"), core::VoiceLibrarySelectionContext::speech},
      {VoiceLibraryEntryContext::speech, QStringLiteral("Voice Library"),
       QStringLiteral("3 voices available"), core::VoiceLibrarySelectionContext::speech},
      {VoiceLibraryEntryContext::speechRole, QStringLiteral("Choose a Voice for This Role"),
       QStringLiteral("0 voices available"), core::VoiceLibrarySelectionContext::speechRole},
      {VoiceLibraryEntryContext::voiceSwap, QStringLiteral("Choose a Target Voice"),
       QStringLiteral("0 voices ready for conversion"),
       core::VoiceLibrarySelectionContext::voiceSwap},
      {VoiceLibraryEntryContext::voiceDesign, QStringLiteral("Designed Voices"),
       QStringLiteral("1 designed voices available"), core::VoiceLibrarySelectionContext::speech},
  };
  for (const auto& c : cases) {
    auto view = overlay(c.context);
    EXPECT_EQ(view->title(), c.title);
    EXPECT_EQ(view->subtitle(), c.subtitle) << c.title.toStdString();
    EXPECT_EQ(view->page().inputs().overlaySelectionContext, c.selection);
    EXPECT_TRUE(view->page().inputs().embeddedInOverlay);
  }
  auto design = overlay(VoiceLibraryEntryContext::voiceDesign);
  // The design context narrows the overlay by a source filter of its own, which is why its
  // subtitle counts one voice of the three.
  EXPECT_EQ(design->page().inputs().overlaySourceFilter, VoiceSourceType::designed);
  design->closeOverlay();
  // One close in total: destroying the overlays of the loop reported none, so the action stands
  // for closing on request and not for the end of the object.
  EXPECT_EQ(closes_, 1);
}

// The speech inspector hosts the overlay in a sheet of its own; the empty state's
// download-or-install button still opens the shell's model library, at its start.
TEST_F(VoiceLibraryOverlayTest, DownloadOrInstallOpensTheShellsModelLibraryInEveryHost) {
  // With no voices and the selected model not downloaded, the list is empty for want of a model,
  // and the empty state offers the download instead of a way to clear filters.
  setVoices({});
  core::SidecarDisplayState state = fixture_.viewModel().state();
  state.models = {
      core::test::speechModel(QStringLiteral("kokoro"), core::ModelStatus::notDownloaded)};
  state.selectedModelID = QStringLiteral("kokoro");
  fixture_.viewModel().setState(std::move(state));
  ModalPresentationState modal;
  // The host is declared before the view that gets it as parent, so the view is destroyed first.
  // In the other order the host would try to delete a child that lives on the stack.
  QWidget host;
  host.show();
  SpeechModelVoiceSelectionView selection(
      fixture_.viewModel(), modal,
      {QStringLiteral("kokoro"), std::nullopt, QString(), std::nullopt}, {}, false,
      false, {}, &host);
  selection.openVoicePicker();
  fixture_.spin();
  ASSERT_TRUE(selection.voicePicker());
  auto* overlay = selection.voicePicker()->findChild<VoiceLibraryOverlay*>();
  ASSERT_NE(overlay, nullptr);
  // The language menu back to all languages: no filter is active.
  overlay->page().mutableFilters().selectedLanguageFilter = QStringLiteral("All");
  overlay->page().filtersDidChange();
  ASSERT_NE(overlay->page().emptyStatePanel(), nullptr);
  auto* download = overlay->page().emptyStatePanel()->findChild<SymbolButton*>(
      emptyStateButtonTitleKey(EmptyStateButton::downloadOrInstall));
  ASSERT_NE(download, nullptr);
  // The click happens several widgets deep, in a sheet the inspector opened, yet it has to reach
  // the same modal state that was passed in at the top.
  download->click();
  EXPECT_TRUE(modal.showingModelLibrary());
  // Without an entry or a focused task the library opens at its start, although a model is
  // selected at this moment.
  EXPECT_EQ(modal.modelLibraryInitialEntryID(), std::nullopt);
  EXPECT_EQ(modal.modelLibraryFocusedTask(), std::nullopt);
  // Escape closes the picker, and the spin lets it finish closing while the view, the host and the
  // modal state still exist.
  QTest::keyClick(selection.voicePicker(), Qt::Key_Escape);
  fixture_.spin();
}

// Sets the appearance mode for one test and puts the stored value back after it.
class AppearanceModeSwitch {
 public:
  // Works on the standard defaults and not on a fixture's, because the shared AppearanceContext
  // follows those. The values found there are remembered first, so the tests can change both mode
  // and theme freely.
  AppearanceModeSwitch()
      : defaults_(core::UserDefaults::standard()),
        key_(QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode)),
        saved_(defaults_.value(key_)) {}
  // An invalid QVariant means the key was not stored before; it is then removed, since writing
  // something back would turn a default into an explicit choice. Draining at the end lets the
  // appearance settle before the next test begins.
  ~AppearanceModeSwitch() {
    for (const auto& [key, saved] : {std::pair{key_, saved_}, std::pair{themeKey_, savedTheme_}}) {
      if (saved.isValid()) {
        defaults_.setValue(key, saved);
      } else {
        defaults_.remove(key);
      }
    }
    core::test::drainEvents();
  }
  // Changes the theme the way the settings do, by storing its raw value, and reports whether the
  // shared context has taken it over. Callers assert on the result, as colour checks mean nothing
  // if the change did not arrive.
  bool setTheme(AppTheme theme) {
    defaults_.setValue(themeKey_, rawValue(theme));
    core::test::drainEvents();
    return AppearanceContext::shared().theme() == theme;
  }
  bool set(AppAppearanceMode mode) {
    defaults_.setValue(key_, rawValue(mode));
    core::test::drainEvents();
    return AppearanceContext::shared().appearanceMode() == mode;
  }

 private:
  core::UserDefaults& defaults_;
  QString key_;
  QVariant saved_;
  QString themeKey_ = QString::fromLatin1(core::OndaraSettingKeys::appTheme);
  // The initialisers run in the order of declaration, so defaults_ and themeKey_ must stay above
  // this member; it reads through both of them.
  QVariant savedTheme_ = defaults_.value(themeKey_);
};

// Gives an invalid colour when there is no label of that name. Compared with a real ink that
// fails, so a renamed label does not pass unnoticed.
QColor labelInk(const QWidget& host, const char* name) {
  auto* label = host.findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->palette().color(QPalette::WindowText) : QColor();
}

// The header's title and subtitle take the new appearance's inks.
TEST_F(VoiceLibraryOverlayTest, HeaderInksFollowAnAppearanceChange) {
  // Declared before the view and so destroyed after it: the stored appearance comes back when the
  // overlay is already gone. The other appearance tests keep the same order.
  AppearanceModeSwitch appearance;
  auto view = overlay(VoiceLibraryEntryContext::library);
  // Both modes are set on one overlay. Whatever appearance the run started in, at least one of the
  // two steps is a real change that the existing labels have to follow.
  for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    ASSERT_TRUE(appearance.set(mode));
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    EXPECT_EQ(labelInk(*view, "overlayTitle"), tones::strongText(scheme))
        << rawValue(mode).toStdString();
    EXPECT_EQ(labelInk(*view, "overlaySubtitle"), tones::secondaryText(scheme))
        << rawValue(mode).toStdString();
  }
}

// The 12-pt subtitle stands on the 22-pt title's first baseline, not centred beside it.
TEST_F(VoiceLibraryOverlayTest, SubtitleSharesTheTitlesBaseline) {
  auto view = overlay(VoiceLibraryEntryContext::library);
  view->show();
  auto* title = view->findChild<QLabel*>(QStringLiteral("overlayTitle"));
  auto* subtitle = view->findChild<QLabel*>(QStringLiteral("overlaySubtitle"));
  ASSERT_TRUE(title && subtitle);
  ASSERT_FALSE(subtitle->text().isEmpty());
  // The baselines depend on the laid-out boxes, so both labels need a width before they are
  // measured.
  ASSERT_TRUE(QTest::qWaitFor([&] { return subtitle->width() > 0 && title->width() > 0; }));
  // A one-line label draws its text centred in its contents rectangle.
  const auto baseline = [&view](const QLabel& label) {
    // The font's line is centred in the label's box and the baseline lies one ascent below the
    // line's top. With a box 30 high and a font of height 20 and ascent 16, that is (30 - 20) / 2
    // + 16 = 21 below the box's top. Mapping to the view makes two labels of different height
    // comparable.
    const QFontMetrics metrics(label.font());
    const QRect box = label.contentsRect();
    return label.mapTo(view.get(), QPoint(0, box.top())).y() +
           (box.height() - metrics.height()) / 2 + metrics.ascent();
  };
  EXPECT_EQ(baseline(*subtitle), baseline(*title));
}

// An empty state built before an appearance or theme change shows the new inks and accent.
TEST(VoiceLibraryEmptyStatePanelTest, InksAndAccentFollowAnAppearanceChange) {
  AppearanceModeSwitch appearance;
  EmptyStatePanelContent content;
  content.symbol = QStringLiteral("waveform.badge.plus");
  content.title = QStringLiteral("Nothing here");
  content.message = QStringLiteral("Try again");
  content.buttons = {{EmptyStateButton::design, false}, {EmptyStateButton::clone, true}};
  // Built once, before the loop, and without actions. The two buttons differ in their flag, so a
  // solid and a tinted fill can both be followed through the changes.
  VoiceLibraryEmptyStatePanel panel(content, {});
  for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    ASSERT_TRUE(appearance.set(mode));
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    const QColor accent = AppearanceContext::shared().themePalette().accent;
    EXPECT_EQ(labelInk(panel, "emptyStateTitle"), tones::strongText(scheme));
    EXPECT_EQ(labelInk(panel, "emptyStateMessage"), tones::secondaryText(scheme));
    const QList<SymbolButton*> buttons = panel.findChildren<SymbolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    for (SymbolButton* button : buttons) {
      // The clone button, whose flag is true, is filled with the accent at 0.12; the design button
      // has the full accent. Both are compared with the palette as it is after the change, so a
      // fill kept from construction would fail.
      const bool tinted =
          button->objectName() == emptyStateButtonTitleKey(EmptyStateButton::clone);
      EXPECT_EQ(button->look().fill, tinted ? withOpacity(accent, 0.12) : accent)
          << button->objectName().toStdString();
    }
  }
}

// Cards built in one appearance are built again in the next one's inks, also when the change
// comes while the page is hidden behind another workspace.
TEST_F(VoiceLibraryView, CardInksFollowAnAppearanceChange) {
  AppearanceModeSwitch appearance;
  ASSERT_TRUE(appearance.set(AppAppearanceMode::light));
  auto view = page();
  view->show();
  // Looks the card up on each call instead of holding it, so the ink is that of the card on the
  // page now. A missing card gives an invalid colour, which equals none of the expected inks.
  const auto nameInk = [&view] {
    VoiceLibraryCard* card = view->card(QStringLiteral("designed-1"));
    return card ? labelInk(*card, "voiceName") : QColor();
  };
  const ColorScheme lightScheme = AppearanceContext::shared().scheme();
  EXPECT_EQ(nameInk(), adaptiveForegroundColor(lightScheme));
  // Drawn once before the change, as the window is.
  view->grab();
  // The card, its chips and a shown cluster are restyled in place: a pointer on them stays.
  QPointer<VoiceLibraryCard> card = view->card(QStringLiteral("designed-1"));
  ASSERT_TRUE(card);
  // With the cluster up during the change, its buttons have to be restyled as well; a rebuild
  // would drop the hover and leave the guarded pointers null.
  card->hoverState().updateHover(true, 0);
  fixture_.advance(std::chrono::milliseconds(0));
  QPointer<SymbolButton> favorite = card->clusterButton(QStringLiteral("favorite"));
  ASSERT_TRUE(favorite);
  ASSERT_TRUE(appearance.set(AppAppearanceMode::dark));
  core::test::drainEvents();
  const ColorScheme darkScheme = AppearanceContext::shared().scheme();
  ASSERT_NE(darkScheme, lightScheme);
  EXPECT_EQ(nameInk(), adaptiveForegroundColor(darkScheme));
  // A second change right after: the inks keep following.
  ASSERT_TRUE(appearance.setTheme(AppearanceContext::shared().theme() == AppTheme::coral
                                      ? AppTheme::ocean
                                      : AppTheme::coral));
  EXPECT_EQ(nameInk(), adaptiveForegroundColor(darkScheme));
  ASSERT_TRUE(card);
  EXPECT_EQ(view->card(QStringLiteral("designed-1")), card.data());
  EXPECT_TRUE(card->isClusterVisible());
  ASSERT_TRUE(favorite);
  EXPECT_EQ(card->clusterButton(QStringLiteral("favorite")), favorite.data());
  EXPECT_EQ(favorite->look().foreground, withOpacity(adaptiveForegroundColor(darkScheme), 0.9));
  EXPECT_EQ(favorite->look().fill, withOpacity(adaptiveForegroundColor(darkScheme), 0.08));
  EXPECT_EQ(labelInk(*card, "voiceSubtitle"), tones::secondaryText(darkScheme));
  const auto chips = card->findChildren<ElidingLabel*>(QStringLiteral("tagChip"));
  ASSERT_FALSE(chips.isEmpty());
  for (ElidingLabel* chip : chips) {
    EXPECT_EQ(chip->palette().color(QPalette::WindowText),
              withOpacity(AppearanceContext::shared().themePalette().accent, 0.95));
  }
  card->hoverState().updateHover(false, 0);
  // The bar's labels too.
  auto* source = view->findChild<QToolButton*>(QStringLiteral("sourceMenu"));
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->styleSheet().contains(styleSheetColor(tones::secondaryText(darkScheme))))
      << source->styleSheet().toStdString();
  // Now the change comes while the page is inactive. The card still has the dark ink at that
  // point, and activating the page has to notice that the scheme is different even though no voice
  // has changed.
  view->setActive(false);
  ASSERT_TRUE(appearance.set(AppAppearanceMode::light));
  view->setActive(true);
  core::test::drainEvents();
  EXPECT_EQ(nameInk(), adaptiveForegroundColor(lightScheme));
}

// The favourites toggle is its 12-pt star inset 12 and 9, not the style's default icon size,
// whether the switch is on or off and after a change of look.
TEST_F(VoiceLibraryView, FavouritesToggleIsItsStarInsetTwelveAndNine) {
  AppearanceModeSwitch appearance;
  ASSERT_TRUE(appearance.set(AppAppearanceMode::light));
  auto view = page();
  view->show();
  QToolButton& toggle = view->controlsBar().favoritesToggle();
  // The 12-point star plus 12 on the left and right and 9 above and below: 36 by 30.
  const QSize expected(12 + 2 * 12, 12 + 2 * 9);
  EXPECT_EQ(toggle.iconSize(), QSize(12, 12));
  EXPECT_EQ(toggle.sizeHint(), expected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toggle.width() > 0; }));
  // Laid out in the bar at that size.
  EXPECT_EQ(toggle.size(), expected);
  // Switching it on changes how the star is drawn. The size must not follow, or the bar's other
  // controls would shift with each press.
  toggle.click();
  ASSERT_TRUE(view->filters().libraryFavoritesOnly);
  EXPECT_EQ(toggle.sizeHint(), expected);
  ASSERT_TRUE(appearance.set(AppAppearanceMode::dark));
  EXPECT_EQ(toggle.iconSize(), QSize(12, 12));
  EXPECT_EQ(toggle.sizeHint(), expected);
}

// The new-voice plus is as large as the language menu's 13-point globe, the factory studio's
// hammer as the other menus' 12-point symbols, in the same row.
TEST_F(VoiceLibraryView, ControlsBarButtonSymbolsMatchTheMenuSymbols) {
  // Set before the page is built, so that the factory studio button is there to be measured; the
  // guard in the next line takes the variable away again.
  qputenv("ONDARA_DEV_TOOLS", "1");
  const auto unset = qScopeGuard([] { qunsetenv("ONDARA_DEV_TOOLS"); });
  VoiceLibraryPageInputs inputs;
  inputs.openVoiceDesign = [] {};
  auto view = page(std::move(inputs));
  view->show();
  auto& bar = view->controlsBar();
  ASSERT_NE(bar.newVoiceButton(), nullptr);
  ASSERT_NE(bar.factoryStudioButton(), nullptr);
  // The language menu has its globe while no language is chosen. With one set, the flag stands in
  // the text and there would be no icon to compare with.
  ASSERT_EQ(view->filters().selectedLanguageFilter, QStringLiteral("All"));
  const QSize globe = bar.menu(QStringLiteral("languageMenu")).iconSize();
  const QSize waveform = bar.menu(QStringLiteral("sourceMenu")).iconSize();
  EXPECT_EQ(globe, QSize(13, 13));
  EXPECT_EQ(waveform, QSize(12, 12));
  EXPECT_EQ(bar.newVoiceButton()->symbolSide(), globe.width());
  EXPECT_EQ(bar.factoryStudioButton()->symbolSide(), waveform.width());
  // Other symbol buttons keep their larger drawing.
  SymbolButton circle(circleSymbolLook(QStringLiteral("play.fill"), QFont::Bold, Qt::black,
                                       Qt::white),
                      {});
  EXPECT_EQ(circle.symbolSide(), 13);
}

// The edit sheet's tags sit in four equal columns, and a tag text longer than its column
// shrinks and is cut rather than widening the sheet.
TEST_F(VoiceLibraryView, EditSheetTagColumnsAreEqualAndALongTagKeepsTheSheetWidth) {
  auto view = page();
  view->show();
  view->beginEditing(view->card(QStringLiteral("designed-1"))->facts().voice);
  auto* edit = qobject_cast<VoicesWorkspaceEditVoiceSheet*>(view->openSheet());
  ASSERT_NE(edit, nullptr);
  const QList<QString>& tags = core::VoiceMetadata::recommendedStyleTags();
  // The loop below reads tags 0 to 7, two full rows of four, so there must be at least eight.
  ASSERT_GE(tags.size(), 8);
  SymbolButton* first = edit->tagChip(tags[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->isVisible() && first->width() > 0; }, 5000));
  // Carries out a pending layout at once, so the widths read next are those of the present
  // contents.
  edit->layout()->activate();
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 4; ++column) {
      // Row by row: row 1, column 2 is tag 6.
      SymbolButton* chip = edit->tagChip(tags[row * 4 + column]);
      ASSERT_NE(chip, nullptr);
      SCOPED_TRACE(tags[row * 4 + column].toStdString());
      // A width that does not divide by four leaves spare pixels that go to some of the columns,
      // so equal columns may differ by one.
      EXPECT_LE(std::abs(chip->width() - first->width()), 1);
    }
  }
  // The three widths are taken before the text grows. The hints matter as much as the width
  // itself, since a larger minimum would widen the sheet at the next adjustment even if it had not
  // moved yet.
  const int hint = edit->sizeHint().width();
  const int minimum = edit->minimumSizeHint().width();
  const int width = edit->width();
  SymbolButtonLook look = first->look();
  // Forty capital Ws are far wider than a quarter of the sheet, so the chip has to cut its text to
  // keep its column.
  look.text = QString(40, QLatin1Char('W'));
  first->setLook(look);
  edit->layout()->activate();
  EXPECT_EQ(edit->sizeHint().width(), hint);
  EXPECT_EQ(edit->minimumSizeHint().width(), minimum);
  EXPECT_EQ(edit->width(), width);
  EXPECT_LE(std::abs(first->width() - edit->tagChip(tags[1])->width()), 1);
  edit->reject();
}

// The edit sheet's menu fields, tag chips, Cancel and Save are plain buttons: the pointer on one
// draws no tint, outline or shadow over or around it.
TEST_F(VoiceLibraryView, EditSheetControlsDrawNothingUnderThePointer) {
  // With animations off for this scope, a hover effect would be in its final state as soon as the
  // pointer enters, so the picture taken right after would show it. A fade just starting might
  // look like no effect at all.
  const ScopedAnimations off(false);
  VoiceEditDraft draft;
  draft.name = QStringLiteral("Aurora");
  draft.selectedTags = {QStringLiteral("Warm")};
  VoicesWorkspaceEditVoiceSheet sheet(
      draft, {QStringLiteral("Female"), QStringLiteral("Male")}, editLanguageOptions(), [] {},
      [] {}, nullptr);
  // The sheet gets shown and laid out, as grabbing it needs, without a window appearing on the
  // screen.
  sheet.setAttribute(Qt::WA_DontShowOnScreen);
  sheet.show();
  ASSERT_TRUE(core::test::spinUntil([&] { return sheet.saveButton().width() > 0; }));
  // No blinking text cursor between two pictures.
  sheet.nameField().clearFocus();
  const struct {
    const char* name;
    QWidget* control;
  } cases[] = {
      {"gender menu", &sheet.genderMenu()},
      {"language menu", &sheet.languageMenu()},
      {"selected chip", sheet.tagChip(QStringLiteral("Warm"))},
      {"unselected chip", sheet.tagChip(QStringLiteral("Calm"))},
      {"cancel", &sheet.cancelButton()},
      {"save", &sheet.saveButton()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.control, nullptr);
    EXPECT_EQ(c.control->cursor().shape(), Qt::PointingHandCursor);
    // A fresh picture at rest for each control, so a difference left by an earlier control would
    // not be put down to this one.
    const QImage rest = sheet.grab().toImage();
    // Enter and Leave are sent straight to the control, which makes the result independent of
    // where the real pointer is. The Leave has to follow, or the control would still count as
    // hovered in the next case.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(c.control, &enter);
    const QImage hovered = sheet.grab().toImage();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c.control, &leave);
    // A shadow would reach beyond the control: the whole sheet is compared.
    EXPECT_TRUE(hovered == rest);
  }
}

// A sheet open across an appearance change takes the new inks: the edit sheet's labels, menus,
// chips and cancel, and a confirmation's message.
TEST_F(VoiceLibraryView, OpenSheetsFollowAnAppearanceChange) {
  AppearanceModeSwitch appearance;
  ASSERT_TRUE(appearance.set(AppAppearanceMode::light));
  const ColorScheme lightScheme = AppearanceContext::shared().scheme();
  auto view = page();
  view->show();
  const VoiceAsset designed = view->card(QStringLiteral("designed-1"))->facts().voice;
  view->beginEditing(designed);
  auto* edit = qobject_cast<VoicesWorkspaceEditVoiceSheet*>(view->openSheet());
  ASSERT_NE(edit, nullptr);
  // Calm is not among Aurora's tags, so its chip is the unselected kind, and its colours come from
  // the ink and not from the accent.
  SymbolButton* chip = edit->tagChip(QStringLiteral("Calm"));
  ASSERT_NE(chip, nullptr);
  ASSERT_FALSE(chip->isChecked());
  const QColor lightChip = chip->look().foreground;
  EXPECT_EQ(edit->cancelButton().look().foreground, tones::secondaryText(lightScheme));
  ASSERT_TRUE(appearance.set(AppAppearanceMode::dark));
  const ColorScheme darkScheme = AppearanceContext::shared().scheme();
  // The scheme's colours have to differ between the appearances, or the checks below would also
  // pass for a sheet that had not followed the change.
  ASSERT_NE(tones::mutedText(darkScheme), tones::mutedText(lightScheme));
  ASSERT_NE(tones::secondaryText(darkScheme), tones::secondaryText(lightScheme));
  EXPECT_EQ(edit->cancelButton().look().foreground, tones::secondaryText(darkScheme));
  EXPECT_EQ(edit->genderMenu().look().symbolColor, tones::mutedText(darkScheme));
  EXPECT_EQ(edit->genderMenu().look().foreground, adaptiveForegroundColor(darkScheme));
  EXPECT_NE(chip->look().foreground, lightChip);
  EXPECT_EQ(chip->look().fill, withOpacity(currentInk(), 0.04));
  EXPECT_EQ(edit->saveButton().look().fill, currentAccentColor());
  bool labelsFollow = true;
  for (QLabel* label : edit->findChildren<QLabel*>()) {
    if (label->text() == localizedString(QStringLiteral("voices.field.gender"))) {
      labelsFollow = label->palette().color(QPalette::WindowText) == tones::mutedText(darkScheme);
    }
  }
  EXPECT_TRUE(labelsFollow);
  // An unset gender shows its prompt in the secondary colour of each appearance.
  view->editDraft().gender.clear();
  ASSERT_TRUE(appearance.set(AppAppearanceMode::light));
  EXPECT_EQ(edit->genderMenu().text(), localizedString(QStringLiteral("voices.field.select")));
  EXPECT_EQ(edit->genderMenu().look().foreground, tones::secondaryText(lightScheme));
  ASSERT_TRUE(appearance.set(AppAppearanceMode::dark));
  EXPECT_EQ(edit->genderMenu().look().foreground, tones::secondaryText(darkScheme));
  edit->reject();

  // The confirmation is a different sheet, opened in the dark this time, so its message is
  // followed in the other direction, from dark to light.
  view->requestDelete(designed);
  QDialog* remove = view->openSheet();
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(labelInk(*remove, "sheetMessage"), tones::secondaryText(darkScheme));
  ASSERT_TRUE(appearance.set(AppAppearanceMode::light));
  EXPECT_EQ(labelInk(*remove, "sheetMessage"), tones::secondaryText(lightScheme));
  remove->reject();
}

// From 50 voices every computation is logged, and every publish computes the header anew.
TEST_F(VoiceLibraryOverlayTest, FromFiftyVoicesEveryPublishLogsTheSubtitle) {
  QList<VoiceAsset> many;
  // Exactly fifty, the lowest count at which each computation is logged, so the limit itself is
  // covered.
  for (int i = 0; i < 50; ++i) {
    many.push_back(presetVoice(QStringLiteral("p%1").arg(i), {QStringLiteral("kokoro")},
                               QStringLiteral("v%1").arg(i)));
  }
  setVoices(many);
  int events = 0;
  // The observer is global and refers to the local counter. It has to be taken off before this
  // test returns, as the last line does; otherwise a later event would write to a variable that no
  // longer exists.
  core::RuntimeDiagnosticsLogger::setObserver([&events](const QString& event, const auto&) {
    if (event == QLatin1String("voices.library.overlay_subtitle")) ++events;
  });
  auto view = overlay(VoiceLibraryEntryContext::library);
  // Building the overlay computes the subtitle once, and each publish below adds exactly one more.
  // A second computation for the same publish would show in the count.
  EXPECT_EQ(events, 1);
  // A poll that changes nothing the subtitle reads.
  fixture_.viewModel().setState(fixture_.viewModel().state());
  EXPECT_EQ(events, 2);
  many.push_back(
      presetVoice(QStringLiteral("p50"), {QStringLiteral("kokoro")}, QStringLiteral("v50")));
  setVoices(many);
  EXPECT_EQ(events, 3);
  EXPECT_EQ(view->subtitle(), QStringLiteral("51 voices available"));
  core::RuntimeDiagnosticsLogger::setObserver({});
}

TEST(YourVoicesSidebarSection, RowsEmptyTextAndPlaying) {
  test::UiFixture fixture;
  VoiceAsset voice =
      core::test::edited(managedVoice(QStringLiteral("c")),
                         [&](core::test::VoiceFields& f) { f.gender = QStringLiteral("female"); });
  QStringList used;
  // The section does not keep the playing state itself but asks through isPlaying, which reads
  // this variable.
  bool playing = false;
  YourVoicesSidebarSection::Actions actions;
  actions.isPlaying = [&playing](const VoiceAsset&) { return playing; };
  actions.onUseInSpeech = [&used](const VoiceAsset& v) { used << v.id(); };
  // The same actions serve both sections. This one gets no voices and shows the localized text for
  // its key in place of rows; the other has a voice and must not have that label at all, whatever
  // key it is given.
  YourVoicesSidebarSection empty(fixture.viewModel().playbackSession(), {},
                                 YourVoicesSidebarSection::Style::designed,
                                 QStringLiteral("voice_design.empty.no_designed_voices"), actions);
  auto* text = empty.findChild<QLabel*>(QStringLiteral("emptyStateText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("No designed voices yet."));
  YourVoicesSidebarSection section(fixture.viewModel().playbackSession(), {voice},
                                   YourVoicesSidebarSection::Style::cloned, QStringLiteral("x"),
                                   actions);
  EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("emptyStateText")), nullptr);
  // The voice was made without naming a language, so its line starts with "Automatic", followed by
  // the gender in its canonical spelling.
  EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("languageLine"))->text(),
            QStringLiteral("Automatic • Female"));
  EXPECT_EQ(section.previewButton(QStringLiteral("c"))->look().symbol,
            QStringLiteral("play.circle.fill"));
  SymbolButton* use = section.findChild<SymbolButton*>(QStringLiteral("use:c"));
  // The button is as wide as its text draws, so the text is never cut at its own width.
  const QFont font = kitFont(use->font(), use->look().fontPoints, use->look().weight);
  // A text's advance is fractional while a hint is a whole number of pixels; the extra 1 keeps
  // rounding from cutting the last letter.
  EXPECT_GE(use->sizeHint().width(), QFontMetricsF(font).horizontalAdvance(use->look().text) + 1);
  use->click();
  EXPECT_EQ(used, QStringList{QStringLiteral("c")});
}

// Rows built in one appearance take the next one's inks.
TEST(YourVoicesSidebarSection, RowsFollowAnAppearanceChange) {
  AppearanceModeSwitch appearance;
  ASSERT_TRUE(appearance.set(AppAppearanceMode::light));
  test::UiFixture fixture;
  YourVoicesSidebarSection section(fixture.viewModel().playbackSession(),
                                   {managedVoice(QStringLiteral("c"))},
                                   YourVoicesSidebarSection::Style::cloned, QStringLiteral("x"), {});
  // The ink before the change is checked as well, so the dark one further down is known to be new
  // and not what the row had from the start.
  EXPECT_EQ(labelInk(section, "languageLine"), tones::secondaryText(ColorScheme::light));
  ASSERT_TRUE(appearance.set(AppAppearanceMode::dark));
  core::test::drainEvents();
  EXPECT_EQ(labelInk(section, "languageLine"),
            tones::secondaryText(AppearanceContext::shared().scheme()));
  EXPECT_EQ(section.previewButton(QStringLiteral("c"))->look().foreground, currentInk(0.85));
}

// A change of look or of playback restyles the rows in place: the same buttons and labels, in the
// new appearance's inks and the new accent, the preview symbol following playback.
TEST(YourVoicesSidebarSection, RowsRestyleInPlaceAtALookOrPlaybackChange) {
  // The designed voice has a summary and the clone a reference text. Each is what its style shows
  // in the label named "description", so both kinds of row have one to check.
  VoiceAsset designed = core::test::edited(
      managedVoice(QStringLiteral("d"), VoiceSourceType::designed),
      [&](core::test::VoiceFields& f) { f.summary = QStringLiteral("A warm storyteller."); });
  VoiceAsset cloned = core::test::edited(
      managedVoice(QStringLiteral("c"), VoiceSourceType::cloned),
      [&](core::test::VoiceFields& f) { f.referenceText = QStringLiteral("Hello there."); });
  const struct {
    YourVoicesSidebarSection::Style style;
    VoiceAsset voice;
  } cases[] = {{YourVoicesSidebarSection::Style::designed, designed},
               {YourVoicesSidebarSection::Style::cloned, cloned}};
  // As the event loop would: posted events, then the deletions asked for.
  const auto settle = [] { core::test::drainEvents(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voice.id().toStdString());
    // Inside the loop, so each case starts from light and coral and the stored values are put back
    // after it, before the next case begins.
    AppearanceModeSwitch appearance;
    ASSERT_TRUE(appearance.set(AppAppearanceMode::light));
    ASSERT_TRUE(appearance.setTheme(AppTheme::coral));
    test::UiFixture fixture;
    core::PlaybackSessionModel& session = fixture.viewModel().playbackSession();
    bool playing = false;
    YourVoicesSidebarSection::Actions actions;
    actions.isPlaying = [&playing](const VoiceAsset&) { return playing; };
    // Declared after the fixture that owns the session, so the section is gone before the session
    // it follows.
    YourVoicesSidebarSection section(session, {c.voice}, c.style, QStringLiteral("x"), actions);
    section.resize(320, 400);
    section.show();
    core::test::drainEvents();
    const QColor coral = currentAccentColor();
    // A record of the controls as they are now. After each change lostControls names those that
    // are gone, so a section that rebuilt its rows fails here even if the new rows look right.
    const auto before = test::controlsOf(section);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(appearance.set(AppAppearanceMode::dark));
    ASSERT_TRUE(appearance.setTheme(AppTheme::ocean));
    settle();
    EXPECT_TRUE(test::lostControls(before, section).isEmpty())
        << test::lostControls(before, section).join(QLatin1Char(' ')).toStdString();
    const ColorScheme dark = AppearanceContext::shared().scheme();
    ASSERT_EQ(dark, ColorScheme::dark);
    EXPECT_EQ(labelInk(section, "languageLine"), tones::secondaryText(dark));
    EXPECT_EQ(labelInk(section, "description"), withOpacity(currentInk(), 0.7));
    const QString id = c.voice.id();
    EXPECT_EQ(section.previewButton(id)->look().foreground, currentInk(0.85));
    auto* remove = section.findChild<SymbolButton*>(QStringLiteral("delete:") + id);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->look().foreground, tones::secondaryText(dark));
    auto* use = section.findChild<SymbolButton*>(QStringLiteral("use:") + id);
    ASSERT_NE(use, nullptr);
    // The two themes must have different accents, or the next check would pass for a button still
    // drawn in coral.
    EXPECT_NE(currentAccentColor(), coral);
    EXPECT_EQ(use->look().foreground, currentAccentColor());
    // Playback started elsewhere turns the symbol, on the same button.
    playing = true;
    session.setPlaybackState(core::PlaybackState::playing());
    settle();
    EXPECT_TRUE(test::lostControls(before, section).isEmpty())
        << test::lostControls(before, section).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(section.previewButton(id)->look().symbol, QStringLiteral("pause.circle.fill"));
    // Ends the playback that was pretended here before the section and its fixture are taken down.
    session.reset();
  }
}

}  // namespace
}  // namespace ondara::app
