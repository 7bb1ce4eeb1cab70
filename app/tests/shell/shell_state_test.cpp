// The shell state on a manual clock: the start module, notices replacing each other, error
// banners with their exit and dismissal memory, and the text-AI alert.
#include "app/shell/shell_state.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <chrono>
#include <memory>

#include "core/settings/settings.hpp"
#include "support/core_home.hpp"

namespace ondara::app {
namespace {

using namespace std::chrono_literals;
using Style = OndaraAppNotice::Style;

// Time stands still unless a test moves it through advance, which makes exits and timeouts exact
// to the millisecond. The shell is declared last and so destroyed first, before the clock and the
// defaults it was built on.
class ShellStateTest : public ::testing::Test {
 protected:
  // Uses home_ while initialising defaults_, which works because home_ is declared earlier. With
  // automatic advancing left on, waits would not be held for the test to step through.
  ShellStateTest() : defaults_(home_.file("config/settings.json")) { clock_.setAutoAdvance(false); }

  // Builds the shell on first use, so a test can still write settings that the shell reads when it
  // is constructed.
  ShellState& shell() {
    if (!shell_) shell_ = std::make_unique<ShellState>(defaults_, clock_);
    return *shell_;
  }

  // Moves the clock, then lets the event loop run what became due. An advance of 0 ms therefore
  // means one turn without any time passing.
  void advance(std::chrono::milliseconds by) {
    clock_.advance(by);
    QCoreApplication::processEvents();
  }

  // Reads shell_ directly and does not build it, so shell() must have been called before.
  std::optional<QString> noticeText() const {
    if (!shell_->activeNotice()) return std::nullopt;
    return shell_->activeNotice()->message;
  }

  core::test::CoreHome home_;
  core::ManualClock clock_;
  core::UserDefaults defaults_;
  std::unique_ptr<ShellState> shell_;
};

TEST_F(ShellStateTest, StartModuleComesFromTheDefaultWorkspace) {
  struct Case {
    // An invalid value stands for a setting that is absent; the loop removes the key for it.
    QVariant stored;
    ProductShellModule expected;
  };
  // Voice cloning and voice design are no start modules of their own and lead to the voices
  // module. An absent value, an unknown name and a number all fall back to speech.
  const Case cases[] = {
      {QVariant(), ProductShellModule::speech},
      {QStringLiteral("history"), ProductShellModule::history},
      {QStringLiteral("voiceClone"), ProductShellModule::voices},
      {QStringLiteral("voiceDesign"), ProductShellModule::voices},
      {QStringLiteral("noSuchModule"), ProductShellModule::speech},
      {3, ProductShellModule::speech},
  };
  for (const Case& c : cases) {
    if (c.stored.isValid()) {
      defaults_.setValue("settings.defaultWorkspace", c.stored);
    } else {
      defaults_.remove("settings.defaultWorkspace");
    }
    // A new shell for each case, because the start module is worked out at construction. The
    // shared shell() would keep the module of the first case.
    ShellState state(defaults_, clock_);
    EXPECT_EQ(state.selectedModule(), c.expected) << c.stored.toString().toStdString();
    EXPECT_EQ(state.visitedModules(), QSet<ProductShellModule>{c.expected});
    EXPECT_EQ(state.modal().selectedModule(), c.expected);
  }
}

TEST_F(ShellStateTest, ModuleSelectionIsRememberedAndVisitedModulesOnlyGrow) {
  // Must come before the first shell() call, which builds the shell with this value.
  defaults_.setValue("settings.sidebarCollapsed", true);
  EXPECT_TRUE(shell().isSidebarCollapsed());

  // Selecting and committing are separate calls, and the checks below look only at the result
  // after both. Returning to speech afterwards must not take transcribe out of the visited
  // modules.
  shell().setSelectedModule(ProductShellModule::transcribe);
  shell().commitModuleSelection();
  shell().setSelectedModule(ProductShellModule::speech);
  shell().commitModuleSelection();

  EXPECT_EQ(defaults_.value("settings.lastSelectedModule").toString(), "speech");
  EXPECT_EQ(shell().visitedModules(),
            (QSet<ProductShellModule>{ProductShellModule::speech, ProductShellModule::transcribe}));
  EXPECT_EQ(shell().modal().selectedModule(), ProductShellModule::speech);

  shell().setSidebarCollapsed(false);
  EXPECT_FALSE(defaults_.value("settings.sidebarCollapsed").toBool());
}

TEST_F(ShellStateTest, TimedNoticeLeavesAfterItsDurationAndUntimedOnesStay) {
  shell().showNotice("Copied", Style::success, 1.0);
  // One millisecond short of the 1.0 second duration, to pin the moment the notice leaves.
  advance(999ms);
  EXPECT_EQ(noticeText(), "Copied");
  advance(1ms);
  EXPECT_EQ(noticeText(), std::nullopt);

  // A missing duration and a duration of zero both mean that no timer runs: an hour passes and the
  // notice is still there.
  for (std::optional<double> duration : {std::optional<double>(), std::optional<double>(0.0)}) {
    shell().showNotice("Stays", Style::info, duration);
    advance(1h);
    EXPECT_EQ(noticeText(), "Stays");
    shell().dismissNotice();
    EXPECT_EQ(noticeText(), std::nullopt);
    // Lets the 150 ms exit end before the next round shows its notice, which would otherwise have
    // to wait for it.
    advance(150ms);
  }
}

// On the clock: the first shows at 0 ms, the second is asked for at 10 ms and enters at 160 ms,
// when the 150 ms exit is over. Its 4 seconds count from its entry and not from the call, so it
// leaves at 4160 ms.
TEST_F(ShellStateTest, NewNoticeWaitsForTheVisibleOneToExit) {
  shell().showNotice("first", Style::info, 1.0);
  advance(10ms);
  shell().showNotice("second", Style::info, 4.0);
  EXPECT_EQ(noticeText(), "first");  // the replacement begins on the next turn
  advance(0ms);
  EXPECT_EQ(noticeText(), std::nullopt);  // the first is exiting
  advance(149ms);
  EXPECT_EQ(noticeText(), std::nullopt);
  advance(1ms);
  EXPECT_EQ(noticeText(), "second");
  // The first notice's 1-second timer was cancelled; the second keeps its own 4 seconds.
  advance(3999ms);
  EXPECT_EQ(noticeText(), "second");
  advance(1ms);
  EXPECT_EQ(noticeText(), std::nullopt);
}

// Three calls without a turn between them: the middle notice never appears. The third enters on
// the first turn, without the 150 ms wait, and its 4 seconds start there.
TEST_F(ShellStateTest, OnlyTheLatestOfQuickNoticesIsShown) {
  shell().showNotice("first", Style::info, std::nullopt);
  shell().showNotice("second", Style::info, 4.0);
  shell().showNotice("third", Style::warning, 4.0);
  // The second's replacement, cancelled by the third before it began, still hides the first;
  // the third then finds no notice to wait for and enters at once.
  EXPECT_EQ(noticeText(), "first");
  advance(0ms);
  EXPECT_EQ(noticeText(), "third");
  EXPECT_EQ(shell().activeNotice()->style, Style::warning);
  advance(3999ms);
  EXPECT_EQ(noticeText(), "third");
  advance(1ms);
  EXPECT_EQ(noticeText(), std::nullopt);
}

TEST_F(ShellStateTest, SameErrorTwiceShowsOneBanner) {
  shell().presentErrorBanner("p1", "engine_busy", "Busy.", "Wait.");
  // A copy of the whole banner, so the comparison below shows that the repeated error changed
  // nothing in it, not even a field a user would not see.
  const OndaraAppErrorBanner first = *shell().activeErrorBanner();
  // A banner that enters while no other is up comes from the trailing edge; one that replaces
  // another comes from the leading edge.
  EXPECT_EQ(first.entryEdge, ScreenEdge::trailing);
  EXPECT_FALSE(first.isExiting);

  shell().presentErrorBanner("p1", "engine_busy", "Busy.", "Wait.");
  EXPECT_EQ(shell().activeErrorBanner(), first);
  EXPECT_EQ(shell().currentErrorPresentationID(), "p1");
}

// Eight seconds of display are followed by 260 ms of exit. The error counts as dismissed from the
// start of the exit, and a dismissed error is refused by its presentation ID: p2 has the same text
// as p1 and is still shown.
TEST_F(ShellStateTest, BannerLeftAloneExitsAfterEightSecondsAndIsNotRaisedAgain) {
  shell().presentErrorBanner("p1", std::nullopt, "Engine stopped.", std::nullopt);
  advance(7999ms);
  EXPECT_FALSE(shell().activeErrorBanner()->isExiting);
  advance(1ms);
  ASSERT_TRUE(shell().activeErrorBanner());
  EXPECT_TRUE(shell().activeErrorBanner()->isExiting);
  EXPECT_EQ(shell().dismissedErrorPresentationID(), "p1");
  advance(260ms);
  EXPECT_EQ(shell().activeErrorBanner(), std::nullopt);

  shell().presentErrorBanner("p1", std::nullopt, "Engine stopped.", std::nullopt);
  EXPECT_EQ(shell().activeErrorBanner(), std::nullopt);
  shell().presentErrorBanner("p2", std::nullopt, "Engine stopped.", std::nullopt);
  EXPECT_TRUE(shell().activeErrorBanner());

  // Only the latest dismissal is remembered: once the second is closed, the first shows again.
  shell().dismissErrorBanner();
  advance(260ms);
  // One ID is kept, not a list: p2 overwrites p1, which is why p1 may be raised again.
  EXPECT_EQ(shell().dismissedErrorPresentationID(), "p2");
  shell().presentErrorBanner("p1", std::nullopt, "Engine stopped.", std::nullopt);
  ASSERT_TRUE(shell().activeErrorBanner());
  EXPECT_EQ(shell().activeErrorBanner()->presentationID, "p1");
}

// The old banner plays its 260 ms exit, then 40 ms pass with no banner, and the new one enters 300
// ms after the call. Being replaced is no dismissal, so p1 could be raised again.
TEST_F(ShellStateTest, NewErrorReplacesTheBannerFromTheLeadingEdgeWithoutDismissingTheOld) {
  shell().presentErrorBanner("p1", "a", "First.", std::nullopt);
  shell().presentErrorBanner("p2", "b", "Second.", std::nullopt);
  ASSERT_TRUE(shell().activeErrorBanner());
  // The active banner is still the old one, now leaving; the new error is not visible before the
  // exit and the gap are over.
  EXPECT_TRUE(shell().activeErrorBanner()->isExiting);
  EXPECT_EQ(shell().activeErrorBanner()->presentationID, "p1");

  advance(260ms);
  EXPECT_EQ(shell().activeErrorBanner(), std::nullopt);
  advance(40ms);
  ASSERT_TRUE(shell().activeErrorBanner());
  EXPECT_EQ(shell().activeErrorBanner()->presentationID, "p2");
  EXPECT_EQ(shell().activeErrorBanner()->entryEdge, ScreenEdge::leading);
  EXPECT_EQ(shell().dismissedErrorPresentationID(), std::nullopt);

  // Closing it remembers it; the late timer of the closed banner changes nothing.
  shell().dismissErrorBanner();
  EXPECT_EQ(shell().dismissedErrorPresentationID(), "p2");
  // Runs past the eight seconds that the closed banner's own timer had left to wait.
  advance(10s);
  EXPECT_EQ(shell().activeErrorBanner(), std::nullopt);
}

// A replacement cancelled during the exit of the banner it replaces ends that exit at once: a
// third error enters 0.04 s later, a close leaves no banner; neither replaced error is
// remembered as dismissed, and the cancelled replacement shows nothing.
TEST_F(ShellStateTest, ACancelledReplacementEndsTheExitItPlaysAtOnce) {
  for (const bool thirdError : {true, false}) {
    SCOPED_TRACE(thirdError ? "a third error" : "the close button");
    // The second round needs a shell with no banner and no dismissal left over from the first.
    shell_.reset();
    QStringList entered;
    QObject::connect(&shell(), &ShellState::activeErrorBannerChanged,
                     [&entered](const std::optional<OndaraAppErrorBanner>& banner) {
                       // Banners are also announced when they start to exit and when they go. Only
                       // entries are recorded, so the list shows which errors the user saw arrive.
                       if (banner && !banner->isExiting) entered.append(banner->presentationID);
                     });
    shell().presentErrorBanner("p1", "a", "First.", std::nullopt);
    shell().presentErrorBanner("p2", "b", "Second.", std::nullopt);
    // 100 ms into the 260 ms exit, so the replacement is still waiting when it is cancelled.
    advance(100ms);
    ASSERT_TRUE(shell().activeErrorBanner());
    ASSERT_TRUE(shell().activeErrorBanner()->isExiting);

    if (thirdError) {
      shell().presentErrorBanner("p3", "c", "Third.", std::nullopt);
    } else {
      shell().dismissErrorBanner();
    }
    EXPECT_EQ(shell().activeErrorBanner(), std::nullopt);
    // Only the 40 ms gap is left for the third error; the remaining 160 ms of the exit are not
    // waited for. The leading edge shows that it still counts as a replacement.
    advance(40ms);
    if (thirdError) {
      ASSERT_TRUE(shell().activeErrorBanner());
      EXPECT_EQ(shell().activeErrorBanner()->presentationID, "p3");
      EXPECT_EQ(shell().activeErrorBanner()->entryEdge, ScreenEdge::leading);
    } else {
      EXPECT_EQ(shell().activeErrorBanner(), std::nullopt);
    }
    // Passes the moment at which the cancelled replacement would have shown p2, 300 ms after it
    // was asked for.
    advance(1s);
    EXPECT_EQ(shell().dismissedErrorPresentationID(), std::nullopt);
    // p2 is absent in both rounds: it was cancelled before it entered.
    EXPECT_EQ(entered, thirdError ? QStringList({"p1", "p3"}) : QStringList({"p1"}));
    if (thirdError) {
      ASSERT_TRUE(shell().activeErrorBanner());
      EXPECT_FALSE(shell().activeErrorBanner()->isExiting);
    }
  }
}

// The last step of an exit removes only its own error's banner: another error shown meanwhile
// stays.
TEST_F(ShellStateTest, AnExitLeavesTheBannerOfAnotherErrorInPlace) {
  // On the clock: the close at 0 ms plays an exit until 260 ms. The replacement at 100 ms plays
  // its own until 360 ms and would show p2 at 400 ms. The third error arrives at 260 ms, between
  // the two ends.
  shell().presentErrorBanner("p1", "a", "First.", std::nullopt);
  shell().dismissErrorBanner();
  advance(100ms);
  // The replacement plays a second exit of the first error, which the close's exit removes.
  shell().presentErrorBanner("p2", "b", "Second.", std::nullopt);
  advance(160ms);
  EXPECT_EQ(shell().activeErrorBanner(), std::nullopt);
  // Shown at once while that replacement still waits for its exit's end.
  shell().presentErrorBanner("p3", "c", "Third.", std::nullopt);
  ASSERT_TRUE(shell().activeErrorBanner());
  // The first banner is already gone, so p3 enters like a fresh one, from the trailing edge.
  EXPECT_EQ(shell().activeErrorBanner()->entryEdge, ScreenEdge::trailing);
  // The steps reach 260, 360, 400 and 1400 ms: one turn at once, the end of the replacement's
  // exit, the moment p2 would have entered, and well after it. None of them may touch p3.
  for (const std::chrono::milliseconds step : {0ms, 100ms, 40ms, 1000ms}) {
    advance(step);
    ASSERT_TRUE(shell().activeErrorBanner()) << step.count();
    EXPECT_EQ(shell().activeErrorBanner()->presentationID, "p3") << step.count();
    EXPECT_FALSE(shell().activeErrorBanner()->isExiting) << step.count();
  }
  // The close button marked p1 as dismissed; the replacement that followed did not clear that.
  EXPECT_EQ(shell().dismissedErrorPresentationID(), "p1");
}

TEST_F(ShellStateTest, TextAIAlertPicksItsActionAndIsNotRaisedAgainAfterClosing) {
  // The alert takes its identity from the last error's presentation ID, so this has to be set
  // before the alert is asked for. Closing the alert records that ID as dismissed, and the same
  // error then raises nothing.
  shell().setLastErrorPresentationID("p7");
  shell().presentTextAIErrorAlertIfNeeded("llm_unavailable", "The text model failed.",
                                          "Check Settings > Text AI.");
  ASSERT_TRUE(shell().activeAlert());
  EXPECT_EQ(shell().activeAlert()->title, "alert.text_ai.error.title");
  EXPECT_TRUE(shell().activeAlert()->isTransientErrorDriven);
  EXPECT_EQ(shell().activeAlert()->primaryAction, OndaraAppAlert::Action::openTextAISettings());

  shell().handleAlertSheetDismissed();
  EXPECT_EQ(shell().activeAlert(), std::nullopt);
  EXPECT_EQ(shell().dismissedErrorPresentationID(), "p7");
  shell().presentTextAIErrorAlertIfNeeded("llm_unavailable", "The text model failed.",
                                          "Check Settings > Text AI.");
  EXPECT_EQ(shell().activeAlert(), std::nullopt);

  // A new ID lifts the refusal. Without a suggestion pointing to the text-AI settings, the alert
  // offers the logs instead.
  shell().setLastErrorPresentationID("p8");
  shell().presentTextAIErrorAlertIfNeeded("llm_failed", "Request failed.", std::nullopt);
  ASSERT_TRUE(shell().activeAlert());
  EXPECT_EQ(shell().activeAlert()->primaryAction, OndaraAppAlert::Action::openLogs());
  // An engine error that is no text-AI error raises nothing.
  shell().handleAlertSheetDismissed();
  shell().setLastErrorPresentationID("p9");
  shell().presentTextAIErrorAlertIfNeeded("engine_busy", "Busy.", std::nullopt);
  EXPECT_EQ(shell().activeAlert(), std::nullopt);
}

// A withdrawn alert takes the signature of its error with it: the same error, coming back while
// another alert shows, replaces that alert.
TEST_F(ShellStateTest, ClearingTheAlertForgetsTheErrorItShowed) {
  shell().setLastErrorPresentationID("p1");
  shell().presentTextAIErrorAlertIfNeeded("llm_unavailable", "The text model failed.",
                                          std::nullopt);
  ASSERT_TRUE(shell().activeAlert());
  shell().clearAlert();
  EXPECT_EQ(shell().activeAlert(), std::nullopt);

  // A different alert now occupies the place. Had the shell kept the signature of the cleared
  // error, it would take the returning error for one already shown and leave this alert standing.
  OndaraAppAlert other;
  other.id = QUuid::createUuid();
  other.title = QStringLiteral("alert.model.missing.title");
  shell().setActiveAlert(other);
  shell().setLastErrorPresentationID("p2");
  shell().presentTextAIErrorAlertIfNeeded("llm_unavailable", "The text model failed.",
                                          std::nullopt);
  ASSERT_TRUE(shell().activeAlert());
  EXPECT_EQ(shell().activeAlert()->title, "alert.text_ai.error.title");
}

// Any one of code, message and suggestion is enough. The code is compared without surrounding
// spaces and without regard to case, a blank code counts for nothing, and a code of another kind
// does not overrule a message that names text AI.
TEST(TextAIError, IsToldByCodeMessageOrSuggestion) {
  struct Case {
    std::optional<QString> code;
    QString message;
    std::optional<QString> suggestion;
    bool expected;
  };
  const Case cases[] = {
      {" LLM_timeout ", "x", std::nullopt, true},
      {"text_ai_disabled", "x", std::nullopt, true},
      {"transcript_edit_analysis_failed", "x", std::nullopt, true},
      {"   ", "x", std::nullopt, false},
      {"engine_busy", "The text ai provider refused.", std::nullopt, true},
      {std::nullopt, "The llm is not configured.", std::nullopt, true},
      {std::nullopt, "Failed.", "Open settings > text ai.", true},
      {"engine_busy", "Busy.", "Wait a moment.", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OndaraAppAlert::isTextAIError(c.code, c.message, c.suggestion), c.expected)
        << c.code.value_or("-").toStdString() << " / " << c.message.toStdString();
  }
}

// The texts fold case by the user's locale: under Turkish a capital "I" folds to the dotless
// "ı", so "text ai" written in lower case is no match for "Text AI" there.
TEST(TextAIError, TextsFoldCaseByTheUserLocale) {
  // Takes the default locale at construction and sets it back on leaving the test, also after a
  // failed assertion, so later tests do not run under Turkish.
  struct Restore {
    QLocale locale;
    ~Restore() { QLocale::setDefault(locale); }
  } restore;
  using Action = OndaraAppAlert::Action;
  struct Case {
    QLocale::Language language;
    QString message;
    std::optional<QString> suggestion;
    bool textAI;
    Action action;
  };
  // The searched phrase and the text are folded alike. Under Turkish, "Text AI" and "TEXT AI" both
  // become "text aı" and match, while "text ai" keeps its dotted letter. "SETTINGS" becomes
  // "settıngs" but "Settings" stays "settings", so a suggestion can be about text AI and still not
  // lead to its settings. "NOT CONFIGURED" misses "not configured" in the same way.
  const Case cases[] = {
      {QLocale::English, "The text ai failed.", std::nullopt, true, Action::openLogs()},
      {QLocale::Turkish, "The text ai failed.", std::nullopt, false, Action::openLogs()},
      {QLocale::Turkish, "The TEXT AI failed.", std::nullopt, true, Action::openLogs()},
      {QLocale::Turkish, "The llm failed.", std::nullopt, true, Action::openLogs()},
      {QLocale::Turkish, "x", "open settings > text ai", false, Action::openLogs()},
      {QLocale::Turkish, "x", "Open Settings > TEXT AI", true, Action::openTextAISettings()},
      {QLocale::Turkish, "x", "Open SETTINGS > TEXT AI", true, Action::openLogs()},
      {QLocale::English, "x", "open settings > text ai", true, Action::openTextAISettings()},
      {QLocale::Turkish, "NOT CONFIGURED", std::nullopt, false, Action::openLogs()},
      {QLocale::Turkish, "Not configured", std::nullopt, false, Action::openTextAISettings()},
  };
  for (const Case& c : cases) {
    const QLocale locale(c.language);
    // The interface language the lookups make the default does not count.
    QLocale::setDefault(
        QLocale(c.language == QLocale::Turkish ? QLocale::English : QLocale::Turkish));
    SCOPED_TRACE(locale.name().toStdString() + " / " + c.message.toStdString() + " / " +
                 c.suggestion.value_or("-").toStdString());
    // No code is given, so the texts alone decide.
    EXPECT_EQ(OndaraAppAlert::isTextAIError(std::nullopt, c.message, c.suggestion, locale),
              c.textAI);
    // This call takes the suggestion before the message, the reverse of the call above. Both are
    // texts, so a swap need not show up when compiling. The action is worked out apart from the
    // classification: "Not configured" opens the settings although it is no text-AI error.
    EXPECT_EQ(OndaraAppAlert::textAIPrimaryAction(c.suggestion, c.message, locale), c.action);
  }
  // Without a locale given, the system's applies.
  EXPECT_EQ(OndaraAppAlert::isTextAIError(std::nullopt, "The llm failed.", std::nullopt),
            OndaraAppAlert::isTextAIError(std::nullopt, "The llm failed.", std::nullopt,
                                          QLocale::system()));
}

// The signature is the identity by which two alerts count as the same, so every part that tells
// them apart has to appear in it.
TEST(AlertSignature, NamesTitleTextsAndAction) {
  using Action = OndaraAppAlert::Action;
  struct Case {
    std::optional<Action> action;
    const char* expected;
  };
  // A missing action reads "none", while an action without a task keeps its name and puts "-" in
  // the task's place. The two therefore stay different keys.
  const Case cases[] = {
      {std::nullopt, "none"},
      {Action::openModelLibrary(core::ModelLibraryTask::voiceSwap),
       "open_model_library:audio.voice_swap"},
      {Action::openModelLibrary(std::nullopt), "open_model_library:-"},
      {Action::installRuntime("mlx-audio", core::ModelLibraryTask::transcription),
       "install_runtime:mlx-audio:stt.transcribe"},
      {Action::installRuntime("kokoro", std::nullopt), "install_runtime:kokoro:-"},
      {Action::openTextAISettings(), "open_text_ai_settings"},
      {Action::openLogs(), "open_logs"},
  };
  for (const Case& c : cases) {
    OndaraAppAlert withAction;
    withAction.primaryAction = c.action;
    EXPECT_EQ(withAction.primaryActionKey(), c.expected);
  }

  OndaraAppAlert alert;
  alert.title = "alert.title";
  alert.message = "Message";
  alert.primaryAction = Action::openLogs();
  // A missing suggestion leaves its field empty but keeps its separator, hence the two bars in a
  // row. The action stays in fourth place and cannot be read as a suggestion.
  EXPECT_EQ(alert.presentationSignature(), "alert.title|Message||open_logs");
  alert.suggestion = "Try again";
  alert.primaryAction.reset();
  EXPECT_EQ(alert.presentationSignature(), "alert.title|Message|Try again|none");
}

}  // namespace
}  // namespace ondara::app
