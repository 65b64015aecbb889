// A call that touches the iPod, made for a window object: its result reaches
// the object on the window's thread, and the window never waits for it.

#include <QApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>

#include "gui/window_call.h"

using namespace tavrin;

class WindowCallTest : public QObject {
    Q_OBJECT
  private slots:
    void deliversOnTheWindowThread() {
        QObject owner;
        WindowCall call;
        int got = 0;
        Qt::HANDLE deliveredOn = nullptr;
        call.Start(
            &owner, [](std::stop_token, CallPulse&) { return 42; },
            [&](int value) {
                got = value;
                deliveredOn = QThread::currentThreadId();
            });
        QTRY_COMPARE(got, 42);
        QCOMPARE(deliveredOn, QThread::currentThreadId());
    }

    // A read that hangs: a newer call, Drop and the owner's end each return at
    // once, the thread is counted as left behind until it returns, and what it
    // gives then reaches nobody.
    void neverWaitsForAHangingCall() {
        for (int way = 0; way < 3; ++way) {
            auto release = std::make_shared<std::latch>(1);
            auto owner = std::make_unique<QObject>();
            auto call = std::make_unique<WindowCall>();
            std::atomic<int> delivered{0};
            call->Start(
                owner.get(),
                [release](std::stop_token, CallPulse&) {
                    release->wait();
                    return 1;
                },
                [&](int) { ++delivered; });
            const auto before = std::chrono::steady_clock::now();
            if (way == 0) {
                call->Start(
                    owner.get(), [](std::stop_token, CallPulse&) { return 2; },
                    [&](int value) { delivered += value * 10; });
            } else if (way == 1) {
                call->Drop();
            } else {
                call.reset();
                owner.reset();
            }
            QVERIFY(std::chrono::steady_clock::now() - before < std::chrono::milliseconds(500));
            QVERIFY(ThreadsLeftBehind());
            release->count_down();
            QTRY_VERIFY(!ThreadsLeftBehind());
            QTest::qWait(50);  // a hand-over, were one wrongly queued, would run here
            QCOMPARE(delivered.load(), way == 0 ? 20 : 0);
        }
    }
};

QTEST_MAIN(WindowCallTest)
#include "window_call_test.moc"
