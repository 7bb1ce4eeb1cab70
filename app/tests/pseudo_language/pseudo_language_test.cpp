// The interface under the pseudo language: every text from the string tables between markers,
// so a visible text outside them was written past the lookup.
#include <gtest/gtest.h>

#include <QMenu>
#include <QRegularExpression>
#include <algorithm>

#include "app/content_view/content_view.hpp"
#include "app/lifecycle/resident_menu.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/ui_fixture.hpp"
#include "support/unmarked_texts.hpp"
#include "support/workbench_parts.hpp"

namespace ondara::app {
namespace {

// Set before main: the switch is read once, at the first lookup.
const bool kPseudoSet = qputenv("ONDARA_PSEUDO_LANGUAGE", "1");

QString marked(const QString& text) { return kPseudoOpen + text + kPseudoClose; }

// `lines` without those whose text has letters only in the words the interface shows as they
// stand in every language: the resource chips' "CPU", "MEM" and their "GB".
QStringList withoutFixedWords(const QStringList& lines) {
  static const QRegularExpression fixedWords(QStringLiteral("\\b(CPU|MEM|GB)\\b"));
  QStringList rest;
  for (const QString& line : lines) {
    QString text = line.mid(line.indexOf(QStringLiteral(": ")) + 2);
    text.remove(fixedWords);
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); })) rest << line;
  }
  return rest;
}

TEST(PseudoLanguage, TextsStandBetweenMarkersAndAKeyWithoutTextStaysBare) {
  ASSERT_TRUE(kPseudoSet);
  ASSERT_TRUE(pseudoLanguage());
  EXPECT_EQ(localizedString("app.name"), marked("Ondara"));
  EXPECT_EQ(localizedString("no.such.key"), "no.such.key");
  EXPECT_EQ(localizedCountFormat("settings.retention.num_days", 1), marked("1 day"));
  EXPECT_EQ(formattedByteCount(0), marked("Zero KB"));
  EXPECT_EQ(test::unmarkedPart(marked(marked("1 MB") + " of " + marked("2 MB")) + " 50%"), " 50%");
}

TEST(PseudoLanguage, TheTrayMenuShowsOnlyTableTexts) {
  test::UiFixture fixture;
  ResidentAppController controller(fixture.residentParts());
  AboutOndaraController about;
  ResidentMenuView view(controller, {}, fixture.defaults(), &about);
  fixture.fake().startScript.always(
      core::SidecarStartResult::started(core::test::FakeSidecar::health()));
  QCoro::waitFor(controller.viewModel().startSidecar());
  controller.setActivity(ServiceActivity{2, 1, 0, 1});
  view.menu().popup(QPoint(40, 40));
  fixture.spin();
  const QStringList unmarked = test::unmarkedTexts(view.menu());
  view.menu().hide();
  EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join('\n').toStdString();
}

TEST(PseudoLanguage, TheWorkbenchShowsOnlyTableTexts) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  AboutOndaraController about;
  AppUpdateController updates;
  fixture.fake().startScript.always(
      core::SidecarStartResult::started(core::test::FakeSidecar::health()));
  ContentView view(test::scriptedWorkbenchParts(fixture, shell, about, updates));
  view.resize(1280, 840);
  view.show();
  ASSERT_TRUE(fixture.settle([&] { return view.startupWelcomeDismissed(); }));
  fixture.spin();
  const QStringList unmarked = withoutFixedWords(test::unmarkedTexts(view));
  EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join('\n').toStdString();
}

}  // namespace
}  // namespace ondara::app
