// The Agent API screen's controls offscreen (sections start collapsed and build their body only
// while open, the heading's accessible value and hover fill, button and orb metrics, the faded
// look of a disabled button, the chosen card read as selected, literal pill titles) and the
// artifact and source rows over a loopback engine on the null audio output.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/agent_api_chrome/agent_api_rows.hpp"
#include "app/agent_api_chrome/agent_api_widgets.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"
#include "support/fake_engine_playback_test.hpp"
#include "support/stored_setting.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::app {
namespace {

using core::test::CannedAnswer;

// Reads the value the way a screen reader would. A heading without an accessible interface gives
// an empty string, so the comparison fails instead of a null pointer being followed.
QString headingValue(const AgentAPIExpandableSection& section) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(section.heading());
  return iface ? iface->text(QAccessible::Value) : QString();
}

TEST(AgentAPIExpandableSection, StartsCollapsedAndBuildsItsBodyOnlyWhileOpen) {
  // Both kinds share the open and close behaviour but differ in their arrows: a group goes from
  // right to down, a plain section from down to up.
  for (const bool isGroup : {true, false}) {
    SCOPED_TRACE(isGroup);
    int builds = 0;
    AgentAPIExpandableSection section(QStringLiteral("agent_api.mcp.title"), isGroup,
                                      [&](QVBoxLayout& layout) {
                                        ++builds;
                                        layout.addWidget(new QLabel(QStringLiteral("inside")));
                                      });
    section.show();
    const QString collapsed = localizedString(QStringLiteral("agent_api.flow.collapsed"));
    const QString expanded = localizedString(QStringLiteral("agent_api.flow.expanded"));
    // Guards the comparisons below: if the lookup just gave the key back, matching the heading
    // against it would prove little about the shown text.
    ASSERT_NE(collapsed, QStringLiteral("agent_api.flow.collapsed"));
    EXPECT_FALSE(section.isExpanded());
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(section.body(), nullptr);
    EXPECT_EQ(headingValue(section), collapsed);
    // Assistive technology reads the title as the heading button's name.
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(section.heading());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(QAccessible::Name),
              localizedString(QStringLiteral("agent_api.mcp.title")));
    EXPECT_EQ(section.chevronSymbol(), isGroup ? "chevron.right" : "chevron.down");

    section.heading()->click();
    EXPECT_TRUE(section.isExpanded());
    EXPECT_EQ(builds, 1);
    ASSERT_NE(section.body(), nullptr);
    EXPECT_NE(section.body()->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(headingValue(section), expanded);
    EXPECT_EQ(section.chevronSymbol(), isGroup ? "chevron.down" : "chevron.up");

    // Closing drops the body rather than hiding it, so the next opening has to run the builder
    // again and the count goes from 1 to 2.
    section.heading()->click();
    EXPECT_EQ(section.body(), nullptr);
    EXPECT_EQ(headingValue(section), collapsed);
    section.heading()->click();
    EXPECT_EQ(builds, 2);
  }
}

// A hovered heading is filled out to its edges (the whole rounded shape, not one inset by half a
// point), in the ink of the appearance shown; leaving it clears the fill.
TEST(AgentAPIExpandableSection, AHoveredHeadingFillsItsWholeShape) {
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The appearance is in place before the section is built and, being declared first, outlasts
    // it.
    const test::StoredAppearance appearance(mode);
    AgentAPIExpandableSection section(QStringLiteral("agent_api.mcp.title"), false,
                                      [](QVBoxLayout&) {});
    section.resize(240, section.sizeHint().height());
    section.show();
    QAbstractButton& heading = *section.heading();
    // Draws the heading onto a transparent image. DrawChildren is passed without the window
    // background flag, so the alpha read from a pixel is that of the heading's own painting.
    const auto render = [&heading] {
      QImage image(heading.size(), QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      heading.render(&image, {}, {}, QWidget::DrawChildren);
      return image;
    };
    // The events are sent straight to the heading, so the test does not depend on where a real
    // pointer is.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(&heading, &enter);
    const QImage hovered = render();
    // Two points below the top edge at half width lies above the title, so the pixel shows the
    // fill and no glyph.
    const QColor inside = hovered.pixelColor(heading.width() / 2, 2);
    // The expected alpha is the ink's own opacity times the hover strength: 0.86 * 0.035 is about
    // 0.030 in light and 0.96 * 0.035 about 0.034 in dark. An 8-bit channel moves in steps of
    // about 0.004, hence the tolerance of 0.006.
    const double opacity = mode == AppAppearanceMode::light ? 0.86 * 0.035 : 0.96 * 0.035;
    EXPECT_NEAR(inside.alphaF(), opacity, 0.006);
    // rgb() leaves the alpha out, so this compares the ink alone: black in light, white in dark.
    EXPECT_EQ(inside.rgb(), mode == AppAppearanceMode::light ? QColor(Qt::black).rgb()
                                                             : QColor(Qt::white).rgb());
    // The edges away from the corners carry the same fill as the middle.
    for (const QPoint edge : {QPoint(0, heading.height() / 2), QPoint(heading.width() / 2, 0),
                              QPoint(heading.width() - 1, heading.height() / 2),
                              QPoint(heading.width() / 2, heading.height() - 1)}) {
      SCOPED_TRACE(QStringLiteral("%1,%2").arg(edge.x()).arg(edge.y()).toStdString());
      EXPECT_EQ(hovered.pixelColor(edge).alpha(), inside.alpha());
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&heading, &leave);
    EXPECT_EQ(render().pixelColor(heading.width() / 2, 2).alpha(), 0);
  }
}

TEST(AgentAPIExpandableSection, ANestedSectionIsCollapsedAgainWhenItsParentReopens) {
  // The outer builder makes a new inner section at each opening, so the inner one's open state has
  // nowhere to survive.
  AgentAPIExpandablePanel panel(
      QStringLiteral("agent_api.capabilities.title"), [](QVBoxLayout& layout) {
        layout.addWidget(new AgentAPIExpandableSection(
            QStringLiteral("agent_api.events.title"), false,
            [](QVBoxLayout& inner) { inner.addWidget(new QLabel(QStringLiteral("deep"))); }));
      });
  panel.show();
  auto* outer = panel.section();
  ASSERT_NE(outer, nullptr);
  EXPECT_TRUE(outer->isGroup());
  outer->heading()->click();
  auto* inner = outer->body()->findChild<AgentAPIExpandableSection*>();
  ASSERT_NE(inner, nullptr);
  inner->heading()->click();
  EXPECT_TRUE(inner->isExpanded());
  outer->heading()->click();
  outer->heading()->click();
  // The inner section is looked up again because the earlier pointer belongs to the body that
  // closing discarded.
  inner = outer->body()->findChild<AgentAPIExpandableSection*>();
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(inner->isExpanded());
}

TEST(AgentAPIButtons, RunTheirActionAndHugTheirLabel) {
  int clicks = 0;
  AgentAPICompactButton compact(QStringLiteral("agent_api.mcp.copy_json"),
                                QStringLiteral("doc.on.doc"), [&] { ++clicks; });
  AgentAPIButton plain(QStringLiteral("agent_api.action.copy_url"), std::nullopt,
                       [&] { ++clicks; });
  AgentAPIButton withIcon(QStringLiteral("agent_api.action.copy_url"),
                          QStringLiteral("heart.text.square"), [] {});
  compact.click();
  plain.click();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(compact.text(), localizedString(QStringLiteral("agent_api.mcp.copy_json")));
  // The text width is rounded up before the fixed parts are added, so a fraction of a point cannot
  // cut the label. A text 60.3 wide gives 61 + 7 + 12 = 80 and a hint of 102 by 34.
  const int label =
      static_cast<int>(std::ceil(QFontMetricsF(compact.font()).horizontalAdvance(compact.text()))) +
      7 + 12;
  EXPECT_EQ(compact.sizeHint(), QSize(label + 22, 34));
  EXPECT_EQ(compact.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  // Both buttons carry the same title, so the difference in their hints is exactly what a symbol
  // adds: 20 points.
  EXPECT_EQ(withIcon.sizeHint().width() - plain.sizeHint().width(), 8 + 12);
  EXPECT_EQ(plain.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  // Passing true doubles both strengths: the fill goes from 0.035 to 0.07 and the outline from
  // 0.08 to 0.16.
  EXPECT_DOUBLE_EQ(agentAPIButtonTints(false).fill, 0.035);
  EXPECT_DOUBLE_EQ(agentAPIButtonTints(true).fill, 0.07);
  EXPECT_DOUBLE_EQ(agentAPIButtonTints(false).outline, 0.08);
  EXPECT_DOUBLE_EQ(agentAPIButtonTints(true).outline, 0.16);
}

// Both buttons take a press only inside their radius-10 shape, not in its cut-off corners.
TEST(AgentAPIButtons, APressInACornerOutsideTheShapeDoesNothing) {
  struct Case {
    const char* name;
    // Makes the button without a parent, so the caller owns it and the loop below takes it into a
    // unique_ptr.
    std::function<AgentAPIButtonBase*(std::function<void()>)> make;
  };
  const Case cases[] = {
      {"full-width button",
       [](std::function<void()> action) {
         return new AgentAPIButton(QStringLiteral("agent_api.action.copy_url"),
                                   QStringLiteral("heart.text.square"), std::move(action));
       }},
      {"compact button",
       [](std::function<void()> action) {
         return new AgentAPICompactButton(QStringLiteral("agent_api.mcp.copy_json"),
                                          QStringLiteral("doc.on.doc"), std::move(action));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    std::unique_ptr<AgentAPIButtonBase> button(c.make([&clicks] { ++clicks; }));
    // Makes a short button at least 160 by 34, so that the points clicked below are well apart.
    button->resize(button->sizeHint().expandedTo(QSize(160, 34)));
    button->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
    // The corner's circle is centred at (10, 10). The point (1, 1) is 9 points away on both axes,
    // about 12.7 in all, which is more than the radius of 10 and so outside the shape.
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(button.get(), Qt::LeftButton, {},
                      QPoint(button->width() - 1, button->height() - 1));
    EXPECT_EQ(clicks, 0);
    // The same column at half height is inside the shape. This click must count, which shows that
    // the two before it were refused for their place and not because clicks fail to arrive.
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(1, button->height() / 2));
    EXPECT_EQ(clicks, 1);
  }
}

// A button draws no disabled look of its own, disabled by itself or through a parent; only the
// opacity its caller sets fades it.
TEST(AgentAPIButtons, OnlyTheCallersOpacityFadesAButton) {
  // One way of disabling a button, the opacity its caller sets, and the opacity expected both from
  // the getter and in the painted pixels.
  struct Case {
    const char* name;
    bool selfEnabled;
    bool parentEnabled;
    double set;
    double drawn;
  };
  const Case cases[] = {
      {"enabled", true, true, 1.0, 1.0},
      {"disabled itself", false, true, 1.0, 1.0},
      {"disabled through its parent", true, false, 1.0, 1.0},
      {"disabled with an opacity set", false, true, 0.45, 0.45},
  };
  // The distance of every pixel from the host's background, summed.
  const auto ink = [](QWidget& host) {
    const QImage image = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The top left pixel lies in the layout's margin of 4, where the button does not paint, so it
    // gives the plain background.
    const QRgb background = image.pixel(0, 0);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        sum += std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
               std::abs(qBlue(p) - qBlue(background));
      }
    return sum;
  };
  // Shows one button in a host of its own and reports its opacity through drawn. The host is
  // returned because it owns the button and must stay alive until its ink has been measured.
  const auto paint = [](const Case& c, double* drawn) {
    auto host = std::make_unique<QWidget>();
    host->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(host.get());
    layout->setContentsMargins(4, 4, 4, 4);
    auto* button =
        new AgentAPICompactButton(QStringLiteral("agent_api.action.copy_test_message"),
                                  QStringLiteral("bubble.left.and.bubble.right"), {}, host.get());
    layout->addWidget(button);
    button->setDrawnOpacity(c.set);
    button->setEnabled(c.selfEnabled);
    host->setEnabled(c.parentEnabled);
    host->show();
    *drawn = button->drawnOpacity();
    return host;
  };
  double unused = 0;
  auto reference = paint(cases[0], &unused);
  const double full = ink(*reference);
  // The first case, enabled at full opacity, is the divisor for the others, so a blank picture has
  // to stop the test here.
  ASSERT_GT(full, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double drawn = 0;
    auto host = paint(c, &drawn);
    EXPECT_DOUBLE_EQ(drawn, c.drawn);
    // Blending at 0.45 moves each pixel 0.45 of the way from the background, so the summed ink
    // shrinks by the same factor. A disabled look added by the button itself would pull the ratio
    // away from 1 in the second and third cases.
    EXPECT_NEAR(ink(*host) / full, c.drawn, 0.05);
  }
}

TEST(AgentAPIButtons, ATitleIsWholeAtTheHintedWidthAndElidedOnlyWhenNarrower) {
  // The last two entries are not keys but literal text: one wide letter and a long run of narrow
  // ones, the extremes for measuring a width.
  const QString titles[] = {QStringLiteral("agent_api.skill.action.remove"),
                            QStringLiteral("agent_api.connect.remove_mcp"),
                            QStringLiteral("agent_api.action.copy_message_for_agent"),
                            QStringLiteral("agent_api.action.copy_slim_manifest"),
                            QStringLiteral("agent_api.events.copy_curl"),
                            QStringLiteral("agent_api.action.show_in_finder"),
                            QStringLiteral("W"),
                            QStringLiteral("iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii")};
  // A family other than the one the button was built with, as a window's font may give it.
  QFont other(QStringLiteral("DejaVu Serif"));
  other.setItalic(true);
  for (const QString& key : titles) {
    // In the second round the parent's font changes after the buttons were built, so a width
    // measured once at construction would no longer fit the title.
    for (const bool laterFont : {false, true}) {
      SCOPED_TRACE(key.toStdString() + (laterFont ? " with a later font" : ""));
      QWidget parent;
      auto* row = new QHBoxLayout(&parent);
      auto* compact = new AgentAPICompactButton(key, QStringLiteral("trash"), {}, &parent);
      auto* wide = new AgentAPIButton(key, QStringLiteral("terminal"), {}, &parent);
      row->addWidget(compact);
      row->addWidget(wide);
      row->addStretch(1);
      if (laterFont) parent.setFont(other);
      // Far wider than both buttons together, so the row does not squeeze them before they are
      // resized by hand.
      parent.resize(2000, 80);
      parent.show();
      QCoreApplication::processEvents();
      const QString whole = localizedString(key);
      for (AgentAPIButtonBase* button :
           {static_cast<AgentAPIButtonBase*>(compact), static_cast<AgentAPIButtonBase*>(wide)}) {
        // Exactly the hinted width is the tightest size that must still show the whole title. A
        // hint too small by a rounding error would already bring the ellipsis.
        button->resize(button->sizeHint());
        EXPECT_EQ(button->shownTitle(), whole);
        // The painted glyphs fit the measured width.
        EXPECT_LE(QFontMetricsF(button->font()).horizontalAdvance(whole),
                  button == compact ? button->width() - 2 * 11 - 7 - 12
                                    : button->width() - 2 * 12 - 8 - 12);
        // A title of one letter has no shorter beginning to keep in front of an ellipsis, so the
        // narrow half is skipped for it.
        if (whole.size() < 2) continue;
        button->resize(button->sizeHint().width() - 12, button->height());
        EXPECT_NE(button->shownTitle(), whole);
        EXPECT_TRUE(button->shownTitle().endsWith(QChar(0x2026)))
            << button->shownTitle().toStdString();
      }
    }
  }
}

// In a column narrower than its label the full-width button takes the column's width and ends its
// title with an ellipsis; the column is not widened to the whole title.
TEST(AgentAPIButtons, AFullWidthButtonElidesItsTitleInANarrowColumn) {
  for (const bool withIcon : {false, true}) {
    SCOPED_TRACE(withIcon ? "with a symbol" : "without a symbol");
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new AgentAPIButton(
        QStringLiteral("agent_api.action.copy_message_for_agent"),
        withIcon ? std::optional<QString>(QStringLiteral("terminal")) : std::nullopt, {}, &column);
    layout->addWidget(button);
    // The hint still reports the whole title while the column's minimum stays below half of it. If
    // the hint were the minimum too, the resize to half below would be refused and the column
    // would stay wide.
    const int whole = button->sizeHint().width();
    EXPECT_LT(column.minimumSizeHint().width(), whole / 2);
    column.resize(whole / 2, 60);
    column.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->width(), whole / 2);
    EXPECT_TRUE(button->shownTitle().endsWith(QChar(0x2026))) << button->shownTitle().toStdString();
  }
}

// Built in English and shown outside any window that rebuilds at a change of language, each
// titled control relabels in place and its row gives it the width of the longer German label.
TEST(AgentAPIControls, ARelabelledControlTakesTheWidthOfItsLongerLabel) {
  // Held to the end of the test and set before the controls are built, so they start with English
  // labels.
  const test::StoredLanguage english(AppLanguage::english);
  const QString key = QStringLiteral("agent_api.action.copy_message_for_agent");
  const QString englishLabel = localizedString(key);
  QWidget parent;
  auto* column = new QVBoxLayout(&parent);
  column->setContentsMargins(0, 0, 0, 0);
  // Puts a control in a row of its own. The stretch takes the spare width, so the control's width
  // follows its own hint and not the column's. Adding the row to the column also hands the control
  // to the parent, which then owns it.
  const auto inRow = [&](QWidget* control) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(control);
    row->addStretch(1);
    column->addLayout(row);
    return control;
  };
  const struct {
    const char* name;
    QWidget* control;
  } controls[] = {
      {"compact button", inRow(new AgentAPICompactButton(key, QStringLiteral("doc.on.doc"), {}))},
      {"button", inRow(new AgentAPIButton(key, QStringLiteral("terminal"), {}))},
      {"pill", inRow(new AgentAPIPill(key))},
      {"section", inRow(new AgentAPIExpandableSection(key, false, {}))},
  };
  parent.resize(1400, 400);
  parent.show();
  QCoreApplication::processEvents();
  QHash<const QWidget*, int> englishWidths;
  // The English widths are stored before the language changes, because the same widgets are
  // measured again afterwards.
  for (const auto& c : controls) englishWidths[c.control] = c.control->sizeHint().width();

  // Nothing is rebuilt here: the controls already on screen have to react to the change
  // themselves.
  const test::StoredLanguage german(AppLanguage::german);
  // The width checks need a German label that is longer than the English one, so the test stops if
  // a translation no longer gives that.
  ASSERT_GT(localizedString(key).size(), englishLabel.size());
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    const QWidget& control = *c.control;
    EXPECT_GT(control.sizeHint().width(), englishWidths[&control]);
    // Its row lays the new width out (a layout keeps an old size until told it changed).
    EXPECT_TRUE(core::test::spinUntil(
        [&] { return control.width() >= control.sizeHint().width(); }))
        << control.width() << " < " << control.sizeHint().width();
  }
  // The compact button has to stay first in the list, since the cast relies on its position and is
  // not checked at run time.
  auto* compact = static_cast<AgentAPIButtonBase*>(controls[0].control);
  EXPECT_EQ(compact->text(), localizedString(key));
  EXPECT_EQ(compact->shownTitle(), localizedString(key));
}

TEST(AgentAPISymbols, EverySymbolTheScreenDrawsIsBundled) {
  // A desktop without an icon theme draws the bundled pictures only.
  for (const char* name :
       {"doc.on.doc", "terminal", "bubble.left.and.bubble.right", "arrow.triangle.2.circlepath",
        "arrow.down.doc", "trash", "folder", "arrow.clockwise", "chevron.up", "chevron.down",
        "chevron.right", "waveform", "text.badge.checkmark"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(hasBundledSymbol(QString::fromLatin1(name)));
    const QImage image = symbolPixmap(QString::fromLatin1(name), 16, Qt::white, QFont::Normal).toImage();
    ASSERT_FALSE(image.isNull());
    // A picture can have a size and still be blank, so the scan looks for one pixel that is not
    // fully transparent and stops at the first.
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
      for (int x = 0; x < image.width() && !inked; ++x) inked = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(inked);
  }
}

TEST(AgentAPIPill, ShowsALiteralTitleUnchangedAndAKeyAsItsText) {
  // Text without a translation passes through unchanged, so a pill can show an address as well as
  // a key.
  EXPECT_EQ(AgentAPIPill(QStringLiteral("127.0.0.1")).text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(AgentAPIPill(QStringLiteral("agent_api.pill.local_engine")).text(),
            localizedString(QStringLiteral("agent_api.pill.local_engine")));
}

TEST(AgentAPIOrb, InnerMeasuresScaleWithTheSize) {
  struct Case {
    double size, line, inset, symbol;
  };
  // The line is the size divided by 34 but at least 1: 20 would give 0.59 and is raised to 1, 68
  // gives 2, and 56 about 1.65. The inset is 0.06 of the size and the symbol 0.38, so 68 gives
  // 4.08 and 25.84.
  for (const Case& c :
       {Case{20, 1, 1.2, 7.6}, Case{68, 2, 4.08, 25.84}, Case{56, 56 / 34.0, 3.36, 21.28}}) {
    const auto g = AgentAPIOrb::geometry(c.size);
    EXPECT_DOUBLE_EQ(g.ringLineWidth, c.line) << c.size;
    EXPECT_NEAR(g.ringInset, c.inset, 1e-9) << c.size;
    EXPECT_NEAR(g.symbolPoints, c.symbol, 1e-9) << c.size;
  }
  AgentAPIOrb orb(QStringLiteral("waveform"), Qt::green, 56, false);
  EXPECT_EQ(orb.size(), QSize(56, 56));
}

// The ring's line is centred on the circle inset by 0.06 of the size: at 68, 2 wide around
// 4.08, so it covers 3.08 to 5.08 from the edge, no further in.
TEST(AgentAPIOrb, TheRingIsCentredOnTheInsetCircle) {
  // The two orbs differ just in having a ring, so taking one picture from the other leaves the
  // ring's own ink.
  AgentAPIOrb orb(QStringLiteral("waveform"), Qt::black, 68, true);
  AgentAPIOrb plain(QStringLiteral("waveform"), Qt::black, 68, false);
  const auto drawn = [](AgentAPIOrb& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  const QImage ring = drawn(orb);
  const QImage fill = drawn(plain);
  ASSERT_EQ(ring.size(), QSize(68, 68));
  const int centre = 34;
  // Measures along the middle row, where the ring crosses almost upright. Column 3 spans 3 to 4
  // and is nearly covered by a line from 3.08 to 5.08, column 4 is covered in full, and column 6
  // not at all. Column 5 holds just a sliver and is left out.
  const auto extra = [&](int x) {
    return qAlpha(ring.pixel(x, centre)) - qAlpha(fill.pixel(x, centre));
  };
  EXPECT_GT(extra(3), 60) << "the line's outer half lies outside the inset circle";
  EXPECT_GT(extra(4), 60);
  EXPECT_LT(extra(6), 5) << "nothing of the line past 5.08";
  // The mirrored column on the right, 67 - 3 = 64, must carry the line too, so a ring shifted
  // sideways would fail.
  EXPECT_GT(qAlpha(ring.pixel(67 - 3, centre)) - qAlpha(fill.pixel(67 - 3, centre)), 60);
}

// The chosen card is a selected button to assistive technology, not a checked toggle; a press
// still chooses it.
TEST(AgentAPIChoiceCard, TheCheckedCardReadsAsASelectedButton) {
  for (const bool outlined : {true, false}) {
    SCOPED_TRACE(outlined);
    AgentAPIChoiceCard card(outlined, nullptr);
    int clicks = 0;
    QObject::connect(&card, &QPushButton::clicked, [&] { ++clicks; });
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_TRUE(iface->state().selectable);
    EXPECT_FALSE(iface->state().selected);
    card.setChecked(true);
    // The interface fetched before the change is asked again, so its state has to be worked out at
    // the time of the call and not kept from when it was made.
    EXPECT_TRUE(iface->state().selected);
    EXPECT_FALSE(iface->state().checked);
    EXPECT_FALSE(iface->state().checkable);
    // The card is cleared first so that the press has something to change. setChecked() does not
    // emit clicked, so the count of 1 below comes from the press alone.
    card.setChecked(false);
    ASSERT_NE(iface->actionInterface(), nullptr);
    // Goes through the accessible action, as a screen reader does, and not through a mouse event.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(iface->state().selected);
  }
}

TEST(AgentAPIPanel, GradientAndOutlineFollowTheScheme) {
  const auto light = AgentAPIPanel::colors(ColorScheme::light);
  EXPECT_EQ(light.gradientStart, QColor::fromRgbF(1, 1, 1, 0.46));
  // 0.08 * 0.82 is about 0.066. The tolerance of 0.003 leaves room for rounding to 8 bits, where
  // half a step is about 0.002.
  EXPECT_NEAR(light.outline.alphaF(), 0.08 * 0.82, 0.003);
  EXPECT_EQ(light.outline.rgb(), QColor(Qt::black).rgb());
  const auto dark = AgentAPIPanel::colors(ColorScheme::dark);
  EXPECT_EQ(dark.gradientStart.rgb(), QColor(Qt::white).rgb());
  EXPECT_NEAR(dark.gradientEnd.alphaF(), 0.025, 0.003);
  EXPECT_NEAR(dark.outline.alphaF(), 0.09, 0.003);
}

// A child that reaches the card's edge is cut at the radius-18 corners, not drawn over them.
TEST(AgentAPIPanel, ClipsItsContentsToTheRoundedShape) {
  QLabel* filler = nullptr;
  AgentAPIPanel panel([&filler](QVBoxLayout& layout) {
    // Without margins the filler reaches the very edge, which is what puts it under the rounded
    // corners.
    layout.setContentsMargins(0, 0, 0, 0);
    filler = new QLabel(layout.parentWidget());
    filler->setAutoFillBackground(true);
    filler->setMinimumSize(200, 120);
    layout.addWidget(filler);
  });
  panel.resize(200, 120);
  panel.show();
  QApplication::processEvents();
  ASSERT_NE(filler, nullptr);
  const QWidget* host = filler->parentWidget();
  // The mask sits on an inner widget that holds the contents, not on the panel itself, so the
  // checks below must use the filler's parent.
  ASSERT_NE(host, &panel);
  const QRegion mask = host->mask();
  ASSERT_FALSE(mask.isEmpty());
  // The corner's circle is centred at (18, 18). The point (1, 1) is 17 away on both axes, about 24
  // in all, and is cut off. The point (18, 1) is 17 straight up, less than the radius, and is
  // kept.
  EXPECT_FALSE(mask.contains(QPoint(1, 1)));
  EXPECT_FALSE(mask.contains(QPoint(host->width() - 2, host->height() - 2)));
  EXPECT_TRUE(mask.contains(QPoint(18, 1)));
  EXPECT_TRUE(mask.contains(QPoint(host->width() / 2, host->height() / 2)));
}

// The rows over a loopback engine that answers artifact records.
class AgentAPIRowsTest : public test::FakeEnginePlaybackTest {
 protected:
  AgentAPIRowsTest() : FakeEnginePlaybackTest(true) {}

  // Builds the answer for one artifact and writes a real one-second tone at its path. The file is
  // written even when exists is false, so such a case differs just in what the engine reports.
  // Without a media type the field is left out, not sent as null.
  nlohmann::json record(const std::string& id, std::optional<std::string> mediaType, bool exists) {
    const QString path = home_.file(QString::fromStdString(id) + QStringLiteral(".wav"));
    core::test::writeToneWav(path, 1.0, 8000);
    nlohmann::json body = {{"id", id},
                           {"object", "artifact"},
                           {"path", path.toStdString()},
                           {"display_name", "Take " + id},
                           {"exists", exists}};
    if (mediaType) body["media_type"] = *mediaType;
    return body;
  }

  // Returns the first visible button of that name, or null. A hidden button may still be a child
  // of the row, so finding one by name does not mean that playback is on offer.
  static QAbstractButton* shownPlay(QWidget& row, const char* name) {
    for (auto* button : row.findChildren<QAbstractButton*>(QString::fromLatin1(name)))
      if (button->isVisible()) return button;
    return nullptr;
  }
};

TEST_F(AgentAPIRowsTest, OffersPlaybackOnlyForAnExistingAudioFile) {
  struct Case {
    const char* id;
    std::optional<std::string> mediaType;
    bool exists;
    int status;
    bool plays;
  };
  // Beside the plain playable file, each case changes one thing: the media type in other letter
  // case, a video, no media type, a file reported as gone, and an id the engine does not know.
  const Case cases[] = {
      {"art_wav", "audio/wav", true, 200, true},    {"art_mpeg", "Audio/MPEG", true, 200, true},
      {"art_video", "video/mp4", true, 200, false}, {"art_untyped", std::nullopt, true, 200, false},
      {"art_gone", "audio/wav", false, 200, false}, {"art_unknown", "audio/wav", true, 404, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    engine_.answer("GET", std::string("/v1/artifacts/") + c.id,
                   c.status == 200 ? CannedAnswer(200, record(c.id, c.mediaType, c.exists).dump())
                                   : CannedAnswer(404, R"({"error":{"code":"artifact_not_found",
                                                  "message":"No such artifact."}})"));
    int copies = 0;
    AgentAPIArtifactActionRow row(*model_, QString::fromLatin1(c.id), [&] { ++copies; });
    row.show();
    // Loading counts as finished after a refusal as well. The case answered with 404 would
    // otherwise wait here until the limit.
    ASSERT_TRUE(core::test::spinUntil([&] { return row.hasLoaded(); }));
    EXPECT_EQ(row.offersPlayback(), c.plays);
    // A new child of a shown row appears on the next turn of the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownPlay(row, "agent_api.artifact_row.play") != nullptr, c.plays);
    // The record is kept for whatever the engine knows, playable or not, so the video has a detail
    // and no play button.
    EXPECT_EQ(row.detail().has_value(), c.status == 200);
    // Copying the id does not depend on the lookup, so it has to work in the 404 case too.
    row.findChild<QAbstractButton*>(QStringLiteral("agent_api.artifact_row.copy"))->click();
    EXPECT_EQ(copies, 1);
    auto* label = row.findChild<QLabel*>(QStringLiteral("agent_api.artifact_row.id"));
    EXPECT_EQ(label->text(),
              localizedString(QStringLiteral("agent_api.label.artifact")) + " " + c.id);
  }
  // A missing artifact is the row's own matter and must not leave an error in the model's shared
  // state.
  EXPECT_FALSE(model_->state().errorCode.has_value());
}

TEST_F(AgentAPIRowsTest, ANewIdKeepsTheOldPlayButtonUntilItsAnswerArrives) {
  engine_.answer("GET", "/v1/artifacts/art_one",
                 CannedAnswer(200, record("art_one", "audio/wav", true).dump()));
  std::promise<void> release;
  // The responder is stored as a copyable function, and a plain future cannot be copied, so it
  // holds a shared one.
  std::shared_future<void> released = release.get_future().share();
  // Holds the answer back until the test has looked at the row in between. Without this the 404
  // could arrive before the checks and the old button would already be gone.
  engine_.respond("GET", "/v1/artifacts/art_missing", [released](const auto&) {
    released.wait();
    return CannedAnswer(404, R"({"error":{"code":"artifact_not_found","message":"No."}})");
  });
  AgentAPIArtifactActionRow row(*model_, QStringLiteral("art_one"), [] {});
  row.show();
  ASSERT_TRUE(core::test::spinUntil([&] { return shownPlay(row, "agent_api.artifact_row.play"); }));
  row.setArtifactID(QStringLiteral("art_missing"));
  // The row now has a new id without an answer: it still offers the old playback but no longer
  // counts as loaded. Both must be read before the release below.
  EXPECT_TRUE(row.offersPlayback());
  EXPECT_FALSE(row.hasLoaded());
  release.set_value();
  ASSERT_TRUE(core::test::spinUntil([&] { return row.hasLoaded(); }));
  EXPECT_FALSE(row.offersPlayback());
  EXPECT_EQ(shownPlay(row, "agent_api.artifact_row.play"), nullptr);
}

TEST_F(AgentAPIRowsTest, ThePlayButtonTogglesTheArtifactAndTheSourceRowPlaysItsSource) {
  const auto body = record("art_song", "audio/wav", true);
  engine_.answer("GET", "/v1/artifacts/art_song", CannedAnswer(200, body.dump()));
  AgentAPIArtifactActionRow row(*model_, QStringLiteral("art_song"), [] {});
  row.show();
  ASSERT_TRUE(core::test::spinUntil([&] { return shownPlay(row, "agent_api.artifact_row.play"); }));
  // The first click plays the file named in the record and takes its display name as the player's
  // title. The second click, on the same artifact, stops it.
  shownPlay(row, "agent_api.artifact_row.play")->click();
  const QString path = QString::fromStdString(body["path"].get<std::string>());
  EXPECT_TRUE(model_->isPlayingAudioArtifact(path));
  EXPECT_EQ(model_->playbackSession().playerTitle(), QStringLiteral("Take art_song"));
  // The button is looked up again, without assuming that the one clicked before outlives the
  // change to playing.
  ASSERT_TRUE(core::test::spinUntil([&] { return shownPlay(row, "agent_api.artifact_row.play"); }));
  shownPlay(row, "agent_api.artifact_row.play")->click();
  EXPECT_FALSE(model_->isPlayingAudioArtifact(path));

  core::TranscriptionHistoryEntry entry;
  const QString source = home_.file(QStringLiteral("interview.wav"));
  core::test::writeToneWav(source, 1.0, 8000);
  entry.sourceMediaURL = QUrl::fromLocalFile(source);
  entry.sourceDisplayName = QStringLiteral("Interview");
  // This row is built from the history entry alone and asks the engine for nothing, so its play
  // button is expected at once, with no wait for an answer.
  AgentAPITranscriptionSourceAudioRow sourceRow(*model_, entry);
  sourceRow.show();
  EXPECT_EQ(sourceRow.findChild<QLabel*>(QStringLiteral("agent_api.source_row.name"))->text(),
            localizedString(QStringLiteral("agent_api.label.source")) + " Interview");
  ASSERT_NE(shownPlay(sourceRow, "agent_api.source_row.play"), nullptr);
  shownPlay(sourceRow, "agent_api.source_row.play")->click();
  EXPECT_TRUE(model_->isPlayingAudioArtifact(source));
  // Both rows share the model's single playback session, so the source now playing must not make
  // the artifact count as playing too.
  EXPECT_FALSE(model_->isPlayingAudioArtifact(path));
  EXPECT_EQ(model_->playbackSession().playerTitle(), QStringLiteral("Interview"));
}

// The label's ink and the buttons' symbols take the colours of an appearance chosen later.
TEST_F(AgentAPIRowsTest, LabelsAndButtonsFollowAnAppearanceChange) {
  engine_.answer("GET", "/v1/artifacts/art_tone",
                 CannedAnswer(200, record("art_tone", "audio/wav", true).dump()));
  // The row is built and loaded under the light appearance, so colours fixed at that moment would
  // still be light when they are compared below.
  const test::StoredAppearance light(AppAppearanceMode::light);
  QApplication::processEvents();
  AgentAPIArtifactActionRow row(*model_, QStringLiteral("art_tone"), [] {});
  row.show();
  ASSERT_TRUE(core::test::spinUntil([&] { return shownPlay(row, "agent_api.artifact_row.play"); }));
  // Draws the button's icon at a given size, so that it can be compared pixel by pixel with a
  // symbol drawn directly.
  const auto symbolImage = [](const QAbstractButton* button, int points) {
    return button->icon().pixmap(QSize(points, points)).toImage();
  };
  const test::StoredAppearance dark(AppAppearanceMode::dark);
  QApplication::processEvents();
  // Without the switch to dark the comparisons could pass on colours that had not changed.
  ASSERT_EQ(AppearanceContext::shared().scheme(), ColorScheme::dark);
  auto* label = row.findChild<QLabel*>(QStringLiteral("agent_api.artifact_row.id"));
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            agentAPIContrast(ColorScheme::dark, 0.82));
  // One line, cut at the end.
  EXPECT_EQ(static_cast<ElidingLabel*>(label)->elideMode(), Qt::ElideRight);
  auto* copy = row.findChild<QAbstractButton*>(QStringLiteral("agent_api.artifact_row.copy"));
  // The expected picture is drawn now, with the dark scheme's colours, so an icon left over from
  // the light one would differ.
  EXPECT_EQ(symbolImage(copy, 12),
            symbolPixmap(QStringLiteral("doc.on.doc"), 12, overlay::secondaryColor(),
                         QFont::DemiBold)
                .toImage());
  EXPECT_EQ(symbolImage(shownPlay(row, "agent_api.artifact_row.play"), 11),
            symbolPixmap(QStringLiteral("play.fill"), 11, overlay::accent(), QFont::DemiBold)
                .toImage());
}

}  // namespace
}  // namespace ondara::app
