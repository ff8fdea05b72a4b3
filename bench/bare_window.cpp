// The least a Qt Widgets program does to put a window of the scan window's
// size on the screen: the floor that start-up times are compared with.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(argc > 1 ? argv[1] : "korvi-bare-window"));
    window.resize(960, 620);
    window.show();
    return QApplication::exec();
}
