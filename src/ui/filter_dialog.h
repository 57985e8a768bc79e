#pragma once
// TfrmFFilter: the filter dialog, which edits the masks and the recursion
// switch of a file filter. Created for each use by EditFileFilter and shown
// modally through TModal. Main thread only.

#include <QDialog>

#include "catalogue/file_filter.h"

class QCheckBox;
class QLineEdit;

namespace orvex {

class TfrmFFilter : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmFFilter(QWidget* Parent = nullptr);

  // The controls := Filter (caption "Директория: " + Dir).
  void SetFilter(const TFileFilter& Filter);
  // Filter's masks := the four edits, unchanged; NoRecurse := not cbRecurse.
  // Other option bits and Dir are left alone.
  void GetFilter(TFileFilter& Filter) const;

  // Double-click on any of the four edits: edit its list one mask a line.
  void eInFileDblClick(QLineEdit* Edit);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QLineEdit* AddMaskEdit(const char* Name);

  QLineEdit* eInFile;
  QLineEdit* eExFile;
  QLineEdit* eExDir;
  QLineEdit* eExPath;
  QCheckBox* cbRecurse;
};

// Shows the filter dialog on Filter; true and Filter updated on OK, false and
// Filter untouched on Cancel.
bool EditFileFilter(TFileFilter& Filter, QWidget* Parent = nullptr);

}  // namespace orvex
