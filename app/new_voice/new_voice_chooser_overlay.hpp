#pragma once
// The small panel asking whether a new voice is designed or cloned: a card per given action
// (design first), each closing the chooser before it acts, and the close control.

#include <QWidget>
#include <functional>

class QAbstractButton;

namespace ondara::app {

class NewVoiceChooserOverlay final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> close;
    std::function<void()> openVoiceDesign;
    std::function<void()> openVoiceClone;
  };
  explicit NewVoiceChooserOverlay(Actions actions, QWidget* parent = nullptr);

  // The method cards shown ("designCard", "cloneCard"; null when absent) and the close control.
  QAbstractButton* card(const QString& name) const;
  QAbstractButton* closeControl() const { return close_; }

 protected:
  // The modal card's fill, so the panel reads the same in any host.
  void paintEvent(QPaintEvent* event) override;

 private:
  Actions actions_;
  QAbstractButton* close_ = nullptr;
};

}  // namespace ondara::app
