// Every window and sheet the application shows takes its background and text colours from the
// application's scheme, in the light and in the dark appearance: the palette of the window, what
// it draws, and the style sheets of the widgets in it that show text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/agent/hermes_provider_install_sheet.hpp"
#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/agent_api_status_view/hermes_panel.hpp"
#include "app/audiobook_workspace/durable_audiobook_view.hpp"
#include "app/audit/artifact_detail_overlay.hpp"
#include "app/audit/audit_center_overlay.hpp"
#include "app/content_view/content_view.hpp"
#include "app/content_view/voice_design_confirm.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/lifecycle/resident_menu.hpp"
#include "app/settings/open_source_licenses_sheet.hpp"
#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/speech_workspace/regeneration_sheet.hpp"
#include "app/speech_workspace/segment_regeneration.hpp"
#include "app/speech_workspace/segment_sheet_controls.hpp"
#include "app/speech_workspace/segments_sheet.hpp"
#include "app/speech_workspace/speech_workspace_screen.hpp"
#include "app/transcribe/transcribe_media_preview_pane.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/engine_status_menu.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_library/voices_workspace_view.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/model_options.hpp"
#include "support/stored_setting.hpp"
#include "support/text_fit.hpp"
#include "support/ui_fixture.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

using core::test::FakeSidecar;

using test::StoredAppearance;
using test::StoredSetting;

// The colour most of the window's opaque pixels have.
QColor dominantColor(const QImage& image) {
  // The histogram takes every third pixel in both directions, about 120,000 samples for a 1280 by
  // 860 image. Colours count as equal only when identical: a flat background piles up under one
  // key, while the blended edges of text scatter over many.
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) {
      const QRgb pixel = image.pixel(x, y);
      if (qAlpha(pixel) == 255) ++counts[pixel];
    }
  }
  // With no opaque sample the result stays 0, which is transparent black with lightness 0.
  QRgb best = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    // The strict comparison keeps the first of two equally frequent colours, and the order of a
    // QHash is not defined, so a tie has no fixed winner.
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  }
  return QColor::fromRgba(best);
}

// Labels and buttons count only while they have text. Editors count even when empty, because text
// can be typed into them later.
bool showsText(const QWidget& widget) {
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return !label->text().isEmpty();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
    return !button->text().isEmpty();
  return qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget) ||
         qobject_cast<const QTextEdit*>(&widget);
}

// Whether the widget's own style sheet fills a background (in a rule of the widget, not of a
// sub-control) without saying anywhere the colour of the text on it.
bool setsBackgroundWithoutTextColor(const QString& styleSheet) {
  // The property name must follow the start, a semicolon, a brace or white space, so a longer name
  // such as alternate-background-color does not match. The value up to the next semicolon or brace
  // is captured for the test of whether it is clear.
  static const QRegularExpression background(
      QStringLiteral(R"((?:^|[;{\s])background(?:-color)?\s*:\s*([^;}]+))"));
  // The same leading group keeps border-color and background-color from passing as a text colour,
  // since a hyphen stands before their "color".
  static const QRegularExpression color(QStringLiteral(R"((?:^|[;{\s])color\s*:)"));
  // A background is clear when it is transparent, none, or an rgba() whose last part is 0 or 0.0.
  // The closing bracket must follow the zero, so rgba(0, 0, 0, 0.2) still counts as a fill.
  static const QRegularExpression clear(
      QStringLiteral(R"(^\s*(transparent|none)\s*$|rgba\([^)]*,\s*0(\.0+)?\s*\))"));
  bool fills = false;
  bool colours = false;
  // Splitting at the closing brace leaves one "selector { declarations" piece for each rule. A
  // sheet without braces stays one piece and is read as declarations throughout.
  for (const QString& rule : styleSheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
    const qsizetype open = rule.indexOf(QLatin1Char('{'));
    // A rule for a sub-control is skipped whole, so neither its background nor its colour counts
    // for the widget.
    if (open >= 0 && rule.left(open).contains(QLatin1String("::"))) continue;
    const QString declarations = open >= 0 ? rule.mid(open + 1) : rule;
    auto matches = background.globalMatch(declarations);
    while (matches.hasNext()) {
      if (!clear.match(matches.next().captured(1)).hasMatch()) fills = true;
    }
    if (color.match(declarations).hasMatch()) colours = true;
  }
  // Both flags are gathered over all rules, so a text colour in the plain rule also covers the
  // background of a :disabled rule.
  return fills && !colours;
}

// The workbench over a running scripted engine, in the main window as the application shows it.
class Workbench {
 public:
  Workbench() : shell_(fixture_.defaults(), fixture_.clock()) {
    // The start result is scripted before the view is built, so a start that the view sets off
    // finds its answer waiting.
    fixture_.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
    // The state is taken as a copy, gains a speech model with one available variant, and is set
    // back as a whole before the view is built. Pickers and sheets thus have a model to show from
    // the beginning.
    auto state = fixture_.viewModel().state();
    auto model = test::taskOption("kokoro", core::ModelLibraryTask::speech);
    core::ModelVariant variant;
    variant.modelRef = QStringLiteral("stand-in/kokoro-bf16");
    variant.displayName = QStringLiteral("bf16");
    variant.status = core::ModelStatus::available;
    model.variants = {variant};
    state.models.push_back(model);
    fixture_.viewModel().setState(state);
    // The main window owns the view once it is its central widget, so view_ is a plain pointer
    // that nothing here deletes.
    view_ = new ContentView(test::scriptedWorkbenchParts(fixture_, shell_, about_, updates_));
    window_.setCentralWidget(view_);
    window_.resize(1280, 860);
    window_.show();
  }

  // Runs events until the startup welcome is gone. The tests assert this before they open
  // anything, because until then the welcome can still be in the window.
  bool started() {
    return fixture_.settle([&] { return view_->startupWelcomeDismissed(); });
  }

  test::UiFixture& fixture() { return fixture_; }
  ShellState& shell() { return shell_; }
  AboutOndaraController& about() { return about_; }
  ContentView& view() { return *view_; }

  // Returns the whole main window, not the module's page. Events run after the selection so that
  // the page's widgets can be found when a case looks for them.
  QWidget* onModule(ProductShellModule module) {
    view_->router().selectModule(module);
    fixture_.spin();
    return &window_;
  }

  // An engine over HTTP that answers what a case scripts, made on first use.
  core::test::FakeEngine& engine() {
    if (!engine_) engine_ = std::make_unique<core::test::FakeEngine>();
    return *engine_;
  }

 private:
  // Members are destroyed in reverse order. The window, and the view in it, goes first, while the
  // controllers, the shell state and the fixture it was built from still exist; the engine goes
  // last, after the fixture whose models may be connected to it.
  std::unique_ptr<core::test::FakeEngine> engine_;
  test::UiFixture fixture_;
  ShellState shell_;
  AboutOndaraController about_;
  AppUpdateController updates_;
  QMainWindow window_;
  ContentView* view_ = nullptr;
};

struct WindowCase {
  // The name becomes part of the test name with every character other than a letter or digit
  // turned into an underscore, so names must still differ after that.
  std::string name;
  // Opens the window over the workbench; the window to look at, or null when it did not open.
  std::function<QWidget*(Workbench&)> open;
};

// A null pointer passes through untouched, so a case whose widget was not found fails at the
// test's own assertion. A window already visible is not shown a second time.
QWidget* opened(QWidget* window) {
  if (window && !window->isVisible()) window->show();
  return window;
}

// The audiobook screen of the speech module, with `open` run on it; its open sheet.
QWidget* audiobookSheet(Workbench& bench, const std::function<void(DurableAudiobookView&)>& open) {
  // The module is selected first, since the audiobook view is looked up among the widgets that
  // then exist. Events run between `open` and the reading of the active sheet, because a sheet may
  // appear only in answer to a change in the model.
  bench.onModule(ProductShellModule::speech);
  auto* view = bench.view().findChild<DurableAudiobookView*>();
  if (!view) return nullptr;
  open(*view);
  bench.fixture().spin();
  return view->activeSheet();
}

// The audiobook screen of the speech module over an engine holding a book of two chapters.
QWidget* audiobookWithABook(Workbench& bench) {
  using nlohmann::json;
  // Every route is scripted before the model connects, because connecting sets off the requests.
  // The book has the same body in the list and under its own address, so both answers agree on its
  // revisions.
  core::test::FakeEngine& engine = bench.engine();
  const json book = {{"id", "b1"},
                     {"title", "Harbour Tales"},
                     {"revision", 1},
                     {"structure_revision", 1},
                     {"default_settings_json", R"({"model":"kokoro","voice":"af"})"}};
  // The scalar count is a count of bytes, which equals the count of characters only while the
  // chapter texts are plain ASCII.
  const auto chapter = [](const char* id, const char* title, const char* text) {
    return json{{"id", id},           {"title", title}, {"revision", 1},
                {"text_revision", 1}, {"text", text},   {"scalar_count", std::strlen(text)}};
  };
  engine.answer("GET", "/v1/audiobooks", {200, json{{"data", {book}}}.dump()});
  engine.answer("GET", "/v1/audiobooks/b1", {200, book.dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters",
                {200, json{{"data",
                            {chapter("c1", "Arrival", "The tide came in."),
                             chapter("c2", "Departure", "The boats left.")}}}
                          .dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters/c1",
                {200, chapter("c1", "Arrival", "The tide came in.").dump()});
  engine.answer("GET", "/v1/audiobooks/b1/chapters/c2",
                {200, chapter("c2", "Departure", "The boats left.").dump()});
  engine.answer("GET", "/v1/audiobooks/b1/runs", {200, R"({"data":[]})"});
  engine.answer("GET", "/v1/audiobooks/b1/exports/latest", {200, R"({"data":[]})"});
  QWidget* window = bench.onModule(ProductShellModule::speech);
  auto& model = bench.fixture().viewModel().audiobookWorkspaceModel();
  // Waiting for the connection alone is not enough: the loop after it also needs a loaded chapter
  // and an idle model. A timeout returns null, which the test reports as a window that did not
  // open.
  QCoro::waitFor(model.connect(engine.baseURL()));
  if (!bench.fixture().settle([&] { return model.chapter().has_value() && !model.busy(); })) {
    return nullptr;
  }
  // The model is ready at this point, but the widgets may still have updates queued; these run
  // before the window is looked at.
  bench.fixture().spin();
  return window;
}

// The numbers of the preview agree with its content: "abcd" and "efghi" have 4 + 5 = 9 characters,
// the count given as scalarCount. The warning is there so that the review has one to show.
core::BookImportPreview importPreview() {
  core::BookImportPreview preview;
  preview.title = QStringLiteral("Harbour Tales");
  preview.sourceFormat = QStringLiteral("markdown");
  preview.scalarCount = 9;
  preview.warnings = {QStringLiteral("no_chapter_boundaries")};
  for (const auto& [title, text] :
       {std::pair{"Arrival", "abcd"}, std::pair{"Departure", "efghi"}}) {
    // Each chapter gets a fresh identifier, so identifiers differ between runs and no test can
    // compare them.
    preview.chapters.push_back(
        {QUuid::createUuid(), QString::fromLatin1(title), QString::fromLatin1(text), true});
  }
  return preview;
}

// The list is a function-local static, built at the first call, so it is ready when the suites
// below ask for its size. Building it creates only names and functions, no widgets. Tests refer to
// a case by its index, so the order must not change during a run.
const std::vector<WindowCase>& windowCases() {
  static const std::vector<WindowCase> cases = [] {
    std::vector<WindowCase> made;
    // The module is captured by value, because the function runs long after this loop has ended. A
    // module added to the shell gets its case without a change here.
    for (ProductShellModule module : allProductShellModules()) {
      made.push_back({"main window " + rawValue(module).toStdString(),
                      [module](Workbench& bench) { return bench.onModule(module); }});
    }
    // This and the other cases that read from the presenter change the shell's state or a
    // controller and then ask the presenter for the sheet. They therefore cover the application's
    // own path to the window, and a sheet that was not presented comes back null.
    made.push_back({"alert sheet", [](Workbench& bench) -> QWidget* {
                      bench.shell().setLastErrorPresentationID(QStringLiteral("req-look"));
                      bench.shell().presentTextAIErrorAlertIfNeeded(
                          QStringLiteral("llm_provider_timeout"),
                          QStringLiteral("The Text AI provider did not answer."), QString());
                      return bench.view().presenter().alertSheet();
                    }});
    made.push_back({"model library sheet", [](Workbench& bench) -> QWidget* {
                      bench.shell().modal().presentModelLibrary();
                      return bench.view().presenter().modelLibrarySheet();
                    }});
    // The accessor is the same as for the model library, but a model and a task are passed along,
    // so the sheet is examined as it opens for one model.
    made.push_back({"model variant sheet", [](Workbench& bench) -> QWidget* {
                      bench.shell().modal().presentModelLibrary(QStringLiteral("tts.speech:kokoro"),
                                                                core::ModelLibraryTask::speech);
                      return bench.view().presenter().modelLibrarySheet();
                    }});
    made.push_back({"voice library sheet", [](Workbench& bench) -> QWidget* {
                      bench.shell().modal().presentVoiceLibrary(VoiceLibraryEntryContext::library);
                      return bench.view().presenter().voiceLibrarySheet();
                    }});
    made.push_back({"jobs sheet", [](Workbench& bench) -> QWidget* {
                      bench.shell().modal().presentJobsAndProgress();
                      return bench.view().presenter().jobsSheet();
                    }});
    made.push_back({"about sheet", [](Workbench& bench) -> QWidget* {
                      bench.about().setPresented(true);
                      return bench.view().presenter().aboutSheet();
                    }});
    made.push_back({"licences sheet", [](Workbench& bench) -> QWidget* {
                      return opened(presentOpenSourceLicenses(bench.view(), {}));
                    }});
    // The sheet is a child of the view and is looked up after the speech module was selected. It
    // is opened without a job, so no generated result is needed.
    made.push_back({"generated segments sheet", [](Workbench& bench) -> QWidget* {
                      bench.onModule(ProductShellModule::speech);
                      auto* sheet = bench.view().findChild<SegmentsSheet*>();
                      if (sheet) sheet->showFor(std::nullopt, true);
                      return opened(sheet);
                    }});
    made.push_back({"segment regeneration sheet", [](Workbench& bench) -> QWidget* {
                      bench.onModule(ProductShellModule::speech);
                      auto* sheet = bench.view().findChild<SegmentsSheet*>();
                      // The regeneration sheet is reached through the segments sheet by reference,
                      // so its address may be taken only when the parent sheet was found.
                      return sheet ? opened(&sheet->regenerationSheet()) : nullptr;
                    }});
    made.push_back({"language picker", [](Workbench& bench) -> QWidget* {
                      return opened(makeOmniVoiceLanguagePickerOverlay(QStringLiteral("English"),
                                                                       {}, {}, &bench.view()));
                    }});
    made.push_back({"model chooser", [](Workbench& bench) -> QWidget* {
                      ModelChooserSheetInputs inputs;
                      inputs.title = QStringLiteral("Speech model");
                      inputs.models = bench.fixture().viewModel().modelLibraryEntries();
                      inputs.currentModelID = QStringLiteral("kokoro");
                      // The chooser has two possible ends: it deletes itself when closed, and
                      // otherwise goes with the view that is its parent.
                      auto* sheet = new ModelChooserSheet(std::move(inputs), &bench.view());
                      sheet->setAttribute(Qt::WA_DeleteOnClose);
                      return opened(sheet);
                    }});
    made.push_back({"engine status popover", [](Workbench& bench) -> QWidget* {
                      auto* menu = bench.view().findChild<LocalEngineStatusMenu*>();
                      if (!menu) return nullptr;
                      menu->setPresented(true);
                      return menu->popover();
                    }});
    made.push_back({"new voice chooser", [](Workbench& bench) -> QWidget* {
                      bench.onModule(ProductShellModule::speech);
                      auto* selection = bench.view().findChild<SpeechModelVoiceSelectionView*>();
                      if (!selection) return nullptr;
                      selection->openNewVoiceChooser();
                      return selection->newVoiceChooser();
                    }});
    // The two workflows share one sheet accessor, so they differ only in the value captured by the
    // lambda.
    for (NewVoiceWorkflow workflow : {NewVoiceWorkflow::design, NewVoiceWorkflow::clone}) {
      made.push_back({"new voice workflow " + rawValue(workflow).toStdString(),
                      [workflow](Workbench& bench) -> QWidget* {
                        bench.shell().modal().presentNewVoiceWorkflow(
                            workflow, NewVoiceWorkflowPreparation::none());
                        return bench.view().presenter().newVoiceWorkflowSheet();
                      }});
    }
    made.push_back({"voice design fresh start sheet", [](Workbench& bench) -> QWidget* {
                      auto* sheet = new VoiceDesignFreshStartSheet({}, &bench.view());
                      sheet->setAttribute(Qt::WA_DeleteOnClose);
                      return opened(sheet);
                    }});
    made.push_back({"hermes provider install sheet", [](Workbench& bench) -> QWidget* {
                      bench.onModule(ProductShellModule::agentAPI);
                      // Sections build their panels as they open; opening one may show more.
                      for (bool opening = true; opening;) {
                        opening = false;
                        for (auto* section :
                             bench.view().findChildren<AgentAPIExpandableSection*>()) {
                          // Skipping expanded sections keeps a click from closing them again, and
                          // it ends the outer loop: a pass that finds nothing to open leaves
                          // `opening` false. This relies on a click really expanding its section.
                          if (section->isExpanded()) continue;
                          section->heading()->click();
                          opening = true;
                        }
                      }
                      auto* panel = bench.view().findChild<AgentAPIHermesProviderPanel*>();
                      if (!panel || !panel->installButton()) return nullptr;
                      panel->installButton()->click();
                      bench.fixture().spin();
                      // The panel's sheet may sit inside a dialog, so the test gets the top-level
                      // window around it.
                      return panel->sheet() ? panel->sheet()->window() : nullptr;
                    }});
    made.push_back({"large media preview", [](Workbench& bench) -> QWidget* {
                      bench.fixture().spin();
                      auto& preview = FloatingMediaPreviewWindowController::shared();
                      // The item carries an empty address, so the preview window is examined
                      // without media loaded.
                      preview.show({QStringLiteral("look"), QStringLiteral("Harbour interview"),
                                    QStringLiteral("Recording"), QUrl(), true},
                                   0);
                      return preview.window();
                    }});
    made.push_back({"audiobook creation sheet", [](Workbench& bench) {
                      return audiobookSheet(
                          bench, [](DurableAudiobookView& view) { view.setCreatingBook(true); });
                    }});
    made.push_back({"audiobook rename sheet", [](Workbench& bench) {
                      return audiobookSheet(bench, [](DurableAudiobookView& view) {
                        view.setRenamingBook(QStringLiteral("b1"), QStringLiteral("Harbour"));
                      });
                    }});
    made.push_back({"audiobook split sheet", [](Workbench& bench) {
                      return audiobookSheet(
                          bench, [](DurableAudiobookView& view) { view.openSplitSheet(); });
                    }});
    // The import review opens from the model's side: the function ignores the view and sets a
    // preview in the model. The view has to react to that for an active sheet to be found.
    made.push_back({"audiobook import review", [](Workbench& bench) {
                      return audiobookSheet(bench, [&bench](DurableAudiobookView&) {
                        bench.fixture().viewModel().audiobookWorkspaceModel().setImportPreview(
                            importPreview());
                      });
                    }});
    made.push_back({"audiobook confirmation", [](Workbench& bench) {
                      return audiobookSheet(bench, [](DurableAudiobookView& view) {
                        view.setDeleteConfirmation(true);
                      });
                    }});
    // This one looks at the main window with chapters loaded, which the other audiobook cases do
    // not have; they work without scripted books.
    made.push_back({"audiobook with a book", audiobookWithABook});
    made.push_back({"factory voice studio preset voices", [](Workbench& bench) -> QWidget* {
                      bench.onModule(ProductShellModule::voices);
                      auto* voices = bench.view().findChild<VoicesWorkspaceView*>();
                      if (!voices) return nullptr;
                      voices->showFactoryVoiceStudio(true);
                      bench.fixture().spin();
                      // The studio is a dialog held by the voices view. The tab is then looked up
                      // by object name inside it, and either one missing makes the case fail as
                      // not opened.
                      QDialog* studio = voices->openSheet();
                      auto* tab = studio ? studio->findChild<QAbstractButton*>(
                                               QStringLiteral("presetVoicesTab"))
                                         : nullptr;
                      if (!tab) return nullptr;
                      tab->click();
                      bench.fixture().spin();
                      return studio;
                    }});
    // A bare sheet with one label shows what the kit's dialog brings by itself, apart from the
    // content of any real sheet.
    made.push_back({"kit sheet", [](Workbench& bench) -> QWidget* {
                      auto* label = new QLabel(QStringLiteral("A sheet of the kit"));
                      QDialog* sheet = makeSheetDialog(&bench.view(), label);
                      sheet->setAttribute(Qt::WA_DeleteOnClose);
                      sheet->resize(420, 240);
                      return opened(sheet);
                    }});
    return made;
  }();
  return cases;
}

using LookCase = std::tuple<std::size_t, AppAppearanceMode>;

// The parameter is an index into windowCases() and an appearance, so a test reads the case itself
// from the list.
class WindowLook : public testing::TestWithParam<LookCase> {};

// Test names may hold only letters, digits and underscores: "new voice chooser" becomes
// "new_voice_chooser", followed by the appearance. The name also goes into the file name of the
// kept picture, so the two appearances of a window do not overwrite each other.
std::string lookCaseName(const testing::TestParamInfo<LookCase>& info) {
  std::string name = windowCases()[std::get<0>(info.param)].name;
  for (char& c : name) {
    // The cast is needed because isalnum is undefined for a negative char.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + "_" + rawValue(std::get<1>(info.param)).toStdString();
}

// The checks go from the outside in: the application's palette, the window's palette, the pixels
// it draws, its frame lines, and at last the style sheet of each text widget. A failure thus shows
// at which layer the colours were lost.
TEST_P(WindowLook, TakesItsColoursFromTheScheme) {
  const auto [index, mode] = GetParam();
  const WindowCase& shown = windowCases()[index];
  // The appearance is stored before the workbench exists, so all widgets are built under it, and
  // being declared first it also outlasts them.
  const StoredAppearance appearance(mode);
  const QPalette scheme = lookPalette(currentAppTheme(), mode);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), scheme.color(QPalette::Window));

  Workbench bench;
  ASSERT_TRUE(bench.started());
  QWidget* window = shown.open(bench);
  ASSERT_NE(window, nullptr) << shown.name << " did not open";
  ASSERT_TRUE(bench.fixture().settle([&] { return window->isVisible(); }));
  // A small sheet is enlarged to at least 360 by 240, so that its background and not its text
  // fills most of the sampled pixels. A larger one keeps its size.
  window->resize(window->size().expandedTo(QSize(360, 240)));
  bench.fixture().spin();

  const QPalette& palette = window->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                   QPalette::Base, QPalette::Highlight}) {
    EXPECT_EQ(palette.color(role), scheme.color(role)) << "role " << role;
  }
  // The window is asked for its own background role, since that need not be Window. Two colours
  // are accepted: the scheme's window colour and the backdrop of the same scheme.
  const QColor background = palette.color(window->backgroundRole());
  EXPECT_TRUE(background == scheme.color(QPalette::Window) ||
              background == backdropColor(colorScheme(mode)))
      << background.name().toStdString();

  const QImage picture = window->grab().toImage();
  // The zero only completes the parameter info; the naming function reads nothing but the
  // parameter.
  test::keepPicture(
      *window, QString::fromStdString("window_look_" + lookCaseName({GetParam(), 0}) + ".png"));
  // Lightness runs from 0 to 255. The gap between the limits of 110 and 150 makes a middle grey
  // fail in both appearances.
  const int lightness = dominantColor(picture).lightness();
  if (colorScheme(mode) == ColorScheme::dark) {
    EXPECT_LT(lightness, 110);
  } else {
    EXPECT_GT(lightness, 150);
  }

  // A stock frame line draws in the style's light and dark shades, not in the scheme's.
  for (const QFrame* frame : window->findChildren<QFrame*>()) {
    // Only visible lines without a style sheet of their own are rejected, so a separator passes
    // once it sets its colour itself.
    const bool line = frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine;
    EXPECT_FALSE(frame->isVisibleTo(window) && line && frame->styleSheet().isEmpty())
        << frame->objectName().toStdString();
  }

  // isVisibleTo asks whether a widget would show with the window, so pages and panels hidden
  // inside it are left out.
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window) || !showsText(*widget)) continue;
    EXPECT_FALSE(setsBackgroundWithoutTextColor(widget->styleSheet()))
        << widget->metaObject()->className() << " " << widget->objectName().toStdString() << ": "
        << widget->styleSheet().toStdString();
  }
}

// Text that stands in for a symbol: a lone mark ("✕", "▾", "…") or a mark before the words
// ("● Ready", "✓ Connected").
bool isSymbolGlyphText(const QString& shown) {
  const QString text = shown.trimmed();
  if (text.isEmpty()) return false;
  // Marks are recognised by Unicode category: shapes and ticks are other symbols, and the
  // multiplication sign is a mathematical one. The ellipsis is punctuation and needs its own
  // comparison. A hyphen is punctuation too, which is why "--" is not a mark.
  const auto isMark = [](QChar c) {
    return c.category() == QChar::Symbol_Other || c.category() == QChar::Symbol_Math ||
           c == QChar(0x2026);
  };
  // The size counts UTF-16 units. A character made of two surrogates has neither symbol category,
  // so it does not count as a mark.
  const bool lone = text.size() <= 2 && std::all_of(text.cbegin(), text.cend(), isMark);
  // The length test comes first so that the second character exists. In "● Ready" a mark is
  // followed by a space, which is enough; in "Loading…" the mark comes last and does not count.
  return lone || (text.size() > 2 && isMark(text[0]) && text[1].isSpace());
}

// Symbols in a window are drawn, not typed: no label or button shows a mark as text, and a
// button that shows only a symbol has a name for assistive tools; a pill that shows only its
// symbol has its own accessible name, shown now or not (it draws the symbol itself, so it has
// no icon, and a tooltip is only its description).
TEST_P(WindowLook, DrawsItsSymbolsAndNamesIconButtons) {
  const auto [index, mode] = GetParam();
  const WindowCase& shown = windowCases()[index];
  const StoredAppearance appearance(mode);
  Workbench bench;
  ASSERT_TRUE(bench.started());
  QWidget* window = shown.open(bench);
  ASSERT_NE(window, nullptr) << shown.name << " did not open";
  ASSERT_TRUE(bench.fixture().settle([&] { return window->isVisible(); }));

  // Only widgets shown with the window are checked here. The loop over the pills after it has no
  // such filter, so it also reaches pills on hidden pages.
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window)) continue;
    const std::string who =
        std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      // Labels are tested for typed marks only. Buttons also have to be named when they show
      // nothing but an icon.
      EXPECT_FALSE(isSymbolGlyphText(label->text())) << who << ": " << label->text().toStdString();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
               button && !qobject_cast<const QLineEdit*>(button->parentWidget())) {
      EXPECT_FALSE(isSymbolGlyphText(button->text()))
          << who << ": " << button->text().toStdString();
      // A tooltip is accepted in place of an accessible name for ordinary icon buttons, but not
      // for pills.
      if (button->text().isEmpty() && !button->icon().isNull()) {
        EXPECT_FALSE(button->accessibleName().isEmpty() && button->toolTip().isEmpty()) << who;
      }
    }
  }
  for (const PillButton* pill : window->findChildren<PillButton*>()) {
    // A pill with text is named by that text, and one with neither text nor symbol shows nothing
    // that would need a name.
    if (!pill->text().isEmpty() || pill->systemImage().isEmpty()) continue;
    EXPECT_FALSE(pill->accessibleName().isEmpty())
        << "pill " << pill->objectName().toStdString() << " (" << pill->systemImage().toStdString()
        << ") has no accessible name";
  }
}

// The cases hold both sides of each rule: spaces around a lone mark are ignored, a mark before
// words counts, a mark after or between words does not, and short plain text such as "12" or "A"
// stays text.
TEST(WindowLookRules, TellsASymbolGlyphFromText) {
  const std::vector<std::pair<QString, bool>> cases = {{QStringLiteral("\u2715"), true},
                                                       {QStringLiteral(" \u25BE "), true},
                                                       {QStringLiteral("\u2026"), true},
                                                       {QStringLiteral("\u00D7"), true},
                                                       {QStringLiteral("\u25CF Ready"), true},
                                                       {QStringLiteral("\u2713 Connected"), true},
                                                       {QStringLiteral("Ready"), false},
                                                       {QStringLiteral("12"), false},
                                                       {QStringLiteral("Ready \u00B7 2 GB"), false},
                                                       {QStringLiteral("Loading\u2026"), false},
                                                       {QString(), false},
                                                       {QStringLiteral("A"), false},
                                                       {QStringLiteral("--"), false}};
  for (const auto& [text, glyph] : cases) {
    EXPECT_EQ(isSymbolGlyphText(text), glyph) << text.toStdString();
  }
}

// Combine pairs each index with both appearances, so every window gets two tests. The range
// follows the size of the list, and a new case is covered without a change here.
INSTANTIATE_TEST_SUITE_P(EveryWindow, WindowLook,
                         testing::Combine(testing::Range<std::size_t>(0, windowCases().size()),
                                          testing::Values(AppAppearanceMode::light,
                                                          AppAppearanceMode::dark)),
                         lookCaseName);

// The parameter is the index alone: the texts are measured once per window, not once per
// appearance.
class WindowTextsFit : public testing::TestWithParam<std::size_t> {};

// German has the longest texts of the interface languages: every window shows them whole, or
// wrapped, or elided with the whole text as a tooltip.
TEST_P(WindowTextsFit, InGerman) {
  const WindowCase& shown = windowCases()[GetParam()];
  // The language is stored before the workbench is built, so texts looked up during construction
  // are already German.
  const StoredSetting language(core::OndaraSettingKeys::appLanguage, rawValue(AppLanguage::german));
  // Without this assertion a setting that did not take effect would let the test measure the
  // shorter texts of another language and pass.
  ASSERT_EQ(currentAppLanguage(), AppLanguage::german);
  Workbench bench;
  ASSERT_TRUE(bench.started());
  QWidget* window = shown.open(bench);
  ASSERT_NE(window, nullptr) << shown.name << " did not open";
  ASSERT_TRUE(bench.fixture().settle([&] { return window->isVisible(); }));
  bench.fixture().spin();
  // The clipped texts are gathered into one list, so a single failure names all of them for the
  // window.
  const QStringList clipped = test::clippedTexts(*window);
  EXPECT_TRUE(clipped.isEmpty()) << shown.name << ":\n"
                                 << clipped.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, WindowTextsFit,
                         testing::Range<std::size_t>(0, windowCases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           // The name needs the same replacement as in the look tests, but carries
                           // no appearance.
                           std::string name = windowCases()[info.param].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The tray menu over a running engine, in either appearance and after the appearance changed
// while it was closed: its palette, what it draws and its information rows follow the scheme.
TEST(TrayMenuLook, TakesItsColoursFromTheScheme) {
  test::UiFixture fixture;
  ResidentAppController controller(fixture.residentParts());
  AboutOndaraController about;
  // The light appearance is held in an optional so that it can end before the loop. The menu is
  // built under it, and the dark pass that follows is then a real change to a menu that already
  // exists.
  std::optional<StoredAppearance> first(AppAppearanceMode::light);
  ResidentMenuView view(controller, {}, fixture.defaults(), &about);
  // The start must be scripted before startSidecar is called, or there would be no prepared answer
  // for it.
  fixture.fake().startScript.always(core::SidecarStartResult::started(FakeSidecar::health()));
  QCoro::waitFor(controller.viewModel().startSidecar());
  controller.setActivity(ServiceActivity{1, 0, 0, 1});
  first.reset();

  // Dark comes first because the menu was built in light. The second pass then covers the way
  // back.
  for (AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    const StoredAppearance appearance(mode);
    const QPalette scheme = lookPalette(currentAppTheme(), mode);
    // Events run while the menu is still closed, so it has to take up the new appearance without
    // being open.
    fixture.spin();
    QMenu& menu = view.menu();
    // popup returns at once, whereas exec would block the test until the menu was closed.
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(fixture.settle([&] { return menu.isVisible(); }));
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::ButtonText,
                                     QPalette::Text, QPalette::Highlight}) {
      EXPECT_EQ(menu.palette().color(role), scheme.color(role)) << "role " << role;
    }
    const int lightness = dominantColor(menu.grab().toImage()).lightness();
    if (colorScheme(mode) == ColorScheme::dark) {
      EXPECT_LT(lightness, 110);
    } else {
      EXPECT_GT(lightness, 150);
    }
    ASSERT_EQ(view.informationRows().size(), 3);
    for (const QLabel* row : menu.findChildren<QLabel*>()) {
      // The first information row is exempt from the text colour check, as are rows that are not
      // shown.
      if (!row->isVisibleTo(&menu) || row->text() == view.informationRows().first()) continue;
      EXPECT_EQ(row->palette().color(QPalette::WindowText), scheme.color(QPalette::WindowText))
          << row->text().toStdString();
    }
    // The menu is closed again so that the next appearance change also meets a closed menu.
    menu.hide();
    fixture.spin();
  }
}

TEST(WindowLookRules, ABackgroundRuleCarriesItsTextColour) {
  struct Case {
    const char* styleSheet;
    bool faulty;
  };
  // The pairs mark the limits of the rule. A border colour is no text colour, a filled sub-control
  // is not the widget's background, a clear background needs no text colour, the order of
  // declarations does not matter, and a colour in one rule serves a background in another.
  const Case cases[] = {
      {"QLabel { background: rgba(0, 0, 0, 0.2); border-radius: 8px; }", true},
      {"background: #202020;", true},
      {"QLabel { background: #202020; color: palette(window-text); }", false},
      {"QLabel { color: white; background-color: black; }", false},
      {"QLabel { background: transparent; }", false},
      {"QLabel { background: rgba(10, 20, 30, 0); }", false},
      {"QLabel { border-color: red; background: black; }", true},
      {"QProgressBar::chunk { background: red; }", false},
      {"QLabel { padding: 4px; }", false},
      {"QPushButton { color: white; background: red; } QPushButton:disabled { background: pink; }",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setsBackgroundWithoutTextColor(QString::fromLatin1(c.styleSheet)), c.faulty)
        << c.styleSheet;
  }
}

// Whether `widget` is a picker: a combo box, or a tool button that opens a menu.
bool isPicker(const QWidget& widget) {
  if (qobject_cast<const QComboBox*>(&widget)) return true;
  const auto* tool = qobject_cast<const QToolButton*>(&widget);
  // A tool button in InstantPopup mode counts even without a menu, since its menu may be attached
  // only when it opens.
  return tool && (tool->menu() || tool->popupMode() == QToolButton::InstantPopup);
}

// A push button, text field, picker, number field or slider in the stock look: no style sheet
// of its own and not the kit's (a flat button draws no stock frame; a picker's inner field is
// the picker's), or a kit picker that leaves its arrow to the stock style.
bool inStockLook(const QWidget& widget) {
  // The kit check has to come before the one for a style sheet. A kit widget has a sheet too, so a
  // kit picker without its own arrow label would otherwise pass as styled.
  if (hasKitLook(widget)) {
    return isPicker(widget) &&
           !widget.findChild<QLabel*>(QLatin1String(kKitArrowName), Qt::FindDirectChildrenOnly);
  }
  // Any style sheet of its own takes a control out of the stock look, whatever the sheet says.
  if (!widget.styleSheet().isEmpty()) return false;
  if (const auto* button = qobject_cast<const QPushButton*>(&widget)) return !button->isFlat();
  if (qobject_cast<const QLineEdit*>(&widget)) {
    const QWidget* parent = widget.parentWidget();
    // The editor inside a combo box or spin box is judged with its parent and would otherwise be
    // reported a second time.
    return !qobject_cast<const QComboBox*>(parent) &&
           !qobject_cast<const QAbstractSpinBox*>(parent);
  }
  return isPicker(widget) || qobject_cast<const QAbstractSpinBox*>(&widget) ||
         qobject_cast<const QSlider*>(&widget);
}

// The controls shown under `screen` in the stock look, by class and name.
std::string stockControls(const QWidget& screen) {
  // An empty string means that nothing was found. Comparing it with "" makes a failing test print
  // the class and name of every control concerned.
  QStringList found;
  for (const QWidget* widget : screen.findChildren<QWidget*>()) {
    if (widget->isVisibleTo(&screen) && inStockLook(*widget)) {
      found << QStringLiteral("%1 %2").arg(QLatin1String(widget->metaObject()->className()),
                                           widget->objectName());
    }
  }
  return found.join(QStringLiteral(", ")).toStdString();
}

// Every module page, history's audit centre and the segments sheet show their buttons, fields,
// pickers and sliders in the kit's look.
TEST(KitControls, StyledScreensShowNoStockControls) {
  Workbench bench;
  ASSERT_TRUE(bench.started());
  for (ProductShellModule module : allProductShellModules()) {
    // Each module is selected before the search, because controls on pages that are not shown are
    // skipped.
    bench.onModule(module);
    EXPECT_EQ(stockControls(bench.view()), "") << rawValue(module).toStdString();
  }
  bench.onModule(ProductShellModule::history);
  auto* history = bench.view().findChild<HistoryWorkspaceView*>();
  ASSERT_NE(history, nullptr);
  // The audit centre is a sheet with its own tree to search, so it is opened and checked by itself
  // after the module pages.
  history->openAuditCenter();
  bench.fixture().spin();
  ASSERT_NE(history->auditCenterSheet(), nullptr);
  EXPECT_EQ(stockControls(*history->auditCenterSheet()), "");
}

// The model of a segment being generated again, with two sliders and a stepper among its
// parameters, as the regeneration sheet shows them.
core::SpeechSegmentResult segmentOfModel(const QString& modelID) {
  // The result holds one completed segment whose request names the model. That name must be the id
  // of a model in the view model's state, since the sheet's parameters come from that model.
  core::SpeechSegmentResult segments(QStringLiteral("job-look"), {}, 1, 1, 0, {}, {}, {}, {}, {});
  core::SpeechSegmentResultItem item(QStringLiteral("seg_0001"), QStringLiteral("completed"), {},
                                     {}, {}, {}, {}, {});
  core::SpeechSegmentItemRequestSnapshot request(modelID, {}, {}, {}, {}, {},
                                                 QStringLiteral("The tide comes in twice a day."),
                                                 {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
  item.request = request;
  segments.items.append(item);
  return segments;
}

// The regeneration sheet shows its parameters, sliders and a stepper, in the kit's look, and
// its advanced parameters open and close with the header.
TEST(KitControls, RegenerationSheetShowsItsParametersInTheKitLook) {
  Workbench bench;
  ASSERT_TRUE(bench.started());
  auto model = test::taskOption("harbour-tts", core::ModelLibraryTask::speech);
  model.status = core::ModelStatus::available;
  // The three controls cover both kinds of editor: temperature and top_p are expected as sliders,
  // steps, which runs from 1 to 64, as a stepper.
  model.speechControls = {
      {QStringLiteral("temperature"), QStringLiteral("Temperature"), 0.1, 1.5, 0.7, {}},
      {QStringLiteral("top_p"), QStringLiteral("Top P"), 0.1, 1.0, 0.9, {}},
      {QStringLiteral("steps"), QStringLiteral("Steps"), 1, 64, 16, {}}};
  // The model is added to a copy of the state and set back before the speech module opens, so the
  // screen already knows it when the segment is prepared.
  auto state = bench.fixture().viewModel().state();
  state.models.push_back(model);
  bench.fixture().viewModel().setState(state);
  const QString modelID = model.id;
  bench.onModule(ProductShellModule::speech);
  auto* screen = bench.view().findChild<SpeechWorkspaceScreen*>();
  auto* segments = bench.view().findChild<SegmentsSheet*>();
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(segments, nullptr);
  const core::SpeechSegmentResult result = segmentOfModel(modelID);
  // The segments are presented before one of them is prepared for regeneration. The draft asserted
  // next shows that the preparation was accepted; without it the sheet would have nothing to show.
  screen->presentGeneratedSegments(result);
  screen->segmentRegeneration().prepareSegmentRegeneration(result.items.front(), 1);
  ASSERT_TRUE(screen->segmentRegeneration().segmentRegenerationDraft());
  RegenerationSheet& sheet = segments->regenerationSheet();
  ASSERT_TRUE(bench.fixture().settle([&] { return sheet.isVisible(); }));
  const auto parameter = [&](const char* id) {
    return sheet.findChild<QWidget*>(QStringLiteral("speechParameter.") + QLatin1String(id));
  };
  // A parameter that was never built and one that is built but hidden both count as not shown. The
  // check therefore holds before the advanced part is first opened as well as after it is closed.
  const auto shown = [&](const char* id) {
    QWidget* widget = parameter(id);
    return widget && widget->isVisibleTo(&sheet);
  };
  EXPECT_FALSE(shown("temperature"));

  sheet.findChild<QAbstractButton*>(QStringLiteral("speechRegenerationAdvanced"))->click();
  // The state flag can change before the widgets appear, so the wait needs both.
  ASSERT_TRUE(bench.fixture().settle([&] {
    return screen->segmentRegeneration().segmentRegenerationAdvancedExpanded() &&
           shown("temperature");
  }));
  for (const char* id : {"temperature", "top_p", "steps"}) EXPECT_TRUE(shown(id)) << id;
  // A failed cast gives null, so these two lines check the kind of the editor as well as its
  // presence.
  EXPECT_NE(qobject_cast<QSlider*>(parameter("top_p")), nullptr);
  EXPECT_NE(qobject_cast<SegmentSheetStepper*>(parameter("steps")), nullptr);
  EXPECT_EQ(stockControls(sheet), "");
  EXPECT_EQ(stockControls(*segments), "");

  sheet.findChild<QAbstractButton*>(QStringLiteral("speechRegenerationAdvanced"))->click();
  ASSERT_TRUE(bench.fixture().settle(
      [&] { return !screen->segmentRegeneration().segmentRegenerationAdvancedExpanded(); }));
  // Closing waits for the flag alone, so events run once more to let the sheet hide its widgets
  // before they are checked.
  bench.fixture().spin();
  EXPECT_FALSE(shown("temperature"));
  EXPECT_FALSE(shown("steps"));
}

// A kit field follows the appearance: its text takes the palette's colour and its focus ring
// the accent, in both appearances.
TEST(KitControls, FieldLookFollowsTheAppearance) {
  // The looks are applied once, ahead of the loop. Whatever changes afterwards must come from the
  // kit following the appearance, not from a second call.
  QLineEdit field;
  useKitFieldLook(field);
  QPushButton button(QStringLiteral("Harbour"));
  useKitButtonLook(button, PillStyle::primary);
  QString darkSheet;
  for (AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    const StoredAppearance appearance(mode);
    // The queued palette and style events have to reach the widgets before their sheets and
    // surfaces are read.
    core::test::drainEvents();
    EXPECT_TRUE(hasKitLook(field));
    EXPECT_FALSE(setsBackgroundWithoutTextColor(field.styleSheet()));
    EXPECT_FALSE(setsBackgroundWithoutTextColor(button.styleSheet()));
    const ColorScheme scheme = currentColorScheme();
    const auto surface = continuousSurfaceColors(field);
    // The surface is dereferenced in the next lines, so a field without one must stop the test
    // here.
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->fill.color(), tones::ink(scheme, 0.045, 0.05));
    EXPECT_EQ(surface->stroke, tones::ink(scheme, 0.14, 0.12));
    EXPECT_EQ(continuousSurfaceRadius(field), 8);
    EXPECT_EQ(continuousSurfaceRadius(button), 12);
    if (mode == AppAppearanceMode::dark) {
      darkSheet = field.styleSheet();
    } else {
      // The sheet kept from the dark pass must differ from the light one, which proves that the
      // text was written anew and not merely kept.
      EXPECT_NE(field.styleSheet(), darkSheet);
    }
  }
}

// A slider fills its track in the tint it was given, read again when the theme or the
// appearance changes; without one, in the accent.
TEST(KitControls, SliderTintFollowsTheThemeAndTheAppearance) {
  // The tint is given as a member of the theme palette and not as a colour, so it can be looked up
  // again after a theme change. Both sliders are made once, before any theme is stored.
  QSlider tinted(Qt::Horizontal);
  useKitSliderLook(tinted, themeTint(&AppThemePalette::accentDeep));
  QSlider plain(Qt::Horizontal);
  useKitSliderLook(plain);
  // The rule is compared as exact text, so a change to the spacing or order of the slider's
  // filled-track rule has to be repeated here.
  const auto fill = [](const QColor& color) {
    return QLatin1String(
               "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; "
               "background: ") +
           styleSheetColor(color);
  };
  // Both themes are tried in both appearances, so each slider has to renew its sheet after a
  // change of either setting.
  for (const AppTheme theme : {AppTheme::ocean, AppTheme::forest}) {
    const StoredSetting stored(core::OndaraSettingKeys::appTheme, rawValue(theme));
    for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light}) {
      SCOPED_TRACE((rawValue(theme) + QLatin1Char(' ') + rawValue(mode)).toStdString());
      const StoredAppearance appearance(mode);
      EXPECT_TRUE(tinted.styleSheet().contains(fill(palette(theme).accentDeep)));
      EXPECT_TRUE(plain.styleSheet().contains(fill(currentAccentColor())));
    }
  }
}

// The magnifier's button takes none of the field's own button rules: it lies inside the field,
// centred on its middle, in every host's height, in the kit's look and in a screen's own. A
// screen's look keeps a text colour on its fill, and a second call adds no second magnifier.
TEST(KitControls, TheSearchFieldsMagnifierSitsOnTheFieldsMiddle) {
  // These values stand for a screen with a look of its own. The radius of 18 differs from the
  // kit's 14, which lets the test tell which look is in force.
  KitSearchFieldLook roomy;
  roomy.radius = 18;
  roomy.paddingVertical = 10;
  roomy.paddingHorizontal = 13;
  roomy.respondsToFocus = false;
  roomy.fontPoints = 13;
  roomy.fontWeight = QFont::Medium;
  roomy.symbolSize = 13;
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own);
    QWidget host;
    QLineEdit* field = makeKitSearchField(QStringLiteral("history.search"), &host);
    // For a screen's own look this is the second styling of the same field, and the count of one
    // button further down shows that it reuses the magnifier.
    if (own) useKitSearchFieldLook(*field, roomy);
    EXPECT_FALSE(setsBackgroundWithoutTextColor(field->styleSheet()));
    EXPECT_EQ(continuousSurfaceRadius(*field), own ? 18 : 14);
    host.resize(420, 80);
    host.show();
    for (const int height : {30, 36, 44}) {
      SCOPED_TRACE(height);
      field->setGeometry(0, 0, 360, height);
      // The field is resized by hand, and the button's new position is read only after the
      // resulting events have run.
      core::test::drainEvents();
      const QList<QToolButton*> buttons = field->findChildren<QToolButton*>();
      ASSERT_EQ(buttons.size(), 1);
      const QRect magnifier = buttons.front()->geometry();
      EXPECT_TRUE(field->rect().contains(magnifier)) << magnifier.y() << " " << magnifier.height();
      // One pixel of difference is allowed because QRect rounds its centre to whole pixels: a
      // field 30 high has its centre at 14, not 14.5.
      EXPECT_NEAR(magnifier.center().y(), field->rect().center().y(), 1);
    }
  }
}

// The application follows the stored appearance as it changes: its palette, and the colour a
// style sheet takes from it.
TEST(ApplicationLook, FollowsTheStoredAppearance) {
  QLabel label(QStringLiteral("Harbour"));
  // The sheet is set only once, so its text colour must be taken anew from the palette when the
  // appearance changes. The fixed black background plays no part in the check.
  label.setStyleSheet(
      QStringLiteral("QLabel { background: black; %1 }").arg(QLatin1String(kStyleSheetTextColor)));
  label.show();
  for (AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    const StoredAppearance appearance(mode);
    const QPalette scheme = lookPalette(currentAppTheme(), mode);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), scheme.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), currentAccentColor());
    // The application's palette is read directly after the setting is stored. The label is read
    // only after its pending palette and style events have been handled.
    core::test::drainEvents();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), scheme.color(QPalette::WindowText));
  }
}

// A symbol without a size-specific tint is drawn in the window text of the scheme.
TEST(ApplicationLook, SymbolsTakeTheSchemesInk) {
  const QString name = QStringLiteral("arrow.clockwise");
  ASSERT_TRUE(hasBundledSymbol(name));
  // An icon theme may colour its symbols differently, so the check makes sense only when the
  // bundled drawing is used.
  if (QIcon::hasThemeIcon(symbolThemeName(name))) GTEST_SKIP() << "an icon theme draws it";
  for (AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    const StoredAppearance appearance(mode);
    const QImage picture = symbolIcon(name, QFont::Normal).pixmap(24, 24).toImage();
    QColor ink;
    // The search stops at the first fully opaque pixel. Pixels on a smoothed edge are partly
    // transparent, and their colour can be off by rounding.
    for (int y = 0; y < picture.height() && !ink.isValid(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixelColor(x, y).alpha() == 255) {
          ink = picture.pixelColor(x, y);
          break;
        }
      }
    }
    // If no pixel is fully opaque there is no ink to compare, so the test stops here.
    ASSERT_TRUE(ink.isValid());
    EXPECT_EQ(ink.rgb(), lookPalette(currentAppTheme(), mode).color(QPalette::WindowText).rgb());
  }
}

// Every scroll bar is the house one: thin, without arrow buttons, its handle in the palette's
// text colour over the window.
TEST(HouseScrollBar, IsThinWithAHandleInThePaletteInk) {
  for (AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    const StoredAppearance appearance(mode);
    QScrollArea area;
    auto* content = new QWidget;
    // Content 2000 high in an area 300 high forces the vertical bar, while a width of 200 in 240
    // leaves the horizontal one out. The area takes ownership of the content.
    content->setMinimumSize(200, 2000);
    area.setWidget(content);
    area.resize(240, 300);
    area.show();
    core::test::drainEvents();
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), kHouseScrollBarExtent);
    // The option is filled in by hand because initStyleOption is protected in QScrollBar. Range,
    // page and position must match the bar, or the style would place the handle for a different
    // state.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = bar->value();
    option.sliderValue = bar->value();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                      QStyle::SC_ScrollBarSlider, bar);
    // An empty rectangle for the add-line control means that the style gives that arrow button no
    // room.
    EXPECT_TRUE(
        bar->style()
            ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar)
            .isEmpty());
    // The bar stands at its minimum, so the handle starts at the very top. The page is about 300
    // of 2000, so the handle takes far less than half of the bar.
    EXPECT_EQ(handle.top(), 0);
    EXPECT_LT(handle.height(), bar->height() / 2);
    const QImage picture = bar->grab().toImage();
    const QColor middle = picture.pixelColor(picture.width() / 2, handle.center().y());
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    // With the handle at the top, a point just above the lower end lies on the bare track and
    // gives the background to compare with.
    const QColor back = picture.pixelColor(picture.width() / 2, bar->height() - 2);
    // The handle lies between the track and the ink; the track shows the window through.
    EXPECT_NE(middle, back);
    // Comparing directions serves both appearances: the handle must be lighter than the track when
    // the ink is lighter, and darker when the ink is darker.
    EXPECT_EQ(middle.lightness() > back.lightness(), ink.lightness() > back.lightness());
  }
}

}  // namespace
}  // namespace ondara::app
