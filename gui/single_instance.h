#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace tavrin {

// One running copy of the program per user. The first start holds a lock and
// listens on a local socket beside it; a later start finds the lock taken, tells
// the first one (with a folder to open, or none) and ends.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // folder holds the lock file and the socket; name is the stem of both.
    SingleInstance(const QString& folder, const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True for the first start, which then listens for later ones. False when
    // another copy runs; that copy has been told, with folder (may be empty).
    bool Claim(const QString& folder);

    // The user's runtime folder (XDG_RUNTIME_DIR), else the temporary folder.
    static QString RuntimeFolder();

  signals:
    // A later start asked for the window; folder is empty when it named none.
    void HandedOver(const QString& folder);

  private:
    void Read();

    QLockFile lock_;
    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tavrin
