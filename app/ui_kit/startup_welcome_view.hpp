#pragma once
// The start-up welcome screen: what the engine is doing while the window waits for it (the
// content is startupWelcomeModel of the inputs), with the way out to the local-engine
// settings, a retry and the logs.

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <functional>

#include "app/ui_kit/startup_welcome_model.hpp"

class QVBoxLayout;

namespace ondara::app {

class AppShellPanel;

// The welcome screen's buttons: a symbol and a looked-up title on a rounded rectangle.
class StartupWelcomeButton : public QAbstractButton {
  Q_OBJECT

 public:
  QString titleKey() const { return titleKey_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  StartupWelcomeButton(const QString& title, const QString& systemImage,
                       std::function<void()> action, int minimumWidth, QWidget* parent);
  virtual QColor fill() const = 0;
  virtual QColor outline() const { return Qt::transparent; }
  virtual QColor foreground() const = 0;
  void paintEvent(QPaintEvent* event) override;
  // The rounded rectangle of radius 10 takes the clicks, not its corners.
  bool hitButton(const QPoint& pos) const override;

 private:
  QString titleKey_;
  QString systemImage_;
  int minimumWidth_;
};

class StartupWelcomePrimaryButton final : public StartupWelcomeButton {
  Q_OBJECT

 public:
  StartupWelcomePrimaryButton(const QString& title, const QString& systemImage, QColor fill,
                              QColor foreground, std::function<void()> action,
                              QWidget* parent = nullptr);

 protected:
  QColor fill() const override { return fill_; }
  QColor foreground() const override { return foreground_; }

 private:
  QColor fill_;
  QColor foreground_;
};

class StartupWelcomeSecondaryButton final : public StartupWelcomeButton {
  Q_OBJECT

 public:
  StartupWelcomeSecondaryButton(const QString& title, const QString& systemImage,
                                std::function<void()> action, QWidget* parent = nullptr);

 protected:
  QColor fill() const override;
  QColor outline() const override;
  QColor foreground() const override;
};

class StartupWelcomeView final : public QWidget {
  Q_OBJECT

 public:
  using Inputs = StartupWelcomeInputs;
  struct Actions {
    std::function<void()> openSettings;
    std::function<void()> retry;
    std::function<void()> openLogs;
  };

  explicit StartupWelcomeView(Actions actions, QWidget* parent = nullptr);

  void setInputs(const Inputs& inputs);
  const Inputs& inputs() const { return inputs_; }
  const StartupWelcomeModel& model() const { return model_; }

  // As shown (tests read them).
  QString statusText() const { return pill_->text(); }
  QString headlineText() const { return headline_->text(); }
  QString detailText() const { return detail_->text(); }
  QString errorText() const { return failureMessage_ ? failureMessage_->text() : QString(); }

 Q_SIGNALS:
  // After every change of what the screen shows.
  void modelChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void clearBody();
  void followAppearance();

  Actions actions_;
  Inputs inputs_;
  StartupWelcomeModel model_;
  bool hasModel_ = false;
  QLabel* title_;
  QLabel* headline_;
  QLabel* detail_;
  AppShellPanel* card_;
  QWidget* dot_;
  QLabel* pill_;
  QLabel* address_;
  QVBoxLayout* body_;
  QLabel* failureMessage_ = nullptr;
};

}  // namespace ondara::app
