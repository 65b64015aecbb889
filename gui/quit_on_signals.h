#pragma once

#include <QObject>

class QSocketNotifier;

namespace tavrin {

// Turns the polite ends of a program on Linux (SIGTERM at a logout or a
// shutdown, SIGINT from Ctrl+C in the terminal that started it, SIGHUP when
// that terminal closes) into the end that Exit gives: every event loop returns,
// so a dialog copying songs is destroyed, its copy under way stops and leaves
// no temporary file behind, and the lock and socket of the single instance go.
// A second signal while the first is handled ends the program at once, as
// without this. One at a time; Windows ends a window program by messages Qt
// already handles, so there it does nothing.
class QuitOnSignals : public QObject {
  public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tavrin
