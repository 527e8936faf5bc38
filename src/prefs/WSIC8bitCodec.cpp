/*
 * Implements the stored-password chain. EncodeStoredPassword turns UTF-8 into Base64, splits it
 * into lines of 76 joined by CRLF, scrambles the bytes, then writes upper-case hex.
 * DecodeStoredPassword undoes these steps in reverse order.
 */
#include "WSIC8bitCodec.h"

namespace {

constexpr int kBase64LineLength = 76;

// Exclusive or is its own inverse, so one function serves both Encode and Decode. The key for
// index 0 is (0 + 1 + 171) % 256 = 172, and it wraps round to 0 at index 84.
QByteArray scramble(const QByteArray &text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(quint8(text.at(i)) ^ quint8((i + 1 + WSIC8bitCodec::kAddend) % 256));
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}   // namespace

QByteArray WSIC8bitCodec::Encode(const QByteArray &text) const { return scramble(text); }

QByteArray WSIC8bitCodec::Decode(const QByteArray &text) const { return scramble(text); }

QByteArray StrToHex(const QByteArray &bytes) { return bytes.toHex().toUpper(); }

QByteArray HexToStr(const QByteArray &hex)
{
    QByteArray out;
    out.reserve((hex.size() + 1) / 2);
    // Pairs are taken from even offsets, so an odd count leaves a last single digit: "ABC" gives
    // 0xAB, then 0x0C.
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (qsizetype j = i; j < qMin(i + 2, hex.size()); ++j) {
            const int d = hexDigit(hex.at(j));
            // The digits before the stop are kept, so "AG" gives 0x0A rather than failing.
            if (d < 0)
                break;
            value = value * 16 + d;
        }
        out.append(char(value));
    }
    return out;
}

QString EncodeStoredPassword(const QString &password)
{
    if (password.isEmpty())
        return QString();
    const QByteArray b64 = password.toUtf8().toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < b64.size(); i += kBase64LineLength) {
        if (i > 0)
            lines += "\r\n";
        lines += b64.mid(i, kBase64LineLength);
    }
    return QString::fromLatin1(StrToHex(WSIC8bitCodec().Encode(lines)));
}

QString DecodeStoredPassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    const QByteArray scrambled = HexToStr(stored.toLatin1());
    // Base64 decoding skips the line breaks and anything else outside its alphabet.
    return QString::fromUtf8(QByteArray::fromBase64(WSIC8bitCodec().Decode(scrambled)));
}
