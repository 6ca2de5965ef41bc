// The floor under the gallery's CPU figure: a plain widget of the talk button's size, opaque,
// filled with a new colour from a timer at the display's rate, and nothing else. What it costs
// is Qt's and the window system's share of any widget animated at that rate.

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace {

class BareWidget : public QWidget {
public:
    BareWidget()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(300, 300);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv(m_frame++ % 360, 200, 230));
    }

private:
    int m_frame = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto* bare = new BareWidget;
    bare->setParent(&window);
    bare->move(20, 20);
    window.resize(340, 340);
    window.show();
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, bare, qOverload<>(&QWidget::update));
    const qreal hz = window.screen() && window.screen()->refreshRate() >= 1 ? window.screen()->refreshRate() : 60;
    frames.start(std::max(1, int(std::lround(1000 / hz))));
    return app.exec();
}
