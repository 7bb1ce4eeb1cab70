// The save panel's format menu and the file dialog made for an audio export, offscreen.
#include "app/ui_kit/save_panel.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include "app/ui_kit/surfaces.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

using core::AudioExportFormat;

// Builds the controller alone and records each callback in changes, so both the proposed name and
// the number of calls can be checked.
TEST(AudioExportSaveAccessory, AFormatChangeProposesTheBaseNameWithItsExtension) {
  QList<std::pair<AudioExportFormat, QString>> changes;
  AudioExportSaveAccessoryController controller({}, AudioExportFormat::wav, QStringLiteral("art_1"),
                                                [&](AudioExportFormat format, const QString& name) {
                                                  changes.push_back({format, name});
                                                });
  EXPECT_EQ(controller.formats(), core::allAudioExportFormats()) << "empty means all three";
  QComboBox* popup = controller.popupButton();
  // An ASSERT, because the item and index used below exist only if the menu is filled.
  ASSERT_EQ(popup->count(), 3);
  EXPECT_EQ(popup->itemText(1), QStringLiteral("MP3"));
  EXPECT_EQ(popup->width(), AudioExportSaveAccessoryController::popupWidth);
  EXPECT_EQ(controller.accessoryView()->size(), QSize(320, 34));
  const auto labels = controller.accessoryView()->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("Format:"));
  EXPECT_EQ(labels[0]->width(), AudioExportSaveAccessoryController::labelWidth);
  {
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    // Events are drained before the palette is read, so that an update queued by the appearance
    // change has been handled.
    core::test::drainEvents();
    EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText),
              tones::secondaryText(ColorScheme::dark));
  }
  const test::StoredAppearance light(AppAppearanceMode::light);
  core::test::drainEvents();
  EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText),
            tones::secondaryText(ColorScheme::light))
      << "the secondary tone follows the appearance";

  popup->setCurrentIndex(1);
  // Exactly one entry: neither building the controller nor the appearance changes called back. The
  // menu started on WAV, so index 1 is a real change.
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes[0].first, AudioExportFormat::mp3);
  EXPECT_EQ(changes[0].second, QStringLiteral("art_1.mp3"));
}

TEST(FileDialogSavePanel, TheDialogFollowsTheFormatMenu) {
  core::SavePanelRequest request;
  request.fileName = QStringLiteral("art_1.wav");
  request.formats = core::allAudioExportFormats();
  request.defaultBaseName = QStringLiteral("art_1");
  // Filled by makeDialog and owned by the test. Declared before the dialog, it is destroyed after
  // it.
  std::unique_ptr<AudioExportSaveAccessoryController> accessory;
  std::unique_ptr<QFileDialog> dialog =
      FileDialogSavePanelPresenter::makeDialog(request, accessory);
  ASSERT_TRUE(accessory);
  // The checks below look for child widgets, which only Qt's own dialog has; a native one would
  // offer neither the name field nor a place for the menu.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  // Only the chosen format is offered as a filter, though the request lists them all; the menu is
  // what switches it.
  EXPECT_EQ(dialog->nameFilters(), QStringList{core::nameFilter(AudioExportFormat::wav)});
  // This is the object name QFileDialog gives its own name field, so the lookup rests on Qt's
  // internals and is asserted before use.
  auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameField, nullptr);
  EXPECT_EQ(nameField->text(), QStringLiteral("art_1.wav"));
  // Typed text differs from the base name, so the check after the format change can tell which one
  // the new name was built from.
  nameField->setText(QStringLiteral("typed.wav"));
  accessory->popupButton()->setCurrentIndex(1);
  EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("MP3 audio (*.mp3)")});
  EXPECT_EQ(nameField->text(), QStringLiteral("art_1.mp3")) << "the base name, not what was typed";
  EXPECT_TRUE(dialog->findChildren<QComboBox*>().contains(accessory->popupButton()))
      << "the menu sits inside the dialog";
}

}  // namespace
}  // namespace ondara::app
