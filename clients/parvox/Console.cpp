/*
 * Carries the client's text and JSON to the standard streams as UTF-8 lines, and reads standard
 * input whole. out, outJson and err all end in write, which adds the newline and flushes.
 */
#include "Console.h"

#include "ParvoxKit/Core/DisplayText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace ParvoxCli::Console {

namespace {

void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void out(const QString& text)
{
    write(stdout, text);
}

void outJson(const QJsonValue& value)
{
    QJsonDocument document;
    // Anything but an array is written as an object, so a bare string or number would come out as
    // {}.
    if (value.isArray())
        document.setArray(value.toArray());
    else
        document.setObject(value.toObject());
    // Such characters can only stand inside strings, where \u escapes mean the same; bidirectional
    // controls too, which would reorder the line on a terminal.
    QString text = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() <= 0x9f) || ParvoxKit::isBidiControl(c.unicode()))
            safe += QStringLiteral("\\u%1").arg(unsigned(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            safe += c;
    }
    write(stdout, safe);
}

void err(const QString& text)
{
    write(stderr, text);
}

void result(bool asJson, const QJsonValue& json, const QString& text)
{
    if (asJson)
        outJson(json);
    else
        out(text);
}

QString readStandardInput()
{
    QFile input;
    // A failed open gives the same empty string as empty input, so callers cannot tell them apart.
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(input.readAll());
}

} // namespace ParvoxCli::Console
