#include "app/ui_kit/look_follow.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

using test::StoredAppearance;
using test::StoredSetting;

QColor textOf(const QWidget& widget, QPalette::ColorRole role) {
  return widget.palette().color(role);
}

// A style sheet and a text colour given as functions of the look are set again after each change
// of appearance and of accent, and stop following once their widget is gone.
TEST(LookFollow, StylesAreSetAgainAtEachChangeOfTheLook) {
  const StoredAppearance light(AppAppearanceMode::light);
  const StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  QLabel label;
  int applied = 0;
  setLookStyleSheet(label, [&] {
    ++applied;
    return QStringLiteral("color: %1;").arg(currentAccentColor().name());
  });
  setLookTextColor(label,
                   [] { return currentSchemeIsLight() ? QColor(Qt::black) : QColor(Qt::white); });
  EXPECT_EQ(applied, 1);
  const QString coralSheet = label.styleSheet();
  EXPECT_EQ(textOf(label, QPalette::WindowText), QColor(Qt::black));

  {
    const StoredAppearance dark(AppAppearanceMode::dark);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      EXPECT_EQ(textOf(label, role), QColor(Qt::white)) << role;
    }
    const StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
    EXPECT_NE(label.styleSheet(), coralSheet);
    EXPECT_EQ(label.styleSheet(), QStringLiteral("color: %1;").arg(currentAccentColor().name()));
  }
  EXPECT_EQ(label.styleSheet(), coralSheet);
  EXPECT_EQ(textOf(label, QPalette::WindowText), QColor(Qt::black));

  // What the label's owner sets afterwards stays through the next change.
  QLabel owned;
  setLookStyleSheet(owned,
                    [] { return QStringLiteral("color: %1;").arg(currentAccentColor().name()); });
  setLookTextColor(owned,
                   [] { return currentSchemeIsLight() ? QColor(Qt::black) : QColor(Qt::white); });
  owned.setStyleSheet(QStringLiteral("color: red;"));
  QPalette red = owned.palette();
  red.setColor(QPalette::WindowText, Qt::red);
  owned.setPalette(red);
  {
    const StoredAppearance dark(AppAppearanceMode::dark);
    const StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
    EXPECT_EQ(owned.styleSheet(), QStringLiteral("color: red;"));
    EXPECT_EQ(textOf(owned, QPalette::WindowText), QColor(Qt::red));
  }

  // A style sheet set again on an ancestor puts back the palette the label was first polished
  // with: the label goes on following the look.
  QWidget parent;
  auto* inner = new QLabel(&parent);
  setLookStyleSheet(
      parent, [] { return QStringLiteral("background: %1;").arg(currentAccentColor().name()); });
  setLookTextColor(*inner,
                   [] { return currentSchemeIsLight() ? QColor(Qt::black) : QColor(Qt::white); });
  for (const AppAppearanceMode mode :
       {AppAppearanceMode::dark, AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const StoredAppearance changed(mode);
    const StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
    // What a restyled ancestor does to the label's palette.
    QPalette first = inner->palette();
    first.setColor(QPalette::WindowText, Qt::black);
    inner->setPalette(first);
    const StoredSetting coralAgain(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
    EXPECT_EQ(textOf(*inner, QPalette::WindowText),
              mode == AppAppearanceMode::light ? QColor(Qt::black) : QColor(Qt::white))
        << rawValue(mode).toStdString();
  }

  int calls = 0;
  {
    QObject owner;
    followLook(owner, [&] { ++calls; });
  }
  const StoredAppearance dark(AppAppearanceMode::dark);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ondara::app
