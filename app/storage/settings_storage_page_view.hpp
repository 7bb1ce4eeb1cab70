#pragma once
// The storage section of the settings workspace, a placeholder until the storage page is built:
// a page with its own name, so the section routes somewhere.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

class SettingsStoragePageView final : public QWidget {
 public:
  explicit SettingsStoragePageView(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsStoragePageView"));
    auto* layout = new QVBoxLayout(this);
    auto* title =
        new QLabel(localizedString(QStringLiteral("settings.section.storage.title")), this);
    layout->addWidget(title);
    layout->addStretch(1);
  }
};

}  // namespace ondara::app
