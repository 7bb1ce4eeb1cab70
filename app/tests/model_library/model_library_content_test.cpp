// The model library list over a real view model: sections by focus, the selection a card and its
// chevron report, the wide grid, the empty state by phase and the list following the catalogue.
#include "app/model_library/model_library_content.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/event_wait.hpp"
#include "support/model_options.hpp"
#include "support/qt_print.hpp"
#include "support/stored_setting.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::app {
namespace {

using T = core::ModelLibraryTask;

// Tests put a state into the view model with seed, build a list over it with content, and then
// look widgets up by object name. A seed may also come after content, which is how a test checks
// that a list already shown follows the catalogue.
class ModelLibraryContentTest : public core::test::FakeSidecarViewModelTest {
 protected:
  // Replaces both model lists in a copy of the present state and leaves its other fields, such as
  // the phase, the error texts and the selection, as they were. Unless told otherwise it adds one
  // transcription model, so a test that counts cards must count one more than the models it
  // passes.
  void seed(QList<core::TTSModelOption> models, bool withTranscription = true) {
    core::SidecarDisplayState next = model_->state();
    next.models = std::move(models);
    // The copied state may still hold the transcription model of an earlier seed, so without this
    // a call with withTranscription false would leave that entry in the library.
    next.transcriptionModels.clear();
    if (withTranscription) {
      core::TranscriptionModelOption whisper;
      whisper.id = QStringLiteral("whisper");
      whisper.displayName = whisper.id;
      next.transcriptionModels = {whisper};
    }
    model_->setState(std::move(next));
  }
  // The list is shown and given 900 x 700, as the tests read positions, click points and scroll
  // ranges. The caller owns it; as a local of the test body it goes before the fixture's view
  // model, to which it was given a reference.
  std::unique_ptr<ModelLibraryContent> content(ModelLibraryContent::Options options = {}) {
    auto made = std::make_unique<ModelLibraryContent>(*model_, options);
    made->resize(900, 700);
    made->show();
    return made;
  }
  // Returns the section ids in the order findChildren walks the widget tree, so a comparison with
  // a list checks the order as well as the presence.
  static QStringList sections(const QWidget& content) {
    QStringList names;
    for (auto* widget : content.findChildren<QWidget*>()) {
      if (widget->objectName().startsWith(QLatin1String("ModelLibrarySection:"))) {
        // Takes all that follows the first colon: "ModelLibrarySection:tts.speech" gives
        // "tts.speech".
        names.append(widget->objectName().section(QLatin1Char(':'), 1));
      }
    }
    return names;
  }
  // Finds a card by its entry id, the task's id and the model's id joined by a colon, as in
  // "tts.speech:kokoro". Null means that no such card exists at the moment: the entry may be
  // unlisted, or its card not built yet in a long list.
  static QWidget* cardOf(const QWidget& content, const QString& id) {
    for (auto* widget : content.findChildren<QWidget*>(QStringLiteral("ModelLibraryCard"))) {
      if (widget->property("entryID").toString() == id) return widget;
    }
    return nullptr;
  }
};

TEST_F(ModelLibraryContentTest, CardAndChevronReportTheSameEntry) {
  seed({test::taskOption("kokoro", T::speech)});
  const auto list = content();
  // The spy is attached before the first click and collects three reports: the card, its chevron,
  // and the card once more after it has become the selected one.
  QSignalSpy selected(list.get(), &ModelLibraryContent::entrySelected);
  QWidget* card = cardOf(*list, QStringLiteral("tts.speech:kokoro"));
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 5));
  card->findChild<QPushButton*>(QStringLiteral("cardChevron"))->click();
  list->setSelectedEntryID(QStringLiteral("tts.speech:kokoro"));
  // Looked up again after the selection, so that the last click does not depend on the same widget
  // having survived it.
  card = cardOf(*list, QStringLiteral("tts.speech:kokoro"));
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 5));
  ASSERT_EQ(selected.size(), 3) << "an already selected card reports again";
  for (const auto& call : selected) EXPECT_EQ(call.at(0).toString(), "tts.speech:kokoro");
}

// The title line keeps the name and its tags in one row while that fits, else puts the tags
// under the name.
TEST_F(ModelLibraryContentTest, TheTitleLineStacksWhenItsRowDoesNotFit) {
  core::TTSModelOption model = test::taskOption("kokoro", T::speech);
  model.displayName = QStringLiteral("A Rather Long Speech Model Name");
  // Without the transcription model the one card in the list is the one under test. Its long name
  // and the tag given by the selection below are what compete for the width of the line.
  seed({model}, false);
  core::SidecarDisplayState next = model_->state();
  next.selectedModelID = QStringLiteral("kokoro");
  model_->setState(std::move(next));
  const auto list = content();
  // Searches anew at each call, so a card rebuilt by a resize or a state change is never reached
  // through an old pointer.
  const auto line = [&]() -> QWidget* {
    QWidget* card = cardOf(*list, QStringLiteral("tts.speech:kokoro"));
    return card ? card->findChild<QWidget*>(QStringLiteral("cardTitleLine")) : nullptr;
  };
  ASSERT_NE(line(), nullptr);
  ASSERT_NE(line()->findChild<QLabel*>(QStringLiteral("cardCurrentTag")), nullptr);
  struct Case {
    int width;
    bool stacked;
  };
  // The last case repeats the first width, so the line has to return to one row after it was
  // stacked and not merely stack once.
  for (const Case c : {Case{1400, false}, Case{340, true}, Case{1400, false}}) {
    SCOPED_TRACE(c.width);
    list->resize(c.width, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(line()->property("stacked").toBool(), c.stacked);
    const QWidget* name = line()->findChild<QLabel*>(QStringLiteral("cardName"));
    const QWidget* tag = line()->findChild<QLabel*>(QStringLiteral("cardCurrentTag"));
    // Checks the real layout against the property: the tag counts as under the name when its top
    // lies below the middle of the name. In one row the tag starts above that middle, even if the
    // two labels differ a little in height.
    EXPECT_EQ(tag->y() > name->y() + name->height() / 2, c.stacked);
  }
}

TEST_F(ModelLibraryContentTest, FocusChoosesTheSections) {
  seed({test::taskOption("kokoro", T::speech), test::taskOption("local", T::llm)});
  const auto all = content();
  // With no focus a section is present even when nothing is in it: stt.align is expected here, and
  // the alignment case further down shows that it has no models.
  EXPECT_EQ(sections(*all), (QStringList{"tts.speech", "tts.voice_design", "audio.voice_swap",
                                         "stt.transcribe", "stt.align"}));
  EXPECT_EQ(cardOf(*all, QStringLiteral("llm.chat:local")), nullptr)
      << "local text models are never listed";

  // The braces fill the first field of Options, the focus, and leave the rest at their defaults.
  const auto transcription = content({T::transcription});
  EXPECT_EQ(sections(*transcription), QStringList{"stt.transcribe"});
  const auto llm = content({T::llm});
  EXPECT_TRUE(sections(*llm).isEmpty());
  EXPECT_EQ(llm->findChild<QWidget*>(QStringLiteral("ModelLibraryEmptyState")), nullptr)
      << "no section and no empty state while the library has entries";
  const auto alignment = content({T::alignment});
  EXPECT_NE(alignment->findChild<QLabel*>(), nullptr);
  // The label with this text is not looked up by an object name, so the loop goes over the labels
  // and remembers whether one of them carries it.
  bool none = false;
  for (auto* label : alignment->findChildren<QLabel*>()) {
    none |=
        label->text() == localizedString(QStringLiteral("model_library.label.no_category_models"));
  }
  EXPECT_TRUE(none) << "an empty focused section says so";
}

// The speech section has two entries and the transcription section one, the whisper model that
// seed adds, so one list shows a full row and a lone card together.
TEST_F(ModelLibraryContentTest, OneEntryInTheWideGridSpansTheRow) {
  seed({test::taskOption("kokoro", T::speech), test::taskOption("qwen3-tts", T::speech)});
  ModelLibraryContent::Options wide;
  wide.usesWideCardGrid = true;
  wide.horizontalPadding = 0;
  wide.trailingPadding = 0;
  const auto list = content(wide);
  QApplication::processEvents();
  QWidget* alone = cardOf(*list, QStringLiteral("stt.transcribe:whisper"));
  QWidget* paired = cardOf(*list, QStringLiteral("tts.speech:kokoro"));
  ASSERT_NE(alone, nullptr);
  ASSERT_NE(paired, nullptr);
  // Half as wide again is a loose bound that still tells the cases apart. If the full 900 were
  // available, a cell would be (900 - 10) / 2 = 445 and its card 443, so the lone card must exceed
  // 443 * 3 / 2 = 664; a card left in a single cell would not.
  EXPECT_GT(alone->width(), paired->width() * 3 / 2) << "a lone card takes the full width";
  QWidget* partner = cardOf(*list, QStringLiteral("tts.speech:qwen3-tts"));
  EXPECT_EQ(paired->y(), partner->y()) << "two entries share a row";
  // Cells 10 apart, each card 1 in from its cell's sides.
  const QWidget* left = paired->x() < partner->x() ? paired : partner;
  const QWidget* right = left == paired ? partner : paired;
  // 12 is the gap of 10 between the cells plus the 1 by which each of the two cards stands in from
  // its cell.
  EXPECT_EQ(right->x() - (left->x() + left->width()), 12);
  EXPECT_EQ(left->width(), right->width());
}

// A long catalogue in the wide grid builds its cards as the list is scrolled towards its end.
TEST_F(ModelLibraryContentTest, TheWideGridBuildsItsCardsAsTheListIsScrolled) {
  QList<core::TTSModelOption> models;
  for (int i = 0; i < 80; ++i) {
    // Gives two digits with a leading zero: 0 becomes "100" and then "00", 79 becomes "179" and
    // then "79". Sorting by text therefore agrees with sorting by number.
    const std::string id = "voice-" + std::to_string(100 + i).substr(1);
    models.append(test::taskOption(id.c_str(), T::speech));
  }
  seed(models);
  ModelLibraryContent::Options wide;
  wide.usesWideCardGrid = true;
  const auto list = content(wide);
  QApplication::processEvents();
  const auto built = [&] {
    return list->findChildren<QWidget*>(QStringLiteral("ModelLibraryCard")).size();
  };
  const qsizetype first = built();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 81) << "not every card at once";
  EXPECT_TRUE(list->hasUnbuiltCards());
  // The scroll to the end is part of the condition and is repeated at each poll, because cards
  // built on the way can lengthen the list and move its maximum further down.
  EXPECT_TRUE(core::test::spinUntil([&] {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    return !list->hasUnbuiltCards();
  }));
  // 80 voices and the one transcription model.
  EXPECT_EQ(built(), 81);
  EXPECT_NE(cardOf(*list, QStringLiteral("tts.speech:voice-79")), nullptr);
  EXPECT_NE(cardOf(*list, QStringLiteral("stt.transcribe:whisper")), nullptr);
  QWidget* last = cardOf(*list, QStringLiteral("tts.speech:voice-79"));
  // Numbering from 0 with two cards a row, 78 and 79 form the last pair of the speech section. A
  // card skipped or built twice on the way would shift the pairing and put them in different rows.
  EXPECT_EQ(last->y(), cardOf(*list, QStringLiteral("tts.speech:voice-78"))->y())
      << "the grid keeps two cards a row";
}

// Choosing a card low in a long list changes the highlight of the cards concerned in place: the
// list keeps its scroll position and its built cards, in the wide grid and in the single column.
TEST_F(ModelLibraryContentTest, ChoosingACardKeepsTheScrollPositionAndTheCards) {
  QList<core::TTSModelOption> models;
  for (int i = 0; i < 80; ++i) {
    const std::string id = "voice-" + std::to_string(100 + i).substr(1);
    models.append(test::taskOption(id.c_str(), T::speech));
  }
  seed(models);
  for (const bool grid : {true, false}) {
    SCOPED_TRACE(grid ? "wide grid" : "single column");
    ModelLibraryContent::Options options;
    options.usesWideCardGrid = grid;
    const auto list = content(options);
    QScrollBar* bar = list->verticalScrollBar();
    // Both parts are needed: with cards still to be built the low ones could not be found, and
    // with a maximum of 0 there would be no scroll position to keep.
    ASSERT_TRUE(core::test::spinUntil([&] {
      bar->setValue(bar->maximum());
      return !list->hasUnbuiltCards() && bar->maximum() > 0;
    }));
    const QString low = QStringLiteral("tts.speech:voice-70");
    QWidget* chosen = cardOf(*list, low);
    QWidget* other = cardOf(*list, QStringLiteral("tts.speech:voice-71"));
    ASSERT_TRUE(chosen && other);
    // The colours at rest are taken before anything is selected. They serve twice: the highlight
    // must differ from them, and losing it must bring them back exactly.
    const std::optional<SurfaceColors> rest = continuousSurfaceColors(*chosen);
    // 40 short of the end, so that a jump to the top and a jump to the end would both change the
    // value.
    bar->setValue(bar->maximum() - 40);
    const int offset = bar->value();
    ASSERT_GT(offset, 0);

    list->setSelectedEntryID(low);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), offset);
    EXPECT_EQ(cardOf(*list, low), chosen) << "the card is kept";
    EXPECT_TRUE(chosen->property("highlighted").toBool());
    EXPECT_NE(continuousSurfaceColors(*chosen)->fill, rest->fill);
    EXPECT_FALSE(other->property("highlighted").toBool());

    // Moving the selection concerns two cards, the one that loses the highlight and the one that
    // gains it, and both must still be the widgets found at the start.
    list->setSelectedEntryID(QStringLiteral("tts.speech:voice-71"));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), offset);
    EXPECT_FALSE(chosen->property("highlighted").toBool());
    EXPECT_EQ(continuousSurfaceColors(*chosen)->fill, rest->fill);
    EXPECT_TRUE(other->property("highlighted").toBool());
    EXPECT_EQ(cardOf(*list, QStringLiteral("tts.speech:voice-71")), other);
  }
}

// A catalogue change that rebuilds the cards (a card's status moved) keeps the list where the
// user scrolled it, in the wide grid and in the single column.
TEST_F(ModelLibraryContentTest, ACatalogueChangeKeepsTheScrollPosition) {
  QList<core::TTSModelOption> models;
  for (int i = 0; i < 80; ++i) {
    const std::string id = "voice-" + std::to_string(100 + i).substr(1);
    core::TTSModelOption option = test::taskOption(id.c_str(), T::speech);
    core::ModelVariant variant;
    variant.modelRef = QString::fromStdString(id) + QStringLiteral("-ref");
    variant.status = core::ModelStatus::notDownloaded;
    option.variants = {variant};
    models.append(option);
  }
  for (const bool grid : {true, false}) {
    SCOPED_TRACE(grid ? "wide grid" : "single column");
    // Seeded anew for each layout: the pass before left voice-70 available, and the change below
    // would otherwise change nothing and rebuild nothing.
    seed(models);
    ModelLibraryContent::Options options;
    options.usesWideCardGrid = grid;
    const auto list = content(options);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(core::test::spinUntil([&] {
      bar->setValue(bar->maximum());
      return !list->hasUnbuiltCards() && bar->maximum() > 0;
    }));
    bar->setValue(bar->maximum() - 40);
    const int offset = bar->value();
    QWidget* before = cardOf(*list, QStringLiteral("tts.speech:voice-70"));

    core::SidecarDisplayState next = model_->state();
    next.models[70].variants[0].status = core::ModelStatus::available;
    model_->setState(next);
    ASSERT_NE(cardOf(*list, QStringLiteral("tts.speech:voice-70")), before) << "rebuilt";
    // Waited for and not read at once, since a scroll bar limits its value to its maximum: the old
    // offset can return only when the rebuilt cards make the content tall enough again.
    EXPECT_TRUE(core::test::spinUntil([&] { return bar->value() == offset; }))
        << bar->value() << " of " << bar->maximum() << ", was " << offset;
  }
}

// The library must have no entry whatever for the empty state to appear, hence the seed without
// the transcription model. The title comes from the phase, while the message and the hint are the
// engine's own texts.
TEST_F(ModelLibraryContentTest, EmptyLibraryShowsThePhaseAndTheEnginesError) {
  seed({}, false);
  core::SidecarDisplayState next = model_->state();
  next.phase = core::SidecarPhase::exited;
  next.errorMessage = QStringLiteral("The engine stopped.");
  next.suggestion = QStringLiteral("Start it again.");
  model_->setState(next);
  const auto list = content();
  ASSERT_NE(list->findChild<QWidget*>(QStringLiteral("ModelLibraryEmptyState")), nullptr);
  EXPECT_EQ(list->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
            localizedString(QStringLiteral("model_library.empty.unavailable_title")));
  EXPECT_EQ(list->findChild<QLabel*>(QStringLiteral("emptyMessage"))->text(),
            QStringLiteral("The engine stopped."));
  EXPECT_EQ(list->findChild<QLabel*>(QStringLiteral("emptyHint"))->text(),
            QStringLiteral("Start it again."));
  // In a view wider than it, the card is centred, 560 wide inside its padding of 20.
  list->resize(1200, 700);
  QApplication::processEvents();
  const auto* holder = list->findChild<QWidget*>(QStringLiteral("ModelLibraryEmptyState"));
  const auto* card = list->findChild<QWidget*>(QStringLiteral("emptyCard"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->width(), 560 + 2 * 20);
  const int leading = card->mapTo(holder, QPoint()).x();
  const int trailing = holder->width() - (leading + card->width());
  // One pixel of difference is allowed, as an odd remainder cannot be split into equal halves.
  EXPECT_LE(std::abs(leading - trailing), 1) << leading << " / " << trailing;

  // seed leaves the phase and the error texts in the state, so the card has to appear although the
  // engine still counts as exited: entries take precedence over the empty state.
  seed({test::taskOption("kokoro", T::speech)});
  QApplication::processEvents();
  EXPECT_NE(cardOf(*list, QStringLiteral("tts.speech:kokoro")), nullptr)
      << "a catalogue change rebuilds the list";
}

TEST(ModelLibrarySymbolsTest, EverySymbolTheLibraryDrawsIsBundled) {
  for (const char* name :
       {"waveform", "sparkles", "arrow.triangle.branch", "waveform.badge.magnifyingglass",
        "text.append", "chevron.right", "bolt.slash", "shippingbox", "clock.arrow.circlepath",
        "square.stack.3d.up", "info.circle", "waveform.badge.plus", "brain"}) {
    SCOPED_TRACE(name);
    // Lookup and drawing are checked apart, as a name that is found could still yield an empty
    // picture.
    EXPECT_TRUE(hasBundledSymbol(QString::fromLatin1(name)));
    EXPECT_FALSE(symbolPixmap(QString::fromLatin1(name), 20, Qt::white, QFont::Normal).isNull());
  }
}

// Two changes of the same variant with opposite results: download progress leaves the card widget
// in place, while the move from not downloaded to available replaces it. Keeping the card matters
// because progress can arrive many times during one download.
TEST_F(ModelLibraryContentTest, AnUnchangedListKeepsItsCards) {
  core::TTSModelOption kokoro = test::taskOption("kokoro", T::speech);
  core::ModelVariant variant;
  variant.modelRef = QStringLiteral("kokoro-ref");
  variant.status = core::ModelStatus::notDownloaded;
  kokoro.variants = {variant};
  seed({kokoro});
  const auto list = content();
  QWidget* before = cardOf(*list, QStringLiteral("tts.speech:kokoro"));
  core::ModelDownloadState download;
  download.jobID = QStringLiteral("job");
  download.modelRef = variant.modelRef;
  download.status = core::JobStatus::processing;
  download.progress = 30;
  model_->replaceDownloadState(variant.modelRef, download);
  EXPECT_EQ(cardOf(*list, QStringLiteral("tts.speech:kokoro")), before)
      << "a progress change that shows nowhere on the card keeps it";
  download.status = core::JobStatus::completed;
  core::SidecarDisplayState next = model_->state();
  next.models[0].variants[0].status = core::ModelStatus::available;
  model_->setState(next);
  EXPECT_NE(cardOf(*list, QStringLiteral("tts.speech:kokoro")), before);
}

// The variant count is the number in decimal, a blank and the key's text, in every language.
TEST_F(ModelLibraryContentTest, TheVariantCountIsTheNumberAndTheWord) {
  QList<core::TTSModelOption> models;
  // None, one and several: the word stays the same for all three, with no singular or plural form
  // chosen by the number.
  for (int count : {0, 1, 3}) {
    const QByteArray id = "model-" + QByteArray::number(count);
    core::TTSModelOption option = test::taskOption(id.constData(), T::speech);
    for (int i = 0; i < count; ++i) {
      core::ModelVariant variant;
      variant.modelRef = option.id + QStringLiteral("-ref-%1").arg(i);
      variant.status = core::ModelStatus::notDownloaded;
      option.variants.append(variant);
    }
    models.append(option);
  }
  seed(models, false);
  for (const AppLanguage language :
       {AppLanguage::english, AppLanguage::russian, AppLanguage::korean}) {
    test::StoredLanguage shown(language);
    // The list is made after the language is set and anew for each language, so its labels are
    // built with the texts that the expected word is looked up in.
    const auto list = content();
    const QString word = localizedString(QStringLiteral("model_library.label.variants"));
    // The number is put in front of the text and not into it, so a placeholder left in a
    // translation would show on the card as it stands.
    EXPECT_FALSE(word.contains(QLatin1Char('%'))) << rawValue(language).toStdString();
    for (int count : {0, 1, 3}) {
      QWidget* card = cardOf(*list, QStringLiteral("tts.speech:model-%1").arg(count));
      ASSERT_NE(card, nullptr) << count;
      EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("cardVariantCount"))->text(),
                QString::number(count) + QLatin1Char(' ') + word)
          << rawValue(language).toStdString();
    }
  }
}

// The cards take the fills and borders of a new appearance without waiting for the catalogue.
TEST_F(ModelLibraryContentTest, TheCardsFollowTheAppearance) {
  seed({test::taskOption("kokoro", T::speech)});
  const test::StoredAppearance light(AppAppearanceMode::light);
  QApplication::processEvents();
  const auto list = content();
  // Reads the card afresh at each call, as a new appearance may replace it, and gives no value
  // when the card is missing, so the assertion fails instead of a null pointer being used.
  const auto surfaceOf = [&list]() -> std::optional<SurfaceColors> {
    const QWidget* card = cardOf(*list, QStringLiteral("tts.speech:kokoro"));
    return card ? continuousSurfaceColors(*card) : std::nullopt;
  };
  ASSERT_TRUE(surfaceOf());
  // The light fill is checked first, which proves that the dark values below come from the change
  // and were not there from the start.
  EXPECT_EQ(surfaceOf()->fill.color(), withOpacity(Qt::white, 0.54));
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  QApplication::processEvents();
  ASSERT_EQ(AppearanceContext::shared().scheme(), ColorScheme::dark);
  ASSERT_TRUE(surfaceOf());
  EXPECT_EQ(surfaceOf()->fill.color(), withOpacity(Qt::white, 0.03));
  EXPECT_EQ(surfaceOf()->stroke, withOpacity(Qt::white, 0.06));
  // The section title has no colour of its own: the default text colour of the look shown.
  const QList<QLabel*> titles =
      list->findChildren<QLabel*>(QStringLiteral("ModelLibrarySectionTitle"));
  // With no titles found the loop would check nothing and the test would still pass.
  ASSERT_FALSE(titles.isEmpty());
  for (const QLabel* title : titles)
    EXPECT_EQ(title->palette().color(QPalette::WindowText), tones::labelText(ColorScheme::dark));
}

}  // namespace
}  // namespace ondara::app
