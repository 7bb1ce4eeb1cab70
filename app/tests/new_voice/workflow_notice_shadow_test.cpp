// The workflow panel's notice keeps the banner's shadow while it slides and fades in, also when
// the appearance changes during the slide, and the slide still ends shown at 74 points.
#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPointer>

#include "app/new_voice/new_voice_workflow_overlay.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

TEST(WorkflowNoticeShadow, TheBannerKeepsItsShadowThroughTheSlideAndAChangeOfAppearance) {
  const ScopedAnimations animations(true);
  const test::StoredAppearance light(AppAppearanceMode::light);
  test::UiFixture fixture;
  NewVoiceWorkflowOverlay panel(app::NewVoiceWorkflow::clone, fixture.viewModel(), {},
                                VoiceScreenEnvironment{&fixture.clock(), &fixture.defaults()});
  panel.resize(1180, 790);
  panel.show();
  panel.presentTopNotice(QStringLiteral("Saved."), OndaraAppNotice::Style::success, 5);
  QPointer<OndaraAppNoticeBanner> banner =
      panel.findChild<OndaraAppNoticeBanner*>(QStringLiteral("workflowNotice"));
  ASSERT_NE(banner, nullptr);
  const auto shadowOf = [&banner] {
    return qobject_cast<QGraphicsDropShadowEffect*>(banner->graphicsEffect());
  };
  const auto top = [&] { return banner->mapTo(&panel, QPoint(0, 0)).y(); };
  ASSERT_LT(top(), 74) << "it starts above its place";
  ASSERT_NE(shadowOf(), nullptr) << "sliding in";
  EXPECT_EQ(shadowOf()->blurRadius(), 16);
  EXPECT_EQ(shadowOf()->offset(), QPointF(0, 10));

  // The look changes while it slides.
  {
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    ASSERT_NE(shadowOf(), nullptr);
    EXPECT_EQ(shadowOf()->color(), withOpacity(Qt::black, 0.32));
    ASSERT_TRUE(core::test::spinUntil([&] { return top() == 74; }));
    // The fade ran to its end: the banner is shown whole, its shadow still under it.
    const auto* fade =
        qobject_cast<QGraphicsOpacityEffect*>(banner->parentWidget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(core::test::spinUntil([fade] { return fade->opacity() == 1.0; }));
    ASSERT_NE(shadowOf(), nullptr);
  }
  EXPECT_EQ(shadowOf()->color(), withOpacity(Qt::black, 0.14));
}

}  // namespace
}  // namespace ondara::app
