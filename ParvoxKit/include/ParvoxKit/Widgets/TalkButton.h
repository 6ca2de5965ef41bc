#pragma once
// The circular push-to-talk control. It draws the conversation's phase as a living disc (a
// breathing core with a turning colour sweep, a glow, rings that follow the microphone level,
// a lock ring, a spinner) and turns touches into start and stop, in hold-to-talk mode or in
// locked mode (tap to start, tap again to send). The application owns the phase.

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"
#include "ParvoxKit/Widgets/Theme.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace ParvoxKit {

class TalkButtonPrivate;

class PARVOXKITWIDGETS_EXPORT TalkButton : public QWidget {
    Q_OBJECT
public:
    enum class Phase { idle, recording, leadSpeaking, busy };
    Q_ENUM(Phase)

    // Seconds since 1 January 2001 00:00 UTC, the drawing's time base.
    using Clock = std::function<double()>;

    TalkButton(Phase phase, bool locked, std::function<double()> level, double coreRatio, std::function<void()> start,
               std::function<void()> stop, QWidget* parent = nullptr);
    ~TalkButton() override;

    Phase phase() const;
    bool locked() const;
    double coreRatio() const;
    void setPhase(Phase phase);
    void setLocked(bool locked);
    void setCoreRatio(double coreRatio);
    void setLevel(std::function<double()> level);
    void setStart(std::function<void()> start);
    void setStop(std::function<void()> stop);

    // True while a finger (or the mouse) is down in hold mode.
    bool isPressed() const;

    // The accessibility label, naming the agent while it speaks.
    QString accessibilityText() const;
    // The agent's name, as the host keeps it (Pairing::agentName); "Agent" until set.
    void setAgentName(const QString& agentName);
    QString agentName() const;
    // The accessibility default action: stop while recording, else start, in either mode.
    void accessibilityPress();

    // Reduce motion: the frame clock stops and the drawing changes only with its inputs. Follows
    // the desktop's setting until set here. The idle breath rests the same way while the window
    // is not the active one; the phases that show progress move whenever they are on screen.
    bool reduceMotion() const;
    void setReduceMotion(bool reduceMotion);

    // The plain colour the button sits on, when it sits on one: the button then fills its whole
    // rectangle itself, so the widgets behind it are not repainted at every frame. None (the
    // default): drawn over whatever is behind it.
    const std::optional<DynamicColor>& backdrop() const;
    void setBackdrop(std::optional<DynamicColor> backdrop);

    void setClock(Clock clock);
    static double referenceTime(); // now, in seconds since 1 January 2001
    // The time the next frame draws: the clock's, or the moment motion stopped.
    double frameTime() const;
    // Whether frames are being scheduled: motion allowed, and the window shown and exposed.
    bool isAnimating() const;
    // Between two frames while animating: the phase's motion needs, at most the screen's rate.
    int frameIntervalMs() const;

    // lev: the level clamped to 0…1, a value that is not a number counting as 0.
    static double clampLevel(double level);
    // breath: 1 + 0.03·sin(2t) in idle, exactly 1 in the other phases.
    static double breath(Phase phase, double t);

    // Draws one frame into bounds (a side × side square centred in it) at time t.
    void paintFrame(QPainter& painter, const QRectF& bounds, double t);
    // Draws with gradients and strokes only, as under a scaling painter (a reference for the
    // pixel path, which is the usual one).
    void setVectorOnly(bool vectorOnly);

    QSize sizeHint() const override { return {220, 220}; }
    QSize minimumSizeHint() const override { return {48, 48}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

signals:
    void phaseChanged(ParvoxKit::TalkButton::Phase phase);
    void lockedChanged(bool locked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString symbolName() const;
    QColor symbolColor() const;

    bool insideHitArea(const QPointF& position) const;
    bool beginTouch(const QPointF& position);
    void endTouch(const QPointF& position);
    void cancelTouch();
    void setPressed(bool pressed);
    bool touchEvent(QEvent* event);

    bool movesWithClock() const;
    void updateFrameClock();
    void watchWindow();

    static void installAccessibility();
    void notifyAccessibleName();

    void paintSymbol(QPainter& painter, const QPointF& center, qreal fontSize, const QString& name, const QColor& color,
                     double opacity, double scale, double t);

    std::unique_ptr<TalkButtonPrivate> d;
};

} // namespace ParvoxKit
