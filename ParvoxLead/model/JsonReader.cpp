/*
 * Walks a byte buffer with a single cursor, m_p, that moves forward only, and turns JSON text into
 * strings, booleans and callbacks as it goes. Objects and arrays hand control to the caller's
 * function for each value, and that function calls back into the same reader, so nested data is
 * handled by recursion. Each callback must therefore leave the cursor just past the value it was
 * given, because the container then looks for a comma or a closing bracket there. Any syntax error
 * throws and ends the read. After the top-level value, expectEnd is what refuses trailing text.
 */
#include "JsonReader.h"

#include <cstring>

namespace ParvoxLead {

using ParvoxKit::DecodingError;

namespace {

// Each level of nesting is a level of recursion: without a bound a hostile answer overflows the
// stack. QJsonDocument stops at the same depth.
constexpr int maxDepth = 1024;

// Counts one open container for the length of a scope. Because the destructor does the decrement,
// early returns and exceptions from a callback restore the depth too.
struct Nesting {
    int& depth;
    explicit Nesting(int& counter) : depth(++counter) {}
    ~Nesting() { --depth; }
};

} // namespace

JsonReader::JsonReader(const QByteArray& text, const JsonWording& wording)
    : m_begin(text.constData())
    , m_p(text.constData())
    , m_end(text.constData() + text.size())
    , m_wording(wording)
{
}

void JsonReader::fail(const QString& reason) const
{
    // The position given to the wording is a byte offset into the UTF-8 text, not a character
    // count.
    throw DecodingError(m_wording.syntax(reason, m_p - m_begin));
}

void JsonReader::failIncomplete() const
{
    fail(QStringLiteral("JSON incomplet"));
}

void JsonReader::expect(char c)
{
    if (next() != c)
        fail(QStringLiteral("JSON invalide, « %1 » attendu").arg(QLatin1Char(c)));
    ++m_p;
}

void JsonReader::skipLiteral(const char* word)
{
    const size_t n = std::strlen(word);
    // The length is compared first so that memcmp cannot read past the end of a text cut short,
    // such as "tr".
    if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
        fail(QStringLiteral("JSON invalide"));
    m_p += n;
}

bool JsonReader::readBool()
{
    if (next() == 't') {
        skipLiteral("true");
        return true;
    }
    skipLiteral("false");
    return false;
}

void JsonReader::readNull()
{
    // Called only to move past white space, since skipLiteral compares from the cursor as it
    // stands.
    next();
    skipLiteral("null");
}

void JsonReader::skipNumber()
{
    next();
    const char* start = m_p;
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    auto digits = [&] {
        const char* d = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p - d;
    };
    const char* intStart = m_p;
    const auto intDigits = digits();
    // A leading zero must stand alone: "0" and "-0" pass, "01" and a bare "-" do not.
    if (intDigits == 0 || (intDigits > 1 && *intStart == '0'))
        fail(QStringLiteral("nombre invalide"));
    if (m_p < m_end && *m_p == '.') {
        ++m_p;
        if (digits() == 0)
            fail(QStringLiteral("nombre invalide"));
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        if (digits() == 0)
            fail(QStringLiteral("nombre invalide"));
    }
    if (m_p == start)
        fail(QStringLiteral("JSON invalide"));
}

QString JsonReader::readString()
{
    expect('"');
    const char* start = m_p;
    // Fast path: no escapes, plain UTF-8 up to the closing quote.
    while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
        // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be
        // negative and be taken for control characters.
        if (static_cast<unsigned char>(*m_p) < 0x20)
            fail(QStringLiteral("caractère de contrôle dans un texte"));
        ++m_p;
    }
    if (m_p == m_end)
        fail(QStringLiteral("texte non terminé"));
    if (*m_p == '"') {
        QString out = QString::fromUtf8(start, m_p - start);
        ++m_p;
        return out;
    }
    // Escapes are taken as UTF-16 code units, so a lone surrogate stays what it was sent as.
    QString out;
    // Start of the unescaped bytes not yet copied. The slow path resumes where the fast one
    // stopped, so for abc\n the run is "abc" when the backslash is met. Runs are cut only at ASCII
    // bytes, which never occur inside a multi-byte UTF-8 character.
    const char* run = start;
    auto hex4 = [&]() -> char16_t {
        if (m_end - m_p < 4)
            fail(QStringLiteral("échappement invalide"));
        char16_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 0xe, 0xe9.
            v <<= 4;
            if (c >= '0' && c <= '9') v |= char16_t(c - '0');
            else if (c >= 'a' && c <= 'f') v |= char16_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= char16_t(c - 'A' + 10);
            else fail(QStringLiteral("échappement invalide"));
        }
        return v;
    };
    while (true) {
        if (m_p == m_end)
            fail(QStringLiteral("texte non terminé"));
        const char c = *m_p;
        if (c == '"') {
            out += QString::fromUtf8(run, m_p - run);
            ++m_p;
            break;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            fail(QStringLiteral("caractère de contrôle dans un texte"));
        if (c != '\\') {
            ++m_p;
            continue;
        }
        out += QString::fromUtf8(run, m_p - run);
        ++m_p;
        if (m_p == m_end)
            fail(QStringLiteral("échappement invalide"));
        switch (const char e = *m_p++) {
        case '"': case '\\': case '/': out += QLatin1Char(e); break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': out += QChar(hex4()); break;
        default: fail(QStringLiteral("échappement invalide"));
        }
        run = m_p;
    }
    return out;
}

void JsonReader::readObject(const std::function<void(QByteArrayView)>& member)
{
    expect('{');
    const Nesting nesting(m_depth);
    // The container just opened is already counted, so 1024 levels are accepted and the 1025th is
    // refused.
    if (m_depth > maxDepth)
        fail(QStringLiteral("JSON trop imbriqué"));
    if (next() == '}') {
        ++m_p;
        return;
    }
    while (true) {
        if (next() != '"')
            fail(QStringLiteral("clé attendue"));
        // Keys of the records are plain ASCII; an escaped key is read in full and compared as text.
        const char* keyStart = m_p + 1;
        // The scan uses its own pointer because readString expects the cursor still on the opening
        // quote. An unterminated key also goes that way and fails there.
        const char* q = keyStart;
        while (q < m_end && *q != '"' && *q != '\\')
            ++q;
        // Declared outside the branch so that the bytes behind key live until member returns; a
        // callback that keeps the key longer must copy it.
        QByteArray escapedKey;
        QByteArrayView key;
        if (q < m_end && *q == '"') {
            key = QByteArrayView(keyStart, q - keyStart);
            m_p = q + 1;
        } else {
            escapedKey = readString().toUtf8();
            key = escapedKey;
        }
        expect(':');
        member(key);
        const char c = next();
        ++m_p;
        if (c == '}')
            return;
        // After a comma the loop demands another quoted key, so {"a":1,} is refused.
        if (c != ',')
            fail(QStringLiteral("« , » ou « } » attendu"));
    }
}

void JsonReader::readArray(const std::function<void()>& element)
{
    expect('[');
    const Nesting nesting(m_depth);
    if (m_depth > maxDepth)
        fail(QStringLiteral("JSON trop imbriqué"));
    if (next() == ']') {
        ++m_p;
        return;
    }
    while (true) {
        element();
        const char c = next();
        ++m_p;
        if (c == ']')
            return;
        if (c != ',')
            fail(QStringLiteral("« , » ou « ] » attendu"));
    }
}

void JsonReader::skipValue()
{
    // The kind comes from the first character alone, and anything unrecognised counts as a number,
    // so stray text, or the "]" in [1,], is refused by skipNumber. Nested containers recurse
    // through readObject and readArray, which keeps them under the depth bound.
    switch (peek()) {
    case JsonKind::object: readObject([this](QByteArrayView) { skipValue(); }); break;
    case JsonKind::array: readArray([this] { skipValue(); }); break;
    case JsonKind::string: readString(); break;
    case JsonKind::boolean: readBool(); break;
    case JsonKind::null: readNull(); break;
    case JsonKind::number: skipNumber(); break;
    case JsonKind::missing: break; // peek never says so
    }
}

void JsonReader::expectEnd()
{
    skipSpace();
    if (m_p != m_end)
        fail(QStringLiteral("données après le JSON"));
}

} // namespace ParvoxLead
