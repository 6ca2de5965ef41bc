#pragma once
// A bundle of its own in a temporary directory: share/parvox-lead with a fake `node` that records
// each launch (arguments, working directory, environment) and then runs a tiny HTTP server with
// the real node, so supervision is tested against a real process and real HTTP.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ParvoxTest {

class FakeBundle {
public:
    enum class Node { serving, exiting, absent };

    explicit FakeBundle(Node node = Node::serving, QJsonObject info = {});

    QString root() const { return m_dir.path(); }
    QString resources() const { return m_dir.path() + QStringLiteral("/share/parvox-lead"); }
    // Copies an executable into bin/ so that it finds this bundle as its own.
    QString install(const QString& executable) const;

    // One entry per launch, each the lines the fake wrote: "arg:<a>", "cwd:<dir>", "env:<K>=<V>".
    QList<QStringList> launches() const;
    int terminations() const; // SIGTERMs the fake server received

    static quint16 freePort();

private:
    QTemporaryDir m_dir;
};

} // namespace ParvoxTest
