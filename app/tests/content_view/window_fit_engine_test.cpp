// Every workspace of the application's window over the real engine, at the window's default and
// minimum sizes: no text is cut off (texts that may not fit end in an ellipsis and show whole on
// hover), and the sidebar and player title keep their widths.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "app/content_view/workspace_router.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/ui_kit/player_bar.hpp"
#include "app/ui_kit/sidebar.hpp"
#include "support/process_control_support.hpp"
#include "support/speech_engine_window.hpp"
#include "support/text_fit.hpp"

namespace ondara::app {
namespace {

using core::test::spinUntil;

class WindowFitEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.startOverStandIns()); }

  // Selects `module` through its sidebar button and waits until its page shows.
  void open(ProductShellModule module) {
    auto* button = window_.root().findChild<QAbstractButton*>(QStringLiteral("sidebar.module.") +
                                                              rawValue(module));
    ASSERT_NE(button, nullptr);
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(spinUntil([&] {
      const QWidget* page = window_.root().router().page(module);
      return page && page->isVisible();
    }));
  }

  // The cut-off texts of the window once its workspace has loaded what it lists from the engine
  // (none, if it fits).
  QStringList clippedOnceLoaded() {
    QStringList clipped;
    spinUntil([&] {
      clipped = test::clippedTexts(window_.root());
      return clipped.isEmpty();
    });
    return clipped;
  }

  test::SpeechEngineWindow window_;
};

// The workspaces of the sidebar.
constexpr ProductShellModule kModules[] = {
    ProductShellModule::speech,   ProductShellModule::transcribe, ProductShellModule::voiceSwap,
    ProductShellModule::voices,   ProductShellModule::models,     ProductShellModule::history,
    ProductShellModule::agentAPI, ProductShellModule::settings};

TEST_F(WindowFitEngineTest, EveryWorkspaceFitsItsTextsAtTheDefaultAndTheMinimumSize) {
  const QSize sizes[] = {{1280, 860}, {1200, 800}};
  for (const QSize size : sizes) {
    window_.root().resize(size);
    QApplication::processEvents();
    for (const ProductShellModule module : kModules) {
      SCOPED_TRACE(QStringLiteral("%1 at %2×%3")
                       .arg(rawValue(module))
                       .arg(size.width())
                       .arg(size.height())
                       .toStdString());
      open(module);
      const QStringList clipped = clippedOnceLoaded();
      EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
      EXPECT_EQ(window_.root().findChild<ProductSidebarView*>()->width(), 180);
      EXPECT_EQ(window_.root().findChild<PlayerBarView*>()->titleLabel().width(), 142);
    }
  }
}

}  // namespace
}  // namespace ondara::app
