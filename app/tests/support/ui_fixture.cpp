/*
 * Wires a view model to a scripted engine, a manual clock, temporary settings and a file-backed
 * capture input, and keeps pictures of widgets when an environment variable names a folder. The
 * fixture owns these parts and the view model borrows them by pointer, so the view model goes
 * first at the end. The `keepPicture` forms decide whether and under which name a picture is kept,
 * and `savePicture` checks and writes it.
 */
#include "support/ui_fixture.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QWidget>

#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"
#include "support/picture_switch.hpp"
#include "support/unmarked_texts.hpp"

namespace ondara::app::test {

// `defaults_` takes its path from `home_`, which works because `home_` is declared before it in
// the class.
UiFixture::UiFixture() : defaults_(home_.file("config/settings.json")) {
  clock_.setAutoAdvance(false);
  fake_ = std::make_shared<core::test::FakeSidecar>(clock_);
  fake_->currentURL = QUrl(QStringLiteral("http://127.0.0.1:19280"));
  // `environment()` hands out addresses of members, so they must be constructed by now and outlive
  // the view model.
  viewModel_ = std::make_unique<core::AppViewModel>(fake_, core::AppSelectionPreferences(defaults_),
                                                    environment());
}

UiFixture::~UiFixture() { viewModel_.reset(); }

ResidentAppControllerParts UiFixture::residentParts() {
  ResidentAppControllerParts parts;
  parts.sidecar = fake_;
  parts.environment = environment();
  // The resident controller shares this fixture's fake engine and clock, so `advance()` drives its
  // monitor as well.
  parts.monitorClock = &clock_;
  return parts;
}

core::AppViewModelEnvironment UiFixture::environment() {
  core::AppViewModelEnvironment environment;
  environment.clock = &clock_;
  environment.defaults = &defaults_;
  environment.audioCapture = &capture_;
  environment.bundle = {home_.file("bundle"), home_.file("bundle/Sidecar/payload"),
                        core::AppDistributionChannel::website};
  return environment;
}

void UiFixture::advance(std::chrono::milliseconds by) {
  // Due timers are released first, then the event loop delivers what they queued; the other order
  // would leave that work pending.
  clock_.advance(by);
  spin();
}

void UiFixture::spin() { core::test::drainEvents(); }

bool endsInBlackBand(const QImage& picture) {
  if (picture.isNull()) return false;
  // qRgb() gives full alpha, so a transparent black pixel does not count as black.
  const auto black = [&](int x, int y) { return picture.pixel(x, y) == qRgb(0, 0, 0); };
  const auto blackRow = [&](int y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (!black(x, y)) return false;
    }
    return true;
  };
  const auto blackColumn = [&](int x) {
    for (int y = 0; y < picture.height(); ++y) {
      if (!black(x, y)) return false;
    }
    return true;
  };
  // One full row or column of black is enough, and just the bottom and right edges are looked at.
  return blackRow(picture.height() - 1) || blackColumn(picture.width() - 1);
}

namespace {

void savePicture(const QImage& picture, const QString& name) {
  const QString folder = qEnvironmentVariable("ONDARA_SNAPSHOT_DIR");
  // An expectation rather than an assertion: the test fails, but the picture is still written and
  // can be looked at. The assertions below leave this function alone, not the calling test.
  EXPECT_FALSE(endsInBlackBand(picture)) << name.toStdString() << " reaches past its window";
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(picture.save(folder + QLatin1Char('/') + name));
  if (!pseudoLanguage()) return;
  // Under the pseudo language: the texts on screen that bypass the string tables.
  QFile report(folder + QLatin1Char('/') + name.section(QLatin1Char('.'), 0, -2) +
               QStringLiteral(".unmarked.txt"));
  ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate));
  const QStringList lines = unmarkedTextsOnScreen();
  // The report is opened even when there is nothing to list, so an empty file replaces the one of
  // an earlier run.
  if (!lines.isEmpty()) report.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

}  // namespace

void keepPicture(const QImage& picture, const QString& name) {
  if (qEnvironmentVariableIsEmpty("ONDARA_SNAPSHOT_DIR")) return;
  // This picture was taken before any switch could be made, so it cannot show the switched look.
  if (pictureSwitch() != PictureSwitch::none) return;
  savePicture(picture, name);
}

void keepPicture(const std::function<QImage()>& grab, const QString& name) {
  if (qEnvironmentVariableIsEmpty("ONDARA_SNAPSHOT_DIR")) return;
  if (pictureSwitch() == PictureSwitch::none) {
    savePicture(grab(), name);
    return;
  }
  // The switch comes before the grab, which is why this form takes a function instead of a
  // finished picture. "main.png" is then kept as "main_switched.png".
  switchToWanted();
  savePicture(grab(), name.section(QLatin1Char('.'), 0, -2) + QStringLiteral("_switched.png"));
}

void keepPicture(QWidget& shown, const QString& name) {
  keepPicture([&shown] { return shown.grab().toImage(); }, name);
}

}  // namespace ondara::app::test
