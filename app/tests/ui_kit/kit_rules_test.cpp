/*
 * Builds each kit rule under a light appearance, switches to dark and back, and looks for the
 * expected colour in the rule's style sheet each time.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <functional>
#include <memory>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

// The kit's rules take the tone of the look shown and take it again at each change.
TEST(KitRules, RulesFollowAChangeOfAppearance) {
  struct Case {
    const char* name;
    std::function<QFrame*()> make;
    // A function rather than a colour, because it has to be evaluated again under each appearance.
    std::function<QColor()> tone;
  };
  const Case cases[] = {
      {"hairline", [] { return hairlineRule(nullptr); },
       [] { return tones::hairline(currentColorScheme()); }},
      {"faint ink", [] { return hairlineRule(nullptr, RuleTone::faintInk); },
       [] { return currentInk(0.06); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::StoredAppearance light(AppAppearanceMode::light);
    const std::unique_ptr<QFrame> rule(c.make());
    const QString lightTone = styleSheetColor(c.tone());
    EXPECT_TRUE(rule->styleSheet().contains(lightTone)) << rule->styleSheet().toStdString();
    {
      // Lives only in this block; once it is gone, the light look is expected again.
      const test::StoredAppearance dark(AppAppearanceMode::dark);
      const QString darkTone = styleSheetColor(c.tone());
      // Without two different tones, a rule that never changed would pass.
      ASSERT_NE(darkTone, lightTone);
      EXPECT_TRUE(rule->styleSheet().contains(darkTone)) << rule->styleSheet().toStdString();
    }
    EXPECT_TRUE(rule->styleSheet().contains(lightTone)) << rule->styleSheet().toStdString();
  }
}

}  // namespace
}  // namespace ondara::app
