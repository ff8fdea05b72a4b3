// The least a Qt Widgets program does to put a window of the scan window's
// size on the screen: the floor that start-up times are compared with. With
// --with-text it also shows one line of text, which is what makes a program
// read the machine's font configuration before its window can be laid out.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const bool withText = argc > 2 && std::strcmp(argv[2], "--with-text") == 0;
    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(argc > 1 ? argv[1] : "korvi-bare-window"));
    window.resize(960, 620);
    if (withText)
        (new QVBoxLayout(&window))->addWidget(new QLabel("Scanners"));
    window.show();
    return QApplication::exec();
}
