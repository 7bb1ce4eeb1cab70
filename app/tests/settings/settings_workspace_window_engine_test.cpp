// The settings workspace's pages over the real engine, with their pictures for the screenshot
// script: the General page with the engine's long-text values and the options open, the engine
// page while the engine runs, the Text AI page loaded from the engine with its hint, and the
// storage page over the engine's summary, and the Defaults and Privacy pages with their panels. The
// engine page's apply button moves the engine to the stored port, also from an engine the app
// adopted.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "app/settings/sections/defaults_section.hpp"
#include "app/settings/sections/general_section.hpp"
#include "app/settings/sections/local_engine_section.hpp"
#include "app/settings/sections/privacy_section.hpp"
#include "app/settings/settings_workspace_view.hpp"
#include "app/settings/storage/settings_storage_page_view.hpp"
#include "app/settings/storage/storage_page_model.hpp"
#include "app/settings/text_ai/settings_llm_page.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/playback/decoded_media_cache.hpp"
#include "core/playback/file_audio_capture.hpp"
#include "support/engine_port.hpp"
#include "support/engine_runner.hpp"
#include "support/engine_view_model_test.hpp"
#include "support/fake_engine.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::runTask;

class SettingsWindowEngineTest : public test::EngineViewModelTest {
 protected:
  SettingsWindowEngineTest() {
    engineService_ = makeViewModelSettingsEngineService(*vm_);
    textAI_ = makeViewModelTextAIPrefsService(*vm_);
    storage_ = makeViewModelStorageEngine(*vm_);
  }
  ~SettingsWindowEngineTest() override { view_.reset(); }

  // Opens the workspace at `section`, its settings in `defaults` (the test's own by default).
  SettingsWorkspaceView& open(OndaraSettingsSection section,
                              core::UserDefaults* defaults = nullptr) {
    shell_.setSelectedSettingsSection(section);
    SettingsWorkspaceModel::Services services;
    services.defaults = defaults ? defaults : &defaults_;
    services.clock = &clock_;
    services.engine = engineService_.get();
    services.textAI = textAI_.get();
    services.microphone = microphone_.get();
    services.loginItems.autostartFolder = home_.file("config/autostart");
    services.loginHelperPreferencesAvailable = [] { return true; };
    services.interfaceLanguage = [] { return QStringLiteral("en"); };
    services.storage = storage_.get();
    view_ =
        std::make_unique<SettingsWorkspaceView>(*vm_, shell_, SettingsWorkspaceInputs{}, services);
    // The window's look, as the main window gives it and follows its changes.
    const auto look = [view = view_.get()] {
      applyLook(*view, AppearanceContext::shared().theme(),
                AppearanceContext::shared().appearanceMode());
    };
    look();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, view_.get(), look);
    view_->resize(1100, 820);
    view_->show();
    if (reopenInLanguage_) {
      // The window builds its content anew in another interface language: so does the test.
      QObject::connect(&core::UserDefaults::standard(), &core::UserDefaults::changed, view_.get(),
                       [this, section, defaults](const QString& key) {
                         if (key != QLatin1String(core::OndaraSettingKeys::appLanguage)) return;
                         QTimer::singleShot(0, view_.get(), [this, section, defaults] {
                           view_.release()->deleteLater();
                           reopenInLanguage_(open(section, defaults));
                         });
                       });
    }
    return *view_;
  }
  // The content shown again after a change of language, else nothing.
  std::function<void(SettingsWorkspaceView&)> reopenInLanguage_;

  core::ManualClock captureClock_;
  core::FileAudioCapture capture_{captureClock_, {}};
  std::unique_ptr<core::MicrophoneAccess> microphone_ = core::makeMicrophoneAccess(capture_);
  ShellState shell_{defaults_, clock_};
  std::unique_ptr<SettingsEngineService> engineService_;
  std::unique_ptr<TextAIPrefsService> textAI_;
  std::unique_ptr<StorageEngine> storage_;
  std::unique_ptr<SettingsWorkspaceView> view_;
};

TEST_F(SettingsWindowEngineTest, TheGeneralPageShowsTheEnginesLongTextValues) {
  // Values of our own in the engine first, so the page shows what it loaded, not its defaults.
  ASSERT_TRUE(start());
  const auto stored = runTask(vm_->updateSpeechDefaults(700, 120, false));
  ASSERT_TRUE(stored.has_value());
  reopenInLanguage_ = [this](SettingsWorkspaceView& reopened) {
    if (auto* page = qobject_cast<SettingsGeneralSectionView*>(reopened.currentPage()))
      page->setShowsLongTextSettings(true);
    until([&] { return reopened.model().speechLongTextMaxChunkCharacters() == 700; });
  };
  auto& view = open(OndaraSettingsSection::general);
  auto* general = qobject_cast<SettingsGeneralSectionView*>(view.currentPage());
  ASSERT_NE(general, nullptr);
  until([&] { return view.model().speechLongTextMaxChunkCharacters() == 700; });
  general->setShowsLongTextSettings(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(general->maxChunkSlider().value(), 700);
  EXPECT_EQ(general->crossfadeSlider().value(), 120);
  // The value texts: the digits, one space, then the unit's word.
  EXPECT_FALSE(localizedString("settings.unit.characters").contains(QLatin1Char('%')));
  EXPECT_EQ(general->findChild<QLabel*>(QStringLiteral("LongTextMaxChunkValue"))->text(),
            QStringLiteral("700 ") + localizedString(QStringLiteral("settings.unit.characters")));
  EXPECT_EQ(general->findChild<QLabel*>(QStringLiteral("LongTextCrossfadeValue"))->text(),
            QStringLiteral("120 ") + localizedString("settings.unit.ms"));
  EXPECT_FALSE(general->normalizeRow().toggle().isChecked());
  EXPECT_TRUE(general->maxChunkSlider().isVisible());
  // Style-sheet buttons draw their titles in the scheme's tone, and every badge has its symbol.
  const bool dark = !AppearanceContext::shared().isLight();
  for (const char* name : {"LongTextDisclosure", "SettingsAboutEntry"}) {
    auto* button = view.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    const QImage image =
        view.grab(QRect(button->mapTo(&view, QPoint(0, 0)), button->size())).toImage();
    int brightest = 0, darkest = 255;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const int lightness = QColor(image.pixel(x, y)).lightness();
        brightest = std::max(brightest, lightness);
        darkest = std::min(darkest, lightness);
      }
    EXPECT_TRUE(dark ? brightest > 180 : darkest < 75)
        << name << " " << brightest << " " << darkest;
  }
  for (QLabel* badge : general->findChildren<QLabel*>()) {
    const QString symbol = badge->property("ondara.symbol").toString();
    if (symbol.isEmpty()) continue;
    EXPECT_FALSE(badge->pixmap().isNull()) << symbol.toStdString();
  }
  // Every theme's name is whole at the window's size in English, in as many columns of at least
  // 80 as fit. A longer name of another language is cut only where its cell is narrower than
  // the choice wants, and then shows its beginning and an ellipsis.
  const int gridWidth = general->themeGrid().width();
  const int columns = std::clamp((gridWidth + 6) / 86, 1, 6);
  const bool english = currentAppLanguage() == AppLanguage::english;
  for (const GeneralThemeChoice* choice : general->themeGrid().choices()) {
    const QString shown = choice->shownName();
    if (english) {
      EXPECT_EQ(shown.toStdString(), choice->text().toStdString());
    }
    if (shown != choice->text()) {
      EXPECT_GT(choice->sizeHint().width(), choice->width()) << choice->text().toStdString();
      EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && choice->text().startsWith(shown.chopped(1)))
          << shown.toStdString();
    }
    EXPECT_GE(choice->width(), 80) << choice->text().toStdString();
    EXPECT_LE(choice->width(), (gridWidth - 6 * (columns - 1)) / columns + 1)
        << choice->text().toStdString();
  }
  test::keepPicture([this] { return view_->grab().toImage(); },
                    QStringLiteral("settings_general.png"));
}

// The page stands on the app's own settings, where the engine's address comes from, so the
// stepper and the address it reaches the engine at name one port.
TEST_F(SettingsWindowEngineTest, TheEnginePageShowsTheRunningSessionInGreen) {
  ASSERT_TRUE(start());
  core::UserDefaults& standard = core::UserDefaults::standard();
  auto& view = open(OndaraSettingsSection::localEngine, &standard);
  auto* engine = qobject_cast<SettingsLocalEngineSectionView*>(view.currentPage());
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(vm_->state().phase, core::SidecarPhase::running);
  EXPECT_TRUE(engine->sessionBadge().text().contains(localizedString(vm_->statusTitle())));
  EXPECT_EQ(engine->sessionBadge().color(), settingsSessionBadgeColor(core::SidecarPhase::running));
  const int enginePort = vm_->state().baseURL.port();
  EXPECT_EQ(engine->port().value(), enginePort);
  EXPECT_EQ(engine->port().value(), standard.integerValue("settings.defaultSidecarPort"));
  EXPECT_TRUE(engine->infoMessage().text().contains(
      QStringLiteral("127.0.0.1:%1").arg(engine->port().value())))
      << engine->infoMessage().text().toStdString();
  test::keepPicture(view, QStringLiteral("settings_engine.png"));
}

TEST_F(SettingsWindowEngineTest, TheTextAIPageLoadsFromTheEngineWithItsHint) {
  ASSERT_TRUE(start());
  auto& view = open(OndaraSettingsSection::llm);
  auto* llm = qobject_cast<SettingsLLMPageView*>(view.currentPage());
  ASSERT_NE(llm, nullptr);
  until([&] { return view.model().textAI().state().prefsLoaded; });
  QCoreApplication::processEvents();
  const auto& state = view.model().textAI().state();
  EXPECT_EQ(llm->provider().currentData().toString(), state.externalProvider);
  EXPECT_EQ(llm->baseURL().text(), state.baseURL);
  EXPECT_EQ(llm->status().text(),
            localizedString(connectionHintKey(view.model().textAI().pageInputs())));
  EXPECT_FALSE(llm->status().text().isEmpty());
  EXPECT_TRUE(llm->consent().isEnabled());
  test::keepPicture(view, QStringLiteral("settings_text_ai.png"));
}

// The Defaults page opens with its information panel and the Privacy page ends with its "local
// first" one: each whole on the page, its message not cut.
TEST_F(SettingsWindowEngineTest, TheDefaultsAndPrivacyPagesShowTheirPanels) {
  ASSERT_TRUE(start());
  struct Case {
    OndaraSettingsSection section;
    const char* picture;
    const char* titleKey;
  };
  for (const Case& c : {Case{OndaraSettingsSection::defaults, "settings_defaults.png",
                             "settings.privacy.workspace.description"},
                        Case{OndaraSettingsSection::privacy, "settings_privacy.png",
                             "settings.privacy.voice_safety.local_first"}}) {
    SCOPED_TRACE(c.picture);
    auto& view = open(c.section);
    QCoreApplication::processEvents();
    SettingsInfoPanel* panel = nullptr;
    for (auto* candidate : view.currentPage()->findChildren<SettingsInfoPanel*>()) {
      if (candidate->title().text() == localizedString(c.titleKey)) panel = candidate;
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const QRect onPage(panel->mapTo(&view, QPoint(0, 0)), panel->size());
    EXPECT_TRUE(view.rect().contains(onPage));
    const QLabel& message = panel->message();
    EXPECT_FALSE(message.text().isEmpty());
    EXPECT_GE(message.height(), message.heightForWidth(message.width()));
    test::keepPicture(view, QString::fromLatin1(c.picture));
  }
}

// GET /health on a loopback port answers 200.
bool healthAnswers(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  const auto answer = client.Get("/health");
  return answer && answer->status == 200;
}

// Nothing holds the loopback port: it can be listened on.
bool portIsFree(int port) {
  QTcpServer server;
  return server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
}

// The engine page's apply button with a new port in the stepper, from an engine the app started
// and from one it adopted: afterwards an engine of the app's own answers on the new port and the
// old port is free.
TEST_F(SettingsWindowEngineTest, ApplyingThePortMovesTheEngineToIt) {
  struct Case {
    const char* name;
    bool adopted;
  };
  for (const Case& c : {Case{"owned", false}, Case{"adopted", true}}) {
    SCOPED_TRACE(c.name);
    // The controller reads the port from the standard settings, so the page writes there.
    core::UserDefaults& standard = core::UserDefaults::standard();
    std::unique_ptr<core::test::EngineRunner> external;
    if (c.adopted) {
      external = std::make_unique<core::test::EngineRunner>(home_);
      standard.setValue(QStringLiteral("settings.defaultSidecarPort"), external->port());
      controller_->reloadBaseURLFromSettings();
      runTask(vm_->startSidecar());
      ASSERT_EQ(vm_->state().phase, core::SidecarPhase::connectedExternal);
    } else {
      ASSERT_TRUE(start());
    }
    const int oldPort = vm_->state().baseURL.port();
    ASSERT_TRUE(healthAnswers(oldPort));

    auto& view = open(OndaraSettingsSection::localEngine, &standard);
    auto* engine = qobject_cast<SettingsLocalEngineSectionView*>(view.currentPage());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->applyButton().text(),
              localizedString(c.adopted ? "settings.local_engine.defaults.apply_takeover_restart"
                                        : "settings.local_engine.defaults.apply_restart"));
    // The app moves the engine to the port of the stepper: when the engine could not listen
    // there (another process had bound it first), the move is made again to a fresh port.
    int newPort = 0;
    const auto runsThere = [&] {
      return vm_->state().phase == core::SidecarPhase::running &&
             vm_->state().baseURL.port() == newPort;
    };
    const auto couldNotListen = [&] {
      return vm_->state().phase == core::SidecarPhase::unavailable &&
             core::test::engineCouldNotListen(newPort);
    };
    // Fresh ports until one takes, for as long as a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
      newPort = core::test::claimEnginePort();
      view_->model().setDefaultSidecarPort(newPort);
      EXPECT_EQ(standard.integerValue("settings.defaultSidecarPort"), newPort);
      EXPECT_EQ(engine->portText().text(), QString::number(newPort));
      engine->applyButton().click();
      until([&] { return runsThere() || couldNotListen(); });
    } while (!runsThere() && std::chrono::steady_clock::now() < deadline);
    until([&] {
      return vm_->state().phase == core::SidecarPhase::running &&
             vm_->state().baseURL.port() == newPort;
    });
    const std::optional<qint32> owned = controller_->ownedProcessID();
    ASSERT_TRUE(owned.has_value());
    guards_.push_back(std::make_unique<core::test::KillAtScopeEnd>(*owned));
    EXPECT_TRUE(healthAnswers(newPort));
    EXPECT_TRUE(portIsFree(oldPort));
    EXPECT_EQ(engine->applyButton().text(),
              localizedString("settings.local_engine.defaults.apply_restart"));

    view_.reset();
    runTask(vm_->stopSidecar(false));
    ASSERT_TRUE(portIsFree(newPort));
  }
}

TEST_F(SettingsWindowEngineTest, TheStoragePageShowsTheEnginesSummary) {
  // A decoded video in the application's own cache, which the engine does not count.
  home_.write(QDir(home_.path()).relativeFilePath(core::decodedMediaFolder() + "/clip.wav"),
              QByteArray(256 * 1024, 'w'));
  const qint64 decodedBytes = allocatedDirectorySize(core::decodedMediaFolder());
  ASSERT_GT(decodedBytes, 0);
  ASSERT_TRUE(start());
  auto& view = open(OndaraSettingsSection::storage);
  view.resize(1100, 1500);
  auto* storage = qobject_cast<SettingsStoragePageView*>(view.currentPage());
  ASSERT_NE(storage, nullptr);
  view.setActive(true);
  EXPECT_TRUE(storage->section().isRefreshLoopRunning());
  until([&] { return clock_.totalSlept() >= std::chrono::milliseconds(150); });
  clock_.advance(std::chrono::milliseconds(150));
  until([&] {
    return view.model().storage().diskCensus().stateBytes.has_value() &&
           !view.model().storage().isRefreshingDiskCensus();
  });
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  auto* total = storage->findChild<QLabel*>(QStringLiteral("StorageTotalLabel"));
  ASSERT_NE(total, nullptr);
  EXPECT_NE(total->text(), localizedString("settings.storage.overview.calculating"));
  const auto rows = storage->findChildren<QWidget*>(QStringLiteral("StorageLocationRow"));
  EXPECT_EQ(rows.size(), 8);
  // The decoded cache is counted with the temporary files, which its clean-up empties.
  const std::optional<qint64> engineTemporary =
      view.model().storage().diskCensus().temporaryBytes;
  ASSERT_TRUE(engineTemporary);
  const QString temporary = byteText(*engineTemporary + decodedBytes);
  const auto textsOf = [](QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
    return texts;
  };
  auto* temporaryRow =
      storage->findChild<QWidget*>(QStringLiteral("StorageUsageBreakdownRow_temporary"));
  ASSERT_NE(temporaryRow, nullptr);
  EXPECT_TRUE(textsOf(temporaryRow).contains(temporary))
      << textsOf(temporaryRow).join('|').toStdString();
  const auto cleanUps = storage->findChildren<QWidget*>(QStringLiteral("DiskJanitorRow"));
  const auto cleanUp = std::find_if(cleanUps.begin(), cleanUps.end(), [&](QWidget* row) {
    return textsOf(row).contains(localizedString("settings.storage.cleanup.clear_temporary"));
  });
  ASSERT_NE(cleanUp, cleanUps.end());
  EXPECT_TRUE(textsOf(*cleanUp).contains(temporary)) << textsOf(*cleanUp).join('|').toStdString();
  // Once the rebuilt page is laid out, every row has room for its three lines and its figures.
  const auto laidOut = [&] {
    for (QWidget* row : rows) {
      const int needed =
          row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
      if (row->height() < needed) return false;
    }
    return true;
  };
  until(laidOut);
  for (QWidget* row : rows) {
    for (QLabel* label : row->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      // A wrapping text needs the height of its lines at the width it was given.
      const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                    : label->sizeHint().height();
      EXPECT_GE(label->height(), needed) << label->text().toStdString();
    }
  }
  // Titles, subtitles, paths and figures stand out from the window's background.
  const QColor background = view.palette().color(QPalette::Window);
  const auto contrasts = [&](QLabel* label) {
    const QColor ink = label->palette().color(label->foregroundRole());
    QColor shown = ink;
    const double a = ink.alphaF();
    shown.setRgbF(ink.redF() * a + background.redF() * (1 - a),
                  ink.greenF() * a + background.greenF() * (1 - a),
                  ink.blueF() * a + background.blueF() * (1 - a));
    return std::abs(shown.lightness() - background.lightness()) >= 80;
  };
  const auto labelWith = [&](const QString& text) -> QLabel* {
    for (QLabel* label : storage->findChildren<QLabel*>()) {
      if (label->text() == text) return label;
    }
    return nullptr;
  };
  for (const QString& text : {localizedString("settings.storage.overview.title"),
                              localizedString("settings.storage.locations.generated_audio"),
                              localizedString("settings.storage.overview.breakdown_bars")}) {
    QLabel* label = labelWith(text);
    ASSERT_NE(label, nullptr) << text.toStdString();
    EXPECT_TRUE(contrasts(label)) << text.toStdString();
  }
  for (QWidget* row : rows) {
    for (QLabel* label : row->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      EXPECT_TRUE(contrasts(label)) << label->text().toStdString();
    }
  }
  view.setActive(false);
  EXPECT_FALSE(storage->section().isRefreshLoopRunning());
  view.setActive(true);
  test::keepPicture(view, QStringLiteral("settings_storage.png"));
}

// Each page in the light appearance, with its picture; the cards stand on a soft shadow that
// darkens the window below their bottom edge, and their rows are parted by faint lines. A page is
// checked after its picture, so also after a change to the light look made while it is shown.
TEST_F(SettingsWindowEngineTest, ThePagesInTheLightAppearance) {
  ASSERT_TRUE(start());
  const test::StoredAppearance light(AppAppearanceMode::light);
  const struct {
    OndaraSettingsSection section;
    const char* picture;
  } cases[] = {
      {OndaraSettingsSection::general, "settings_general_light.png"},
      {OndaraSettingsSection::localEngine, "settings_engine_light.png"},
      {OndaraSettingsSection::llm, "settings_text_ai_light.png"},
      {OndaraSettingsSection::storage, "settings_storage_light.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    auto& view = open(c.section, &core::UserDefaults::standard());
    if (c.section == OndaraSettingsSection::storage) {
      view.resize(1100, 1500);
      view.setActive(true);
      until([&] { return clock_.totalSlept() >= std::chrono::milliseconds(150); });
      clock_.advance(std::chrono::milliseconds(150));
      until([&] {
        return view.model().storage().diskCensus().stateBytes.has_value() &&
               !view.model().storage().isRefreshingDiskCensus();
      });
      // The updated page laid out, each row as tall as its lines at its width (its wrapping
      // subtitle makes its size hint, taken at a narrower width, taller than that).
      until([&] {
        const auto rows =
            view.currentPage()->findChildren<QWidget*>(QStringLiteral("StorageLocationRow"));
        return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](QWidget* row) {
          const int lines = row->hasHeightForWidth() ? row->heightForWidth(row->width())
                                                     : row->sizeHint().height();
          return row->height() >= lines;
        });
      });
    }
    if (c.section == OndaraSettingsSection::llm) {
      until([&] { return view.model().textAI().state().prefsLoaded; });
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    test::keepPicture(view, QString::fromLatin1(c.picture));
    ASSERT_TRUE(AppearanceContext::shared().isLight());
    const QImage image = view.grab().toImage();
    auto* card = view.currentPage()->findChild<QWidget*>(QStringLiteral("SettingsInsetList"));
    ASSERT_NE(card, nullptr);
    const QPoint bottom = card->mapTo(&view, QPoint(card->width() / 2, card->height()));
    const QColor under = image.pixelColor(bottom.x(), bottom.y() + 4);
    const QColor window = view.palette().color(QPalette::Window);
    EXPECT_LT(under.lightness(), window.lightness())
        << under.name().toStdString() << " " << window.name().toStdString();
    // The dividers between a card's rows are faint lines, not dark rules.
    for (QWidget* divider :
         view.currentPage()->findChildren<QWidget*>(QStringLiteral("SettingsDivider"))) {
      if (!divider->isVisible()) continue;
      const QPoint middle = divider->mapTo(&view, QPoint(divider->width() / 2, 0));
      if (!image.rect().contains(middle)) continue;
      EXPECT_GE(image.pixelColor(middle).lightness(), window.lightness() - 30)
          << image.pixelColor(middle).name().toStdString();
    }
  }
}

}  // namespace
}  // namespace ondara::app
