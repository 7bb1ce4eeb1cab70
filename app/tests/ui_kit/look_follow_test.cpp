#include "app/ui_kit/look_follow.hpp"

#include <gtest/gtest.h>

#include <functional>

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
  parent.show();
  for (const AppAppearanceMode mode :
       {AppAppearanceMode::dark, AppAppearanceMode::light, AppAppearanceMode::dark}) {
    const StoredAppearance changed(mode);
    const StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
    // The ancestor restyled between two changes.
    parent.setStyleSheet(parent.styleSheet());
    EXPECT_EQ(textOf(*inner, QPalette::WindowText),
              mode == AppAppearanceMode::light ? QColor(Qt::black) : QColor(Qt::white))
        << rawValue(mode).toStdString();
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

QColor lookText() { return currentSchemeIsLight() ? QColor(Qt::black) : QColor(Qt::white); }

// An ancestor whose style sheet is set again at a change repolishes the label, which puts back the
// palette the label was polished with: the label still shows the look's colour after each change,
// whichever of the two follows the look first, shown or not.
TEST(LookFollow, TextColourOutlastsAnAncestorRestyledAtTheSameChange) {
  const StoredAppearance light(AppAppearanceMode::light);
  const StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  for (const bool labelFirst : {true, false}) {
    for (const bool shown : {false, true}) {
      QWidget parent;
      auto* label = new QLabel(QStringLiteral("Title"), &parent);
      const auto sheet = [] {
        return QStringLiteral("background: %1;").arg(currentAccentColor().name());
      };
      if (labelFirst) setLookTextColor(*label, lookText);
      setLookStyleSheet(parent, sheet);
      if (!labelFirst) setLookTextColor(*label, lookText);
      if (shown) parent.show();
      for (const AppAppearanceMode mode :
           {AppAppearanceMode::dark, AppAppearanceMode::light, AppAppearanceMode::dark}) {
        const StoredAppearance changed(mode);
        const StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
          EXPECT_EQ(textOf(*label, role), lookText())
              << "label first " << labelFirst << ", shown " << shown << ", "
              << rawValue(mode).toStdString() << ", role " << role;
        }
      }
    }
  }
}

// A label a kit piece already follows and a screen follows again (the same colour or another one)
// shows the later colour after each change and restyle of an ancestor.
TEST(LookFollow, TextColourFollowedTwiceShowsTheLaterOne) {
  const StoredAppearance light(AppAppearanceMode::light);
  const StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  const auto grey = [] { return currentSchemeIsLight() ? QColor(90, 90, 90) : QColor(200, 200, 200); };
  for (const bool same : {true, false}) {
    QWidget parent;
    auto* label = new QLabel(QStringLiteral("Title"), &parent);
    setLookStyleSheet(parent, [] {
      return QStringLiteral("background: %1;").arg(currentAccentColor().name());
    });
    setLookTextColor(*label, lookText);
    const std::function<QColor()> later = same ? std::function<QColor()>(lookText) : grey;
    setLookTextColor(*label, later);
    parent.show();
    for (const AppAppearanceMode mode : {AppAppearanceMode::dark, AppAppearanceMode::light,
                                         AppAppearanceMode::dark, AppAppearanceMode::light}) {
      const StoredAppearance changed(mode);
      const StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
      EXPECT_EQ(textOf(*label, QPalette::WindowText), later())
          << "same " << same << ", " << rawValue(mode).toStdString();
      parent.setStyleSheet(parent.styleSheet());
      EXPECT_EQ(textOf(*label, QPalette::WindowText), later())
          << "restyled, same " << same << ", " << rawValue(mode).toStdString();
    }
  }
}

// A colour the owner sets stays through later changes and restyles of an ancestor, also when it is
// a colour the look gave the label before.
TEST(LookFollow, TextColourTheOwnerSetsIsKept) {
  const StoredAppearance light(AppAppearanceMode::light);
  struct Case {
    const char* name;
    QColor own;
  };
  for (const Case& c : {Case{"its own colour", QColor(Qt::red)},
                        Case{"the colour the look gave in light", QColor(Qt::black)}}) {
    QWidget parent;
    auto* label = new QLabel(QStringLiteral("Title"), &parent);
    setLookTextColor(*label, lookText);
    setLookStyleSheet(
        parent, [] { return QStringLiteral("background: %1;").arg(currentAccentColor().name()); });
    parent.show();
    const StoredAppearance dark(AppAppearanceMode::dark);
    ASSERT_EQ(textOf(*label, QPalette::WindowText), QColor(Qt::white)) << c.name;
    QPalette own = label->palette();
    own.setColor(QPalette::WindowText, c.own);
    label->setPalette(own);
    for (const AppAppearanceMode mode :
         {AppAppearanceMode::light, AppAppearanceMode::dark, AppAppearanceMode::light}) {
      const StoredAppearance changed(mode);
      const StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
      EXPECT_EQ(textOf(*label, QPalette::WindowText), c.own)
          << c.name << ", " << rawValue(mode).toStdString();
    }
  }
}

}  // namespace
}  // namespace ondara::app
