#pragma once
// The talk button as one accessible element: a button named by its accessibility text whose
// press action is the button's default action.

#include <QAccessibleWidget>

namespace ParvoxKit {

class TalkButton;

class TalkButtonAccessible : public QAccessibleWidget {
public:
    explicit TalkButtonAccessible(TalkButton* button);

    static QAccessibleInterface* factory(const QString& className, QObject* object);

    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    TalkButton* button() const;
};

} // namespace ParvoxKit
