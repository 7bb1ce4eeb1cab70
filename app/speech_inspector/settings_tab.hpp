#pragma once
// The inspector's settings tab: the selection (model and voice, or one voice per script role),
// the parameters card and the preprocessing card. Each part redraws from the display state and
// keeps its widgets while what it shows is unchanged, so a slider drag or a name being typed is
// never interrupted.

#include <QWidget>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace ondara::app {

class InspectorView;
class SpeechModelVoiceSelectionView;
class InspectorSectionHeader;

// A parameter's tip: "info.circle" at the label size in the secondary colour; while the pointer
// is over it a popover named "parameterTipPopover" with the tip hangs from its bottom edge.
QLabel* parameterTipIcon(const QString& tip, QWidget* parent);

class SpeechSettingsTab final : public QWidget {
  Q_OBJECT

 public:
  SpeechSettingsTab(InspectorView& inspector, QWidget* parent);
  void refresh();
  InspectorSectionHeader* parametersHeader() const { return parametersHeader_; }
  InspectorSectionHeader* preprocessingHeader() const { return preprocessingHeader_; }

 private:
  // A card with a collapsible header and its body, both started collapsed.
  std::pair<InspectorSectionHeader*, QWidget*> addCollapsibleCard(QVBoxLayout& column,
                                                                  const QString& icon,
                                                                  const QString& titleKey,
                                                                  const QString& name);
  void refreshSelection();
  void refreshParameters();
  void refreshPreprocessing();
  void rebuildScriptSelection();
  void rebuildParameterRows();
  void rebuildPreprocessingRows();

  InspectorView& inspector_;
  QVBoxLayout* selection_;
  QWidget* selectionWidget_ = nullptr;
  bool selectionIsScript_ = false;
  QString selectionSignature_;
  InspectorSectionHeader* parametersHeader_;
  QWidget* parametersBody_;
  QString parametersSignature_;
  InspectorSectionHeader* preprocessingHeader_;
  QWidget* preprocessingBody_;
};

}  // namespace ondara::app
