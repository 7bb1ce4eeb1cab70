#pragma once
// The sheet that regenerates one generated segment: its model, language, voice, script,
// instructions and parameters, the run and the confirmation that puts the result in place.

#include <QDialog>
#include <QPointer>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"

class QLabel;
class QVBoxLayout;

namespace ondara::app {

class SegmentRegenerationController;
class SegmentSheetButton;
class SegmentDisclosureHeader;
class SegmentDisclosureRoom;

class RegenerationSheet final : public QDialog {
  Q_OBJECT

 public:
  RegenerationSheet(SegmentRegenerationController& controller, QWidget* parent);

  // Shows the open draft, or hides the sheet when there is none.
  void render();

 protected:
  void reject() override;

 private:
  SegmentRegenerationController& controller_;
  QWidget* form_;
  QVBoxLayout* formLayout_;
  SegmentSheetButton* confirm_;
  SegmentSheetButton* regenerate_;
  QLabel* subtitle_;
  // The advanced parameters' header and the room of their panel, in the present form.
  QPointer<SegmentDisclosureHeader> advancedHeader_;
  QPointer<SegmentDisclosureRoom> advancedRoom_;
  // The place of the result panel in the present form, and the run state it shows.
  QPointer<QWidget> resultHost_;
  std::optional<QString> resultKey_;
  // The play button of the regenerated result and the file it plays.
  QPointer<SegmentSheetButton> regeneratedPlay_;
  QString regeneratedPath_;
  // The catalogue and the voice library the present form was built from.
  QList<core::TTSModelOption> formModels_;
  QList<core::VoiceAsset> formVoiceAssets_;
};

}  // namespace ondara::app
