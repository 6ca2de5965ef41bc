/*
 * Offers two segments with a filled capsule that slides under the selected one. The value lives
 * with the caller, behind get and set. A click runs choose(), which calls set and then refresh();
 * that reads the value back and starts the spring, whose changes go through applyPosition() to the
 * label colours and a repaint. Position 0 is the hold segment, 1 the locked one. After the value
 * changes elsewhere, refresh() has to be called for the picker to follow.
 */
#include "ParvoxKit/Widgets/ModePicker.h"

#include "ModePickerSegment.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "widgets/drawing/ContinuousShape.h"
#include "widgets/motion/PressStyle.h"
#include "widgets/motion/SpringAnimation.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ParvoxKit {

namespace {
constexpr int padding = 4;
constexpr int segmentSpacing = 4;

// p is not clamped, so a position past an end extrapolates: from x 4 to x 104, 1.05 gives 109.
QRectF lerp(const QRectF& a, const QRectF& b, double p)
{
    return QRectF(a.x() + (b.x() - a.x()) * p, a.y() + (b.y() - a.y()) * p, a.width() + (b.width() - a.width()) * p,
                  a.height() + (b.height() - a.height()) * p);
}
} // namespace

// Filled by position in the constructor, so the order of the members matters. The segments and the
// spring have the picker as parent.
class ModePickerPrivate {
public:
    std::function<bool()> get;
    std::function<void(bool)> set;
    ModePickerSegment* holdSegment;
    ModePickerSegment* lockedSegment;
    SpringAnimation* capsule;
};

ModePicker::ModePicker(std::function<bool()> get, std::function<void(bool)> set, QWidget* parent)
    : QWidget(parent),
      d(new ModePickerPrivate{
          std::move(get), std::move(set),
          new ModePickerSegment(QStringLiteral("Maintenir"), QStringLiteral("hand.tap.fill"), this),
          new ModePickerSegment(QStringLiteral("Verrouillé"), QStringLiteral("lock.fill"), this),
          new SpringAnimation(Theme::press(), 0, this)})
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(segmentSpacing);
    row->addWidget(d->holdSegment, 0, Qt::AlignVCenter);
    row->addWidget(d->lockedSegment, 0, Qt::AlignVCenter);

    connect(d->holdSegment, &QAbstractButton::clicked, this, [this] { choose(false); });
    connect(d->lockedSegment, &QAbstractButton::clicked, this, [this] { choose(true); });
    connect(d->capsule, &SpringAnimation::valueChanged, this, &ModePicker::applyPosition);
    // The capsule follows the pressed segment's press style.
    for (ModePickerSegment* segment : {d->holdSegment, d->lockedSegment})
        connect(segment->pressStyle()->animation(), &SpringAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    // The first position is set directly, without a slide, and the labels get their colours before
    // the first paint.
    const bool on = locked();
    d->holdSegment->setChecked(!on);
    d->lockedSegment->setChecked(on);
    d->capsule->setValue(on ? 1 : 0);
    applyPosition(d->capsule->value());
}

ModePicker::~ModePicker() = default;

// Asks the caller each time and keeps no copy; without a getter the answer is false.
bool ModePicker::locked() const
{
    return d->get && d->get();
}

QAbstractButton* ModePicker::holdSegment() const
{
    return d->holdSegment;
}

QAbstractButton* ModePicker::lockedSegment() const
{
    return d->lockedSegment;
}

double ModePicker::capsulePosition() const
{
    return d->capsule->value();
}

void ModePicker::choose(bool value)
{
    if (d->set)
        d->set(value); // also when it is already the value: the caller sees every tap
    // The value is read back, so if the setter turned the change down, the selection stays where
    // it was and the signal carries the actual value.
    refresh();
    emit lockedChanged(locked());
}

void ModePicker::refresh()
{
    const bool on = locked();
    d->holdSegment->setChecked(!on);
    d->lockedSegment->setChecked(on);
    d->capsule->animateTo(on ? 1 : 0);
    applyPosition(d->capsule->value());
}

// The two selections are colour weights that add up to 1, so a position outside 0 to 1 is clamped
// here, while paintEvent() uses it as it is.
void ModePicker::applyPosition(double position)
{
    const double p = std::clamp(position, 0.0, 1.0);
    d->holdSegment->setSelection(1 - p);
    d->lockedSegment->setSelection(p);
    update();
}

void ModePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::surface().resolve(this));
    painter.drawPath(ContinuousShape::capsule(bounds));

    // The filled capsule slides between the segments and presses with the one it lies under.
    const double p = d->capsule->value();
    const QRectF capsule = lerp(QRectF(d->holdSegment->geometry()), QRectF(d->lockedSegment->geometry()), p);
    // Blends the two press styles by position: at 0.25, scales of 0.96 and 1 give 0.97.
    const double w = std::clamp(p, 0.0, 1.0);
    const double scale = d->holdSegment->pressStyle()->scale() * (1 - w) + d->lockedSegment->pressStyle()->scale() * w;
    const double opacity = d->holdSegment->pressStyle()->opacity() * (1 - w) + d->lockedSegment->pressStyle()->opacity() * w;
    // The press transform must not reach the outer border drawn afterwards. Child widgets paint
    // after their parent, so the labels land on top of the capsule.
    painter.save();
    PressStyle::apply(painter, capsule, scale, opacity);
    painter.setBrush(Theme::ink().resolve(this));
    painter.drawPath(ContinuousShape::capsule(capsule));
    painter.restore();

    painter.setPen(QPen(Theme::border().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ContinuousShape::insetCapsule(bounds, 1));
}

} // namespace ParvoxKit
