#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zolvar"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zolvar"));
    window.show();
    return QApplication::exec();
}
