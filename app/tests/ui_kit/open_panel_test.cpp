// The open panel of media choices: one existing file, audio and video name patterns.
#include "app/ui_kit/open_panel.hpp"

#include <gtest/gtest.h>

namespace ondara::app {
namespace {

TEST(OpenPanel, OffersOneExistingAudioOrVideoFile) {
  core::OpenPanelRequest request;
  const auto dialog = FileDialogOpenPanelPresenter::makeDialog(request);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  const QString filter = dialog->nameFilters().join(QLatin1Char(' '));
  for (const char* pattern : {"*.wav", "*.mp3", "*.flac", "*.m4a", "*.mp4", "*.mov", "*.mkv"})
    EXPECT_TRUE(filter.contains(QString::fromLatin1(pattern))) << pattern;
  EXPECT_FALSE(filter.contains(QStringLiteral("*.txt")));

  const QStringList audioOnly = FileDialogOpenPanelPresenter::mediaNamePatterns(true, false);
  EXPECT_TRUE(audioOnly.contains(QStringLiteral("*.wav")));
  EXPECT_FALSE(audioOnly.contains(QStringLiteral("*.mov")));
}

}  // namespace
}  // namespace ondara::app
