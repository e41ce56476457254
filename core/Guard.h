#pragma once
// The one place where a failure that would escape into Qt's event delivery is stopped:
// the user is told, and the program keeps running with its data.

#include <QApplication>
#include <exception>
#include <utility>

namespace Guard {

// Tells the user about a failure that reached an event or menu handler.
void report(const std::exception& failure);
void reportUnknown();

// Runs an event or menu handler; a failure it throws is reported, not passed to Qt.
// Returns false when the handler failed.
template <class F>
bool guarded(F&& handler) {
    try {
        std::forward<F>(handler)();
        return true;
    } catch (const std::exception& e) {
        report(e);
    } catch (...) {
        reportUnknown();
    }
    return false;
}

}  // namespace Guard

// The application object of the real program: every event Qt delivers goes through the
// guard as a last line, for handlers not wrapped one by one.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};
