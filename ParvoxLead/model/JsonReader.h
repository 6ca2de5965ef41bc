#pragma once
// A strict pull reader over JSON text (RFC 8259). It decodes straight into records without
// building a document, which keeps a list of thousands cheap. Its reads of a member's value follow
// the kit's JsonFields.h rules; any error throws the kit's DecodingError in the caller's words.
// The home base's control records use it; the kit reads its own through QJsonDocument.

#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/JsonFields.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>
#include <functional>
#include <optional>

namespace ParvoxLead {

using ParvoxKit::JsonKind;
using ParvoxKit::JsonWording;

class JsonReader {
public:
    // Both must outlive the reader.
    JsonReader(const QByteArray& text, const JsonWording& wording);

    JsonKind peek()              // the kind of the next value, never missing
    {
        switch (next()) {
        case '{': return JsonKind::object;
        case '[': return JsonKind::array;
        case '"': return JsonKind::string;
        case 't':
        case 'f': return JsonKind::boolean;
        case 'n': return JsonKind::null;
        default: return JsonKind::number;
        }
    }
    QString readString();
    bool readBool();
    void readNull();
    void skipValue();            // any value, checked for syntax
    // Reads an object, calling member(key) with the reader placed on each member's value; member
    // must consume that value.
    void readObject(const std::function<void(QByteArrayView key)>& member);
    void readArray(const std::function<void()>& element);
    void expectEnd();            // nothing but white space may follow

    // A member's value by the rules for its key (JsonFields.h). A required key the whole object
    // went without is for the caller to refuse, with JsonFields::requireFound.
    QString requiredString(QLatin1String key)
    {
        ParvoxKit::JsonFields::require(peek(), JsonKind::string, key, m_wording);
        return readString();
    }
    bool requiredBool(QLatin1String key)
    {
        ParvoxKit::JsonFields::require(peek(), JsonKind::boolean, key, m_wording);
        return readBool();
    }
    std::optional<QString> optionalString(QLatin1String key)
    {
        if (!ParvoxKit::JsonFields::present(peek(), JsonKind::string, key, m_wording)) {
            readNull(); // the member is there, so absent can only be null
            return std::nullopt;
        }
        return readString();
    }

private:
    // Inline, as peek: they run for every value.
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    char next()
    {
        skipSpace();
        if (m_p == m_end) [[unlikely]]
            failIncomplete();
        return *m_p;
    }

    [[noreturn]] void fail(const QString& reason) const;
    [[noreturn]] void failIncomplete() const;
    void expect(char c);
    void skipNumber();
    void skipLiteral(const char* word);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    const JsonWording& m_wording;
    int m_depth = 0; // objects and arrays open around the reader
};

} // namespace ParvoxLead
