// The model library sheet over a real view model: opening on an entry, returning to the list or
// closing with the detail card, the focus, and an entry that comes and goes with the catalogue.
#include "app/model_library/model_library_overlay.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "app/model_library/model_detail_overlay.hpp"
#include "app/model_library/model_library_content.hpp"
#include "app/model_library/model_variant_row.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "support/event_wait.hpp"
#include "support/model_options.hpp"
#include "support/process_control_support.hpp"
#include "support/qt_print.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/view_model_fixture.hpp"

namespace ondara::app {
namespace {

using T = core::ModelLibraryTask;

// Tests feed the catalogue in through the view model's state, open real sheets over that same
// model, and read the result from the sheet or from the close count. The sheets refer to both the
// model and this fixture, so tests keep them in locals that go before either does.
class ModelLibraryOverlayTest : public core::test::FakeSidecarViewModelTest {
 protected:
  // Copies the whole current state and swaps just the model list, so the rest of the state carries
  // over. Called again while a sheet is open, it plays the part of a catalogue change.
  void seed(QList<core::TTSModelOption> models) {
    core::SidecarDisplayState next = model_->state();
    next.models = std::move(models);
    model_->setState(std::move(next));
  }
  // The close callback counts and does nothing else: the sheet is neither hidden nor destroyed by
  // it, so a test can still inspect it afterwards. The sheet has no parent, so the returned
  // pointer is its sole owner. The fixed size gives the geometry checks the same room on every
  // run.
  std::unique_ptr<ModelLibraryOverlay> open(std::optional<QString> entry,
                                            std::optional<T> task = std::nullopt) {
    auto made = std::make_unique<ModelLibraryOverlay>(
        *model_, [this] { ++closed_; }, std::move(entry), task);
    made->resize(960, 860);
    made->show();
    return made;
  }
  // Matches on the card's entryID property, not on visibility; null means that no card was built
  // for the entry.
  static QWidget* cardOf(const QWidget& root, const QString& id) {
    for (auto* widget : root.findChildren<QWidget*>(QStringLiteral("ModelLibraryCard"))) {
      if (widget->property("entryID").toString() == id) return widget;
    }
    return nullptr;
  }
  // Shared by all sheets a test opens, so with two open it doesn't tell which one asked to close.
  int closed_ = 0;
};

TEST_F(ModelLibraryOverlayTest, OpeningOnAnEntryShowsItsDetailAndClosingItClosesTheSheet) {
  seed({test::taskOption("kokoro", T::speech), test::taskOption("chatterbox-vc", T::voiceSwap)});
  const auto sheet = open(QStringLiteral("tts.speech:kokoro"), T::speech);
  ASSERT_NE(sheet->detail(), nullptr);
  EXPECT_EQ(sheet->detail()->entry().id(), QStringLiteral("tts.speech:kokoro"));
  sheet->detail()->findChild<QAbstractButton*>(QStringLiteral("detailDismiss"))->click();
  EXPECT_EQ(closed_, 1);
}

// The counterpart of opening on an entry: here the detail was reached from the list, so dismissing
// it must leave the close count at zero.
TEST_F(ModelLibraryOverlayTest, WithoutAnInitialEntryTheDetailReturnsToTheList) {
  seed({test::taskOption("kokoro", T::speech), test::taskOption("chatterbox-vc", T::voiceSwap)});
  const auto sheet = open(std::nullopt);
  EXPECT_EQ(sheet->detail(), nullptr);
  QWidget* card = cardOf(*sheet, QStringLiteral("audio.voice_swap:chatterbox-vc"));
  ASSERT_NE(card, nullptr);
  // The click is sent to the card widget itself, mid-width and five pixels below its top edge, so
  // the card has to open the detail without help from a button inside it.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 5));
  ASSERT_NE(sheet->detail(), nullptr);
  sheet->detail()->findChild<QAbstractButton*>(QStringLiteral("detailDismiss"))->click();
  EXPECT_EQ(sheet->detail(), nullptr);
  EXPECT_EQ(closed_, 0);
  // Going back to the list clears the selection, unlike an entry that drops out of the catalogue,
  // whose id is kept.
  EXPECT_FALSE(sheet->selectedEntryID());
}

// The header keeps at least 18 + 20 + 18 between its titles and the close control, and its inks
// follow an appearance chosen while the sheet is open.
TEST_F(ModelLibraryOverlayTest, TheHeaderKeepsItsSpaceAndFollowsTheAppearance) {
  seed({test::taskOption("kokoro", T::speech)});
  // Set before the sheet is built, so that the later switch to dark is a real change under an open
  // sheet. Both stored appearances last to the end of the test and are undone in reverse order,
  // dark first.
  const test::StoredAppearance light(AppAppearanceMode::light);
  QApplication::processEvents();
  const auto sheet = open(std::nullopt);
  core::test::drainEvents();
  auto* subtitle = sheet->findChild<QLabel*>(QStringLiteral("overlaySubtitle"));
  auto* dismiss = sheet->findChild<QWidget*>(QStringLiteral("overlayDismiss"));
  ASSERT_TRUE(subtitle && dismiss);
  // Both points are mapped into the sheet's coordinates because the two widgets need not share a
  // parent. A subtitle ending at x = 800 needs the close control to start at 856 or later.
  EXPECT_GE(dismiss->mapTo(sheet.get(), QPoint()).x() -
                subtitle->mapTo(sheet.get(), QPoint(subtitle->width(), 0)).x(),
            56);
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  QApplication::processEvents();
  // Stops here if the switch did not reach the shared scheme, as the ink checks below would then
  // say nothing about the sheet.
  ASSERT_EQ(AppearanceContext::shared().scheme(), ColorScheme::dark);
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("overlayTitle"))
                ->palette()
                .color(QPalette::WindowText),
            tones::ink(ColorScheme::dark, 0.86, 0.96));
  // Reads the label found before the switch, so the same widget has to be recoloured in place.
  EXPECT_EQ(subtitle->palette().color(QPalette::WindowText),
            tones::ink(ColorScheme::dark, 0.70, 0.66));
}

TEST_F(ModelLibraryOverlayTest, TheListStartsSixteenBelowTheRule) {
  seed({test::taskOption("kokoro", T::speech)});
  const auto sheet = open(std::nullopt);
  core::test::drainEvents();
  auto* rule = sheet->findChild<QWidget*>(QStringLiteral("overlayRule"));
  auto* content = sheet->findChild<ModelLibraryContent*>();
  ASSERT_TRUE(rule && content);
  // A point at the rule's full height is the first pixel row below it, so the difference to the
  // content's top is the bare gap.
  const int ruleBottom = rule->mapTo(sheet.get(), QPoint(0, rule->height())).y();
  EXPECT_EQ(content->mapTo(sheet.get(), QPoint()).y() - ruleBottom, 16);
  const QWidget* holder = content->parentWidget();
  // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence the
  // extra 1. Content from 0 with height 100 has its bottom at 99; in a holder 120 high, 120 - 99 -
  // 1 gives 20.
  EXPECT_EQ(holder->height() - content->geometry().bottom() - 1, 20);
}

TEST_F(ModelLibraryOverlayTest, FocusAndTheCatalogueDecideWhatIsShown) {
  seed({test::taskOption("kokoro", T::speech), test::taskOption("local", T::llm)});
  const auto llm = open(std::nullopt, T::llm);
  EXPECT_TRUE(llm->visibleEntries().isEmpty()) << "local text AI is never listed";

  // The catalogue holds no such entry yet, so the sheet remembers the id without having anything
  // to show for it.
  const auto sheet = open(QStringLiteral("audio.voice_swap:chatterbox-vc"));
  EXPECT_EQ(sheet->detail(), nullptr) << "an unknown entry shows no detail";
  seed({test::taskOption("kokoro", T::speech), test::taskOption("chatterbox-vc", T::voiceSwap)});
  ASSERT_NE(sheet->detail(), nullptr) << "shown once the catalogue lists it";
  // Takes the entry away again under the open detail. The detail goes but the selected id stays,
  // so it could be matched again by a later catalogue.
  seed({test::taskOption("kokoro", T::speech)});
  EXPECT_EQ(sheet->detail(), nullptr);
  EXPECT_EQ(sheet->selectedEntryID(), QStringLiteral("audio.voice_swap:chatterbox-vc"))
      << "the id is kept";

  sheet->setFocusedTask(T::speech);
  EXPECT_EQ(sheet->visibleEntries().size(), 1);
  sheet->findChild<QAbstractButton*>(QStringLiteral("overlayDismiss"))->click();
  EXPECT_EQ(closed_, 1);
}

// Download states published one after another reach the open detail row as they would a sheet
// opened afresh on them, and every list the sheet hands out carries the latest state: moving
// figures, a pause, a resume, a second variant's download and the end of one.
TEST_F(ModelLibraryOverlayTest, DownloadStatesReachTheOpenRowAndTheListsAsOnAFreshSheet) {
  core::TTSModelOption model = test::taskOption("omnivoice", T::speech);
  for (const char* ref : {"stand-in/omnivoice-bf16", "stand-in/omnivoice-8bit"}) {
    core::ModelVariant variant;
    variant.modelRef = QString::fromLatin1(ref);
    variant.displayName = variant.modelRef.section(QLatin1Char('/'), 1);
    variant.status = core::ModelStatus::notDownloaded;
    model.variants.append(variant);
  }
  model.activeVariant = model.variants.first().modelRef;
  seed({model, test::taskOption("kokoro", T::speech)});
  const QString entryID = QStringLiteral("tts.speech:omnivoice");
  const auto sheet = open(entryID, T::speech);
  ASSERT_NE(sheet->detail(), nullptr);

  // The job id is derived from the ref, so successive steps for one variant read as the same job
  // moving on, and the two variants never share a job.
  const auto state = [](const char* ref, core::JobStatus status, qint64 bytes) {
    return test::transferringDownload(QString::fromLatin1(ref),
                                      QStringLiteral("job_") + QLatin1String(ref), status, bytes);
  };
  const auto processing = core::JobStatus::processing;
  struct Step {
    const char* ref;
    std::optional<core::ModelDownloadState> download;
  };
  // The order matters, since every step builds on the state left by the ones before. The second
  // variant starts while the first is moving, the pause keeps the byte count at 4'000'000 so that
  // just the status changes, and the last step moves the first variant after the second one's
  // download has ended.
  const Step steps[] = {
      {"stand-in/omnivoice-bf16", state("stand-in/omnivoice-bf16", processing, 1'000'000)},
      {"stand-in/omnivoice-bf16", state("stand-in/omnivoice-bf16", processing, 2'000'000)},
      {"stand-in/omnivoice-bf16", state("stand-in/omnivoice-bf16", processing, 3'000'000)},
      {"stand-in/omnivoice-8bit", state("stand-in/omnivoice-8bit", processing, 5'000'000)},
      {"stand-in/omnivoice-bf16", state("stand-in/omnivoice-bf16", processing, 4'000'000)},
      {"stand-in/omnivoice-bf16",
       state("stand-in/omnivoice-bf16", core::JobStatus::paused, 4'000'000)},
      {"stand-in/omnivoice-bf16", state("stand-in/omnivoice-bf16", processing, 6'000'000)},
      {"stand-in/omnivoice-8bit", std::nullopt},
      {"stand-in/omnivoice-bf16", state("stand-in/omnivoice-bf16", processing, 7'000'000)},
  };
  // Labels are collected in row order, so rows that swapped places would fail the comparison too.
  const auto labelsOf = [](const ModelLibraryOverlay& overlay) {
    QList<VariantRowLabels> labels;
    for (const ModelVariantRow* row : overlay.detail()->rows()) labels.append(row->labels());
    return labels;
  };
  for (const Step& step : steps) {
    model_->replaceDownloadState(QString::fromLatin1(step.ref), step.download);
    // Replaced widgets go as the event loop would take them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Built after the state is published, so it shows what a sheet with no earlier steps behind it
    // makes of the same model. It goes at the end of the step, while the long-lived sheet carries
    // on.
    const auto fresh = open(entryID, T::speech);
    SCOPED_TRACE(step.ref);
    ASSERT_NE(fresh->detail(), nullptr);
    EXPECT_EQ(labelsOf(*sheet), labelsOf(*fresh));
    EXPECT_EQ(sheet->detail()->entry(), fresh->detail()->entry());
    EXPECT_EQ(sheet->selectedEntry(), fresh->selectedEntry());
    EXPECT_EQ(sheet->visibleEntries(), fresh->visibleEntries());
    EXPECT_EQ(sheet->content()->allEntries(), fresh->content()->allEntries());
    // Null either when no row has the ref or when its row has no progress bar.
    const auto barOf = [&step](const ModelLibraryOverlay& overlay) -> QProgressBar* {
      for (ModelVariantRow* row : overlay.detail()->rows()) {
        if (row->modelRef() == QLatin1String(step.ref)) {
          return row->findChild<QProgressBar*>(QStringLiteral("variantProgress"));
        }
      }
      return nullptr;
    };
    // Looked up again in each step, because an update may have replaced the row and its bar.
    QProgressBar* bar = barOf(*sheet);
    QProgressBar* freshBar = barOf(*fresh);
    // A paused download still has a state, so its bar must stay; the bar goes when the state is
    // removed.
    EXPECT_EQ(bar != nullptr, step.download.has_value());
    // Fatal on purpose: the value check below reads both bars after testing just one for null.
    ASSERT_EQ(bar != nullptr, freshBar != nullptr);
    if (bar) {
      EXPECT_EQ(bar->value(), freshBar->value());
    }
  }
}

// One entry whose variants show the download, failure and runtime states side by side: the sheet
// opens on it with Pause and Cancel beside the progress, Retry and Delete, and Install runtime.
// Its picture goes to ONDARA_SNAPSHOT_DIR when that is set.
TEST_F(ModelLibraryOverlayTest, TheDetailShowsEachVariantStatesControls) {
  // Builds a variant whose download, if given, has the same figures whatever its status, so
  // differences between rows come from the statuses. The figures agree: 1.26 of 3.0 billion bytes
  // is 42 percent.
  auto variant = [](const char* ref, core::ModelStatus status,
                    std::optional<core::JobStatus> download) {
    core::ModelVariant v;
    v.modelRef = QString::fromLatin1(ref);
    v.displayName = v.modelRef.section(QLatin1Char('/'), 1);
    v.status = status;
    if (download) {
      core::ModelDownloadState state;
      state.jobID = QStringLiteral("job_") + v.displayName;
      state.modelRef = v.modelRef;
      state.status = *download;
      state.progress = 42;
      state.downloadedBytes = 1'260'000'000;
      state.totalBytes = 3'000'000'000;
      state.currentFile = QStringLiteral("model.safetensors");
      v.download = state;
    }
    return v;
  };
  core::TTSModelOption model = test::taskOption("omnivoice", T::speech);
  model.displayName = QStringLiteral("OmniVoice");
  model.status = core::ModelStatus::notInstalled;
  core::RuntimeManagementDescriptor runtime;
  runtime.capabilityID = QStringLiteral("torch.omnivoice");
  runtime.title = QStringLiteral("Speech runtime");
  runtime.description = QStringLiteral("Installed once for this model.");
  runtime.downloadPolicy = core::RuntimeCapabilityDownloadPolicy::promptOnFirstUse;
  model.runtimeManagement = runtime;
  model.variants = {
      variant("stand-in/omnivoice-bf16", core::ModelStatus::notDownloaded,
              core::JobStatus::processing),
      variant("stand-in/omnivoice-8bit", core::ModelStatus::notDownloaded, core::JobStatus::failed),
      variant("stand-in/omnivoice-4bit", core::ModelStatus::notInstalled,
              core::JobStatus::completed),
  };
  seed({model, test::taskOption("kokoro", T::speech)});
  const auto sheet = open(QStringLiteral("tts.speech:omnivoice"), T::speech);
  ASSERT_NE(sheet->detail(), nullptr);

  struct Case {
    const char* ref;
    QStringList actions;
    bool progress;
  };
  // Having a download state is not enough for a progress bar: the failed and the completed one
  // carry the same 42 percent and must show none. Retry goes under the action name "download".
  const Case cases[] = {
      {"stand-in/omnivoice-bf16", {"pause", "cancel"}, true},
      {"stand-in/omnivoice-8bit", {"download", "delete"}, false},
      {"stand-in/omnivoice-4bit", {"install_runtime", "delete"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    auto* row = sheet->detail()->findChild<ModelVariantRow*>(QStringLiteral("VariantRow:") +
                                                             QLatin1String(c.ref));
    ASSERT_NE(row, nullptr);
    // Names are gathered in child order and compared as a list, so the order of the buttons counts
    // as well as their presence. "variantAction:pause" yields "pause".
    QStringList names;
    for (auto* button : row->findChildren<QAbstractButton*>()) {
      if (button->objectName().startsWith(QLatin1String("variantAction:"))) {
        names.append(button->objectName().section(QLatin1Char(':'), 1));
      }
    }
    EXPECT_EQ(names, c.actions);
    auto* bar = row->findChild<QProgressBar*>(QStringLiteral("variantProgress"));
    EXPECT_EQ(bar != nullptr, c.progress);
    if (bar) {
      // Scales to percent so that the bar's range doesn't matter: 420 of 1000 and 42 of 100 both
      // give 42. The floor of 1 avoids dividing by zero on a bar with a maximum of 0, which Qt
      // draws as a busy indicator.
      EXPECT_EQ(bar->value() * 100 / std::max(1, bar->maximum()), 42);
    }
  }
  // The picture once the card's fade-in is over.
  ASSERT_TRUE(core::test::spinUntil([&] { return sheet->detail()->graphicsEffect() == nullptr; }));
  test::keepPicture(
      [&] {
        QCoreApplication::processEvents();
        // This first grab is thrown away; rendering can lay out widgets and post further events,
        // which are handled before the second grab supplies the picture.
        sheet->grab();
        QCoreApplication::processEvents();
        return sheet->grab().toImage();
      },
      QStringLiteral("model_variant_states.png"));
}

}  // namespace
}  // namespace ondara::app
