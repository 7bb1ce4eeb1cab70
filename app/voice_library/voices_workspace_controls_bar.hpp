#pragma once
// The single row of controls above the voice grid: search, the source, language, gender and
// style-tag menus, the sort menu, the favourites toggle, clear-filters while a menu is set, and
// the new-voice and factory-studio buttons. It writes only the page's filters (through
// `filtersChanged`) and runs the page's three actions.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/voice_library/logic/voice_library_render_state.hpp"

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ondara::app {

class SymbolButton;

class VoicesWorkspaceControlsBar final : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    bool embeddedInOverlay = false;
    QList<QString> availableSourceFilters;
    QList<QString> availableLanguageFilters;
    QList<QString> availableGenderFilters;
    QList<QString> availableStyleTagFilters;
    bool canCreateVoice = false;
    bool showFactoryStudio = false;
    bool factoryVoiceStudioEnabled = false;
  };
  struct Actions {
    std::function<void()> onClearFilters;
    std::function<void()> onNewVoice;
    std::function<void()> onOpenFactoryStudio;
  };

  VoicesWorkspaceControlsBar(VoiceLibraryFilters& filters, Actions actions,
                             QWidget* parent = nullptr);

  // Shows the filters and options again.
  void refresh(const Options& options);

  QLineEdit& searchField() const { return *search_; }
  QToolButton& menu(const QString& name) const;
  // Present only while its conditions hold (null otherwise).
  SymbolButton* clearFiltersButton() const { return clearFilters_; }
  SymbolButton* newVoiceButton() const { return newVoice_; }
  SymbolButton* factoryStudioButton() const { return factoryStudio_; }
  QToolButton& favoritesToggle() const { return *favorites_; }

 Q_SIGNALS:
  // After the bar wrote a filter value.
  void filtersChanged();

 private:
  void fillMenu(QToolButton& button, const QList<QString>& options,
                QString VoiceLibraryFilters::*field,
                const std::function<QString(const QString&)>& title);
  void fillSortMenu();
  void setField(QString VoiceLibraryFilters::*field, const QString& value);
  void styleSearchBox(bool embeddedInOverlay);

  VoiceLibraryFilters& filters_;
  Actions actions_;
  QFrame* searchBox_;
  QLabel* magnifier_;
  QLineEdit* search_;
  bool embeddedInOverlay_ = false;
  QToolButton* source_;
  QToolButton* language_;
  QToolButton* gender_;
  QToolButton* styleTag_;
  QToolButton* sort_;
  QToolButton* favorites_;
  QHBoxLayout* trailing_;
  SymbolButton* clearFilters_ = nullptr;
  SymbolButton* newVoice_ = nullptr;
  SymbolButton* factoryStudio_ = nullptr;
  QWidget* clearSlot_;
  QWidget* trailingHost_;
};

}  // namespace ondara::app
