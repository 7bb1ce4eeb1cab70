// The About sheet: its version text and copied block as tables, which addresses the desktop may
// open, and the real application over the real engine with a release feed on a loopback server,
// taken through an available update (Download opens the page), up to date and an invalid feed.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "app/content_view/content_view.hpp"
#include "app/lifecycle/resident_controller.hpp"
#include "app/settings/about_sheet.hpp"
#include "app/settings/open_source_licenses_sheet.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine.hpp"
#include "support/process_control_support.hpp"
#include "support/run_task.hpp"
#include "support/speech_engine_window.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"
#include "support/update_feed.hpp"

namespace ondara::app {
namespace {

TEST(AboutSheet, VersionTextFromTheInformationMap) {
  const QString version = QString::fromLatin1(core::InfoKeys::version);
  const QString build = QString::fromLatin1(core::InfoKeys::build);
  // Two rows show the rules best. A version given as the number 2 is dropped, so build "7" stands
  // alone. The version " 1.5 " is not trimmed, so its trailing space and the one before the
  // bracket both remain in " 1.5  (9)".
  const struct {
    const char* name;
    QVariantMap info;
    QString text;
  } cases[] = {
      {"both", {{version, "1.5.0"}, {build, "142"}}, "1.5.0 (142)"},
      {"only the version", {{version, "1.5.0"}}, "1.5.0"},
      {"only the build",
       {{build, "142"}},
       localizedFormat(QStringLiteral("about.status.build_format"), QStringLiteral("142"))},
      {"neither", {}, localizedString("about.status.development")},
      {"empty texts count as absent",
       {{version, ""}, {build, ""}},
       localizedString("about.status.development")},
      {"a number is no text",
       {{version, 2}, {build, "7"}},
       localizedFormat(QStringLiteral("about.status.build_format"), QStringLiteral("7"))},
      {"kept as written", {{version, " 1.5 "}, {build, "9"}}, " 1.5  (9)"},
  };
  for (const auto& c : cases) EXPECT_EQ(aboutVersionText(c.info), c.text) << c.name;
  // A key without text is returned as the key itself. The expected values above come from the same
  // lookup, so they would match even with the texts missing; these two checks rule that out.
  EXPECT_NE(localizedString("about.status.build_format"), "about.status.build_format");
  EXPECT_NE(localizedString("about.status.development"), "about.status.development");
}

// The block is compared as one string, which fixes the order of its lines and the absence of a
// final line break. An engine version of nullopt reads "Not connected" instead of leaving its line
// out.
TEST(AboutSheet, TheCopiedBlock) {
  EXPECT_EQ(aboutCopyDetailsText("1.5.0 (142)", "Up to date", QStringLiteral("0.9.1"),
                                 QUrl("http://127.0.0.1:19280")),
            "Ondara\nApp Version: 1.5.0 (142)\nUpdate Status: Up to date\n"
            "Vezuv Evezir Version: 0.9.1\nEndpoint: http://127.0.0.1:19280");
  EXPECT_EQ(aboutCopyDetailsText("Development build", "Ready", std::nullopt,
                                 QUrl("http://127.0.0.1:19280")),
            "Ondara\nApp Version: Development build\nUpdate Status: Ready\n"
            "Vezuv Evezir Version: Not connected\nEndpoint: http://127.0.0.1:19280");
}

// The desktop as the About sheet reaches it: addresses recorded, nothing opened.
class RecordingDesktopShell final : public core::DesktopShell {
 public:
  bool openFolder(const QString&) override { return true; }
  void revealFile(const QString&) override {}
  // Holds the addresses that got past the check in openExternalURL(), in the order they were
  // opened.
  QList<QUrl> opened;

 protected:
  // Stands in for the last step, the hand-over to the desktop. It reports success, so a false
  // result from openExternalURL() can come from the address rule alone.
  bool openURL(const QUrl& url) override {
    opened.append(url);
    return true;
  }
};

TEST(AboutSheet, TheDesktopOpensOnlyHttpsAndLoopbackHttp) {
  // The scheme counts in any letter case. Plain http needs a loopback host, by number or as
  // localhost, and a user name in front of that host is enough to refuse it. An https address
  // without a host is refused too.
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://ondara.example.test/download", true},
      {"HTTPS://ondara.example.test/download", true},
      {"http://127.0.0.1:8123/notes", true},
      {"http://localhost:8123/notes", true},
      {"http://[::1]:8123/notes", true},
      {"http://ondara.example.test/download", false},
      {"http://user@127.0.0.1/notes", false},
      {"file:///etc/passwd", false},
      {"ftp://ondara.example.test/ondara.tar", false},
      {"smb://share/ondara", false},
      {"ondara-helper://run", false},
      {"https:///no-host", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A new shell for each case, so the list holds either nothing or this one address.
    RecordingDesktopShell shell;
    const QUrl url(QString::fromLatin1(c.url));
    // The predicate and the call that uses it are both checked, so they cannot drift apart.
    EXPECT_EQ(core::isOpenableExternalURL(url), c.opens) << c.url;
    EXPECT_EQ(shell.openExternalURL(url), c.opens) << c.url;
    EXPECT_EQ(shell.opened.size(), c.opens ? 1 : 0) << c.url;
  }
}

TEST(AboutSheet, AStoreBuildShowsNoUpdateRowOrButtonButCopiesTheStatus) {
  test::UiFixture fixture;
  ShellState shell(fixture.defaults(), fixture.clock());
  AppUpdateController updates(test::updateEnvironment(fixture.defaults(), fixture.clock(), {},
                                                      [] { return test::storeBuildInfo(); }));
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, &shell, nullptr, [] {}, {}});
  EXPECT_FALSE(sheet.showsUpdateStatus());
  EXPECT_EQ(sheet.updateButton(), nullptr);
  EXPECT_EQ(sheet.engineVersionValue(), localizedString("about.status.not_connected"));
  sheet.copyDetails();
  const QString copied = QGuiApplication::clipboard()->text();
  // The sheet has no update row in this build, but the copied block still carries the status line.
  EXPECT_TRUE(copied.contains("\nUpdate Status: ")) << copied.toStdString();
  EXPECT_TRUE(copied.contains("\nVezuv Evezir Version: Not connected\n")) << copied.toStdString();
  // Copying again replaces the text and shows the notice again.
  shell.dismissNotice();
  sheet.copyDetails();
  // The first notice was dismissed above, so one found here must come from the second copy.
  ASSERT_TRUE(shell.activeNotice().has_value());
  EXPECT_EQ(shell.activeNotice()->message, localizedString("status.shell.copied"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
}

// The sheet can stay open across a switch of the appearance: its texts take the new ink.
TEST(AboutSheet, ItsTextsTakeTheInkOfTheAppearanceSwitchedTo) {
  test::UiFixture fixture;
  AppUpdateController updates(test::updateEnvironment(fixture.defaults(), fixture.clock(), {},
                                                      [] { return test::storeBuildInfo(); }));
  // Under a switch of pictures the looks are the other way round: the checks follow the shown one.
  const test::StoredAppearance light(AppAppearanceMode::light);
  // Taken from what is shown rather than assumed to be light, so the checks below hold whichever
  // look comes first.
  const ColorScheme first = currentColorScheme();
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, nullptr, nullptr, [] {}, {}});
  // Goes through the label's foreground role, since a label may draw its text with a role other
  // than WindowText.
  const auto ink = [](QLabel* label) { return label->palette().color(label->foregroundRole()); };
  QLabel* title = nullptr;
  // The title is found by its text; the loop leaves `title` null when no label carries it, and the
  // assertion below stops the test.
  for (QLabel* label : sheet.findChildren<QLabel*>()) {
    if (label->text() == localizedString("about.title")) title = label;
  }
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(ink(title), tones::labelText(first));
  QList<std::pair<QLabel*, QColor>> before;
  // Records the ink of all labels before the switch, so that one which keeps its old colour is
  // caught even if nobody listed it.
  for (QLabel* label : sheet.findChildren<QLabel*>()) before.append({label, ink(label)});
  // Lives in the same scope as `light` and so is destroyed first, which undoes the two settings in
  // reverse order.
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  // If the scheme had not changed, the inequality checks below would blame the labels for it.
  ASSERT_NE(currentColorScheme(), first);
  EXPECT_EQ(ink(title), tones::labelText(currentColorScheme()));
  for (const auto& [label, firstInk] : before) {
    EXPECT_NE(ink(label), firstInk) << label->objectName().toStdString();
  }
}

// The licences entry is a rounded shape (radius 14): a click in a cut-off corner opens nothing,
// one on its straight edges or inside opens the licences.
TEST(AboutSheet, TheLicencesEntryTakesClicksOnlyInsideItsRoundedShape) {
  test::UiFixture fixture;
  AppUpdateController updates(test::updateEnvironment(fixture.defaults(), fixture.clock(), {},
                                                      [] { return test::storeBuildInfo(); }));
  int opened = 0;
  // The last argument makes the licences widget. Here it counts its calls and returns an empty
  // widget, so `opened` tells whether a click got through.
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, nullptr, nullptr, [] {},
                          [&opened](std::function<void()>) -> QWidget* {
                            ++opened;
                            return new QWidget;
                          }});
  sheet.resize(640, 440);
  sheet.show();
  QCoreApplication::processEvents();
  QWidget& entry = sheet.licensesEntry();
  const int w = entry.width();
  const int h = entry.height();
  // With a radius of 14, the side edge is straight from 14 to h - 14. A height of at least 48 puts
  // h / 2 at 24 or more, well inside that stretch.
  ASSERT_GE(h, 48);
  // The point (1, 1) lies about 18 from the corner's centre at (14, 14), beyond the radius of 14,
  // so it is outside the shape although inside the widget's rectangle. The point (1, h / 2) is
  // just as near the edge but on its straight part.
  const struct {
    QPoint at;
    bool opens;
  } cases[] = {
      {{1, 1}, false},         {{w - 2, 1}, false},     {{1, h - 2}, false},
      {{w - 2, h - 2}, false}, {{1, h / 2}, true},      {{w / 2, 1}, true},
      {{w / 2, h / 2}, true},  {{w - 2, h / 2}, true},
  };
  for (const auto& c : cases) {
    opened = 0;
    QTest::mouseClick(&entry, Qt::LeftButton, {}, c.at);
    EXPECT_EQ(opened, c.opens ? 1 : 0) << c.at.x() << "," << c.at.y();
    // Closes what the click may have opened, so that the next case starts with no licences showing
    // and its click can open them again.
    sheet.showOpenSourceLicenses(false);
  }
}

// The licences entry's chevron (12 wide) ends on the 14-point inset of the trailing edge.
TEST(AboutSheet, TheLicencesChevronEndsOnTheInset) {
  test::UiFixture fixture;
  AppUpdateController updates(test::updateEnvironment(fixture.defaults(), fixture.clock(), {},
                                                      [] { return test::storeBuildInfo(); }));
  // The reference picture and the sheet must be drawn under the same appearance, since the
  // chevron's tint depends on it.
  const test::StoredAppearance light(AppAppearanceMode::light);
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, nullptr, nullptr, [] {},
                          [](std::function<void()>) -> QWidget* { return new QWidget; }});
  sheet.resize(640, 440);
  sheet.show();
  QCoreApplication::processEvents();
  QWidget& entry = sheet.licensesEntry();
  // The same symbol drawn on its own, in the size, weight and tint expected in the entry, serves
  // as the measure.
  const QImage chevron =
      symbolPixmap(QStringLiteral("chevron.right"), 12, tones::secondaryText(currentColorScheme()),
                   QFont::Bold)
          .toImage();
  // Twelve pixels for 12 points means that pixel columns can be compared with layout positions
  // directly.
  ASSERT_EQ(chevron.width(), 12);
  // The tint may be translucent, so the threshold for ink is taken from the strongest alpha found
  // and not from 255.
  int strongest = 0;
  for (int x = 0; x < chevron.width(); ++x)
    for (int y = 0; y < chevron.height(); ++y)
      strongest = std::max(strongest, chevron.pixelColor(x, y).alpha());
  // Returns the rightmost column in the given area that has a pixel of more than half the
  // strongest alpha, or -1 when there is none. Faint antialiased edge pixels are thus ignored.
  const auto lastInkColumn = [strongest](const QImage& image, int from, int to, int top,
                                         int bottom) {
    int last = -1;
    for (int x = from; x < to; ++x)
      for (int y = top; y < bottom; ++y)
        if (image.pixelColor(x, y).alpha() > strongest / 2) last = x;
    return last;
  };
  // The drawn shape need not reach the right edge of its 12-wide box, so its own last column is
  // measured and added to the expected position.
  const int own = lastInkColumn(chevron, 0, chevron.width(), 0, chevron.height());
  ASSERT_GE(own, 0);
  QImage image(entry.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Leaving out the window background keeps the picture transparent where nothing is drawn, so
  // that alpha can be read as ink.
  entry.render(&image, {}, {}, QWidget::DrawChildren);
  const int top = (entry.height() - 12) / 2;
  // Right of the title's room, short of the outline.
  EXPECT_EQ(lastInkColumn(image, entry.width() - 14 - 12 - 8, entry.width() - 2, top, top + 12),
            entry.width() - 14 - 12 + own);
}

TEST(AboutSheet, ADevelopmentBuildOffersACheckItCannotRun) {
  test::UiFixture fixture;
  // A website build without a version: it has nothing to compare a release with, so the button is
  // present but disabled.
  AppUpdateController updates(test::updateEnvironment(fixture.defaults(), fixture.clock(), {}, [] {
    return test::websiteBuildInfo(std::nullopt);
  }));
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, nullptr, nullptr, [] {}, {}});
  ASSERT_NE(sheet.updateButton(), nullptr);
  EXPECT_EQ(sheet.updateButton()->titleKey(), "updates.action.check_now");
  EXPECT_FALSE(sheet.updateButton()->isEnabled());
  EXPECT_EQ(sheet.updateStatusValue(), localizedString("updates.status.development_build"));
  // With no version in the information map the text falls back to the build alone, 140 here.
  EXPECT_EQ(sheet.versionValue(),
            localizedFormat(QStringLiteral("about.status.build_format"), QStringLiteral("140")));
}

// The labels keep a 120-point column and wrap in it, each row's label and value share the first
// baseline, and the actions stand in one centred row that falls back to two columns when narrow.
// A whole value can be selected with the pointer, to copy a part of it.
TEST(AboutSheet, ADragAcrossAWholeValueSelectsIt) {
  test::UiFixture fixture;
  test::ScriptedFeed feed;
  AppUpdateController updates(
      test::updateEnvironment(fixture.defaults(), fixture.clock(), feed.session()));
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, nullptr, nullptr, [] {}, {}});
  sheet.resize(640, 440);
  sheet.show();
  QCoreApplication::processEvents();
  // The string keys also serve as the object names of the value labels.
  for (const char* key : {"about.info.app_version", "about.info.endpoint"}) {
    auto* value = sheet.findChild<QLabel*>(QString::fromLatin1(key));
    ASSERT_NE(value, nullptr) << key;
    ASSERT_FALSE(value->text().isEmpty()) << key;
    const int y = value->contentsRect().center().y();
    // The drag ends 4 pixels past the text, but never outside the label. A text 80 wide in a label
    // of 300 gives an offset of 84; in a label of 82 it gives 81.
    const int end = value->contentsRect().left() +
                    std::min(value->contentsRect().width() - 1,
                             QFontMetrics(value->font()).horizontalAdvance(value->text()) + 4);
    QTest::mousePress(value, Qt::LeftButton, {}, QPoint(value->contentsRect().left() + 1, y));
    QTest::mouseMove(value, QPoint(end, y));
    QTest::mouseRelease(value, Qt::LeftButton, {}, QPoint(end, y));
    EXPECT_TRUE(value->hasSelectedText()) << key;
  }
}

TEST(AboutSheet, ItsRowsAndActionsFollowTheWidth) {
  test::UiFixture fixture;
  test::ScriptedFeed feed;
  AppUpdateController updates(
      test::updateEnvironment(fixture.defaults(), fixture.clock(), feed.session()));
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, nullptr, nullptr, [] {}, {}});
  sheet.resize(640, 440);
  sheet.show();
  QCoreApplication::processEvents();
  // Adds the label's top in the sheet, its top margin and the font's ascent. This is the baseline
  // of the first line for text that starts at the top of the label.
  const auto baseline = [&sheet](const QLabel* label) {
    return label->mapTo(&sheet, QPoint(0, 0)).y() + label->contentsMargins().top() +
           QFontMetrics(label->font()).ascent();
  };
  for (const char* key :
       {"about.info.app_version", "about.info.local_engine_version", "about.info.endpoint"}) {
    const auto* value = sheet.findChild<QLabel*>(QString::fromLatin1(key));
    ASSERT_NE(value, nullptr) << key;
    // The value in 12.5-point semibold monospace.
    EXPECT_EQ(value->font().weight(), QFont::DemiBold) << key;
    const QLabel* label = nullptr;
    // The label beside a value has no name to look for, so it is found as the other label under
    // the same parent.
    for (const QLabel* candidate : value->parentWidget()->findChildren<QLabel*>()) {
      if (candidate != value) label = candidate;
    }
    ASSERT_NE(label, nullptr) << key;
    EXPECT_EQ(label->width(), 120) << key;
    EXPECT_TRUE(label->wordWrap()) << key;
    EXPECT_EQ(baseline(label), baseline(value)) << key;
  }
  // The entry eases its own hover tint through the kit's effect.
  EXPECT_NE(sheet.licensesEntry().findChild<OndaraHoverEffect*>(), nullptr);

  ASSERT_NE(sheet.updateButton(), nullptr);
  QWidget* box = sheet.closeButton().parentWidget();
  const QWidget& update = *sheet.updateButton();
  EXPECT_EQ(update.y(), sheet.copyButton().y());
  EXPECT_EQ(update.y(), sheet.closeButton().y());
  // Compares the space left of the first button with the space right of the last. right() is x +
  // width - 1, hence the extra 1: in a box of 600, a row from 150 to 449 leaves 600 - 449 - 1 =
  // 150. An odd remainder may put the two one pixel apart.
  EXPECT_LE(std::abs(update.x() - (box->width() - sheet.closeButton().geometry().right() - 1)),
            1);  // centred
  EXPECT_EQ(sheet.copyButton().x() - update.geometry().right() - 1, 12);

  const int rowHeight = sheet.closeButton().height();
  // Lays the box out at a width of 200 directly, without resizing the sheet, so the narrow
  // arrangement is tested whatever minimum width the sheet has.
  box->layout()->setGeometry(QRect(0, 0, 200, box->layout()->heightForWidth(200)));
  EXPECT_EQ(box->layout()->heightForWidth(200), 2 * rowHeight + 12);
  EXPECT_EQ(sheet.updateButton()->y(), sheet.copyButton().y());
  // Update and Copy share the first row, and Close moves to the second, 12 below it and in the
  // first column.
  EXPECT_EQ(sheet.closeButton().y(), sheet.updateButton()->y() + rowHeight + 12);
  EXPECT_EQ(sheet.closeButton().x(), sheet.updateButton()->x());
  // Two columns with a gap of 12 in 200 are (200 - 12) / 2 = 94 wide each, so the second starts at
  // 106.
  EXPECT_EQ(sheet.updateButton()->width(), (200 - 12) / 2);
  EXPECT_EQ(sheet.copyButton().x(), (200 - 12) / 2 + 12);
}

// A website build's update environment with an updater driver over the fake updater `updater`.
AppUpdateEnvironment driverEnvironment(test::UiFixture& fixture, test::ScriptedFeed& feed,
                                       test::FakeUpdater*& updater) {
  // The feed session is still passed along, so a test can check that a driver's work makes no feed
  // request.
  AppUpdateEnvironment environment = test::updateEnvironment(
      fixture.defaults(), fixture.clock(), feed.session(), [] { return test::driverBuildInfo(); });
  // The caller's pointer is taken by reference and gives the test access to the fake updater once
  // the factory has made it. It must stay in scope as long as the controller may use the factory.
  environment.updaterBackend = test::fakeUpdaterFactory(updater);
  return environment;
}

// A new title on the update button (Check Now to Update) resizes it and re-centres the row at
// once: a picture or paint taken before the next turn of the event loop shows the new row.
TEST(AboutSheet, TheActionRowTakesANewTitlesWidthAtOnce) {
  test::UiFixture fixture;
  test::ScriptedFeed feed;
  test::FakeUpdater* updater = nullptr;
  AppUpdateController updates(driverEnvironment(fixture, feed, updater));
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, nullptr, nullptr, [] {}, {}});
  sheet.resize(640, 440);
  sheet.show();
  ASSERT_NE(sheet.updateButton(), nullptr);
  const QWidget& update = *sheet.updateButton();
  // Waits for the first layout to settle, so that `before` is the natural width of the old title.
  ASSERT_TRUE(core::test::spinUntil([&] { return update.width() == update.sizeHint().width(); }));
  const int before = update.width();

  // Reports an update straight to the installer, without a check or a feed answer. From here to
  // the end the test does not run the event loop, which is what makes "at once" a real condition.
  updates.websiteInstaller()->didFindValidUpdate(QStringLiteral("2.0"));
  ASSERT_EQ(sheet.updateButton()->titleKey(), "updates.action.update");
  // If both titles had the same width, the checks below would pass without any new layout.
  ASSERT_NE(update.sizeHint().width(), before);
  EXPECT_EQ(update.width(), update.sizeHint().width());
  EXPECT_EQ(sheet.copyButton().x() - update.geometry().right() - 1, 12);
  const QWidget* box = sheet.closeButton().parentWidget();
  EXPECT_LE(std::abs(update.x() - (box->width() - sheet.closeButton().geometry().right() - 1)),
            1);  // centred
}

// A licence text opens by moving in from under its header as its room grows, and leaves the
// same way back; both end with the room exactly as tall as the text panel and the gap above it.
TEST(AboutSheet, ALicenceTextMovesInFromTheTopEdgeAndBackOut) {
  test::UiFixture fixture;
  const ScopedAnimations animations(true);
  OpenSourceLicensesSheet sheet([] {});
  sheet.resize(760, 840);
  sheet.show();
  QCoreApplication::processEvents();
  LicenseReferenceDisclosure* disclosure = sheet.disclosures().back();
  disclosure->toggle();
  QWidget* panel = disclosure->panel();
  ASSERT_NE(panel, nullptr);
  QWidget* room = panel->parentWidget();
  // The room is a widget of its own between the disclosure and the panel. Its height is what
  // grows, while the panel moves inside it.
  ASSERT_NE(room, disclosure);
  const int full = panel->height() + 12;
  // Read right after the toggle, before the event loop turns, so both values belong to the start
  // of the motion.
  EXPECT_LT(room->height(), full);
  EXPECT_LT(panel->y(), 12);
  ASSERT_TRUE(core::test::spinUntil([&] { return room->height() == full; }));
  EXPECT_EQ(panel->y(), 12);
  EXPECT_GE(room->y(), disclosure->headerButton().geometry().bottom());

  disclosure->toggle();
  // The disclosure gives up its panel at once, while the room stays alive until the way back has
  // finished.
  EXPECT_EQ(disclosure->panel(), nullptr);
  QPointer<QWidget> closing(room);
  // The closing room deletes itself at the end, and a null pointer is the sign that it did.
  EXPECT_TRUE(core::test::spinUntil([&] { return closing.isNull(); }));
}

TEST(AboutSheet, ARunningCheckReadsCheckingAndADriversOfferReadsUpdate) {
  test::UiFixture fixture;
  test::ScriptedFeed feed;
  AppUpdateController updates(
      test::updateEnvironment(fixture.defaults(), fixture.clock(), feed.session()));
  AboutOndaraSheet sheet({&fixture.viewModel(), &updates, nullptr, nullptr, [] {}, {}});
  feed.answer({"1.4.0"});
  // Holds the answer back, so the check is certain to be still running when the status is read.
  feed.hold();
  sheet.performUpdateAction();
  EXPECT_EQ(sheet.updateStatusValue(), localizedString("updates.status.checking"));
  feed.release();
  ASSERT_TRUE(core::test::spinUntil([&] { return !updates.isChecking(); }));
  // The feed offers 1.4.0, which is no newer than this build, so the check ends as up to date.
  EXPECT_EQ(sheet.updateStatusValue(), localizedString("updates.status.up_to_date"));

  test::FakeUpdater* updater = nullptr;
  // This second controller shares the feed with the first, which lets the request count at the end
  // cover both.
  AppUpdateController withDriver(driverEnvironment(fixture, feed, updater));
  AboutOndaraSheet driverSheet({&fixture.viewModel(), &withDriver, nullptr, nullptr, [] {}, {}});
  EXPECT_EQ(driverSheet.updateStatusValue(), localizedString("updates.detail.ready"));
  withDriver.websiteInstaller()->didFindValidUpdate(QStringLiteral("2.0"));
  EXPECT_EQ(driverSheet.updateStatusValue(),
            localizedFormat(QStringLiteral("updates.detail.available"), QStringLiteral("2.0")));
  EXPECT_EQ(driverSheet.updateButton()->titleKey(), "updates.action.update");
  EXPECT_TRUE(driverSheet.updateButton()->isEnabled());
  driverSheet.updateButton()->click();
  // With a driver the button hands over to the updater. Its one check, together with an unchanged
  // feed count, proves that the feed was not asked a second time.
  EXPECT_EQ(updater->checks, 1);
  EXPECT_EQ(feed.requests(), 1);  // only the first sheet's check
}

// The sheet the presenter shows, once it is open.
AboutOndaraSheet* presentedSheet(ContentView& root) {
  // Gives null while no dialog is open, so callers assert on the result before using it.
  QDialog* dialog = root.presenter().aboutSheet();
  return dialog ? dialog->findChild<AboutOndaraSheet*>() : nullptr;
}

QImage presentedSheetPicture(ContentView& root) {
  // Expects the dialog to be open; it does not check for that itself.
  return root.presenter().aboutSheet()->grab().toImage();
}

TEST(AboutSheetEngine, AReleaseFeedTakesTheSheetThroughItsStates) {
  // This server plays the release feed; the speech engine is a separate process started by
  // launchEngineWindow().
  core::test::FakeEngine feed;
  const QString feedURL = feed.baseURL().toString() + QStringLiteral("/feed.json");
  test::ShellRuntime runtime;
  QTemporaryDir folder;
  core::UserDefaults defaults(folder.filePath("settings.json"));
  core::ManualClock clock;
  // Uses the curl fetcher, so the feed travels over a real loopback connection. The build calls
  // itself 1.4.0, which decides below which releases count as newer.
  AppUpdateEnvironment environment =
      test::updateEnvironment(defaults, clock, core::fetchFeedWithCurl, [feedURL] {
        return test::websiteBuildInfo(QStringLiteral("1.4.0"), QStringLiteral("140"), feedURL);
      });
  AppUpdateController updates(std::move(environment));
  AboutOndaraController about;
  RecordingDesktopShell desktop;
  // The controller and the window are declared after the clock, the settings and the update
  // controller they point to, so they are destroyed before them.
  std::unique_ptr<ResidentAppController> controller;
  std::unique_ptr<ContentView> root;
  // The start-up's automatic check finds this build up to date.
  feed.answer("GET", "/feed.json",
              core::test::CannedAnswer(200, test::manifestBody({"1.4.0"}).toStdString()));
  test::EngineWindowLaunch launch;
  launch.viewClock = &clock;
  launch.about = &about;
  launch.updates = &updates;
  launch.desktopShell = &desktop;
  ASSERT_TRUE(test::launchEngineWindow(runtime, launch, controller, root));
  auto& vm = controller->viewModel();
  ASSERT_TRUE(vm.state().version.has_value());
  // The start-up check runs on its own; waiting for its result keeps it from mixing with the
  // checks made below.
  ASSERT_TRUE(core::test::spinUntil([&] { return updates.lastResult().has_value(); }));
  // The first of the counted requests. The click on Check Now makes the second, and the Download
  // click must leave it at two.
  EXPECT_EQ(feed.requestsTo("/feed.json").size(), 1u);

  about.setPresented(true);
  AboutOndaraSheet* sheet = presentedSheet(*root);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->versionValue(), "1.4.0 (140)");
  EXPECT_TRUE(sheet->showsUpdateStatus());
  EXPECT_EQ(sheet->updateStatusValue(), localizedString("updates.status.up_to_date"));
  EXPECT_EQ(sheet->engineVersionValue(), *vm.state().version);
  EXPECT_EQ(sheet->endpointValue(), vm.state().baseURL.toString());
  ASSERT_NE(sheet->updateButton(), nullptr);
  EXPECT_EQ(sheet->updateButton()->titleKey(), "updates.action.check_now");

  // An update: the button becomes Download and opens the page without checking again.
  feed.answer(
      "GET", "/feed.json",
      core::test::CannedAnswer(
          200, test::manifestBody({"1.5.0", QStringLiteral("https://ondara.example.test/get")})
                   .toStdString()));
  // The button still says Check Now, so this click asks the feed again and finds 1.5.0, newer than
  // 1.4.0.
  sheet->updateButton()->click();
  ASSERT_TRUE(core::test::spinUntil([&] { return updates.availableVersion() == "1.5.0"; }));
  EXPECT_EQ(
      sheet->updateStatusValue(),
      localizedFormat(QStringLiteral("updates.status.available_short"), QStringLiteral("1.5.0")));
  EXPECT_EQ(sheet->updateButton()->titleKey(), "updates.action.download");
  EXPECT_TRUE(sheet->updateButton()->isEnabled());
  // The engine's loopback port differs from run to run: the picture shows one fixed address.
  test::keepPicture(
      [&] {
        // The real address is put back after the picture, so the sheet goes on showing the
        // endpoint it really uses.
        auto* endpoint = sheet->findChild<QLabel*>(QStringLiteral("about.info.endpoint"));
        const QString address = endpoint->text();
        endpoint->setText(QStringLiteral("http://127.0.0.1:19280"));
        QImage picture = presentedSheetPicture(*root);
        endpoint->setText(address);
        return picture;
      },
      "about.png");
  sheet->updateButton()->click();
  ASSERT_EQ(desktop.opened.size(), 1);
  EXPECT_EQ(desktop.opened.first(), QUrl("https://ondara.example.test/get"));
  // Opening the page made no request.
  EXPECT_EQ(feed.requestsTo("/feed.json").size(), 2u);

  // An invalid feed: the status says so, and no alert of its own appears.
  const auto alertBefore = controller->shellState().activeAlert();
  feed.answer("GET", "/feed.json", core::test::CannedAnswer(200, "<html>not a feed</html>"));
  // The check is started on the controller, since the button reads Download at this point and
  // would open the page again.
  core::test::runTask(updates.checkForUpdates(true));
  ASSERT_TRUE(updates.lastError().has_value());
  EXPECT_EQ(sheet->updateStatusValue(), localizedString("updates.detail.invalid_feed"));
  EXPECT_EQ(sheet->updateButton()->titleKey(), "updates.action.check_now");
  const auto alertAfter = controller->shellState().activeAlert();
  // An alert that was already up may stay. What must not happen is that one appears, disappears or
  // is replaced, so both its presence and its id are compared.
  EXPECT_EQ(alertAfter.has_value(), alertBefore.has_value());
  if (alertBefore && alertAfter) {
    EXPECT_EQ(alertAfter->id, alertBefore->id);
  }

  sheet->copyDetails();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("Ondara\nApp Version: 1.4.0 (140)\nUpdate Status: ") +
                localizedString("updates.detail.invalid_feed") +
                QStringLiteral("\nVezuv Evezir Version: ") + *vm.state().version +
                QStringLiteral("\nEndpoint: ") + vm.state().baseURL.toString());

  // The entry opens the licences over the sheet, framed at least 720 × 760 and 760 × 840 at
  // first, as a new sheet each time: every disclosure starts collapsed.
  for (int presentation = 0; presentation < 2; ++presentation) {
    // Names the round in a failure. The second round matters: the first leaves a disclosure
    // expanded, so finding all collapsed again shows that the sheet was built anew.
    SCOPED_TRACE(presentation);
    QTest::mouseClick(&sheet->licensesEntry(), Qt::LeftButton);
    // A guarded pointer, because the dialog is deleted after it closes and the loop waits for
    // that.
    QPointer<QWidget> dialog = sheet->openSourceLicensesSheet();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("OpenSourceLicensesDialog"));
    EXPECT_EQ(dialog->minimumSize(), QSize(720, 760));
    EXPECT_EQ(dialog->size(), QSize(760, 840));
    auto* licences = dialog->findChild<OpenSourceLicensesSheet*>();
    ASSERT_NE(licences, nullptr);
    const auto disclosures = licences->disclosures();
    ASSERT_FALSE(disclosures.isEmpty());
    for (auto* disclosure : disclosures) EXPECT_FALSE(disclosure->isExpanded());
    QTest::mouseClick(&disclosures.front()->headerButton(), Qt::LeftButton);
    EXPECT_TRUE(disclosures.front()->isExpanded());
    auto* close = licences->findChild<AppModalDismissControl*>(QStringLiteral("licensesClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(core::test::spinUntil([&] { return dialog.isNull(); }));
    // The sheet must also forget the dialog, or the next click on the entry could not open a new
    // one.
    EXPECT_EQ(sheet->openSourceLicensesSheet(), nullptr);
  }

  // The close button ends the presentation.
  sheet->closeButton().click();
  // The button reports back to the shared controller, whose state is what keeps the sheet
  // presented.
  EXPECT_FALSE(about.isPresented());
  // The window goes first, while the controller and view model it shows still exist. Then the
  // engine is stopped and the stop is run to its end, so no process outlives the test.
  root.reset();
  core::test::runTask(vm.stopSidecar(true));
}

}  // namespace
}  // namespace ondara::app
