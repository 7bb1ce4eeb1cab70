// The open panel of media choices: one existing file, its name patterns under a label that says
// what it lists.
#include "app/ui_kit/open_panel.hpp"

#include <gtest/gtest.h>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The request is left at its defaults here, which must offer both sound and video patterns.
TEST(OpenPanel, OffersOneExistingAudioOrVideoFile) {
  core::OpenPanelRequest request;
  const auto dialog = FileDialogOpenPanelPresenter::makeDialog(request);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  // Joining the filters lets one search cover every pattern, however they are split into entries.
  const QString filter = dialog->nameFilters().join(QLatin1Char(' '));
  for (const char* pattern : {"*.wav", "*.mp3", "*.flac", "*.m4a", "*.mp4", "*.mov", "*.mkv"})
    EXPECT_TRUE(filter.contains(QString::fromLatin1(pattern))) << pattern;
  EXPECT_FALSE(filter.contains(QStringLiteral("*.txt")));

  // The two flags stand for audio and video, in that order. With video off, the sound patterns
  // stay and "*.mov" goes.
  const QStringList audioOnly = FileDialogOpenPanelPresenter::mediaNamePatterns(true, false);
  EXPECT_TRUE(audioOnly.contains(QStringLiteral("*.wav")));
  EXPECT_FALSE(audioOnly.contains(QStringLiteral("*.mov")));
}

TEST(OpenPanel, TheFilterLabelNamesWhatThePanelLists) {
  struct Case {
    bool allowsVideo;
    const char* labelKey;
  };
  for (const Case& c :
       {Case{true, "open_panel.filter.audio_and_video"}, Case{false, "open_panel.filter.audio"}}) {
    SCOPED_TRACE(c.labelKey);
    core::OpenPanelRequest request;
    request.allowsVideo = c.allowsVideo;
    const auto dialog = FileDialogOpenPanelPresenter::makeDialog(request);
    const QStringList patterns =
        FileDialogOpenPanelPresenter::mediaNamePatterns(true, c.allowsVideo);
    // The list must hold exactly one entry, so no second filter such as one for all files may
    // appear. Its text is the label with the patterns filled in, separated by blanks.
    EXPECT_EQ(dialog->nameFilters(), QStringList{localizedFormat(QString::fromLatin1(c.labelKey),
                                                                 patterns.join(QLatin1Char(' ')))});
    // Checked apart from the helper's result, since a helper that ignored the flag would satisfy
    // the comparison above.
    EXPECT_EQ(dialog->nameFilters().join(' ').contains(QStringLiteral("*.mov")), c.allowsVideo);
  }
  // Both labels have a text of their own.
  for (const char* key : {"open_panel.filter.audio_and_video", "open_panel.filter.audio"})
    EXPECT_NE(localizedString(QString::fromLatin1(key)), QString::fromLatin1(key)) << key;
}

}  // namespace
}  // namespace ondara::app
