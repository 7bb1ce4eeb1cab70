#pragma once
// The open-source licences sheet: the model families, the software components the build ships
// (generated at build time from what the programs link, compiled in as
// ":/licenses/licenses.json") and the reference licence texts, each in a disclosure that starts
// collapsed. It reads nothing else and starts no work.

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QDialog;

namespace ondara::app {

struct OpenSourceModelFamily {
  QString id;
  QString name;
  QString summary;
  QString licenseName;
};

struct OpenSourceComponent {
  QString id;
  QString name;
  QString summary;
  QString licenseName;
};

struct LicenseReferenceDocument {
  QString id;
  QString title;
  QString text;
};

// The model families, in the order shown.
const std::vector<OpenSourceModelFamily>& openSourceModelFamilies();
// The generated component rows and reference texts, read once from the compiled-in list.
// The packages of the generated list; their texts are as stored, in every interface language.
const std::vector<OpenSourceComponent>& openSourceComponents();
const std::vector<LicenseReferenceDocument>& licenseReferenceDocuments();

// One reference text: a header button that opens and closes the text panel below it. The panel
// exists only while open.
class LicenseReferenceDisclosure final : public QWidget {
  Q_OBJECT

 public:
  explicit LicenseReferenceDisclosure(LicenseReferenceDocument document, QWidget* parent = nullptr);

  const LicenseReferenceDocument& document() const { return document_; }
  bool isExpanded() const { return panel_ != nullptr; }
  // The header's symbol: "chevron.down.circle.fill" collapsed, "chevron.up.circle.fill" open.
  QString chevronSymbol() const;
  QAbstractButton& headerButton() const { return *header_; }
  // The text panel while open.
  QWidget* panel() const { return panel_; }
  void toggle();

 private:
  LicenseReferenceDocument document_;
  QAbstractButton* header_;
  QWidget* panel_ = nullptr;
};

class OpenSourceLicensesSheet final : public QWidget {
  Q_OBJECT

 public:
  explicit OpenSourceLicensesSheet(std::function<void()> close, QWidget* parent = nullptr);

  QList<LicenseReferenceDisclosure*> disclosures() const;
  // The card of a model family or component by its id; null when absent.
  QWidget* card(const QString& id) const;
  // Scrolls the body so that the card is in view.
  void scrollToCard(const QString& id);

 private:
  std::function<void()> close_;
};

// Shows `sheet` (a new licences sheet, so every disclosure starts collapsed) as a window-modal
// dialog over `parent`, at least 720 × 760, 760 × 840 at first; `closed` runs once when it
// closes, by its close control or the window's. The dialog deletes itself.
QDialog* presentOpenSourceLicenses(QWidget& parent, QWidget* sheet, std::function<void()> closed);
// The same with a new OpenSourceLicensesSheet whose close control closes the dialog.
QDialog* presentOpenSourceLicenses(QWidget& parent, std::function<void()> closed);

}  // namespace ondara::app
