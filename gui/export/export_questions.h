#pragma once

#include <QString>

#include "export/existing_files.h"

class QWidget;

namespace tavrin {

// What the export dialog asks and tells in boxes of its own. Tests answer
// through a fake.
class ExportQuestions {
  public:
    virtual ~ExportQuestions() = default;
    // A file has the name a song's copy takes but is not its copy: keep both,
    // skip or replace, and whether for every later such file of the export.
    virtual ExistingAnswer AskExisting(QWidget* parent, const QString& file) = 0;
    // The end of an export with failures: the summary, and the failures a line
    // each in a box whose text can be copied or saved.
    virtual void ShowSummary(QWidget* parent, const QString& title, const QString& summary,
                             const QString& failures) = 0;
};

class QtExportQuestions : public ExportQuestions {
  public:
    ExistingAnswer AskExisting(QWidget* parent, const QString& file) override;
    void ShowSummary(QWidget* parent, const QString& title, const QString& summary,
                     const QString& failures) override;
};

}  // namespace tavrin
