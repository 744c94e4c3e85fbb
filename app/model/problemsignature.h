#pragma once
// The shape of a fault's message: what stays the same between occurrences of
// one fault, with what varies (numbers, addresses, GUIDs, paths, quoted
// names) replaced by placeholders, so that occurrences can be counted as one.
#include "logstore/eventlogtype.h"

#include <QString>
#include <QStringView>

namespace zeq {

// The placeholders, as they appear in signatures.
inline constexpr QLatin1StringView kSignatureNumber{"<n>"};
inline constexpr QLatin1StringView kSignatureHex{"<hex>"};
inline constexpr QLatin1StringView kSignatureGuid{"<guid>"};
inline constexpr QLatin1StringView kSignaturePath{"<path>"};
inline constexpr QLatin1StringView kSignatureName{"<name>"};  // inside the quotes it replaces

// Only so much of a first line is looked at; a signature is at most four
// times as long (a placeholder is longer than what it replaces).
inline constexpr qsizetype kMaxSignatureInput = 1024;

// The detail's first line (up to the first line break), without the spaces
// around it.
QStringView FirstLineOf(QStringView detail);

// The signature of `detail`'s first line. Replaced, left to right:
// - text in single or double quotes (the opening quote not inside a word,
//   the closing one on the same line and not followed by a letter) -> "<name>"
//   within the quotes;
// - a GUID, with or without braces -> <guid>;
// - a path: a drive letter with ":\" or ":/", a "\\" share, or a "/" that
//   starts a word and is followed by more of the path; it runs up to a space
//   not followed by more of the path (a word with a separator, or a file name
//   with an extension) -> <path>;
// - "0x" and hexadecimal digits, or a word of 8 or 16 hexadecimal digits, or of
//   6 or more that mixes digits and letters -> <hex>;
// - a number not inside a word (a decimal point and digit groups included) -> <n>.
// Runs of white space become one space. Linear in the line's length.
QString ProblemSignature(QStringView detail);

// What makes two events one problem: an error or exception's type, its title
// and the signature of its detail.
struct TProblemKey {
    TZEQ_EventLogType Type = eltError;
    QString Title;
    QString Signature;
    bool operator==(const TProblemKey&) const = default;
};

}  // namespace zeq
