#include "records/RecordLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <cstring>
#include <optional>

namespace lumora {

namespace {

// A text of a record as an export may show it: control characters (C0, DEL, C1) and line or paragraph
// separators become spaces, and bidirectional embeddings, overrides and isolates go, as they could turn the
// text around them in a viewer.
QString cleanedText(const QString& text)
{
    // Most texts have nothing to clean: shared as they are rather than copied. Control characters are C0, DEL
    // and C1, and nothing else.
    const auto cleaned = [](char16_t u) {
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
               (u >= 0x2066 && u <= 0x2069);
    };
    const QChar* c = text.constData();
    const qsizetype size = text.size();
    bool clean = size == 0 || (!c[0].isSpace() && !c[size - 1].isSpace());
    for (qsizetype i = 0; clean && i < size; ++i) {
        const char16_t u = c[i].unicode();
        if (u > 0x20 && u < 0x7F)
            continue; // printable ASCII, the most of any text
        clean = !cleaned(u) && (u == u' ' ? !c[i + 1].isSpace() : u >= 0x80 && !QChar::isSpace(u));
    }
    if (clean)
        return text;
    QString kept;
    kept.reserve(text.size());
    for (const QChar one : text) {
        const char16_t u = one.unicode();
        const bool turning = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (turning)
            continue;
        kept += cleaned(u) ? QLatin1Char(' ') : one;
    }
    return kept.simplified();
}

RecordLine::Type typeOf(QStringView type)
{
    if (type.isEmpty())
        return RecordLine::Type::None;
    if (type == u"sentence")
        return RecordLine::Type::Sentence;
    if (type == u"shown")
        return RecordLine::Type::Shown;
    if (type == u"skipped")
        return RecordLine::Type::Skipped;
    if (type == u"correction")
        return RecordLine::Type::Correction;
    if (type == u"retract")
        return RecordLine::Type::Retract;
    if (type == u"run")
        return RecordLine::Type::Run;
    if (type == u"end")
        return RecordLine::Type::End;
    return RecordLine::Type::Other;
}

// The keys a record's line has, and the field each fills.
enum class Key {
    Other,
    Type,
    N,
    At,
    Started,
    SpeechEnd,
    Heard,
    Corrected,
    Language,
    Text,
    Why,
    Speaks,
    Mode,
    Models,
    File,
    Languages,
    Typed,
    Rehearsal
};

Key keyOf(QByteArrayView key)
{
    struct Named {
        QByteArrayView name;
        Key key;
    };
    static constexpr Named keys[] = {{"type", Key::Type},
                                     {"n", Key::N},
                                     {"at", Key::At},
                                     {"started", Key::Started},
                                     {"speech_end", Key::SpeechEnd},
                                     {"heard", Key::Heard},
                                     {"corrected", Key::Corrected},
                                     {"language", Key::Language},
                                     {"text", Key::Text},
                                     {"why", Key::Why},
                                     {"speaks", Key::Speaks},
                                     {"mode", Key::Mode},
                                     {"models", Key::Models},
                                     {"file", Key::File},
                                     {"languages", Key::Languages},
                                     {"typed", Key::Typed},
                                     {"rehearsal", Key::Rehearsal}};
    for (const Named& named : keys)
        if (key.size() == named.name.size() && key == named.name)
            return named.key;
    return Key::Other;
}

// A value as it is typed in JSON, with what the fields need of it.
struct Value {
    enum class Kind { String, Integer, True, False, Null, StringArray } kind = Kind::Null;
    QString string;
    bool plain = false; // a string cleanedText() leaves as it is
    qint64 integer = 0;
    QStringList strings;
};

// Reads the plain JSON a record's writer makes and hands edits keep; gives up (false) on anything else, which
// QJsonDocument then reads with all its own allowances and errors.
class QuickReader {
public:
    QuickReader(QByteArrayView bytes, const NeededTexts& texts)
        : start(bytes.data()), at(bytes.data()), end(bytes.data() + bytes.size()), needed(texts)
    {
    }

    bool read(RecordLine* line)
    {
        *line = {};
        QString type;
        std::optional<QString> unread; // the language when a text not needed was read past
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                QByteArrayView key;
                if (!readKey(&key))
                    return false;
                skipSpace();
                if (!take(':'))
                    return false;
                skipSpace();
                const Key named = keyOf(key);
                if (at != end && *at == '"' && !isNeeded(named, line)) {
                    if (!skipString())
                        return false;
                    unread = line->language;
                } else {
                    Value value;
                    if (!readValue(&value))
                        return false;
                    store(named, std::move(value), line, &type);
                }
                skipSpace();
                if (take('}'))
                    break;
                if (!take(','))
                    return false;
                skipSpace();
            }
        }
        skipSpace();
        if (at != end)
            return false;
        line->type = typeOf(type);
        // A "language" again after a text read past may make it one that is needed: the line is read whole.
        if (unread && *unread != line->language)
            return QuickReader(QByteArrayView(start, end - start), {}).read(line);
        return true;
    }

private:
    // Whether the text of that key is needed, as far as the line has been read: a "text" before its line's
    // "language" is.
    bool isNeeded(Key key, const RecordLine* line) const
    {
        if (key == Key::Heard)
            return needed.heard;
        if (key != Key::Text || !needed.languages || !seenLanguage)
            return true;
        return needed.languages->contains(line->language);
    }

    // Reads past a string, its opening quote next, failing where readString would.
    bool skipString()
    {
        const char* first = at;
        const auto* quote = static_cast<const char*>(std::memchr(at + 1, '"', size_t(end - at - 1)));
        if (quote && !std::memchr(at + 1, '\\', size_t(quote - at - 1))) {
            at = quote + 1;
            return true;
        }
        at = first; // with escapes: read as a text is, for the same errors
        QString text;
        return readString(&text);
    }

    bool take(char c)
    {
        if (at == end || *at != c)
            return false;
        ++at;
        return true;
    }

    void skipSpace()
    {
        while (at != end && (*at == ' ' || *at == '\t'))
            ++at;
    }

    // A key without escapes, as the bytes it is.
    bool readKey(QByteArrayView* key)
    {
        if (!take('"'))
            return false;
        const char* first = at;
        while (at != end && *at != '"' && *at != '\\')
            ++at;
        if (at == end || *at != '"')
            return false;
        *key = QByteArrayView(first, at - first);
        ++at;
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A string, its opening quote next; lone surrogates written as escapes are kept, as QJsonDocument keeps them.
    // plain tells whether it has nothing cleanedText() would change (when that is plain to see).
    bool readString(QString* text, bool* plain = nullptr)
    {
        if (!take('"'))
            return false;
        const char* first = at;
        unsigned high = 0; // any byte of 0x80 or more
        bool escaped = false;
        bool unusual = false; // a control character or two spaces in a row
        char before = ' ';    // a space at the start is unusual too
        while (at != end && *at != '"') {
            if (*at == '\\') {
                escaped = true;
                if (++at == end)
                    return false;
            }
            // Beyond ASCII, only characters led by these bytes are cleaned or white space (C1 controls, no-break
            // and other spaces, separators, direction marks): the rest of a text is plain as it is.
            const uchar c = uchar(*at);
            high |= c;
            unusual = unusual || c < 0x20 || c == 0x7F || (c == ' ' && before == ' ') || c == 0xC2 ||
                      (c >= 0xE1 && c <= 0xE3);
            before = char(c);
            ++at;
        }
        if (at == end)
            return false;
        const bool ascii = high < 0x80;
        const QByteArrayView raw(first, at - first);
        if (plain)
            *plain = !escaped && !unusual && (raw.isEmpty() || raw.back() != ' ');
        ++at;
        if (!escaped) {
            // As QJsonDocument reads a string without escapes: a byte order mark at its start goes.
            *text = ascii ? QString::fromLatin1(raw) : QString::fromUtf8(raw);
            return true;
        }
        text->clear();
        text->reserve(raw.size());
        qsizetype unadded = 0; // where the bytes not yet added start
        for (qsizetype k = 0; k < raw.size(); ++k) {
            if (raw[k] != '\\')
                continue;
            text->append(ascii ? QString::fromLatin1(raw.sliced(unadded, k - unadded))
                               : decoded(raw.sliced(unadded, k - unadded)));
            const char c = raw[++k];
            switch (c) {
            case '"':
            case '\\':
            case '/':
                text->append(QLatin1Char(c));
                break;
            case 'b':
                text->append(QLatin1Char('\b'));
                break;
            case 'f':
                text->append(QLatin1Char('\f'));
                break;
            case 'n':
                text->append(QLatin1Char('\n'));
                break;
            case 'r':
                text->append(QLatin1Char('\r'));
                break;
            case 't':
                text->append(QLatin1Char('\t'));
                break;
            case 'u': {
                if (raw.size() - k < 5)
                    return false;
                int unit = 0;
                for (int d = 1; d <= 4; ++d) {
                    const int digit = hexDigit(raw[k + d]);
                    if (digit < 0)
                        return false;
                    unit = unit * 16 + digit;
                }
                text->append(QChar(char16_t(unit)));
                k += 4;
                break;
            }
            default:
                return false; // QJsonDocument's own reading of other escapes
            }
            unadded = k + 1;
        }
        text->append(ascii ? QString::fromLatin1(raw.sliced(unadded)) : decoded(raw.sliced(unadded)));
        return true;
    }

    // A piece of a string with escapes, as QJsonDocument reads one: a byte order mark is kept wherever it is.
    static QString decoded(QByteArrayView raw)
    {
        if (!raw.startsWith("\xef\xbb\xbf"))
            return QString::fromUtf8(raw); // which would take a byte order mark at the start away
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder(raw);
    }

    // An integer of at most 18 digits; a fraction, an exponent or more digits are QJsonDocument's to read.
    bool readInteger(qint64* value)
    {
        const bool negative = take('-');
        const char* first = at;
        while (at != end && *at >= '0' && *at <= '9')
            ++at;
        const qsizetype digits = at - first;
        if (digits == 0 || digits > 18 || (digits > 1 && *first == '0'))
            return false;
        if (at != end && (*at == '.' || *at == 'e' || *at == 'E'))
            return false;
        qint64 n = 0;
        for (const char* d = first; d != at; ++d)
            n = n * 10 + (*d - '0');
        *value = negative ? -n : n;
        return true;
    }

    bool word(const char* w)
    {
        const qsizetype length = qsizetype(qstrlen(w));
        if (end - at < length || QByteArrayView(at, length) != QByteArrayView(w, length))
            return false;
        at += length;
        return true;
    }

    bool readValue(Value* value)
    {
        if (at == end)
            return false;
        switch (*at) {
        case '"':
            value->kind = Value::Kind::String;
            return readString(&value->string, &value->plain);
        case 't':
            value->kind = Value::Kind::True;
            return word("true");
        case 'f':
            value->kind = Value::Kind::False;
            return word("false");
        case 'n':
            value->kind = Value::Kind::Null;
            return word("null");
        case '[': {
            // Only a list of texts (the run's languages); any other list is QJsonDocument's.
            ++at;
            value->kind = Value::Kind::StringArray;
            skipSpace();
            if (take(']'))
                return true;
            for (;;) {
                QString text;
                if (!readString(&text))
                    return false;
                value->strings << text;
                skipSpace();
                if (take(']'))
                    return true;
                if (!take(','))
                    return false;
                skipSpace();
            }
        }
        default:
            value->kind = Value::Kind::Integer;
            return readInteger(&value->integer);
        }
    }

    void store(Key key, Value&& value, RecordLine* line, QString* type)
    {
        const auto text = [&value] { return value.kind == Value::Kind::String ? std::move(value.string) : QString(); };
        const auto shown = [&value, &text] { return value.plain ? text() : cleanedText(text()); };
        const auto number = [&value] { return value.kind == Value::Kind::Integer ? double(value.integer) : 0.0; };
        const bool yes = value.kind == Value::Kind::True;
        switch (key) {
        case Key::Other:
            break;
        case Key::Type:
            *type = text();
            break;
        case Key::N:
            line->number.reset();
            if (value.kind == Value::Kind::Integer && value.integer == qint64(int(value.integer)))
                line->number = int(value.integer);
            break;
        case Key::At:
            line->at = number();
            break;
        case Key::Started:
            line->started = number();
            break;
        case Key::SpeechEnd:
            line->speechEnd = number();
            break;
        case Key::Heard:
            line->heard = shown();
            break;
        case Key::Corrected:
            line->corrected = shown();
            break;
        case Key::Language:
            line->language = text();
            seenLanguage = true;
            break;
        case Key::Text:
            line->text = shown();
            break;
        case Key::Why:
            line->why = text();
            break;
        case Key::Speaks:
            line->speaks = text();
            break;
        case Key::Mode:
            line->mode = text();
            break;
        case Key::Models:
            line->models = text();
            break;
        case Key::File:
            line->file = text();
            break;
        case Key::Languages:
            line->languages = value.kind == Value::Kind::StringArray ? std::move(value.strings) : QStringList();
            break;
        case Key::Typed:
            line->typed = yes;
            break;
        case Key::Rehearsal:
            line->rehearsal = yes;
            break;
        }
    }

    const char* start; // of the line
    const char* at;
    const char* end;
    const NeededTexts& needed;
    bool seenLanguage = false;
};

} // namespace

bool RecordLine::readQuickly(QByteArrayView bytes, RecordLine* line, const NeededTexts& needed)
{
    return QuickReader(bytes, needed).read(line);
}

bool RecordLine::readByQt(QByteArrayView bytes, RecordLine* line)
{
    *line = {};
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(bytes.toByteArray(), &error).object();
    if (error.error != QJsonParseError::NoError)
        return false;
    const auto text = [&object](const char* name) { return object.value(QLatin1StringView(name)).toString(); };
    line->type = typeOf(text("type"));
    // An "n" that is no int gives each default back.
    const QJsonValue n = object.value(QLatin1StringView("n"));
    if (const int number = n.toInt(-1); number == n.toInt(0))
        line->number = number;
    line->at = object.value(QLatin1StringView("at")).toDouble();
    line->started = object.value(QLatin1StringView("started")).toDouble();
    line->speechEnd = object.value(QLatin1StringView("speech_end")).toDouble();
    line->heard = cleanedText(text("heard"));
    line->corrected = cleanedText(text("corrected"));
    line->language = text("language");
    line->text = cleanedText(text("text"));
    line->why = text("why");
    line->speaks = text("speaks");
    line->mode = text("mode");
    line->models = text("models");
    line->file = text("file");
    for (const QJsonValue language : object.value(QLatin1StringView("languages")).toArray())
        line->languages << language.toString();
    line->typed = object.value(QLatin1StringView("typed")).toBool();
    line->rehearsal = object.value(QLatin1StringView("rehearsal")).toBool();
    return true;
}

bool RecordLine::read(QByteArrayView bytes, RecordLine* line, const NeededTexts& needed)
{
    return (readQuickly(bytes, line, needed) || readByQt(bytes, line)) && line->type != Type::None;
}

} // namespace lumora
