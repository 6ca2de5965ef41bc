#pragma once
// A strict pull reader over JSON text (RFC 8259) for the control API's answers. It decodes straight
// into records without building a document, which keeps large device lists cheap. Any syntax error
// throws DecodeError.

#include "Records.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace ParvoxLead {

class JsonReader {
public:
    explicit JsonReader(const QByteArray& text);

    enum class Kind { object, array, string, number, boolean, null };
    Kind peek();                 // the kind of the next value
    QString readString();
    bool readBool();
    void readNull();
    void skipValue();            // any value, checked for syntax
    // Reads an object, calling member(key) with the reader placed on each member's value; member
    // must consume that value.
    void readObject(const std::function<void(QByteArrayView key)>& member);
    void readArray(const std::function<void()>& element);
    void expectEnd();            // nothing but white space may follow

    [[noreturn]] void fail(const QString& what) const;

private:
    void skipSpace();
    char next();
    void expect(char c);
    void skipNumber();
    void skipLiteral(const char* word);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    int m_depth = 0; // objects and arrays open around the reader
};

} // namespace ParvoxLead
