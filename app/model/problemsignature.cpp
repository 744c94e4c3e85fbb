/*
 * Builds a problem signature by scanning one line from left to right. At each position the scanner
 * tries, in order, a quoted name, a GUID, a path, a hexadecimal word and a number. When one
 * matches, it writes that placeholder and jumps past the text it covered; otherwise it copies one
 * character, folding white space. Because of that order, what an earlier try takes a later one
 * never sees: a GUID in quotes becomes '<name>', and a word of eight digits becomes <hex> before
 * Number is tried.
 */
#include "app/model/problemsignature.h"

#include <algorithm>

namespace zeq {

namespace {

// Letters and digits of any script, and the underscore, mark the word boundaries used for GUIDs,
// hex words, numbers and opening quotes.
bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Only ASCII hex digits count, so other scripts' digits never start a <hex> or <guid>; the null
// QChar that At returns past the end is not one.
bool IsHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool IsDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'0' && u <= u'9';
}

bool IsPathSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// Characters that end a path outright: quotes, brackets the path is written in, pipes.
bool EndsPath(QChar c)
{
    return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('<') ||
           c == QLatin1Char('>') || c == QLatin1Char('|') || c == QLatin1Char('(') || c == QLatin1Char(')') ||
           c == QLatin1Char('[') || c == QLatin1Char(']');
}

// "1.zeq", "b.txt.": a word that ends in a dot and one to five letters or
// digits (sentence punctuation after it aside).
bool EndsInExtension(QStringView word)
{
    // Sentence punctuation is stripped first, so "1.zeq," passes. A dot at 0 (".zeq") has no name
    // before it and fails. Examples: "b.txt." becomes "b.txt", with 3 characters after the dot, so
    // it is true; "x.config" has 6, so it is false.
    while (!word.isEmpty() && QStringView(u".,;:!?").contains(word.back()))
        word.chop(1);
    const qsizetype dot = word.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || word.size() - dot - 1 < 1 || word.size() - dot - 1 > 5)
        return false;
    return std::all_of(word.begin() + dot + 1, word.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

class SignatureScanner {
public:
    explicit SignatureScanner(QStringView line) : FLine(line) { FOut.reserve(line.size()); }

    QString Run()
    {
        // Each pass either lets one recognizer consume a token, after which the tries start again
        // at the new position, or copies one character, so FAt always advances and the loop ends.
        // Runs of white space, tabs included, become one space.
        while (FAt < FLine.size()) {
            if (Quoted() || Guid() || Path() || Hex() || Number())
                continue;
            const QChar c = FLine[FAt++];
            if (c.isSpace()) {
                if (!FOut.endsWith(QLatin1Char(' ')))
                    FOut += QLatin1Char(' ');
            } else {
                FOut += c;
            }
        }
        return FOut.trimmed();
    }

private:
    // Past the end At gives a null QChar, so the recognizers can look ahead without their own
    // bounds checks.
    QChar At(qsizetype i) const { return i < FLine.size() ? FLine[i] : QChar(); }
    bool AtWordStart() const { return FAt == 0 || !IsWordChar(FLine[FAt - 1]); }
    bool WordEndsAt(qsizetype i) const { return i >= FLine.size() || !IsWordChar(FLine[i]); }

    bool Quoted()
    {
        const QChar quote = FLine[FAt];
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"'))
            return false;
        if (FAt > 0 && IsWordChar(FLine[FAt - 1]))
            return false;  // an apostrophe: "can't"
        // With no closing quote on the line, this returns false; the quote is then copied as a
        // plain character and what follows is scanned as usual.
        for (qsizetype end = FAt + 1; end < FLine.size(); ++end) {
            if (FLine[end] != quote)
                continue;
            if (end + 1 < FLine.size() && FLine[end + 1].isLetter())
                continue;  // "'Don't'": not yet the end
            // The kind of quote is kept and everything between is dropped, numbers and paths too:
            // "file 'a 1.txt' missing" becomes "file '<name>' missing".
            FOut += quote;
            FOut += kSignatureName;
            FOut += quote;
            FAt = end + 1;
            return true;
        }
        return false;
    }

    // 8-4-4-4-12 hexadecimal digits, in braces or not.
    bool Guid()
    {
        // Must start and end on word boundaries, so a GUID glued to letters stays text. A '{' with
        // no closing '}' fails the whole match; the brace is then copied and the next pass matches
        // the bare digits, giving "{<guid>".
        if (!AtWordStart())
            return false;
        qsizetype i = FAt;
        const bool braced = FLine[i] == QLatin1Char('{');
        if (braced)
            ++i;
        for (const int group : {8, 4, 4, 4, 12}) {
            if (group != 8) {
                if (At(i) != QLatin1Char('-'))
                    return false;
                ++i;
            }
            for (int k = 0; k < group; ++k, ++i)
                if (!IsHexDigit(At(i)))
                    return false;
        }
        if (braced) {
            if (At(i) != QLatin1Char('}'))
                return false;
            ++i;
        }
        if (!WordEndsAt(i))
            return false;
        FOut += kSignatureGuid;
        FAt = i;
        return true;
    }

    bool Path()
    {
        const qsizetype start = FAt;
        const QChar c = FLine[start];
        bool path = false;
        if (c.isLetter() && AtWordStart() && At(start + 1) == QLatin1Char(':') && IsPathSeparator(At(start + 2)))
            path = true;  // C:\ or C:/
        else if (c == QLatin1Char('\\') && At(start + 1) == QLatin1Char('\\') && !EndsPath(At(start + 2)))
            path = true;  // \\server\share
        else if (c == QLatin1Char('/') && (start == 0 || !(IsWordChar(FLine[start - 1]) || FLine[start - 1] == QLatin1Char(':') ||
                                                           IsPathSeparator(FLine[start - 1]))) &&
                 (IsWordChar(At(start + 1)) || At(start + 1) == QLatin1Char('.')))
            path = true;  // /usr/lib, /./x
        if (!path)
            return false;
        qsizetype end = start;
        for (;;) {
            // A path first runs to the next character that EndsPath; only a single space after it
            // can extend it.
            while (end < FLine.size() && !EndsPath(FLine[end]))
                ++end;
            // "C:\Program Files\x", "C:\Jobs\House 1.zeq": a space goes on when
            // the next word holds a separator or ends in a file's extension.
            if (end >= FLine.size() || FLine[end] != QLatin1Char(' '))
                break;
            // The word after the space decides. "C:\Program Files\x" goes on because "Files\x"
            // holds a separator. "C:\Temp was full" stops at "was", which has no separator and no
            // extension.
            qsizetype next = end + 1;
            bool separator = false;
            for (; next < FLine.size() && !EndsPath(FLine[next]); ++next)
                separator = separator || IsPathSeparator(FLine[next]);
            if (!separator && !EndsInExtension(FLine.sliced(end + 1, next - end - 1)))
                break;
            end = next;
        }
        // Punctuation that ends the sentence is not part of the path.
        while (end > start + 1 && QStringView(u".,;:!?").contains(FLine[end - 1]))
            --end;
        // Example: "see C:\Jobs\House 1.zeq." gives "see <path>.". "1.zeq." counts as a file name,
        // and the final dot is left to the sentence.
        FOut += kSignaturePath;
        FAt = end;
        return true;
    }

    bool Hex()
    {
        // Both shapes must be whole words. One is "0x" plus hex digits ("0x1F" becomes <hex>). The
        // other is a bare run of 8 or 16 hex digits, or of 6 or more that mixes digits and
        // letters: "deadbeef" and "1a2b3c" become <hex>, while "123456" and "facade" fail here and
        // the first then becomes <n>.
        if (!AtWordStart())
            return false;
        qsizetype i = FAt;
        if (FLine[i] == QLatin1Char('0') && (At(i + 1) == QLatin1Char('x') || At(i + 1) == QLatin1Char('X')) &&
            IsHexDigit(At(i + 2))) {
            i += 2;
            while (IsHexDigit(At(i)))
                ++i;
            if (!WordEndsAt(i))
                return false;
        } else {
            // Tracks whether the run holds both a digit and a letter, for the mixed rule.
            bool digit = false, letter = false;
            while (IsHexDigit(At(i))) {
                (IsDigit(FLine[i]) ? digit : letter) = true;
                ++i;
            }
            const qsizetype length = i - FAt;
            if (!WordEndsAt(i) || !(length == 8 || length == 16 || (length >= 6 && digit && letter)))
                return false;
        }
        FOut += kSignatureHex;
        FAt = i;
        return true;
    }

    bool Number()
    {
        // Reached only when every earlier try declined, so digits inside hex words or GUIDs never
        // get here.
        if (!IsDigit(FLine[FAt]))
            return false;
        qsizetype i = FAt;
        while (IsDigit(At(i)))
            ++i;
        // Digits after a letter belong to a name: "Win32", "SAP10".
        if (FAt > 0 && (FLine[FAt - 1].isLetter() || FLine[FAt - 1] == QLatin1Char('_'))) {
            FOut += FLine.sliced(FAt, i - FAt);
            FAt = i;
            return true;
        }
        // 1,234.56: a group after a separator joins the number.
        while ((At(i) == QLatin1Char('.') || At(i) == QLatin1Char(',')) && IsDigit(At(i + 1))) {
            i += 1;
            while (IsDigit(At(i)))
                ++i;
        }
        FOut += kSignatureNumber;
        FAt = i;
        return true;
    }

    // A view only: the scanned text must outlive the scanner. FAt is the next unread position and
    // FOut collects the signature.
    QStringView FLine;
    qsizetype FAt = 0;
    QString FOut;
};

}  // namespace

// Stops at either '\n' or '\r'. A detail that starts with a line break gives an empty line, and so
// an empty signature.
QStringView FirstLineOf(QStringView detail)
{
    qsizetype end = 0;
    while (end < detail.size() && detail[end] != QLatin1Char('\n') && detail[end] != QLatin1Char('\r'))
        ++end;
    return detail.first(end).trimmed();
}

QString ProblemSignature(QStringView detail)
{
    // The limit applies after trimming, so leading spaces don't use it up; a token that crosses
    // the cut is scanned only up to it.
    const QStringView line = FirstLineOf(detail);
    return SignatureScanner(line.first(std::min(line.size(), kMaxSignatureInput))).Run();
}

}  // namespace zeq
