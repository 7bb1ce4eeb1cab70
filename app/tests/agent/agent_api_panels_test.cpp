// The Agent API screen's hand-connection panels over the scripted engine facade: the copied
// texts (addresses without slashes, the MCP command with its quoted path, the event command),
// the launcher's availability, the status by phase, the health check's notices, the capability
// cards (an unknown id keeps its own title) and the slim-manifest copy.
#include <gtest/gtest.h>

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTest>

#include "app/agent_api_status_view/agent_api_panel_texts.hpp"
#include "app/agent_api_status_view/capability_panels.hpp"
#include "app/agent_api_status_view/service_panels.hpp"
#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/api/errors.hpp"
#include "support/fake_engine.hpp"
#include "support/stored_setting.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using core::SidecarPhase;
using namespace agent_api_panels;

TEST(AgentAPIPanelTexts, AddressesLoseTheirSlashesAndKeepTheRoute) {
  struct Case {
    const char* base;
    const char* path;
    const char* url;
  };
  for (const Case& c : {
           Case{"http://127.0.0.1:19280/", "/health", "http://127.0.0.1:19280/health"},
           Case{"http://127.0.0.1:19280", "/health", "http://127.0.0.1:19280/health"},
           Case{"http://127.0.0.1:19280//", "/agent/manifest?view=slim",
                "http://127.0.0.1:19280/agent/manifest?view=slim"},
           Case{"http://localhost:8/", "/voices?view=slim", "http://localhost:8/voices?view=slim"},
       }) {
    EXPECT_EQ(endpointURL(QUrl(QString::fromLatin1(c.base)), QString::fromLatin1(c.path)),
              QString::fromLatin1(c.url))
        << c.base;
  }
  // Comparing whole lists fixes the order of the endpoint chips as well as their paths.
  QStringList paths;
  for (const EndpointChip& chip : discoveryEndpoints()) paths << chip.path;
  EXPECT_EQ(paths, (QStringList{"/health", "/agent/manifest?view=slim", "/v1/models",
                                "/voices?view=slim"}));
}

// Inside single quotes a shell takes every character literally, so an apostrophe has to leave
// them: the quote is closed, the apostrophe is written in double quotes, and the quote is opened
// again. The shell joins the touching pieces, so it's comes back as one word.
TEST(AgentAPIPanelTexts, TheMCPCommandQuotesTheLauncherAsOneWord) {
  EXPECT_EQ(mcpAddCommand(QStringLiteral("/tmp/it's/ondara-mcp")),
            QStringLiteral("claude mcp add ondara -- '/tmp/it'\"'\"'s/ondara-mcp'"));
  // A space needs no such step, since the single quotes already keep the path together.
  EXPECT_EQ(mcpAddCommand(QStringLiteral("/opt/My Apps/ondara-mcp")),
            QStringLiteral("claude mcp add ondara -- '/opt/My Apps/ondara-mcp'"));
}

// Covers both functions that map a phase. Running and connectedExternal, the two green phases, are
// the ready ones; starting is orange but not ready yet, and the others share the secondary tone.
TEST(AgentAPIPanelTexts, PhasesGiveTheirToneAndReadiness) {
  struct Case {
    SidecarPhase phase;
    StatusTone tone;
    bool ready;
  };
  for (const Case& c : {Case{SidecarPhase::stopped, StatusTone::secondary, false},
                        Case{SidecarPhase::starting, StatusTone::orange, false},
                        Case{SidecarPhase::running, StatusTone::green, true},
                        Case{SidecarPhase::connectedExternal, StatusTone::green, true},
                        Case{SidecarPhase::unavailable, StatusTone::secondary, false},
                        Case{SidecarPhase::exited, StatusTone::secondary, false}}) {
    EXPECT_EQ(statusTone(c.phase), c.tone) << static_cast<int>(c.phase);
    EXPECT_EQ(isEngineReady(c.phase), c.ready) << static_cast<int>(c.phase);
  }
}

// A null title marks a row whose id is not known. Such an item keeps its own title and
// description, gets the terminal icon and yields a custom target carrying the id. "TTS.speech"
// sits among them to show that ids are matched with their case.
TEST(AgentAPIPanelTexts, KnownCapabilitiesUseTheirKeysAndOthersKeepTheirOwnTexts) {
  struct Case {
    const char* id;
    const char* title;
    const char* icon;
    core::AgentManifestExampleTarget target;
  };
  const Case cases[] = {
      {"tts.speech", "shell.module.speech.title", "waveform",
       core::AgentManifestExampleTarget::speech()},
      {"stt.transcribe", "shell.module.transcribe.title", "text.badge.checkmark",
       core::AgentManifestExampleTarget::transcribe()},
      {"audio.voice_swap", "shell.module.voice_swap.title", "arrow.triangle.2.circlepath",
       core::AgentManifestExampleTarget::voiceSwap()},
      {"TTS.speech", nullptr, "terminal", core::AgentManifestExampleTarget::custom("TTS.speech")},
      {"audio.denoise", nullptr, "terminal",
       core::AgentManifestExampleTarget::custom("audio.denoise")},
  };
  for (const Case& c : cases) {
    core::AgentCapabilityManifestItem item;
    item.id = QString::fromLatin1(c.id);
    item.title = QStringLiteral("Own title");
    item.description = QStringLiteral("Own description");
    EXPECT_EQ(capabilityTitle(item),
              c.title ? localizedString(QString::fromLatin1(c.title)) : QStringLiteral("Own title"))
        << c.id;
    // Both sides are booleans: the item's own description must come back for unknown ids and must
    // be replaced for known ones.
    EXPECT_EQ(capabilityDescription(item) == QStringLiteral("Own description"), c.title == nullptr)
        << c.id;
    EXPECT_EQ(capabilityIcon(item.id), QString::fromLatin1(c.icon)) << c.id;
    EXPECT_EQ(exampleTarget(item.id), c.target) << c.id;
  }
}

// Each test builds its panel on the fixture's view model and drives it through setPhase(), with no
// engine process. What the panel copies or announces ends up in copies_ and notices_, which the
// tests then read.
class AgentAPIPanelsTest : public ::testing::Test {
 protected:
  AgentAPIPanelsTest() {
    // The trailing slash is deliberate input: texts built from this base must not show a doubled
    // slash.
    setPhase(SidecarPhase::running, QUrl(QStringLiteral("http://127.0.0.1:19280/")));
  }

  // The callbacks capture this and append to the fixture's lists, so a panel built from the
  // context must not outlive the fixture. Panels local to a test body meet that.
  AgentAPIPanelContext context() {
    AgentAPIPanelContext c;
    c.viewModel = &fixture_.viewModel();
    c.copyToPasteboard = [this](const QString& text) { copies_.append(text); };
    c.showNotice = [this](const QString& message, OndaraAppNotice::Style style,
                          std::optional<double> seconds) {
      notices_.append({message, style, seconds});
    };
    // A fixed folder with a space in its name, looked for later in the speech example.
    c.stateDirectory = [] { return QStringLiteral("/tmp/ondara state"); };
    return c;
  }

  // Copies the whole state, changes the fields given and sets it back, so fields left out keep
  // their values. The version has two levels: an absent outer value leaves it alone, while a
  // present outer value holding nothing clears it. Passing a std::optional<QString> variable fills
  // the outer level, so an empty one clears the version.
  void setPhase(SidecarPhase phase, std::optional<QUrl> baseURL = std::nullopt,
                std::optional<std::optional<QString>> version = std::nullopt) {
    auto state = fixture_.viewModel().state();
    state.phase = phase;
    if (baseURL) state.baseURL = *baseURL;
    if (version) state.version = *version;
    fixture_.viewModel().setState(std::move(state));
  }

  struct Notice {
    QString message;
    OndaraAppNotice::Style style;
    std::optional<double> seconds;
  };

  test::UiFixture fixture_;
  QStringList copies_;
  QList<Notice> notices_;
};

// Starts without a launcher, then supplies one to the same panel, so both the refusal and the
// later update of note, buttons and copying are covered.
TEST_F(AgentAPIPanelsTest, TheMCPPanelCopiesOnlyWithAnAvailableLauncher) {
  AgentAPIMCPCommandPanel panel(context(),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/it's/ondara-mcp")), false);
  panel.show();
  EXPECT_FALSE(panel.unavailableNote()->isHidden());
  EXPECT_FALSE(panel.commandButton()->isEnabled());
  EXPECT_DOUBLE_EQ(panel.commandButton()->drawnOpacity(), 0.45);
  // A click on a disabled button emits nothing, so this alone would not test the copy code. The
  // direct call on the next line goes round the button and shows that the panel checks
  // availability itself.
  panel.commandButton()->click();
  panel.copyMCPJSON();
  EXPECT_TRUE(copies_.isEmpty());
  // The path shows whether or not the launcher is there.
  EXPECT_NE(panel.findChild<QLabel*>(QStringLiteral("agentAPICodeBlock")), nullptr);

  // Same path, now available: only the flag differs, so the changes that follow come from it.
  panel.setLauncher(QUrl::fromLocalFile(QStringLiteral("/tmp/it's/ondara-mcp")), true);
  EXPECT_TRUE(panel.unavailableNote()->isHidden());
  EXPECT_DOUBLE_EQ(panel.jsonButton()->drawnOpacity(), 1.0);
  panel.commandButton()->click();
  panel.jsonButton()->click();
  ASSERT_EQ(copies_.size(), 2);
  EXPECT_EQ(copies_[0], QStringLiteral("claude mcp add ondara -- '/tmp/it'\"'\"'s/ondara-mcp'"));
  // JSON needs no shell quoting, so the apostrophe in the path stays as it is here, unlike in the
  // command above.
  EXPECT_EQ(copies_[1],
            QStringLiteral("{\n  \"mcpServers\": {\n    \"ondara\": {\n"
                           "      \"command\": \"/tmp/it's/ondara-mcp\",\n"
                           "      \"env\": {\n        \"ONDARA_CALLER\": \"mcp:Manual\"\n"
                           "      }\n    }\n  }\n}"));
}

// The fixture's base ends in a slash and the later one does not; both must give a single slash
// before v1.
TEST_F(AgentAPIPanelsTest, TheEventCommandFollowsTheBaseURLWithoutADoubleSlash) {
  AgentAPIEventStreamPanel panel(context());
  const QString first = panel.snippet();
  EXPECT_TRUE(
      first.contains(QStringLiteral("'http://127.0.0.1:19280/v1/jobs/events?job_id=job_...'")))
      << first.toStdString();
  EXPECT_FALSE(first.contains(QStringLiteral("//v1")));
  // The phase is stopped on purpose: the block follows the new address and the command can still
  // be copied without a ready engine.
  setPhase(SidecarPhase::stopped, QUrl(QStringLiteral("http://127.0.0.1:19333")));
  EXPECT_TRUE(
      panel.snippetBlock()->text().contains(QStringLiteral("127.0.0.1:19333/v1/jobs/events")));
  panel.copyEventStreamCurl();
  ASSERT_EQ(copies_.size(), 1);
  // The copy must equal the text on show, so the user gets what the block displays.
  EXPECT_EQ(copies_[0], panel.snippetBlock()->text());
  // A base that is not a local HTTP address yields a line beginning with a hash, which a shell
  // ignores, in place of a command.
  setPhase(SidecarPhase::running, QUrl(QStringLiteral("https://example.com/")));
  EXPECT_EQ(panel.snippet(), QStringLiteral("# Ondara requires a local HTTP engine URL."));
}

// One panel goes through all the rows, so each row also tests the update from the one before. An
// empty version string is shown as empty; only a missing one turns into "Unknown".
TEST_F(AgentAPIPanelsTest, TheLocalServiceShowsThePhaseAndOnlyAnAbsentVersionReadsUnknown) {
  AgentAPILocalServicePanel panel(context());
  // The platform's green and orange of the look shown, else its secondary label colour.
  const bool dark = currentColorScheme() == ColorScheme::dark;
  const QColor green = dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
  const QColor orange = dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
  const QColor secondary = tones::secondaryText(currentColorScheme());
  struct Case {
    SidecarPhase phase;
    std::optional<QString> version;
    const char* title;
    const char* shownVersion;
    bool checks;
    QColor tint;
  };
  for (const Case& c : {
           Case{SidecarPhase::starting, std::nullopt, "startup.status.pill.starting", "Unknown",
                false, orange},
           Case{SidecarPhase::running, QString(), "startup.status.pill.running", "", true, green},
           Case{SidecarPhase::connectedExternal, QStringLiteral("0.9.1"),
                "startup.status.pill.connected", "0.9.1", true, green},
           Case{SidecarPhase::exited, std::nullopt, "startup.status.pill.exited", "Unknown", false,
                secondary},
       }) {
    SCOPED_TRACE(c.title);
    // The middle argument leaves the base URL unchanged. The version is passed as an optional
    // variable, so the last row really clears the "0.9.1" set by the row before it.
    setPhase(c.phase, std::nullopt, c.version);
    EXPECT_EQ(panel.statusTitle()->text(), localizedString(QString::fromLatin1(c.title)));
    EXPECT_EQ(panel.versionText()->text(), QString::fromLatin1(c.shownVersion));
    EXPECT_EQ(panel.healthCheckButton()->isEnabled(), c.checks);
    EXPECT_DOUBLE_EQ(panel.healthCheckButton()->drawnOpacity(), c.checks ? 1.0 : 0.45);
    EXPECT_EQ(panel.orb()->tint(), c.tint);
  }
  panel.resize(900, panel.sizeHint().height());
  test::keepPicture(panel, "agent_api_local_service_panel.png");
  setPhase(SidecarPhase::stopped, QUrl(QStringLiteral("http://127.0.0.1:19280/")));
  // Copying the address does not depend on readiness: the engine is stopped, and the text still
  // arrives, without its trailing slash.
  panel.copyServiceURL();
  EXPECT_EQ(copies_, QStringList{QStringLiteral("http://127.0.0.1:19280")});
}

// The fake's answers are queued before each check. The first check succeeds and keeps the phase;
// the second fails, moves the phase to unavailable and so disables the button.
TEST_F(AgentAPIPanelsTest, AHealthCheckReportsTheOutcomeByTheFollowingPhase) {
  AgentAPILocalServicePanel panel(context());
  setPhase(SidecarPhase::connectedExternal);
  fixture_.fake().healthScript.pushValue(core::test::FakeSidecar::health());
  panel.healthCheckButton()->click();
  ASSERT_TRUE(fixture_.settle([&] { return notices_.size() == 1; }));
  EXPECT_EQ(notices_[0].message,
            localizedString(QStringLiteral("agent_api.notice.health_check.ok")));
  EXPECT_EQ(notices_[0].style, OndaraAppNotice::Style::success);
  EXPECT_EQ(notices_[0].seconds, 1.0);
  // Success must not turn an external connection into the running phase.
  EXPECT_EQ(fixture_.viewModel().state().phase, SidecarPhase::connectedExternal);

  // A thrown error stands for an engine that cannot be reached. It has to be queued before the
  // check starts, because the check takes its outcome from this script.
  fixture_.fake().healthScript.pushFailure(std::runtime_error("connection refused"));
  panel.runHealthCheck();
  ASSERT_TRUE(fixture_.settle([&] { return notices_.size() == 2; }));
  EXPECT_EQ(notices_[1].message,
            localizedString(QStringLiteral("agent_api.notice.health_check.failed")));
  EXPECT_EQ(notices_[1].style, OndaraAppNotice::Style::error);
  EXPECT_EQ(fixture_.viewModel().state().phase, SidecarPhase::unavailable);
  EXPECT_FALSE(panel.healthCheckButton()->isEnabled());
}

// Adds one unknown item after the product capabilities and reads the cards back as parallel lists,
// so position n in each list belongs to the same card.
TEST_F(AgentAPIPanelsTest, CapabilityCardsKeepAnUnknownItemsOwnTitle) {
  QList<core::AgentCapabilityManifestItem> items =
      core::AgentCapabilityManifestItem::productCapabilities();
  // The false value makes this card read "Async", and the two methods show as "POST, GET", joined
  // in the order given.
  items.append({QStringLiteral("audio.denoise"),
                QStringLiteral("Denoise"),
                QStringLiteral("Clean up a recording."),
                QStringLiteral("/v1/audio/denoise"),
                false,
                {QStringLiteral("POST"), QStringLiteral("GET")}});
  AgentAPICapabilitiesPanel panel(context(), items);
  QStringList titles, syncs, methods, icons;
  for (auto* card : panel.findChildren<QFrame*>(QStringLiteral("agentAPICapabilityCard"))) {
    titles << card->findChild<QLabel*>(QStringLiteral("agent_api.capability.title"))->text();
    // No object name is given, so this takes the first pill found in the card.
    syncs << card->findChild<AgentAPIPill*>()->text();
    methods << card->findChild<QLabel*>(QStringLiteral("agent_api.capability.methods"))->text();
    icons << card->findChild<QLabel*>(QStringLiteral("agent_api.capability.icon"))
                 ->property("symbol")
                 .toString();
  }
  EXPECT_EQ(titles, (QStringList{localizedString("shell.module.speech.title"),
                                 localizedString("shell.module.transcribe.title"),
                                 localizedString("shell.module.voice_swap.title"), "Denoise"}));
  EXPECT_EQ(syncs, (QStringList{"Sync", "Sync", "Async", "Async"}));
  EXPECT_EQ(methods, (QStringList{"POST", "POST", "POST", "POST, GET"}));
  // An id outside the known set falls back to the terminal icon.
  EXPECT_EQ(icons.last(), QStringLiteral("terminal"));
  panel.resize(900, panel.sizeHint().height());
  test::keepPicture(panel, "agent_api_capabilities_panel.png");

  // Before any manifest, the speech example is built from the product defaults.
  const QString speech = panel.exampleSnippet(items.first());
  // The example joins the engine's address with the speech route, again with a single slash, and
  // carries the state folder supplied by the context, space included.
  EXPECT_TRUE(speech.contains(QStringLiteral("http://127.0.0.1:19280/v1/audio/speech")));
  EXPECT_TRUE(speech.contains(QStringLiteral("kokoro")));
  EXPECT_TRUE(speech.contains(QStringLiteral("/tmp/ondara state")));
  panel.copyEndpointURL(QStringLiteral("/agent/manifest?view=slim"));
  EXPECT_EQ(copies_.last(), QStringLiteral("http://127.0.0.1:19280/agent/manifest?view=slim"));
}

// An open capabilities panel takes the inks of a new appearance: card texts and the endpoint.
TEST_F(AgentAPIPanelsTest, CapabilityCardsFollowAnAppearanceChange) {
  // Stored directly, so the change happens whatever look the run builds its screens in.
  const test::StoredAppearance kept(AppAppearanceMode::light);
  // Writes the setting as its raw value, then runs the pending events so that handlers waiting in
  // the queue have acted before the next line looks at the result.
  const auto store = [](AppAppearanceMode mode) {
    core::UserDefaults::standard().setValue(core::OndaraSettingKeys::appAppearanceMode,
                                            rawValue(mode));
    QApplication::processEvents();
  };
  // Light is stored before the panel is built, so that storing dark afterwards is a real change
  // for an open panel and not its starting look.
  store(AppAppearanceMode::light);
  AgentAPICapabilitiesPanel panel(context(),
                                  core::AgentCapabilityManifestItem::productCapabilities());
  store(AppAppearanceMode::dark);
  // Confirms that the scheme has switched; otherwise a wrong ink below could not be told from a
  // setting that never took effect.
  ASSERT_EQ(AppearanceContext::shared().scheme(), ColorScheme::dark);
  auto* card = panel.findChild<QFrame*>(QStringLiteral("agentAPICapabilityCard"));
  ASSERT_TRUE(card);
  const std::pair<const char*, QColor> inks[] = {
      {"agent_api.capability.title", tones::strongText(ColorScheme::dark)},
      {"agent_api.capability.methods", tones::secondaryText(ColorScheme::dark)},
      {"agent_api.capability.description", tones::secondaryText(ColorScheme::dark)},
  };
  for (const auto& [name, ink] : inks) {
    SCOPED_TRACE(name);
    auto* label = card->findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_TRUE(label);
    // Reads the label's own palette, so the label itself must have been given the new colour after
    // it was built.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), ink);
  }
}

// First walks the button through the phases, then tries a failing copy, a good one and one with
// the engine stopped. The counts in copies_ and notices_ build up across these steps, so their
// order matters.
TEST_F(AgentAPIPanelsTest, TheSlimManifestCopyFollowsReadinessAndLeavesNothingOnFailure) {
  AgentAPICapabilitiesPanel panel(context());
  struct Case {
    SidecarPhase phase;
    bool enabled;
  };
  // Running comes last on purpose: the loop leaves the panel in a ready phase, which the copies
  // below need.
  for (const Case& c :
       {Case{SidecarPhase::starting, false}, Case{SidecarPhase::stopped, false},
        Case{SidecarPhase::unavailable, false}, Case{SidecarPhase::exited, false},
        Case{SidecarPhase::connectedExternal, true}, Case{SidecarPhase::running, true}}) {
    setPhase(c.phase);
    EXPECT_EQ(panel.slimManifestButton()->isEnabled(), c.enabled);
    EXPECT_DOUBLE_EQ(panel.slimManifestButton()->drawnOpacity(), c.enabled ? 1.0 : 0.45);
    EXPECT_EQ(panel.discoveryHint()->text(),
              localizedString(c.enabled ? "agent_api.capabilities.discovery.hint"
                                        : "agent_api.capabilities.discovery.engine.hint"));
  }
  core::test::FakeEngine engine;
  // Points the fake at the local test server, so the manifest request gets the answers set on it.
  fixture_.fake().currentURL = engine.baseURL();
  engine.answer("GET", "/agent/manifest",
                core::test::CannedAnswer(500, R"({"error":{"code":"internal","message":"x"}})"));
  panel.copySlimManifest();
  // The notice marks the end of the request, so only after it does an empty copies_ prove that the
  // error body was not copied.
  ASSERT_TRUE(fixture_.settle([&] { return notices_.size() == 1; }));
  EXPECT_TRUE(copies_.isEmpty());
  EXPECT_EQ(notices_[0].message,
            localizedString(QStringLiteral("agent_api.notice.slim_manifest.copy_failed")));
  EXPECT_EQ(notices_[0].seconds, 2.4);

  // A success copies the answer exactly as it came, then says so for 1.2 s.
  const std::string body = "{\"service\": \"Ondara\",  \"capabilities\": [] }\n";
  // Takes the place of the 500 answer for the same route. The body has a double space and a final
  // newline, which parsing and writing the JSON again would not be sure to keep, so equality shows
  // the text was passed through.
  engine.answer("GET", "/agent/manifest", core::test::CannedAnswer(200, body));
  panel.copySlimManifest();
  ASSERT_TRUE(fixture_.settle([&] { return notices_.size() == 2; }));
  // Comparing the whole list also shows that the failed attempt added nothing.
  EXPECT_EQ(copies_, QStringList{QString::fromStdString(body)});
  EXPECT_EQ(notices_[1].message,
            localizedString(QStringLiteral("agent_api.notice.slim_manifest.copied")));
  EXPECT_EQ(notices_[1].seconds, 1.2);

  setPhase(SidecarPhase::stopped);
  // Calls the method directly, since the button is disabled in this phase and a click would prove
  // nothing.
  panel.copySlimManifest();
  // No request may start: a wrong one would answer from the fake engine within this time.
  QTest::qWait(300);
  // The count stays at two: with the engine stopped, the call gives neither a success nor a
  // failure notice.
  EXPECT_EQ(notices_.size(), 2);
}

}  // namespace
}  // namespace ondara::app
