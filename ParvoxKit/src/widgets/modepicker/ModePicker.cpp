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

QRectF lerp(const QRectF& a, const QRectF& b, double p)
{
    return QRectF(a.x() + (b.x() - a.x()) * p, a.y() + (b.y() - a.y()) * p, a.width() + (b.width() - a.width()) * p,
                  a.height() + (b.height() - a.height()) * p);
}
} // namespace

ModePicker::ModePicker(std::function<bool()> get, std::function<void(bool)> set, QWidget* parent)
    : QWidget(parent), m_get(std::move(get)), m_set(std::move(set)),
      m_hold(new ModePickerSegment(QStringLiteral("Maintenir"), QStringLiteral("hand.tap.fill"), this)),
      m_locked(new ModePickerSegment(QStringLiteral("Verrouillé"), QStringLiteral("lock.fill"), this)),
      m_capsule(new SpringAnimation(Theme::press(), 0, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(segmentSpacing);
    row->addWidget(m_hold, 0, Qt::AlignVCenter);
    row->addWidget(m_locked, 0, Qt::AlignVCenter);

    connect(m_hold, &QAbstractButton::clicked, this, [this] { choose(false); });
    connect(m_locked, &QAbstractButton::clicked, this, [this] { choose(true); });
    connect(m_capsule, &SpringAnimation::valueChanged, this, &ModePicker::applyPosition);
    // The capsule follows the pressed segment's press style.
    for (ModePickerSegment* segment : {m_hold, m_locked})
        connect(segment->pressStyle()->animation(), &SpringAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    const bool on = locked();
    m_hold->setChecked(!on);
    m_locked->setChecked(on);
    m_capsule->setValue(on ? 1 : 0);
    applyPosition(m_capsule->value());
}

bool ModePicker::locked() const
{
    return m_get && m_get();
}

QAbstractButton* ModePicker::holdSegment() const
{
    return m_hold;
}

QAbstractButton* ModePicker::lockedSegment() const
{
    return m_locked;
}

double ModePicker::capsulePosition() const
{
    return m_capsule->value();
}

void ModePicker::choose(bool value)
{
    if (m_set)
        m_set(value); // also when it is already the value: the caller sees every tap
    refresh();
    emit lockedChanged(locked());
}

void ModePicker::refresh()
{
    const bool on = locked();
    m_hold->setChecked(!on);
    m_locked->setChecked(on);
    m_capsule->animateTo(on ? 1 : 0);
    applyPosition(m_capsule->value());
}

void ModePicker::applyPosition(double position)
{
    const double p = std::clamp(position, 0.0, 1.0);
    m_hold->setSelection(1 - p);
    m_locked->setSelection(p);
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
    const double p = m_capsule->value();
    const QRectF capsule = lerp(QRectF(m_hold->geometry()), QRectF(m_locked->geometry()), p);
    const double w = std::clamp(p, 0.0, 1.0);
    const double scale = m_hold->pressStyle()->scale() * (1 - w) + m_locked->pressStyle()->scale() * w;
    const double opacity = m_hold->pressStyle()->opacity() * (1 - w) + m_locked->pressStyle()->opacity() * w;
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
