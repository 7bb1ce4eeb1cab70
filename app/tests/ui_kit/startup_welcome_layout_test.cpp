// The welcome screen's card and header detail: the card's rows lie 16 apart, the card is at most
// 620 and the detail at most 520 wide, both narrower in a narrower window, where the detail still
// shows all its lines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include "app/ui_kit/startup_welcome_view.hpp"
#include "support/event_wait.hpp"

namespace ondara::app {
namespace {

StartupWelcomeInputs welcomeFailedInputs() {
  StartupWelcomeInputs in;
  in.phase = core::SidecarPhase::unavailable;
  in.bootstrapStatus =
      core::LocalEngineBootstrapStatus(core::LocalEngineDistributionMode::bundled,
                                       core::LocalEngineBootstrapPhase::notRequired, std::nullopt);
  in.baseURL = QUrl(QStringLiteral("http://127.0.0.1:19280"));
  in.errorMessage = QStringLiteral("The vezuv evezir did not answer.");
  return in;
}

TEST(StartupWelcomeLayout, TheActionRowLiesSixteenBelowTheFailureSection) {
  StartupWelcomeView view({});
  view.setInputs(welcomeFailedInputs());
  view.resize(1280, 840);
  view.show();
  core::test::drainEvents();
  auto* section = view.findChild<QWidget*>(QStringLiteral("startupSection"));
  auto* actions = view.findChild<QWidget*>(QStringLiteral("startupActions"));
  ASSERT_NE(section, nullptr);
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->y() - (section->geometry().bottom() + 1), 16);
}

StartupWelcomeInputs welcomeStartingInputs() {
  StartupWelcomeInputs in = welcomeFailedInputs();
  in.phase = core::SidecarPhase::starting;
  in.errorMessage.reset();
  return in;
}

TEST(StartupWelcomeLayout, CardAndDetailAreAtMostTheirWidthsAndFollowANarrowWindow) {
  struct Case {
    int windowWidth;
    int cardWidth;
    int detailWidth;
  };
  // The content column is padded 32 on either side.
  for (const Case& c :
       {Case{1280, 620, 520}, Case{1200, 620, 520}, Case{500, 500 - 64, 500 - 64}}) {
    SCOPED_TRACE(c.windowWidth);
    StartupWelcomeView view({});
    view.setInputs(welcomeStartingInputs());
    view.resize(c.windowWidth, 900);
    view.show();
    core::test::drainEvents();
    auto* card = view.findChild<QWidget*>(QStringLiteral("startupCard"));
    auto* detail = view.findChild<QLabel*>(QStringLiteral("startupDetail"));
    ASSERT_NE(card, nullptr);
    ASSERT_NE(detail, nullptr);
    ASSERT_FALSE(detail->text().isEmpty());
    EXPECT_EQ(card->width(), c.cardWidth);
    EXPECT_EQ(detail->width(), c.detailWidth);
    // Both centred; the detail as tall as its lines at the width it has.
    EXPECT_NEAR(card->geometry().center().x(), view.rect().center().x(), 1);
    EXPECT_NEAR(detail->mapTo(&view, detail->rect().center()).x(), view.rect().center().x(), 1);
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
  }
}

}  // namespace
}  // namespace ondara::app
