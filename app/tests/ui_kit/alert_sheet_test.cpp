// The alert sheet and the notice banner: what they show for each alert and notice, and the
// style table and Text AI rules behind them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include "app/shell/shell_state.hpp"
#include "app/ui_kit/chrome.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/notice_look.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

using Style = OndaraAppNotice::Style;
using Kind = OndaraAppAlert::Action::Kind;

// Builds a warning alert with a fixed title key and message; tests vary the action, suggestion and
// code. The border test relies on the warning style set here.
OndaraAppAlert alert(std::optional<OndaraAppAlert::Action> action,
                     std::optional<QString> suggestion = std::nullopt,
                     std::optional<QString> code = std::nullopt) {
  return {QUuid::createUuid(),
          code,
          QStringLiteral("alert.text_ai.error.title"),
          QStringLiteral("The provider timed out."),
          suggestion,
          Style::warning,
          action,
          true};
}

TEST(AlertModel, StyleTableGivesSymbolTintAndBorderOpacities) {
  const struct {
    Style style;
    const char* symbol;
    double light;
    double dark;
  } cases[] = {
      {Style::success, "checkmark.circle.fill", 0.28, 0.35},
      {Style::info, "info.circle.fill", 0.24, 0.32},
      {Style::warning, "exclamationmark.triangle.fill", 0.30, 0.38},
      {Style::error, "xmark.octagon.fill", 0.28, 0.36},
  };
  // The opacities are compared exactly, so a changed digit in the style table fails here. `true`
  // asks for the light appearance, and in each row the dark value is the higher one.
  for (const auto& c : cases) {
    const NoticeStyleLook look = noticeStyleLook(c.style);
    EXPECT_EQ(look.symbol, c.symbol);
    EXPECT_EQ(look.borderOpacity(true), c.light);
    EXPECT_EQ(look.borderOpacity(false), c.dark);
  }
  // The tints follow the appearance: the test below.
}

TEST(NoticeStyleLook, TintsAreTheStandardColoursOfTheCurrentAppearance) {
  auto& defaults = core::UserDefaults::standard();
  const QString modeKey = QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode);
  // The appearance mode lives in the shared defaults, so the earlier value is kept and put back at
  // the end for the tests that follow.
  const QVariant before = defaults.value(modeKey);
  const struct {
    Style style;
    QColor light;
    QColor dark;
  } cases[] = {
      {Style::success, QColor(52, 199, 89), QColor(48, 209, 88)},
      {Style::info, QColor(0, 122, 255), QColor(10, 132, 255)},
      {Style::warning, QColor(255, 149, 0), QColor(255, 159, 10)},
      {Style::error, QColor(255, 59, 48), QColor(255, 69, 58)},
  };
  for (const auto& [mode, dark] :
       {std::pair{AppAppearanceMode::light, false}, std::pair{AppAppearanceMode::dark, true}}) {
    // Stored before the looks are requested: the tint has to be worked out from the setting at the
    // time of the call, not remembered from an earlier one.
    defaults.setValue(modeKey, rawValue(mode));
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.style));
      EXPECT_EQ(noticeStyleLook(c.style).tint, dark ? c.dark : c.light);
    }
  }
  // An invalid value means the key was not stored before. It is removed then, so that "not set"
  // stays different from a stored value. The checks above are non-fatal, so a wrong tint does not
  // skip this step.
  if (before.isValid()) {
    defaults.setValue(modeKey, before);
  } else {
    defaults.remove(modeKey);
  }
}

TEST(AlertModel, TextAIPrimaryActionPrefersSettingsWhenPointedThere) {
  // The suggestion is the first argument and the message the second. Here the suggestion alone
  // points to the settings, in lower case, while the message says nothing useful.
  EXPECT_EQ(OndaraAppAlert::textAIPrimaryAction(
                QStringLiteral("Open settings > text ai and pick a model."), QStringLiteral("x"))
                .kind,
            Kind::openTextAISettings);
  // Without a suggestion the message decides, again whatever its case.
  EXPECT_EQ(OndaraAppAlert::textAIPrimaryAction(std::nullopt,
                                                QStringLiteral("The Text AI is Not Configured."))
                .kind,
            Kind::openTextAISettings);
  // Neither text points to the settings, so the action falls back to opening the logs.
  EXPECT_EQ(
      OndaraAppAlert::textAIPrimaryAction(std::nullopt, QStringLiteral("The provider timed out."))
          .kind,
      Kind::openLogs);
  // The code is recognised despite its capitals and the spaces around it; the message "x" gives no
  // hint.
  EXPECT_TRUE(OndaraAppAlert::isTextAIError(QStringLiteral("  LLM_TIMEOUT "), QStringLiteral("x"),
                                            std::nullopt));
  // With a blank code, the mention in the message is enough.
  EXPECT_TRUE(OndaraAppAlert::isTextAIError(QStringLiteral(" "), QStringLiteral("the llm failed"),
                                            std::nullopt));
  EXPECT_FALSE(OndaraAppAlert::isTextAIError(QStringLiteral("internal_error"), QStringLiteral("x"),
                                             std::nullopt));
}

TEST(AlertSheet, ShowsTitleMessageSuggestionAndButtons) {
  int primary = 0;
  int dismissed = 0;
  OndaraAppAlertSheet sheet(
      alert(OndaraAppAlert::Action::openTextAISettings(), QStringLiteral("Check the provider.")),
      [&] { ++primary; }, [&] { ++dismissed; });
  EXPECT_EQ(sheet.width(), 440);
  EXPECT_EQ(sheet.titleText(), localizedString("alert.text_ai.error.title"));
  EXPECT_EQ(sheet.messageText(), "The provider timed out.");
  EXPECT_EQ(sheet.suggestionText(), "Check the provider.");
  EXPECT_EQ(sheet.primaryActionText(), "Open Text AI Settings");
  // Three clicks give one primary call and two dismissals: the close button and the dismiss
  // control share the second callback, and the primary button does not call it. The sheet is never
  // shown, which `click()` does not need.
  sheet.findChild<AppModalActionButton*>("alertPrimary")->click();
  sheet.findChild<AppModalActionButton*>("alertClose")->click();
  sheet.findChild<AppModalDismissControl*>()->click();
  EXPECT_EQ(primary, 1);
  EXPECT_EQ(dismissed, 2);
  // A label left at its default format would guess whether a text is rich text and could render
  // markup found in an error message. Plain text shows it literally.
  for (QLabel* label : sheet.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
}

// Shown, the sheet stays 440 wide whatever its texts; long ones wrap inside that width and make
// it taller, and the sheet frame's backdrop shows under the outline.
TEST(AlertSheet, ShownSheetKeepsItsWidthAndWrapsLongTextsInside) {
  const QString longText =
      QString(QStringLiteral("The provider did not answer within sixty seconds. ")).repeated(6);
  struct Case {
    const char* name;
    QString title;
    QString message;
    std::optional<OndaraAppAlert::Action> action;
  };
  // The order matters: the short case runs first and sets the height that the long one is measured
  // against.
  const Case cases[] = {
      {"short", QStringLiteral("Failed"), QStringLiteral("Busy."), std::nullopt},
      {"long", longText, longText, OndaraAppAlert::Action::openLogs()},
  };
  int shortHeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OndaraAppAlert shown = alert(c.action, QStringLiteral("Check the provider."));
    shown.title = c.title;
    shown.message = c.message;
    OndaraAppAlertSheet sheet(shown, {}, {});
    sheet.show();
    // Gives the layout a chance to settle, since the sizes below are those of the shown sheet.
    QApplication::processEvents();
    EXPECT_EQ(sheet.width(), 440);
    QLabel* title = nullptr;
    QLabel* message = nullptr;
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
      if (label->text() == sheet.titleText()) title = label;
      if (label->text() == sheet.messageText()) message = label;
    }
    ASSERT_NE(title, nullptr);
    ASSERT_NE(message, nullptr);
    // An inset of 22 on both sides leaves 440 - 44 = 396 for the text.
    EXPECT_EQ(message->width(), 440 - 2 * 22);
    // `heightForWidth` gives the height the wrapped text needs at the width the label really got;
    // a lower label would lose lines.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "never cut off";
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "never cut off";
    // Zero means that no case has been measured yet.
    if (shortHeight == 0) {
      shortHeight = sheet.height();
    } else {
      EXPECT_GT(sheet.height(), shortHeight + 100);
    }
    const QImage picture = sheet.grab().toImage();
    // Samples the middle of the sheet, six pixels above its lower edge, below the content.
    // Comparing `rgb()` leaves the alpha out.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 6).rgb(),
              backdropColor(currentColorScheme()).rgb());
  }
}

TEST(AlertSheet, ClosesOnlyThroughItsOwnControls) {
  int dismissed = 0;
  OndaraAppAlertSheet sheet(alert(std::nullopt), {}, [&] { ++dismissed; });
  int finished = 0;
  QObject::connect(&sheet, &QDialog::finished, [&] { ++finished; });
  // `open()` shows the dialog without blocking, unlike `exec()`, so the test can go on to act on
  // it.
  sheet.open();
  EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // `close()` returns false when the widget refuses the close event. The sheet must then stay
  // visible and must not report that it finished.
  EXPECT_FALSE(sheet.close());
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(finished, 0);
  sheet.findChild<AppModalActionButton*>("alertClose")->click();
  EXPECT_EQ(dismissed, 1);
}

TEST(AlertSheet, SuggestionComesFromTheCodeAndBlankSuggestionsShowNoLine) {
  // The alert has a code but no suggestion, so the line is looked up under a key that contains the
  // code.
  OndaraAppAlertSheet byCode(
      alert(std::nullopt, std::nullopt, QStringLiteral("sidecar_start_timeout")), {}, {});
  EXPECT_EQ(byCode.suggestionText(),
            localizedString("errors.sidecar.sidecar_start_timeout.suggestion"));
  EXPECT_TRUE(byCode.primaryActionText().isEmpty());
  // Three spaces count as no suggestion, and there is no code to fall back on. The close button
  // must still be there, as this alert has no other action.
  OndaraAppAlertSheet blank(alert(std::nullopt, QStringLiteral("   ")), {}, {});
  EXPECT_TRUE(blank.suggestionText().isEmpty());
  EXPECT_NE(blank.findChild<AppModalActionButton*>("alertClose"), nullptr);
}

TEST(AlertSheet, BorderFollowsTheStyleAndScheme) {
  OndaraAppAlertSheet sheet(alert(std::nullopt), {}, {});
  const QColor border = sheet.borderColor();
  // Colour and opacity are checked apart. The opacity needs a tolerance because a colour stores
  // its alpha as an integer, so 0.30 does not come back exactly.
  EXPECT_EQ(border.rgb(), system_colors::orange().rgb()) << "the orange of the appearance";
  EXPECT_NEAR(border.alphaF(), AppearanceContext::shared().isLight() ? 0.30 : 0.38, 0.005);
}

TEST(NoticeBanner, LongMessagesStopAfterThreeLinesAndCloseCallsDismissOnce) {
  const QString longText =
      QString(QStringLiteral("A long notice message that wraps. ")).repeated(40);
  int dismissed = 0;
  OndaraAppNoticeBanner banner({QUuid::createUuid(), longText, Style::error}, [&] { ++dismissed; });
  // U+2026 is the ellipsis that marks the cut.
  EXPECT_TRUE(banner.message().endsWith(QChar(0x2026)));
  EXPECT_LT(banner.message().size(), longText.size());
  const QFont font = kitFont(banner.font(), 13, QFont::DemiBold);
  // Running the shown text through the same limit again must change nothing, which proves that it
  // already fits three lines of 440. The font has to equal the banner's own, or the line breaks
  // would differ.
  EXPECT_EQ(textLimitedToLines(banner.message(), font, 440, 3), banner.message());
  banner.closeButton()->click();
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(banner.closeButton()->toolTip(), localizedString("speech.action.dismiss"));

  // The tags must come back as typed: a message is text, not markup.
  OndaraAppNoticeBanner shortBanner({QUuid::createUuid(), "<b>Saved</b>", Style::success}, {});
  EXPECT_EQ(shortBanner.message(), "<b>Saved</b>");
  // A short message must not stretch the banner to the full text width.
  EXPECT_LT(shortBanner.sizeHint().width(), 300);
}

// The message takes its one-line width up to 440 and only the lines it needs.
TEST(NoticeBanner, AMessageKeepsItsWidthUpTo440AndItsLineCount) {
  const QString oneLine = QStringLiteral("The voice was saved to the library and is ready.");
  const QString longText =
      QString(QStringLiteral("A long notice message that wraps. ")).repeated(40);
  for (const QString& text : {oneLine, longText}) {
    OndaraAppNoticeBanner banner({QUuid::createUuid(), text, Style::info}, {});
    QLabel* label = nullptr;
    for (auto* candidate : banner.findChildren<QLabel*>()) {
      if (candidate->text() == banner.message()) label = candidate;
    }
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    const int oneLineWidth = metrics.horizontalAdvance(banner.message());
    // The label gets the text's advance plus one pixel until it reaches the limit: an advance of
    // 300 gives 301, while the long text stays at 440.
    EXPECT_EQ(label->width(), std::min(440, oneLineWidth + 1));
    // Rounded, because the label's height need not be an exact multiple of the line spacing.
    const int lines = qRound(double(label->height()) / metrics.lineSpacing());
    EXPECT_EQ(lines, text == oneLine ? 1 : 3) << text.size();
  }
}

}  // namespace
}  // namespace ondara::app
