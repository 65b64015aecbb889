#include "gui/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tavrin {

namespace {
constexpr int kWaitMs = 2000;
}

SingleInstance::SingleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent),
      lock_(QDir(folder).filePath(name + QStringLiteral(".lock"))),
      socketPath_(QDir(folder).filePath(name + QStringLiteral(".socket"))) {
    // A lock whose process is gone is taken over at once, whatever its age.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::RuntimeFolder() {
    // Qt falls back to a folder of its own (with a warning) when the variable is
    // unset; the temporary folder is what the lock has always used then.
    QString runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                          ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                          : QString();
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

bool SingleInstance::Claim(const QString& folder) {
    if (!lock_.tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        // The first copy may still be starting; then it simply is not told.
        if (socket.waitForConnected(kWaitMs)) {
            socket.write(folder.toUtf8() + '\n');
            socket.waitForBytesWritten(kWaitMs);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(kWaitMs);
        }
        return false;
    }
    // Holding the lock, any socket file left here belongs to a copy that crashed.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Read);
    server_->listen(socketPath_);
    return true;
}

void SingleInstance::Read() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto take = [this, socket] {
            if (!socket->canReadLine()) return;
            emit HandedOver(QString::fromUtf8(socket->readLine()).chopped(1));
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        take();
    }
}

}  // namespace tavrin
