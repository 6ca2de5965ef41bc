// The floor under the app's memory with its window open: a Qt tray icon with a menu and one
// window of the main window's size holding a few plain widgets (a heading, a list of five rows,
// a button), shown, and nothing else. What it holds is Qt's and the window system's share of any
// tray app with a window.

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QPixmap dot(22, 22);
    dot.fill(Qt::transparent);
    {
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::darkGreen);
        painter.drawEllipse(3, 3, 16, 16);
    }
    QSystemTrayIcon tray{QIcon(dot)};
    QMenu menu;
    menu.addAction(QStringLiteral("Ouvrir"));
    menu.addAction(QStringLiteral("Quitter"), &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();

    QWidget window;
    window.resize(420, 640);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Appareils")));
    auto* list = new QListWidget;
    for (int i = 1; i <= 5; ++i)
        list->addItem(QStringLiteral("Appareil %1 · vu il y a %1 min").arg(i));
    layout->addWidget(list);
    layout->addWidget(new QPushButton(QStringLiteral("Appairer un appareil")));
    window.show();
    return app.exec();
}
